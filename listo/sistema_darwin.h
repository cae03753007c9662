// The macOS desktop actions: everything goes through two system programs,
// the scripting host osascript running JavaScript for Automation, and open,
// taken from the system-program table (mac/herramientas.h). No framework is
// linked.
//
// Every child gets /dev/null as standard input and a process group of its
// own. Paths given to a script travel as the script's own arguments, never
// inside its text.
//
// Thread safety: a SistemaReal holds only its fixed settings; calls from
// several threads do not interfere beyond what the desktop itself does.
#ifndef KOBREL_LISTO_SISTEMA_DARWIN_H_
#define KOBREL_LISTO_SISTEMA_DARWIN_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"
#include "listo/entorno.h"
#include "mac/herramientas.h"

namespace listo {

// Bundle identifiers of the applications the assistant knows.
inline constexpr std::string_view kIdObsidian = "md.obsidian";
inline constexpr std::string_view kIdClaudeDesktop = "com.anthropic.claudefordesktop";

// Claude Desktop's own link to its plugin settings page.
inline constexpr std::string_view kEnlaceDePlugins = "claude://settings/plugins";

// What a run of a system program gave: its output (standard output and
// standard error together, surrounding blanks removed) and its failure
// (it could not start, or it ended with a non-zero status).
struct Salida {
  std::string texto;
  std::optional<comun::Error> fallo;
};

class SistemaReal : public Sistema {
 public:
  // `herramientas`: where "osascript" and "open" are. `espera`: the pause
  // between two questions while Claude Desktop quits.
  explicit SistemaReal(const mac::Herramientas& herramientas = mac::Actuales(),
                       std::chrono::milliseconds espera = std::chrono::milliseconds(200));

  bool Abierto(std::string_view programa) override;
  comun::Resultado<void> MostrarEnClaude() override;
  comun::Resultado<void> Papelera(const std::string& ruta) override;
  comun::Resultado<void> ReiniciarClaude(const Entorno& entorno) override;

  // Runs the scripting host with `argumentos`; no time limit.
  Salida osascript(const std::vector<std::string>& argumentos) const;
  // Whether an application with this bundle identifier runs. Any failure
  // to ask counts as not running.
  bool enMarcha(std::string_view bundle) const;

 private:
  Salida open(const std::vector<std::string>& argumentos) const;

  std::string osascript_;
  std::string open_;
  std::chrono::milliseconds espera_;
};

}  // namespace listo

#endif  // KOBREL_LISTO_SISTEMA_DARWIN_H_
