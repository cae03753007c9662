// The devices front end: the device side of the encrypted sync as the rest of
// the program sees it. One App per call drives the sync engine from the
// settings, the keychain and the device folder, all read afresh at every
// operation: the vault code this device holds (made when missing, reported
// lost when the settings name a vault the keychain no longer holds), the
// storage address, the engine, activating, joining and leaving, the status
// ("visible.json" and Estado, estado.h) and one pass under the pass lock.
//
// The device folder "sincronizacion" beside the settings file holds
// "estado.json" (the engine's), "visible.json" (the last pass),
// "sincronizacion.candado" (the pass lock) and "registro.txt" (the
// background process's log).
//
// Keychain and settings as a device moves through its states:
//   no code yet            nothing      no "boveda"
//   has a code             16 bytes     "boveda" = its vault ID
//   syncs                  16 bytes     "boveda" and "sincronizacion"
//   code change prepared   32 bytes     (current code, then the new one)
//   code lost              nothing      "boveda" set
//
// Thread safety: an App holds no state of its own; operations run on the
// caller's thread and meet other processes only through files and the pass
// lock. The settings have no lock: the later save wins.
#ifndef KOBREL_DISPOSITIVOS_DISPOSITIVOS_H_
#define KOBREL_DISPOSITIVOS_DISPOSITIVOS_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "almacen/almacen.h"
#include "boveda/codigo.h"
#include "boveda/llaves.h"
#include "carpeta/candado.h"
#include "comun/contexto.h"
#include "comun/error.h"
#include "comun/tiempo.h"
#include "llavero/llavero.h"
#include "sincronizar/motor.h"

namespace dispositivos {

// "este dispositivo no sincroniza": the settings have no sync block.
extern const comun::Clase ErrNoSincroniza;
// "la sincronización está ocupada en este dispositivo: vuelve a intentarlo
// en un momento": the pass lock stayed held elsewhere for the whole wait.
extern const comun::Clase ErrOcupada;
// "Antes hace falta la carpeta de tu memoria.": activating or joining found
// no memory folder where the settings name it (or none named). Where it is
// chosen depends on the computer, so the caller says it.
extern const comun::Clase ErrSinCarpeta;
// The marker of a lost code: this computer no longer holds the code of the
// vault its settings name. Look for it with CodigoPerdido; its marker
// "CodigoPerdido" lets the windows find it without knowing this package.
extern const comun::Clase ErrCodigoPerdido;

// The fixed errors of a code change.
// "Para cambiar el código, este dispositivo tiene que estar sincronizando tu memoria."
extern const comun::Clase ErrCambioSinSincronizar;
// The words open a memory, but not the one this device's vault moved to.
extern const comun::Clase ErrOtraMudanza;
// The words are not (yet) those of this device's vault's move.
extern const comun::Clase ErrTodaviaNo;
// Another device moved the old vault first; the text carries when (local
// time, "02/01 a las 15:04"). Only its text reaches the person.
extern const comun::Clase ErrOtroCambio;
comun::Error OtroCambio(const comun::tiempo::Instante& hora);

// True when `error` or any error it wraps marks a lost code.
bool CodigoPerdido(const comun::Error& error);

// The maker's storage service: the address an empty storage address means.
// Empty in a build that names none; then an empty address is refused.
std::string_view DireccionDeSiempre();

// The device folder, "sincronizacion" beside the settings file.
comun::Resultado<std::string> Dir();
// The path of `nombre` inside the device folder.
comun::Resultado<std::string> rutaEn(std::string_view nombre);

// "<user> en <host>", the host alone without a user, "Kobrel" without a host.
std::string NombreDelDispositivo();
// The same from given parts (the user is cut after its last "/" or "\").
std::string nombreDe(std::string_view usuario, std::string_view maquina);

// The address cleaned (blanks around it and trailing "/" removed, the
// "http://", "https://" or "carpeta:" it begins with, in any letter case,
// written in lower case); empty gives the default one. Only those three
// kinds are taken, "carpeta:" followed by an absolute folder: otherwise a
// sentence that gives the forms taken.
comun::Resultado<std::string> comprobarDireccion(std::string_view direccion);

// The store of the vault of `llaves` at `direccion`: for "carpeta:" the
// folder store rooted at the folder joined with the vault ID, otherwise the
// S3 store on the bucket "kobrel" with the vault ID as key id and prefix.
comun::Resultado<std::shared_ptr<almacen::Almacen>> almacenDe(std::string_view direccion,
                                                              const boveda::Llaves& llaves);

// What one pass gives: its summary, also after a failure, and its result.
struct Pasada {
  sincronizar::Informe informe;
  comun::Resultado<void> resultado;  // true when the pass was made
};

// How long an interactive pass waits for the pass lock, and a code change
// started from a window (or resumed by an interactive pass).
inline constexpr std::chrono::milliseconds kEsperaDePasar = std::chrono::minutes(2);
inline constexpr std::chrono::milliseconds kEsperaDelCambio = std::chrono::minutes(3);

// Takes one progress text of a code change ("…" at its end); may be empty.
using Progreso = std::function<void(const std::string&)>;
// Takes one line for the background process's log; may be empty.
using Registrar = std::function<void(const std::string&)>;

// How long one pass of the background loop may take: past it, what it still
// waits for from the store is given up and the pass fails («se ha cortado al
// llevar … sin acabar …»); what it did is kept, and the next one goes on.
inline constexpr std::chrono::milliseconds kPlazoDeLaPasada = std::chrono::minutes(30);

// True for an engine state that is missing or cannot be read while the
// device syncs: App::pasadaDe makes it again.
bool EstadoPorRehacer(const comun::Error& error);

// The code this device holds and the new one a code change prepared.
struct Codigos {
  boveda::Codigo actual;
  std::optional<boveda::Codigo> nuevo;
};

// Takes the pass lock, waiting up to `espera`: the release and whether it
// was obtained. Without a device folder, or when the lock file cannot be
// made, the caller goes on unlocked (a no-op release and true).
std::pair<carpeta::Soltar, bool> turno(std::chrono::milliseconds espera);

// Sleeps `cuanto` in short steps; false as soon as `ctx` is cancelled.
bool dormirDelSistema(const comun::Contexto& ctx, std::chrono::milliseconds cuanto);

// The text to show for an error, and whether the person must act on it.
struct ParaElResumen {
  std::string texto;
  bool arreglar = false;
};
ParaElResumen paraElResumen(const comun::Error& error);

// What a pass moved, as the log says it: "subidos 1, bajados 2, conflictos 0,
// pendientes 0", and ", en espera 3" after it when other devices' changes
// wait here, and ", enviados otra vez 1 (…)" when this device sent again
// changes of its own the store had lost or spoiled.
std::string LoQueMovio(const sincronizar::Informe& informe);

class App {
 public:
  // Where the code is kept; the program always gives llavero::DelSistema().
  std::shared_ptr<llavero::Llavero> Llavero;
  // The clock; empty means the system's.
  std::function<comun::tiempo::Instante()> Ahora;
  // This device's name for the others; empty means NombreDelDispositivo().
  std::string Nombre;
  // Where the stores come from; empty means almacenDe. Tests put a
  // decorator around the stores here.
  std::function<comun::Resultado<std::shared_ptr<almacen::Almacen>>(std::string_view, const boveda::Llaves&)>
      Almacenes;

  // The loop's wait: sleeps `cuanto`, false when `ctx` was cancelled first
  // (the wait then ends early). Empty means dormirDelSistema.
  std::function<bool(const comun::Contexto&, std::chrono::milliseconds)> Dormir;
  // How long one pass of the loop may take; zero means kPlazoDeLaPasada.
  std::chrono::milliseconds PlazoDeLaPasada{0};

  comun::tiempo::Instante ahora() const;
  comun::Resultado<std::shared_ptr<almacen::Almacen>> almacenPara(std::string_view direccion,
                                                               const boveda::Llaves& llaves) const;

  // The code of this device; makes and stores one when neither the keychain
  // nor the settings know of any. Keeps the settings' "boveda" equal to the
  // code's vault ID.
  comun::Resultado<boveda::Codigo> Codigo() const;
  // The way out of a lost code: with the keychain empty, forgets the vault
  // and the sync in the settings, then Codigo (a fresh code).
  comun::Resultado<boveda::Codigo> EmpezarDeNuevo() const;

  // The engine of this device, built afresh.
  comun::Resultado<sincronizar::Motor> Motor() const;

  // "Activar en este dispositivo": registers the vault (not for "carpeta:"),
  // probes it, starts syncing and makes the first pass.
  Pasada Activar(const comun::Contexto& ctx, std::string_view direccion) const;
  // "Ya la uso en otro dispositivo": the vault of the 12 words.
  Pasada Unirse(const comun::Contexto& ctx, std::string_view palabras, std::string_view direccion) const;
  // "Dejar de sincronizar": the code, "boveda" and "almacen" stay.
  comun::Resultado<void> Desactivar() const;

  // One pass now under the pass lock, waiting up to `espera` for it
  // (ErrOcupada when it stays held). A code change under way is carried on
  // instead (waiting up to kEsperaDelCambio), with an empty summary.
  Pasada Pasar(const comun::Contexto& ctx, std::chrono::milliseconds espera = kEsperaDePasar) const;
  // The background loop, cycle after cycle until `seguir` (asked at the
  // start of each cycle) says no, the device stops syncing or `ctx` is
  // cancelled; always ends without an error. A code change under way is
  // carried on first; a pass is due 2 minutes after the last one, or sooner
  // when the folder holds something new, never within the back-off (30 s
  // doubling to 10 minutes after failures, back to none after a success);
  // the pass lock is tried once and held only during the pass, which is cut
  // and fails once it has taken PlazoDeLaPasada. `registrar` takes one log
  // text.
  comun::Resultado<void> Siempre(const comun::Contexto& ctx, const std::function<bool()>& seguir,
                                 const Registrar& registrar) const;
  // One pass; the caller holds the lock. Records it in "visible.json".
  Pasada pasarEnTurno(const comun::Contexto& ctx) const;
  // One pass of `motor` (rehacer.cpp). A state that is missing or damaged is
  // made again (rehacerEstado) and the pass made once more; the rebuild is
  // told to `registrar`.
  comun::Resultado<void> pasadaDe(const comun::Contexto& ctx, sincronizar::Motor& motor,
                                  sincronizar::Informe& informe, const Registrar& registrar = {}) const;
  // Makes the state at `ruta` again for the vault `boveda` and the synced
  // folder, as joining makes it (a new device id, nothing agreed yet),
  // keeping the file that was there as "<ruta>.dañado"; true when there was
  // one to keep. The synced folder must be the settings' memory folder and
  // be there (ErrOtraCarpeta, ErrSinCarpeta): the person puts that right
  // first. When the state cannot be written, one sentence of the damaged
  // state's kind tells the person to stop syncing here and join again.
  comun::Resultado<bool> rehacerEstado(const std::string& ruta, const std::string& boveda) const;

  // Records a pass in "visible.json"; the device list comes from the vault
  // when `completa` (or no earlier list), else from the earlier record.
  void contar(const comun::Contexto& ctx, sincronizar::Motor& motor, const sincronizar::Informe& informe,
              const comun::Resultado<void>& resultado, bool completa) const;
  // Records a cycle in which no pass was possible.
  void contarFallo(const comun::Error& error) const;
  // When another device moved the vault, if the error says so.
  std::optional<comun::tiempo::Instante> cuandoMudada(const comun::Error& error) const;

  // --- The code change (mudanza.cpp, cambio.cpp) ---
  // A code change, step by step; every step can be made again, and the
  // keychain (32 bytes: current + new) and the settings' "mudanza" (the new
  // vault ID) say how far it got:
  //   1. the last pass to the old vault (only before "mudanza" is set);
  //   2. "mudanza" set: the change is under way and resumes from here;
  //   3. the new vault registered (not for a folder store);
  //   4. the old vault frozen for the new ID;
  //   5. every object copied into the new vault, then its move record;
  //   6. the old vault moved (emptied);
  //   7. the keychain holds the new code alone;
  //   8. the engine state and the settings point at the new vault
  //      ("mudanza" cleared), and one pass there.
  // A move of the old vault to another vault (another device's change won)
  // ends it with ErrOtroCambio.

  // Prepares a new code (the same one again when there is one).
  comun::Resultado<boveda::Codigo> PrepararCambio() const;
  // Drops a prepared code, unless the change is under way.
  comun::Resultado<void> CancelarCambio() const;
  comun::Resultado<Codigos> codigos() const;
  // Starts or resumes the change, waiting up to kEsperaDelCambio for the lock.
  comun::Resultado<void> CambiarCodigo(const comun::Contexto& ctx, const Progreso& progreso) const;
  comun::Resultado<void> cambiarCodigoEsperando(const comun::Contexto& ctx, std::chrono::milliseconds espera,
                                       const Progreso& progreso) const;
  // The last step: the engine state and the settings go to vault `nueva`,
  // then one pass.
  Pasada yaEnLaNueva(const comun::Contexto& ctx, const std::string& estado, const std::string& nueva) const;
  // ErrOtroCambio (dropping the prepared code and "mudanza") when `error`
  // holds a move of the vault by another device; `error` otherwise.
  comun::Error otroCambio(const comun::Error& error) const;
  // Whether this device's vault says it was moved.
  bool CambiadoEnOtro(const comun::Contexto& ctx) const;
  // Follows a change made on another device, with its new words.
  Pasada SeguirConPalabras(const comun::Contexto& ctx, std::string_view palabras) const;
  // Leaves the moved vault: a fresh code, and the device no longer syncs.
  comun::Resultado<boveda::Codigo> EmpezarConOtroCodigo() const;

 private:
  Pasada empezar(const comun::Contexto& ctx, const std::string& direccion, const boveda::Llaves& llaves) const;
};

}  // namespace dispositivos

#endif  // KOBREL_DISPOSITIVOS_DISPOSITIVOS_H_
