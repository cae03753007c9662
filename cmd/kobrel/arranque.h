// The choice of the role a process runs, from its arguments and its parent.
// It is a pure function of the raw arguments, the parent process id and a
// table of the roles, so tests can give all three.
#ifndef KOBREL_CMD_KOBREL_ARRANQUE_H_
#define KOBREL_CMD_KOBREL_ARRANQUE_H_

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "cmd/kobrel/kobrel.h"

namespace kobrel {

struct Roles {
  std::function<void()> coworkPendiente;
  std::function<int(const Argumentos&)> puenteDeChrome;
  std::function<int()> servirMCP;
  std::function<int(const std::string&, const std::string&)> abrirVentana;
  std::function<std::optional<std::string>(const Argumentos&)> antesDeApartar;
  std::function<bool(const Argumentos&)> aparte;
  std::function<int()> sincronizarSiempre;
  std::function<int(const std::string&)> abrirDispositivos;
  std::function<std::pair<int, bool>()> abiertaYaInstalada;
  std::function<int(bool sinTienda, bool conDialogos)> instalarApp;
  std::function<int(bool conDialogos)> desinstalarApp;
  std::function<int(const Argumentos&)> ejecutar;
};

// The program's own roles, on standard output and standard error.
Roles RolesReales();

// Chooses and runs the role; returns its exit code. What a role refuses
// before it starts (antesDeApartar) goes to `errores`.
int elegirRol(const Argumentos& crudos, int padre, const Roles& roles, std::ostream& errores);

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_ARRANQUE_H_
