// The set-up assistant's wiring in the command part: its environment for a
// memory folder (the person's home, or the sandbox home KOBREL_CASA with a
// desktop double), its window after an install, and the background retry of
// a pending Cowork plugin.
#ifndef KOBREL_CMD_KOBREL_LISTO_H_
#define KOBREL_CMD_KOBREL_LISTO_H_

#include <functional>
#include <string>
#include <string_view>

#include "comun/error.h"
#include "listo/entorno.h"
#include "puente/respuesta.h"

namespace kobrel {

// The desktop of a sandbox home H, for tests: the programs named in
// KOBREL_ABIERTOS (cut at ",", compared exactly) run; Claude Desktop's
// plugin page is "shown" by writing its link to H/claude-mostrado.txt; the
// Trash is the folder H/Papelera; a restart does nothing.
//
// Thread safety: holds only H; calls may come from any thread.
class sistemaDePrueba : public listo::Sistema {
 public:
  explicit sistemaDePrueba(std::string casa) : casa_(std::move(casa)) {}

  bool Abierto(std::string_view programa) override;
  comun::Resultado<void> MostrarEnClaude() override;
  comun::Resultado<void> Papelera(const std::string& ruta) override;
  comun::Resultado<void> ReiniciarClaude(const listo::Entorno& entorno) override;

 private:
  std::string casa_;
};

// The assistant's environment for the memory folder `carpeta`.
comun::Resultado<listo::Entorno> entornoDeListo(const std::string& carpeta);

// The bridge's set-up assistant operations: "listo" (the recorded import
// of an earlier memory into the settings' folder, and Obsidian's state),
// "cowork" (the plugin archive written into Downloads) and "papelera" (the
// earlier memory sent to the Trash).
comun::Resultado<puente::Objeto> listoDelPuente(const std::string& op);

// Whether two paths name the same folder: cleaned, then compared without
// regard to letter case. The file system is not asked.
bool mismaCarpetaQue(std::string_view a, std::string_view b);

// The explanation after Cowork has been connected (the assistant restarts
// Claude Desktop when it runs and shows its plugin page); empty when the
// assistant's environment cannot be built. `pausa` is the wait after the
// restart.
std::string enseñarCowork(std::chrono::milliseconds pausa = listo::kPausaTrasReiniciar);

// After an install from the app: when the assistant has something to offer,
// its window "Dejarlo todo listo" (an alert when it cannot open), after which
// `terminar`, the installer's finishing step, has run exactly once, by the
// assistant or after the window closed; true then. False, with nothing shown
// and `terminar` not run, when there is nothing to offer or the environment
// cannot be built.
bool dejarListo(const std::string& carpeta, const std::function<comun::Resultado<void>()>& terminar);

// One attempt to connect a Cowork plugin left pending, for the settings'
// memory folder; every failure is dropped. `coworkPendiente` runs it on a
// thread of its own.
void conectarCoworkPendiente();

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_LISTO_H_
