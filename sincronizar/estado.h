// The engine state of one device, "estado.json", and the engine's fixed
// errors.
//
// File format (owned here): one JSON object, indented one space per level,
// no prefix, every key and list element on its own line ({} and [] for empty
// maps and lists), no final newline; keys in this order:
//   "boveda", "carpeta", "dispositivo" (texts); "anunciado", "arrancado",
//   "rehecho", "rescatado" (true, left out when false); "siguienteCambio",
//   "siguienteFoto" (integers); "vistos" (device id -> integer); "archivos"
//   (path -> {"bases": [names] or null, "huella": text}); "propios" (this
//   device's change number in 12 digits -> {"tamaño": integer, "huella",
//   "etiqueta", "ruta": texts, "bases": [names] or null, "antes": text,
//   "contenido": the fingerprint of the content it sent, left out for a
//   deletion and where not known}, left out when empty; "huella" is the sealed object's salt and tag in
//   hex, or its SHA-256 as written before; it goes with the records, ahead
//   of the fingerprint cache, so that a state damaged past the records
//   keeps it); "huellas" (path -> {"tamaño", "mod": integers, "huella":
//   text}); "cambiosDesdeFoto" (integer); "ultimaFoto" (RFC 3339 with up to
//   nine fractional digits, the zero instant "0001-01-01T00:00:00Z");
//   "saltados" (object name -> instant, left out when empty); "rechazados"
//   (object name -> instant, left out when empty); "esperando" (object name
//   -> instant, left out when empty); "adelantados" (object name ->
//   integer, left out when empty); "ajenos" (object name -> instant, left
//   out when empty); "revisado" (RFC 3339 as "ultimaFoto", left out when
//   never); "retenidos" (object name -> object name, left out when empty;
//   without it, what was held back is fetched again, as by a build that
//   does not know the key); "retenidosEnHueco" (object name -> object name,
//   left out when empty, and alike without it); "leidos" (object name ->
//   {"tamaño": integer, "etiqueta", "ruta", "huella": texts, "bases":
//   [names] or null, "ocupado": true when another writer's object took the
//   number since, left out otherwise}, left out when empty; without it,
//   nothing is known of what was read); "leidosDeFoto" (as "leidos": the
//   changes a snapshot's coverage took this device past, as the snapshot's
//   writer read or sent them; left out when empty, and without it no
//   number taken past so is told from another writer's object there).
// Map keys go in ascending byte order. Reading ignores unknown keys and turns
// a missing or null map into an empty one. A save writes "<file>.nuevo",
// forces it to disk, keeps the file it replaces as "<file>.anterior" (a
// second name of it, put in place by a rename), renames the new one over the
// file and forces the folder.
//
// Thread safety: an Estado is used by one thread at a time; the file has no
// lock of its own (the pass lock orders its users).
#ifndef KOBREL_SINCRONIZAR_ESTADO_H_
#define KOBREL_SINCRONIZAR_ESTADO_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"
#include "comun/json_escritor.h"
#include "comun/tiempo.h"

namespace sincronizar {

// The fixed errors, compared by identity; each kind's name is its text.
extern const comun::Clase ErrNoSincroniza;  // "este dispositivo todavía no sincroniza"
extern const comun::Clase ErrCambiando;     // "el archivo está cambiando ahora mismo"
extern const comun::Clase ErrOtraCarpeta;   // "la carpeta de tu memoria ya no es la que sincroniza este dispositivo"
extern const comun::Clase ErrSinCarpeta;    // "no encuentro tu carpeta donde estaba"
extern const comun::Clase ErrDanado;        // "lo de dentro está dañado"
// The kind of a state file that is there but is no state this device can go
// on from: it does not decode, it does not say its vault, folder or device
// id (or the id is no name a store takes), or a number is past what any
// device reaches. The devices front end rebuilds such a state as joining
// makes one.
extern const comun::Clase ErrEstadoDanado;  // "el estado de la sincronización está dañado"
// The kind of a file the sync writes in the device folder that is there as
// something else (a link, a pipe, a folder): nothing is written through it,
// and the person is told to take it away.
extern const comun::Clase ErrNoEsArchivo;

// The synced folder `carpeta` is not there (or was emptied whole): of
// ErrSinCarpeta's kind, a sentence that names it and says how it is put
// right on any computer, by bringing it back.
comun::Error SinCarpeta(const std::string& carpeta);

// Each of `rutas` that is there and is not a regular file, in the order
// given, fails with ErrNoEsArchivo and a sentence that names it and says
// what to do; a missing path is fine.
comun::Resultado<void> ComprobarEscribibles(const std::vector<std::string>& rutas);

// The text of a device whose own changes are no longer in the vault (taken
// out by hand): of the damaged state's kind, so that the state is made again
// and every file sent anew.
inline constexpr char kSinLoPropio[] =
    "los cambios de este dispositivo ya no están en el almacén (alguien los ha quitado de allí): este dispositivo "
    "vuelve a enviarlo todo como uno nuevo";

// The error of a file the sync writes that is not a regular one.
comun::Error NoEsArchivo(const std::string& ruta);

// The error value of a fixed error.
comun::Error Error(const comun::Clase& clase);

// The first instant of year 1, UTC: "never".
comun::tiempo::Instante Nunca();
bool EsNunca(const comun::tiempo::Instante& i);

// A list of texts as the engine's records write one: null when empty.
void escribirTextos(comun::json::Escritor& e, const std::vector<std::string>& textos);

// The version of one path this device last agreed with the vault.
struct Registro {
  std::vector<std::string> Bases;  // change objects the content descends from
  std::string Huella;              // fingerprint; empty: agreed deleted
};

// One entry of the fingerprint cache.
struct huellaVista {
  std::int64_t Tamano = 0;
  std::int64_t Mod = 0;  // modification time, ns since the epoch
  std::string Huella;
};

// One change this device stored since its last snapshot (or lately), or
// sent with no reply (the store may have kept it), as it sent it: what
// tells it from another writer's object at the same number, and what sends
// it again when the store lost it to one.
struct propio {
  std::int64_t Tamano = 0;   // the sealed object's size
  std::string Huella;        // the sealed object's salt and tag (esLoSellado)
  std::string Etiqueta;      // how the store listed it once read back as this; empty until then
  std::string Ruta;          // the change's path
  std::vector<std::string> Bases;  // the change's bases
  std::string Antes;         // the path's agreed fingerprint before the change
  // The fingerprint of the content it sent; empty for a deletion, or where
  // not known (a state saved before it was kept).
  std::string Contenido;
};

// Another device's change this device read, as the store listed it and as
// it opened: what tells it from another writer's object put at its number
// later (a file-sync program may keep another computer's object there,
// sent under the same id).
struct leido {
  std::int64_t Tamano = 0;          // the sealed object's size
  std::string Etiqueta;             // how the store listed it
  std::string Ruta;                 // the change's path
  std::string Huella;               // its content's fingerprint; empty: a deletion
  std::vector<std::string> Bases;   // the change's bases
  // Another writer's object, kept by a file-sync program in the place of
  // the change first read at that number: what the fields above tell is
  // that object, not what a record naming the number agreed there.
  bool Ocupado = false;
};

// How many days, on the store's clock, a change this device found standing
// in the store (propio) or read there (leido) is still told apart from
// another writer's object put in its place.
inline constexpr std::int64_t kDiasDePropios = 7;

// Changes read (Estado::Leidos, or a snapshot's "leidos") as the state
// writes them under `clave`: an object of entries by change name, each
// with "tamaño", "etiqueta", "ruta", "huella", "bases" and, when set,
// "ocupado". Nothing is written when there are none.
void escribirLeidos(comun::json::Escritor& e, std::string_view clave, const std::map<std::string, leido>& leidos);

// The time of a listing (propio::Etiqueta, leido::Etiqueta), when it reads
// as one.
std::optional<comun::tiempo::Instante> LeerEtiqueta(const std::string& etiqueta);

struct Estado {
  std::string Boveda;
  std::string Carpeta;
  std::string Dispositivo;
  bool Anunciado = false;
  bool Arrancado = false;
  // The state was made again (it could not be used) rather than by joining:
  // what the folder holds is no note brought in by a join.
  bool Rehecho = false;
  // The state went on from the one saved before it (the last one could not
  // be read): what the passes since did is read again, and a file that
  // holds the content a record agreed but is not dated that version's time
  // may be the person's going back to it. Cleared by the first pass that
  // reads every device up to what it listed.
  bool Rescatado = false;
  std::int64_t SiguienteCambio = 0;
  std::int64_t SiguienteFoto = 0;
  std::map<std::string, std::int64_t> Vistos;
  std::map<std::string, Registro> Archivos;
  std::map<std::string, huellaVista> Huellas;
  std::int64_t CambiosDesdeFoto = 0;
  comun::tiempo::Instante UltimaFoto = Nunca();
  // Objects skipped, by the moment they were met (kept 7 days): those given
  // up (a change that still does not open after a day of waiting, or is no
  // change at all; a snapshot that does not open), and those whose path
  // this folder refuses (`Rechazados`).
  std::map<std::string, comun::tiempo::Instante> Saltados;
  std::map<std::string, comun::tiempo::Instante> Rechazados;
  // Other devices' changes this device cannot read yet, by the moment they
  // were first met: a number missing while a later one is there, or an
  // object that is empty, cut, or fails to be read for a reason that can
  // pass. Each is fetched again at every pass and its number is not seen
  // until it opens.
  std::map<std::string, comun::tiempo::Instante> Esperando;
  // This device's changes since its last snapshot, or found standing in
  // the store within the last days, by number (those sent with no reply
  // among them).
  std::map<std::int64_t, propio> Propios;
  // Other devices' changes taken in while an earlier change of their device
  // waits (they were not made on top of it), past that device's "vistos":
  // not read again. Each with the highest earlier number of its device
  // that the change says may hold one of that device's changes (the number
  // before a run it left unused, else its own number less one).
  std::map<std::string, std::int64_t> Adelantados;
  // Those of `Saltados` that no device wrote (not a plain object, or bytes
  // that are no sealed object), or whose version their device sent again
  // (the store lost or spoiled them): not counted as a damaged change.
  std::map<std::string, comun::tiempo::Instante> Ajenos;
  // When a pass last made sure of what stands in the vault under this
  // device's own name: its announcement, and its changes past its number
  // (never: at the next pass).
  comun::tiempo::Instante Revisado = Nunca();
  // Other devices' changes held back because they were made on top of a
  // change that waits, each with that change: one of their device's that
  // the store lists (one of `Esperando` that does not open yet, or one held
  // back itself), or another device's not read yet. Not fetched again while
  // that change waits, and fetched in the pass that reads it, gives it up
  // or no longer lists it (another device's: no longer holds the change
  // back). A build that knows only the first kind fetches one of the second
  // again, as it would without the key.
  std::map<std::string, std::string> Retenidos;
  // Other devices' changes held back because they were made on top of a
  // change of their device whose number is missing while theirs is listed,
  // each with that change: not fetched again while that number is missing
  // (or the change is listed and waits), and fetched in the pass that
  // reads it, gives it up or no longer waits on it.
  std::map<std::string, std::string> RetenidosEnHueco;
  // Other devices' changes read lately (those listed within some days of
  // the latest of their device read), by name. A name missing here tells
  // nothing: it was read before this was kept, or long ago.
  std::map<std::string, leido> Leidos;
  // Other devices' changes this device took past with a snapshot's
  // coverage (or that the coverage named before they were listed) and
  // never read itself, as the snapshot's writer read them (its "leidos")
  // or, its own, sent them (its "enviados"), by name: only to tell another
  // writer's object found at one of those numbers since, which is read
  // there as the change it is. Kept apart from Leidos: this device did not
  // read them. Absent from states of builds that did not keep them, which
  // read as none.
  std::map<std::string, leido> LeidosDeFoto;

  // Writes the file `ruta` (see above); the file it replaces is kept at
  // `ruta` + kEstadoAnterior unless `conservar` is false.
  comun::Resultado<void> Guardar(const std::string& ruta, bool conservar = true) const;
  // Guardar, and then the previous state made a copy of the saved one from
  // the same bytes, so that it too holds what this state does. Best effort
  // for the copy: its failure leaves the previous state as Guardar left it,
  // and the save stands.
  comun::Resultado<void> GuardarConAnterior(const std::string& ruta) const;
};

// A fresh state for vault `boveda` and folder `carpeta`, with a new device
// id, saved to `ruta` (any earlier state there is replaced, and no earlier
// state is kept as the previous one); the save's error when it fails.
comun::Resultado<Estado> Preparar(const std::string& ruta, const std::string& boveda, const std::string& carpeta);

// Where a state that could not be read is kept when it is made again: the
// state file's path with this added.
inline constexpr char kEstadoDanado[] = ".dañado";

// Makes the state at `ruta` again as joining makes it (Preparar), marked as
// made again, the file that was there kept at `ruta` + kEstadoDanado: true
// when there was one to keep. The error of the move or of the save when
// either fails.
comun::Resultado<bool> Rehacer(const std::string& ruta, const std::string& boveda, const std::string& carpeta);

// Where each save keeps the state it replaces: the state file's path with
// this added.
inline constexpr char kEstadoAnterior[] = ".anterior";

// Gives the file `ruta` the second name `destino` (put in place by a rename
// over whatever was there), or a copy of it there where the disk takes no
// second name: 0, or the errno of the first step that failed (ENOENT when
// `ruta` is missing), `destino` then as it was.
int SegundoNombre(const std::string& ruta, const std::string& destino);

// How a state was read.
enum class Rescate {
  kEntero,    // the file read whole
  kParte,     // the file was damaged after its records: they read whole (the
              // changes this device stored, Propios, among them where a save
              // wrote them ahead of the fingerprint cache); the fingerprint
              // cache and what follows it start empty
  kAnterior,  // the file was missing or damaged: the one the last save replaced
};

struct EstadoLeido {
  Estado estado;
  Rescate rescate = Rescate::kEntero;
  std::string causa;  // why the file itself could not be read (rescued only)
  // Gone on from the previous state, what the lost file's records still
  // tell when they read whole: their next number (those from the previous
  // state's up to it are the numbers the lost state stored at and saved; 0
  // when nothing of them is known), and what each path agreed.
  std::int64_t guardadoHasta = 0;
  std::map<std::string, Registro> guardados;
};

// Reads the state at `ruta`; when the file is missing or of the damaged
// state's kind, goes on from what can still be read: the file's records when
// only what follows them is damaged, unless they lost the record of numbers
// this device stored at since the state the last save replaced (their next
// number past that one's, none of those numbers among them) and that one
// reads whole; otherwise that previous state. The file's own error when
// neither reads.
comun::Resultado<EstadoLeido> LeerConRescate(const std::string& ruta);

// Reads "estado.json": ErrNoSincroniza when missing; "el estado de la
// sincronización está dañado: <cause>" (of kind ErrEstadoDanado) when it
// does not decode, or when its vault, its folder or its device id is missing
// or empty, or the id is no name part a store takes.
comun::Resultado<Estado> LeerEstado(const std::string& ruta);

// Numbers no device reaches are never trusted: a next number or an entry of
// "vistos" past 999999999999 (the most a name's 12 digits hold) makes the
// error «el estado de la sincronización está dañado: …» (of kind
// ErrEstadoDanado); numbers below
// their start are repaired (next numbers to 1, a negative entry of "vistos"
// dropped, a negative count to 0), and the count of changes since the last
// snapshot is held to that bound.
comun::Resultado<void> ComprobarNumeros(Estado& e);

// Makes the state belong to the vault `boveda` after a code change and
// announce itself again there; the state the last save replaced too, and
// when only that one can be read, it alone (the next pass goes on from it).
comun::Resultado<void> Seguir(const std::string& ruta, const std::string& boveda);

// The state's bytes as saved, and back (used by the save and the reading).
std::string CodificarEstado(const Estado& e);
comun::Resultado<Estado> DecodificarEstado(std::string_view texto);

// 8 random bytes in lower-case base32: 13 characters.
std::string NuevoDispositivo();

}  // namespace sincronizar

#endif  // KOBREL_SINCRONIZAR_ESTADO_H_
