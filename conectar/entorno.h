// The connection engine's environment: where the home folder and the AI
// programs' configuration folders are, which program the AI programs start,
// where backups go, the clock, and how to run the `claude` command. Nothing
// else in the engine reads an environment variable, asks the system for a
// folder or searches for a command.
//
// Under the sandbox home KOBREL_CASA (= H) every path points into H,
// CLAUDE_CONFIG_DIR and CODEX_HOME are not read and no command is searched or
// run.
//
// Thread safety: an Entorno is never changed after it is built; copies may
// be used from any thread. Its runners block the calling thread for at most
// `kLimiteDeOrdenes`.
#ifndef KOBREL_CONECTAR_ENTORNO_H_
#define KOBREL_CONECTAR_ENTORNO_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/contexto.h"
#include "comun/error.h"
#include "comun/tiempo.h"

namespace conectar {

// What a run of the `claude` command gave: its combined output and whether it
// succeeded.
struct Corrida {
  std::string salida;
  comun::Resultado<void> resultado;
};

using Argumentos = std::vector<std::string>;

struct Entorno {
  std::string Casa;          // the home folder
  std::string AppData;       // where desktop applications keep their settings
  std::string LocalAppData;  // a second settings folder, used only when not empty
  std::string Aplicaciones;  // the applications folder, used only when not empty
  std::string ClaudeDir;     // Claude Code's settings folder
  std::string ClaudeJSON;    // Claude Code's main configuration file
  std::string CodexDir;      // Codex's settings folder
  std::string Programa;      // the program file AI programs start
  std::string Copias;        // the backups folder
  // The clock that dates backups; the current local time when unset.
  std::function<comun::tiempo::Instante()> Ahora;
  // Runs the found `claude` command; unset when none was found.
  std::function<comun::Resultado<void>(const Argumentos&)> Claude;
  // Whether a command of that name can be found; always set.
  std::function<bool(std::string_view)> EnElPath;
  // The folder of the Cowork plugin's local marketplace.
  std::string DirDelPlugin;
  // Runs the `claude` command able to install plugins; unset when none.
  std::function<Corrida(const Argumentos&)> ClaudeDePlugins;

  // What `Ahora` gives, or the current local time.
  comun::tiempo::Instante ahora() const;
};

// The time a command may run before it is killed.
inline constexpr std::chrono::milliseconds kLimiteDeOrdenes{60000};

// The environment for real use, or the sandbox's under KOBREL_CASA. Fails
// only when the home or application-support folder cannot be determined.
comun::Resultado<Entorno> EntornoReal(const std::string& programa, const std::string& copias);

// The six folders searched for commands after the process's search path.
std::vector<std::string> carpetasDeOrdenes(const std::string& casa);

// The path of the command `nombre`: the process's search path first, then the
// fallback folders and every casa/.nvm/versions/node/*/bin; "" when none.
std::string buscarOrden(const std::string& casa, const std::string& nombre);

// The `claude` command to install plugins with, or "".
std::string ordenDePlugins(const Entorno& e);

// Runs `orden` with `args` (no standard input, the fallback folders added to
// its search path) for at most `limite`, and gives standard output and
// standard error together; the end of `contexto` (when given) kills it as
// the limit does. A failure reads
// "la orden «claude <args>» ha fallado: <cause> <output>".
Corrida ejecutarConSalida(const std::string& orden, const Argumentos& args,
                          std::chrono::milliseconds limite = kLimiteDeOrdenes,
                          const comun::Contexto* contexto = nullptr);

// Claude Desktop: the settings folder of a store install ("" when none), its
// settings folder, and whether it is installed.
std::string claudeDesktopDeLaTienda(const Entorno& e);
std::string ajustesDeClaudeDesktop(const Entorno& e);
bool claudeDesktopInstalado(const Entorno& e);

// The paths matching `base` followed by the parts of `partes`, in sorted
// order. `base` is taken literally; in a part, "*" matches any run of
// characters (a leading "." too) and nothing else is special.
std::vector<std::string> coincidencias(const std::string& base, const std::vector<std::string>& partes);

// Whether something (a file or a folder, through links) is at `ruta`.
bool existe(const std::string& ruta);

}  // namespace conectar

#endif  // KOBREL_CONECTAR_ENTORNO_H_
