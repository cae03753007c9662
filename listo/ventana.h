// The set-up assistant's window "Dejarlo todo listo": the check-box steps
// made from what the survey found, the warnings for what it will not do,
// the four pages it draws ("inicio", "ver", "haciendo", "final"), the
// person's check boxes and buttons read back, and the run of the ticked
// steps on a thread of its own.
//
// Each step exists once: the window's list owns it and a run works on the
// same object, never on a copy. A run holds shared ownership of the window
// and of its surface, so a window closed while the run still restarts
// Claude Desktop or waits for it ends without touching freed memory; the
// run's later hand-overs are then dropped by the surface.
//
// A button counts only on the page that shows it, so a press that arrives
// twice (a double click before the next page is drawn) never starts a
// second run of the same steps.
//
// Thread safety: `Empezar`, `Atender` and every change of a step, the page
// and the notice happen on the surface's thread; a run reads only what
// never changes (the steps' ids, the environment, the findings) and hands
// every change over through the surface's `EnHilo`. `AbrirTienda` may be
// called from any thread: the end action runs at most once.
#ifndef KOBREL_LISTO_VENTANA_H_
#define KOBREL_LISTO_VENTANA_H_

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"
#include "listo/entorno.h"
#include "listo/listo.h"
#include "ventanas/lienzo.h"

namespace listo {

// One check-box step. Its id says what it does: "memoria:" and a folder,
// "programa:" and a program key, "cowork" (the pending plugin) or
// "obsidian".
struct paso {
  const std::string id;
  const std::string texto;  // the check box's label
  std::string estado;       // "", "haciendo", "hecho" or "mal"
  std::string cuenta;       // what its last run did, or why it failed
  bool marcado = false;
};

// The end action given by the caller; its error is ignored.
using AlAcabar = std::function<comun::Resultado<void>()>;

// How a run waits after restarting Claude Desktop; the thread's sleep when
// empty.
using Esperar = std::function<void(std::chrono::milliseconds)>;

class Ventana : public ventanas::Controlador, public std::enable_shared_from_this<Ventana> {
 public:
  void Empezar(std::shared_ptr<ventanas::Lienzo> lienzo) override;
  void Atender(const ventanas::Suceso& s) override;

  // Runs the end action unless it has already run.
  void AbrirTienda();

 private:
  friend std::shared_ptr<Ventana> NuevaVentana(Entorno e, Encontrado f, AlAcabar alAcabar, Esperar esperar);
  Ventana(Entorno e, Encontrado f, AlAcabar alAcabar, Esperar esperar);

  using Pasos = std::vector<std::shared_ptr<paso>>;

  void irA(const std::string& pagina);
  void acabar();
  void hacer();
  void correr(const std::shared_ptr<ventanas::Lienzo>& l, const Pasos& pasos);
  std::pair<std::string, std::optional<comun::Error>> hacerUno(const std::string& id) const;
  void finDeLaCorrida();
  Pasos marcados() const;
  bool hecho(std::string_view id) const;
  bool pendiente() const;
  bool fallido() const;

  const Entorno e_;
  const Encontrado f_;
  Pasos pasos_;
  std::vector<std::string> avisos_;
  std::shared_ptr<ventanas::Lienzo> l_;
  std::string pagina_;
  std::string aviso_;
  const AlAcabar alAcabar_;
  const Esperar esperar_;
  std::once_flag acabado_;
};

// The window's controller for what was found. It draws nothing and touches
// no file until the surface calls `Empezar`.
std::shared_ptr<Ventana> NuevaVentana(Entorno e, Encontrado f, AlAcabar alAcabar = nullptr,
                                      Esperar esperar = nullptr);

// The folder worded for the person: "Descargas", "la carpeta X, en
// Documentos", "la carpeta X, en tu carpeta de inicio" or "la carpeta X, en
// …/Padre".
std::string paraLeer(const Entorno& e, std::string_view ruta);

// The text with its first code point in upper case, or in lower case.
std::string mayuscula(std::string_view s);
std::string minuscula(std::string_view s);

// The memory's file count and size: "1 archivo, 1 KB", "3 archivos, 1.5 MB".
std::string tamano(const Memoria& m);

// The sentence without white space at both ends, then without its final
// dots.
std::string sinPunto(std::string_view s);

}  // namespace listo

#endif  // KOBREL_LISTO_VENTANA_H_
