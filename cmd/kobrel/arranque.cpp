/*
 * Picks one role of the given table and returns its exit code. The arguments first lose what the
 * system adds, then the forms of `ventana`, `dispositivos` and `sincronizar` are checked, and a
 * wrong one goes to the command table before anything else has run. What is left is tried in a
 * fixed order, with the command table as the last resort. Effects go through the table of roles,
 * except a refusal's sentence, which is written here.
 */
#include "cmd/kobrel/arranque.h"

#include <algorithm>
#include <iostream>

#include "cmd/kobrel/ventana.h"

namespace kobrel {

namespace {
bool EmpiezaPor(std::string_view s, std::string_view prefijo) { return s.substr(0, prefijo.size()) == prefijo; }

// A page of «Tus dispositivos»: none, "codigo" or "unirse".
bool EsPaginaDeDispositivos(const std::string& p) { return p.empty() || p == "codigo" || p == "unirse"; }

// `dispositivos` takes at most a page.
bool paginaConocida(const Argumentos& propios) {
  return propios.empty() || (propios.size() == 1 && EsPaginaDeDispositivos(propios[0]));
}

// `ventana` takes a part of the panel (empty for the first one) and a page,
// which only the devices part has.
bool ventanaConocida(const Argumentos& propios) {
  // The caller has already taken "--aparte" out, so two is the limit: a part and a page.
  if (propios.size() > 2) return false;
  const std::string parte = propios.empty() ? "" : propios[0];
  const std::string pagina = propios.size() > 1 ? propios[1] : "";
  const auto& partes = partesDelPanel();
  if (!parte.empty() && std::find(partes.begin(), partes.end(), parte) == partes.end()) return false;
  // A page needs its part named: "" with "codigo" is refused, while an empty page goes with any
  // known part.
  return pagina.empty() || (parte == "dispositivos" && EsPaginaDeDispositivos(pagina));
}

}  // namespace

Argumentos sinPSN(const Argumentos& crudos) {
  Argumentos args;
  for (const std::string& a : crudos) {
    if (!EmpiezaPor(a, "-psn_")) args.push_back(a);
  }
  return args;
}

std::string paginaDeLaVentana(const Argumentos& args) {
  // A second argument that is no page, "--aparte" among them, gives the first page.
  if (args.size() >= 2 && (args[1] == "codigo" || args[1] == "unirse")) return args[1];
  return "";
}

int elegirRol(const Argumentos& crudos, int padre, const Roles& roles, std::ostream& errores) {
  const Argumentos args = sinPSN(crudos);
  const std::string primero = args.empty() ? "" : args[0];
  const bool puente = EmpiezaPor(primero, "chrome-extension://");

  // The roles that take their own arguments: any more than they use, or one
  // they do not know, is a wrong usage, which the command table refuses with
  // the usage text.
  Argumentos propios;
  // "--aparte" is dropped wherever it stands, so a detached copy is checked by the same rules as
  // the call that started it.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--aparte") propios.push_back(args[i]);
  }
  if ((primero == "ventana" && !ventanaConocida(propios)) ||
      (primero == "dispositivos" && !paginaConocida(propios)) || (primero == "sincronizar" && !propios.empty())) {
    return roles.ejecutar(args);
  }

  if (!args.empty() && (puente || primero == "mcp" || primero == "ventana" || primero == "sincronizar")) {
    roles.coworkPendiente();
  }
  if (puente) return roles.puenteDeChrome(args);
  if (args.size() == 1 && primero == "mcp") return roles.servirMCP();
  if (primero == "ventana") {
    return roles.abrirVentana(propios.size() > 0 ? propios[0] : "", propios.size() > 1 ? propios[1] : "");
  }
  if (primero == "sincronizar" || primero == "dispositivos") {
    // Only a last "--aparte" marks the detached copy. The copy skips the question below, which the
    // first process has already asked.
    const bool copia = args.size() > 1 && args.back() == "--aparte";
    if (!copia) {
      if (auto frase = roles.antesDeApartar(args)) {
        errores << *frase << '\n';
        return 1;
      }
    }
    // True means that another process has the work and this one can end. On false, as in the copy
    // itself, the work is done here.
    if (roles.aparte(args)) return 0;
    if (primero == "sincronizar") return roles.sincronizarSiempre();
    return roles.abrirDispositivos(paginaDeLaVentana(args));
  }
  // Parent 1 is the system's launcher: nobody is at a terminal, so the answers go to dialogs.
  if (args.empty() && padre == 1) {
    const auto [codigo, atendido] = roles.abiertaYaInstalada();
    if (atendido) return codigo;
    return roles.instalarApp(false, true);
  }
  if (args.size() == 1 && primero == "desinstalar" && padre == 1) return roles.desinstalarApp(true);
  return roles.ejecutar(args);
}

Roles RolesReales() {
  Roles r;
  r.coworkPendiente = coworkPendiente;
  r.puenteDeChrome = puenteDeChrome;
  r.servirMCP = servirMCP;
  r.abrirVentana = abrirVentana;
  r.antesDeApartar = antesDeApartar;
  r.aparte = aparte;
  r.sincronizarSiempre = sincronizarSiempre;
  r.abrirDispositivos = abrirDispositivos;
  r.abiertaYaInstalada = abiertaYaInstalada;
  r.instalarApp = [](bool sinTienda, bool conDialogos) {
    return instalarApp(sinTienda, conDialogos, std::cout, std::cerr);
  };
  r.desinstalarApp = [](bool conDialogos) { return desinstalarApp(conDialogos, std::cout, std::cerr); };
  r.ejecutar = [](const Argumentos& args) { return ejecutar(args, std::cout, std::cerr); };
  return r;
}

}  // namespace kobrel
