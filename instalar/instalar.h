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
// The installed app: the bundle Kobrel.app around the install folder (its
// Info.plist, PkgInfo and icon), the browsers' native-host manifests, putting
// a new program file in place beside the running one, and taking it all out
// of the system again. Installing and uninstalling take no lock: two
// installers at once are not kept apart.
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
#include <utility>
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

// `texto` escaped for XML character data: quotes,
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

// --- The app bundle and the browsers' manifests ------------------------------

// The installer's options, built by the command part.
struct Opciones {
  std::string Dir;        // the install folder, `Dir()`
  std::string Programa;   // the running program file
  std::string Version;    // the program's version
  std::string Casa;       // the home folder, where the default memory folder goes
  instalar::Registro* Registro = nullptr;  // not used on macOS
  std::vector<std::string> Origenes;  // "chrome-extension://<id>/", allowed to start the host
};

// The name of the native-messaging host and of its manifest file.
inline constexpr std::string_view kNombreDelPuente = "com.torvanek.kobrel";

// The bundle's Info.plist for `version`, byte for byte.
std::string InfoPlist(std::string_view version);

// The bundle's icon: an Apple icon image holding the program's logo as PNGs
// of 16, 32, 128 and 256 pixels.
std::string_view Icono();

// An Apple icon image ("icns") of the given elements, each a four-letter
// type and its data, in order.
std::string icns(const std::vector<std::pair<std::string, std::string_view>>& elementos);

// The native-host manifest naming `programa`: two-space indented JSON with a
// final line feed.
comun::Resultado<std::string> manifiestoDelPuente(std::string_view programa, const Opciones& o);

// Writes the bundle's files around `o.Dir` (when it is a bundle's program
// folder) and the manifest naming `programa` into the five browsers'
// NativeMessagingHosts folders. The first failure ends it; what was written
// before stays.
comun::Resultado<void> Registrar(std::string_view programa, const Opciones& o);

// Makes an empty ".localized" in `carpeta` when it is named "Applications"
// and has none, so Finder shows the user's applications folder by its
// localized name. Nothing is reported.
void traducirAplicaciones(const std::string& carpeta);

// Takes the manifests (and the browser folders that only they kept), the
// launch agent and the lock folder out of the system; every failure is
// gathered and the rest still runs.
std::vector<comun::Error> quitarDelSistema(const Opciones& o);

// True when a browser's manifest or the launch agent, which
// quitarDelSistema takes out, is there.
bool EnElSistema(const Opciones& o);

// --- Installing and uninstalling ------------------------------------------------

// Copies the program into the install folder (unless it runs from there),
// registers the bundle and the manifests, and makes sure the settings name a
// memory folder ("Kobrel" in the home folder, made when they name none).
// Answers the memory folder the settings name.
comun::Resultado<std::string> Instalar(const Opciones& o);

// Puts a copy of `origen` at `destino` through `destino`.nuevo, setting the
// file already there aside; on a failed final rename the old one goes back.
comun::Resultado<void> copiarEnSuSitio(const std::string& origen, const std::string& destino);

// Copies one file; the target gets mode 0755 even when it existed. A failed
// copy removes the target.
comun::Resultado<void> copiar(const std::string& origen, const std::string& destino);

// Renames the program file `programa` to the first of "kobrel.viejo",
// "kobrel.viejo-2" ... "kobrel.viejo-50" beside it that is free or can be
// freed; answers that name.
comun::Resultado<std::string> Apartar(const std::string& programa);

// Removes every file of `carpeta` whose name begins with "kobrel.viejo";
// failures are ignored.
void BorrarViejos(const std::string& carpeta);

// What an uninstall of the program's parts leaves to tell.
struct Desinstalado {
  std::string carpeta;              // the memory folder the settings named, or ""
  std::vector<comun::Error> fallos;  // every failure, in order
};

// Takes the program out of the system, clears old and new program copies
// and the update state, and deletes the settings file. The program file and
// the bundle stay: the caller removes them last.
Desinstalado Desinstalar(const Opciones& o);

}  // namespace instalar

#endif  // KOBREL_INSTALAR_INSTALAR_H_
