// The program's start-up, command table and the entries of every role. The
// roles live in the files of the subsystems they serve; this header is where
// the command part sees them all.
#ifndef KOBREL_CMD_KOBREL_KOBREL_H_
#define KOBREL_CMD_KOBREL_KOBREL_H_

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/error.h"

namespace kobrel {

using Argumentos = std::vector<std::string>;

// The version text fixed when the program is built ("0.20.0" for a release;
// any other form marks a development build).
extern const std::string_view version;

// Start-up work before any role: the program's own path is read once, and
// development builds point the system-program table at KOBREL_HERRAMIENTAS.
void alArrancar();

// The usage text, byte for byte, with its own final line break.
std::string_view uso();

// The process arguments after the program's path, less every one that begins
// with "-psn_".
Argumentos sinPSN(const Argumentos& crudos);

// The command table: 0 done, 1 failed, 2 wrong usage.
int ejecutar(const Argumentos& args, std::ostream& salida, std::ostream& errores);

// The page of a `dispositivos` start: the second argument when it is exactly
// "codigo" or "unirse", else "".
std::string paginaDeLaVentana(const Argumentos& args);

// Starts the program again detached with "--aparte" after the arguments,
// unless this already is that copy; true when the copy was started.
bool aparte(const Argumentos& args);

// What the first process of `kobrel dispositivos` or `kobrel sincronizar`
// checks before it leaves the work to a detached copy, which has no one to
// tell: nothing when the copy can go, else the sentence for the person.
std::optional<std::string> antesDeApartar(const Argumentos& args);

// The windows' names in the sentence that says one did not open.
inline constexpr std::string_view kVentanaDeListo = "«Dejarlo todo listo»";
inline constexpr std::string_view kVentanaDeDispositivos = "«Tus dispositivos»";

// --- Roles and commands of the subsystems ---------------------------------
int puenteDeChrome(const Argumentos& args);
int servirMCP();
int abrirVentana(const std::string& parte, const std::string& pagina);
int sincronizarSiempre();
int abrirDispositivos(const std::string& pagina);
// The exit code, and whether it handled the start.
std::pair<int, bool> abiertaYaInstalada();
// Both print what they did on `salida` and a failure on `errores`; from the
// app (`conDialogos`) they show dialogs instead.
int instalarApp(bool sinTienda, bool conDialogos, std::ostream& salida, std::ostream& errores);
int desinstalarApp(bool conDialogos, std::ostream& salida, std::ostream& errores);
int listoDesdeConsola(const Argumentos& args, std::ostream& salida, std::ostream& errores);
int programasDesdeConsola(const Argumentos& args, std::ostream& salida, std::ostream& errores);
int pluginDeCowork(const std::string& archivo, std::ostream& salida, std::ostream& errores);
// The session-start text, exactly; `aUnaPersona` (the output is a terminal)
// ends it with a line break.
int perfilAlEmpezar(std::ostream& salida, bool aUnaPersona);
// Whether `salida` is this process's standard output and a terminal.
bool esUnaTerminal(const std::ostream& salida);
// Why there is no home to work in: HOME unset, or naming no folder (unless
// the settings or a sandbox home are named elsewhere); nothing when there is.
std::optional<comun::Error> sinCasa();
// Starts, in the background, the connection of a Cowork plugin left pending.
void coworkPendiente();
// `kobrel comprobar <carpeta>`: checks the folder and prints its report.
int comprobar(const std::string& carpeta, std::ostream& salida, std::ostream& errores);

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_KOBREL_H_
