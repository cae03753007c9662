// Where the program lives on the computer and how its processes find each
// other: the install folder and whether a program file is the installed
// copy, the state folder, the app bundle around a program folder and its
// removal, single-instance locks by name and the probe for them, detached
// starts, and the per-user launch agent of the background sync.
//
// Paths follow macOS under $HOME on every system: the install folder is
// $HOME/Applications/Kobrel.app/Contents/MacOS, the lock folder
// $HOME/Library/Caches/Kobrel (TMPDIR/Kobrel or /tmp/Kobrel without a home
// folder), the launch agent
// $HOME/Library/LaunchAgents/com.torvanek.kobrel.sincronizar.plist.
//
// Thread safety: `Unico` keeps a process-wide list of held locks without a
// guard; it is called once, at the start of a process, from its main thread.
// Everything else may be called from any thread.
#ifndef KOBREL_INSTALAR_INSTALAR_H_
#define KOBREL_INSTALAR_INSTALAR_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"
#include "instalar/registro.h"

namespace instalar {

// The label of the launch agent, which is also its name for launchctl.
inline constexpr std::string_view kEtiquetaDelAgente = "com.torvanek.kobrel.sincronizar";

// --- Paths ------------------------------------------------------------------

// The folder of the installed program. The only error is an empty HOME.
comun::Resultado<std::string> Dir();

// True when `programa` is the installed copy: its folder is `Dir()` by
// `mismaRuta`. Without a home folder nothing counts as installed.
bool Instalada(std::string_view programa);

// True when the two paths name the same path: both cleaned lexically (doubled
// separators, "." and "..", a trailing separator) and compared without
// regard to case. Links are not resolved.
bool mismaRuta(std::string_view a, std::string_view b);

// Where the program keeps its state files: the settings file's folder, else
// TMPDIR, else "/tmp". `carpetaDelPrograma` does not change it on macOS.
std::string DirDeEstado(std::string_view carpetaDelPrograma);

// The app bundle of a program folder ".../X.app/Contents/MacOS" (the three
// names compared with case), or "" when the folder is not one.
std::string raizDelPaquete(std::string_view carpeta);

// Removes the bundle of the program folder `carpeta` with everything inside,
// or, when `carpeta` is not a bundle's program folder, `carpeta` itself. A
// missing folder is no error. Callers pass `Dir()`.
comun::Resultado<void> BorrarAlSalir(std::string_view carpeta);

// `texto` escaped for XML character data, as Go's xml.EscapeText: quotes,
// "&", "<", ">", tab, line feed and carriage return as references; an
// invalid byte or a character XML does not allow becomes U+FFFD.
std::string escapar(std::string_view texto);

// --- Single-instance locks --------------------------------------------------

// The clock of `Unico`'s wait; tests give one of their own.
struct Reloj {
  std::function<std::chrono::steady_clock::time_point()> ahora;
  std::function<void(std::chrono::milliseconds)> dormir;
  static Reloj DelSistema();
};

// The program's folder in the user cache folder, which holds the locks and
// the windows' scripts: $HOME/Library/Caches/Kobrel, else TMPDIR/Kobrel,
// else /tmp/Kobrel.
std::string CarpetaDeCerrojos();

// The lock file of a name: "<lock folder>/<nombre>.cerrojo".
std::string rutaDelCerrojo(std::string_view nombre);

// Takes the single-instance lock of `nombre`, trying every 500 ms until
// `espera` has passed (once with a wait of 0). True when this process now
// holds it, until it ends; false when another process kept it for the whole
// wait. A lock file that cannot be opened answers true: a process that
// cannot lock goes on as if it were alone.
bool Unico(std::string_view nombre, std::chrono::milliseconds espera, const Reloj& reloj = Reloj::DelSistema());

// True when a process holds the lock of `nombre` (this one too). Never
// blocks and never creates the lock file.
bool EnMarcha(std::string_view nombre);

// --- Detached starts --------------------------------------------------------

// Starts `programa` with `argumentos` detached: a session of its own, in the
// program's folder, standard streams on /dev/null. Only the start's error is
// reported; the child is never watched.
comun::Resultado<void> Lanzar(const std::string& programa, const std::vector<std::string>& argumentos);

// --- The launch agent -------------------------------------------------------

// The launch agent's file; the only error is an empty HOME.
comun::Resultado<std::string> rutaDelAgente();

// The agent's property list for `programa`, byte for byte.
std::string textoDelAgente(std::string_view programa);

// Writes the launch agent that starts `programa sincronizar --aparte` at
// every login, replacing an earlier one. `registro` is not used on macOS.
comun::Resultado<void> ArrancarConLaSesion(Registro* registro, std::string_view programa);

// Stops the agent ("launchctl bootout", whose outcome does not count) and
// removes its file; a missing file is success.
comun::Resultado<void> NoArrancarConLaSesion(Registro* registro);

}  // namespace instalar

#endif  // KOBREL_INSTALAR_INSTALAR_H_
