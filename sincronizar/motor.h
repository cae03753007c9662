// The sync engine of one device: the pass that brings the memory folder and
// its vault level with each other, and the engine's view of the folder.
//
// A pass (Pasada) reads "estado.json", checks that it belongs to this vault
// and folder, announces the device, restores from a snapshot until the device
// has its first full copy, downloads and applies every other device's new
// changes, uploads this device's new versions and deletions, writes a
// snapshot when one is due, and saves the state (also after a failure past
// its checks).
//
// The folder (local.cpp): only regular files take part; hidden entries,
// links, special files and names that are not UTF-8 are left out; files over
// 32 MiB are listed apart. A file counts as still being written until it has
// been quiet for `Quieto` (or is dated more than 60 s ahead of the clock),
// except one the engine itself wrote in the current pass and nobody touched
// since (a merge goes up in the pass that made it).
// The engine writes and deletes under the folder lock and re-checks the file
// first, so an edit it has not seen is never overwritten (ErrCambiando).
// Incoming paths are walked from the folder one component at a time, never
// through a link.
//
// The vault may hold entries no device wrote (another program's copy of a
// device's folder, a name out of the name alphabet, an object the store
// cannot deliver): each is that entry's fault, skipped, never a number read
// past, and the pass goes on.
//
// Another device's changes are read in number order. One that cannot be
// read yet (a number missing while a later one is there, or an object that
// is empty, cut, or fails to be read for a reason that can pass: a store
// kept in step by a file-sync program delivers objects late, out of order
// and half written) waits: it is fetched again at every pass and its number
// is not seen, and what was made on top of it (a later change of that
// device that names it, directly or through others, or another device's
// change that does) waits with it. A change of that device held back so
// is remembered with the change it waits on (one met unreadable, or a
// number missing), and not fetched again while that one waits: it is read
// in the pass that reads that one, gives it up, or no longer waits on it
// (one met unreadable: no longer lists it). A change held back on another
// device's change not read yet (one that waits there, or is not there yet)
// is remembered with that one alike, and not fetched again while it is not
// read and still holds the change back; one met unreadable is fetched once
// a pass. The later changes of that device not made on top of it are taken
// in meanwhile and remembered, so that they are not read again. A number
// the device says it left unused (a change's "anterior") is no gap. Only
// an object that still does not open after a day, or is no change at all,
// is given up; one no device wrote (not a
// plain object, or bytes no vault sealed) is passed over and not counted
// as damaged. A snapshot that cannot be read yet waits the same way. A
// change that can be read but not taken in yet (what decides it waits for
// one that cannot be read, or its file is being written) stops the reading
// of its device for the pass, and another device's change made on top of
// it or a later one of that device waits with it.
//
// Another device's change read here is remembered for some days as the
// store listed it (Estado::Leidos): an object listed otherwise at its
// number that opens as another change is another writer's, put there by a
// file-sync program that met two computers sending under one id, and is
// read as that device's change. A snapshot's version listed as stored
// after the snapshot is such an object too: the snapshot's file is not
// taken from it, and its device is read from that number on. A snapshot
// carries what its writer remembers reading so, and what it sent at its
// own numbers lately: a device that takes its coverage in remembers the
// numbers it did not read itself as the writer read or sent them, and
// another writer's object found at one, when the snapshot is taken in or
// later, is read there too, the snapshot's version taken in its place
// going out again; a version a snapshot names is the object the vault
// holds at that name.
//
// Applying an incoming version (aplicar.cpp, conflicto.cpp) asks an ordered
// list of named rules, each keeping one invariant, the first that settles the
// version deciding it; every question about what a version was made on top
// of is asked of what the pass knows of the vault's history (historia.h).
//
// Thread safety: a Motor runs on one thread at a time; only one pass per
// device runs at once (its callers hold the device's pass lock). It starts
// no threads.
#ifndef KOBREL_SINCRONIZAR_MOTOR_H_
#define KOBREL_SINCRONIZAR_MOTOR_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "almacen/almacen.h"
#include "carpeta/candado.h"
#include "carpeta/recorrido.h"
#include "boveda/llaves.h"
#include "comun/contexto.h"
#include "comun/error.h"
#include "comun/tiempo.h"
#include "sincronizar/estado.h"
#include "sincronizar/historia.h"
#include "sincronizar/objetos.h"

namespace sincronizar {

// The largest file that takes part.
inline constexpr std::int64_t kMaximoArchivo = std::int64_t{32} << 20;
// Folders inside folders of the memory folder read at most: a deeper folder
// (a chain no person makes by hand) is not synced, and said.
inline constexpr std::size_t kProfundidadMaxima = carpeta::kProfundidadMaxima;

// What the engine knows of one path of the folder.
struct local {
  bool existe = false;
  std::optional<std::string> datos;  // absent when the fingerprint came from the cache
  std::string huella;                // empty when the file does not exist
  comun::tiempo::Instante hora;
  bool estable = true;
  std::int64_t tamano = 0;
  std::int64_t mod = 0;  // ns since the epoch
};

// The summary of one pass.
struct Informe {
  int Subidos = 0;
  int Aplicados = 0;
  std::vector<std::string> Conflictos;
  // Those of Conflictos that hold the vault's latest version at a path
  // where the first copy of a state made again sent the person's later
  // edit on top of it (posteriorAlEstadoPerdido).
  std::vector<std::string> Debajo;
  // The id this device is announced under, once the pass has its
  // announcement in the vault; empty before.
  std::string Dispositivo;
  int Pendientes = 0;
  std::vector<std::string> Grandes;
  // Folders of the memory folder not synced because they lie deeper than
  // kProfundidadMaxima.
  std::vector<std::string> Hondas;
  // Set by the devices front end when this pass went on from a state made
  // again or rescued: one sentence that says what happened.
  std::string Rehecho;
  // This pass met, under this device's id, changes that did not come from
  // here (a copy of this device runs on another computer, or this one was
  // put back from an older copy of itself): it took them in as another
  // device's and went on under a new id, with what it had agreed.
  bool NuevoId = false;
  // How this pass read its state: rescued, why the state file itself could
  // not be read.
  Rescate Rescatado = Rescate::kEntero;
  std::string Causa;
  bool Foto = false;
  // Other devices' changes given up (they do not open with the vault's key
  // after a day of waiting, or are no change at all), remembered in the
  // state for 7 days. Another program's entries are not among them.
  int Saltados = 0;
  // Entries at a vault object's name that no device wrote (not a plain
  // object, or bytes no vault sealed), and changes the store lost or
  // spoiled whose version their device sent again, passed over and
  // remembered for 7 days: nothing of a note is missing for them.
  int Ajenos = 0;
  // Other devices' changes that wait here after this pass: those that
  // cannot be read yet, and those made on top of them.
  int Esperando = 0;
  // Other devices' versions whose path this folder refuses, met within 7
  // days.
  int Rechazados = 0;
  // This device's own changes that the store lost or spoiled (gone from
  // their number, or something there that is not what this device sealed)
  // and whose version this pass sent again under a new number.
  int Reenviados = 0;
  // Other devices' changes this device has waited on for more than a day
  // (not there yet, or not readable yet), by the device's name: their
  // numbers.
  std::map<std::string, std::vector<std::int64_t>> Esperan;
  // On a first copy: the names of the devices announced in the vault with
  // no change there, in a vault whose snapshots were taken out by hand: the
  // notes only their changes held do not reach this device until they sync
  // again.
  std::vector<std::string> Faltan;
};

// One device of the vault.
struct Dispositivo {
  std::string Nombre;
  comun::tiempo::Instante Desde;
  bool Este = false;
};

// An incoming version of a path.
struct entrante {
  std::string objeto;
  std::vector<std::string> bases;
  bool deFoto = false;
  bool borrado = false;
  std::string datos;
  comun::tiempo::Instante hora;
  std::string nombre;
  // A version from a snapshot: the changes the snapshot covers, by device.
  // The version descends from what this device agreed only when the
  // snapshot's writer had seen that; otherwise the two are concurrent.
  const std::map<std::string, std::int64_t>* cubre = nullptr;
  // A version from a snapshot: the other versions its writer's record named
  // at the path. A device whose file ends up holding the version names them
  // too, so that what it sends there next is made on top of them, as what
  // the writer would send.
  std::vector<std::string> conocidas;
  // A file the sending device held when it joined, sent on top of nothing
  // while it made its first copy.
  bool alUnirse = false;
};

class Motor {
 public:
  std::string Carpeta;                        // the memory folder's root
  std::shared_ptr<const almacen::Almacen> Almacen;
  boveda::Llaves Llaves;
  std::string Estado;                         // path of "estado.json"
  std::string Nombre;                         // this device's name
  std::function<comun::tiempo::Instante()> Ahora;  // unset: the system clock
  // The id a pass goes on under, given the one it leaves (relevar); unset:
  // a random one. Simulations make it from their seed, so a run replays.
  std::function<std::string(const std::string&)> IdNuevo;
  std::chrono::nanoseconds Quieto{0};         // 0: 2 seconds
  std::map<std::string, std::string> Plantillas;
  // How long a write waits for the folder lock held elsewhere before going
  // on without it (tests shorten it).
  std::chrono::milliseconds EsperaDelCandado = carpeta::kEsperaDelCandado;
  // The next pass makes sure of what stands in the vault under this
  // device's own name (its announcement, its changes past its number)
  // whatever the state says: a pass the person asks for, the first pass of
  // a process. The pass takes it, and the state keeps it due until a pass
  // has done it. Other passes look once a day, or when something they meet
  // says to; on a store whose listing costs no request (a folder), every
  // pass reads its changes past its number too.
  bool Revisar = false;
  // The id this device was announced under before its state was made
  // again, as the settings keep it; empty when not known. The first pass
  // of a state made again announces the new id as going on from it.
  std::string IdAnterior;

  // One pass. `informe` is filled also when the pass fails, and then tells
  // what was done before the failure.
  comun::Resultado<void> Pasada(const comun::Contexto& ctx, Informe& informe);

  // Whether the folder holds something not uploaded yet. Touches no store
  // and saves nothing.
  comun::Resultado<bool> HayCambios();

  // The devices announced in the vault, oldest first.
  comun::Resultado<std::vector<Dispositivo>> Dispositivos(const comun::Contexto& ctx);

  // --- The folder (local.cpp) ---
  comun::Resultado<local> leerLocal(sincronizar::Estado& estado, const std::string& ruta, bool forzar);
  struct escaneo {
    std::map<std::string, local> archivos;
    std::vector<std::string> grandes;
    std::vector<std::string> hondas;  // folders deeper than kProfundidadMaxima, not read
    int leidos = 0;  // files whose content was read
    std::vector<std::string> restos;  // temporary files of writes that never ended
  };
  comun::Resultado<escaneo> escanear(sincronizar::Estado& estado);
  // `huella`, when given, is the fingerprint of `datos` the caller has
  // already made (an incoming version's): the content is not hashed again.
  comun::Resultado<void> escribirLocal(sincronizar::Estado& estado, const std::string& ruta, std::string_view datos,
                                       const local& antes, const comun::tiempo::Instante& hora,
                                       const std::string* huella = nullptr);
  comun::Resultado<void> borrarLocal(sincronizar::Estado& estado, const std::string& ruta, const local& antes);
  // A batch of incoming versions about to be applied: those whose path holds
  // no file yet are written ahead into temporary files, forced to the disk
  // together, and escribirLocal then only renames each into place (after
  // its usual checks). What it does not take, descartarPreparados removes.
  struct aEscribir {
    const std::string& ruta;
    std::string_view datos;
    comun::tiempo::Instante hora;
  };
  void preparar(const std::vector<aEscribir>& lote);
  void descartarPreparados();
  // Removes the temporary files a write left when its process was killed,
  // under the folder lock (no write that holds it is under way); without
  // the lock, nothing.
  void quitarRestos(const std::vector<std::string>& restos);
  comun::tiempo::Instante ahora() const;
  bool escritoPorMi(const std::string& ruta, std::int64_t tamano, std::int64_t mod) const;

  // --- Applying incoming versions (aplicar.cpp, conflicto.cpp) ---
  comun::Resultado<void> aplicar(const comun::Contexto& ctx, sincronizar::Estado& estado, const std::string& ruta,
                                 Informe& informe, const entrante& e);
  std::string contenidoBase(const comun::Contexto& ctx, const std::string& ruta, const Registro* registro,
                            const entrante& e);
  // Writes `datos` as a conflict copy of `ruta` named after `dispositivo`
  // and `hora`, unless a copy of that name here, or one another device made
  // and this one has not read yet, holds it; returns the path written ("" when
  // none was). A copy of a copy (`otraDeLaCopia`) is the copy's name numbered
  // on: "... (2)", "... (3)". With `duda` (what named the copy missed a
  // change that cannot be read yet), or when a copy another device made may
  // be among changes that cannot be read yet, it waits: the error is of the
  // kind ErrCambiando.
  // What the changes still to be read say of the copies named as `numeroDe`
  // numbers them (0: not one): the names they take, the one that holds
  // `datos`, whether one of them may be among what cannot be read yet, and
  // whether a copy at another path than `ruta` holds `datos` with nothing
  // still to be read made on top of it.
  struct copiasPorLeer {
    std::set<std::string> tomadas;
    std::string suya;
    bool duda = false;
    bool otraConElContenido = false;
  };
  comun::Resultado<copiasPorLeer> leerCopiasPorLeer(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                                   const std::string& ruta, std::string_view datos,
                                                   const std::function<int(const std::string&)>& numeroDe);
  comun::Resultado<std::string> copiaDeConflicto(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                 const std::string& ruta,
                                                 std::string_view dispositivo, const comun::tiempo::Instante& hora,
                                                 std::string_view datos, bool otraDeLaCopia = false,
                                                 bool duda = false);

  // --- The pass (motor.cpp) and snapshots (fotos.cpp) ---
  comun::Resultado<void> pasadaConEstado(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe);
  comun::Resultado<void> bajar(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe);
  // Lists d's changes still to be read into `objetos`, after telling the
  // ones read lately from another writer's objects put in their place; a
  // value when what this device has seen of d was past what d wrote, and
  // was brought back instead (bajarDe's answer).
  comun::Resultado<std::optional<bool>> listarPorLeer(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                      Informe& informe, const std::string& d,
                                                      std::vector<almacen::Objeto>& objetos);
  // Downloads device d's new changes, from the first one not seen up to
  // the first one this device cannot read yet; true when they wait for
  // another device's change that is not here yet (with `esperar`, or
  // because that device's reading waits).
  comun::Resultado<bool> bajarDe(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                 const std::string& d, bool esperar);
  // Applies d's change `nombre`, number `numero`, read into `c` and next in
  // line; true when it waits for another device's change not read yet (with
  // `esperar`, or because that device's reading waits).
  comun::Resultado<bool> tomarDe(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                 const std::string& d, const std::string& nombre, std::int64_t numero, cambio& c,
                                 bool esperar);
  // Before d's changes listed in `objetos` are read: forgets what waits
  // that is no longer listed, and fills a gap before the first one from a
  // snapshot (one still on its way is read at a later pass).
  comun::Resultado<void> antesDeLeer(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                     const std::string& d, const std::vector<almacen::Objeto>& objetos);
  // Takes in d's change `nombre`, read into `c` while an earlier change of
  // d waits, unless it was made on top of a change of d not had here
  // (`tenido`) or another device's change not read yet; remembers it as
  // taken, with `anterior` (the highest earlier number it says d may have
  // used). True when, with `esperar`, it waits for another device's change
  // that a later round of this pass may read.
  comun::Resultado<bool> tomarAdelantado(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                         const std::string& d, const std::string& nombre, std::int64_t anterior,
                                         cambio& c,
                                         const std::function<bool(const std::string&, std::int64_t)>& tenido,
                                         bool esperar);
  // d's changes this device read that `objetos` lists: one the store lists
  // otherwise than when it was read, and that opens as another change, is
  // another writer's object put in its place (Estado::Leidos).
  comun::Resultado<void> releer(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                const std::string& d, const std::vector<almacen::Objeto>& objetos);
  // The versions of other devices snapshot `f` (stored as `objeto`) holds
  // and covers whose object is listed as stored after it, or, at the
  // writer's own numbers, is not what the writer says it sent there; the
  // coverage of their device is brought down to before the first of them.
  // And the versions this device's records agree at paths `f` does not
  // hold, which `f` covers, whose object is so. What the writer sent and
  // never read back is dated as this device will tell it apart
  // (TomarLeidos).
  comun::Resultado<std::set<std::string>> remplazadasTrasFoto(const comun::Contexto& ctx,
                                                             const almacen::Objeto& objeto, foto& f,
                                                             const sincronizar::Estado& estado);
  // Whether the object listed as `o` is not the change `enviado` says its
  // writer sent at that name: another size, or, listed otherwise than the
  // writer saw it when it read it back, another path, content or line. One
  // that cannot be read now is taken for it.
  comun::Resultado<bool> otroQueElEnviado(const comun::Contexto& ctx, const almacen::Objeto& o,
                                          const leido& enviado);
  // What a device that meets another writer's object `c` at `nombre`, in
  // the place of the change `antes` it read or a snapshot it took named
  // there, does before taking it in (deshacerLoPerdido, sinLoLeidoAlli).
  // Whether a change at `nombre` that does not open (`e`) is given up,
  // counted as seen (no change, no device's, or still damaged after a day
  // of waiting), rather than waited on; an error of the store itself
  // stops the reading (bajarDe).
  comun::Resultado<bool> dejarSinLeer(sincronizar::Estado& estado, const std::string& nombre, const comun::Error& e);
  // The snapshot's entry at `nombre` (Estado::LeidosDeFoto) that the change
  // `c`, read there first as `comoSeLeyo`, is not, once antesDeOtroObjeto
  // has met it; none where there is none or it is that change (bajarDe).
  comun::Resultado<std::optional<leido>> enLugarDeLaFoto(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                         const std::string& nombre, const leido& comoSeLeyo,
                                                         const cambio& c);
  comun::Resultado<void> antesDeOtroObjeto(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                           const std::string& nombre, const leido& antes, const cambio& c);
  // The path of a change read at `nombre` (as `antes`), now another
  // writer's object `c` there, goes back to what the change was made on
  // (one version, or several of one content; a new note's path to no
  // record), so that the change goes out again from here.
  comun::Resultado<void> deshacerLoPerdido(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                           const std::string& nombre, const leido& antes, const cambio& c);
  // The name the content `huella` of `ruta` goes up under: that of the
  // writer of a version this device sends again as it read it
  // (deshacerLoPerdido), or this device's own.
  std::string autorDeLoQueSube(const std::string& ruta, const std::string& huella) const;
  // A path whose record names last the version read at `nombre` (as
  // `antes`), where another writer's object `c` of that path now stands,
  // goes back to what that version was made on; on this device made again
  // from that version's writer, its file goes up as an edit of its own.
  void sinLoLeidoAlli(sincronizar::Estado& estado, const std::string& nombre, const leido& antes, const cambio& c) const;
  // The file of a version read at `nombre` (as `antes`) that this device's
  // lost state sent, now another computer of its name's object there (a
  // deletion of that path, or a change of another), goes up again.
  void reenviarLoDeMiNombre(sincronizar::Estado& estado, const std::string& nombre, const leido& antes,
                            const leido& ahora, const std::string& quien);
  // Brings what this device has seen of d back to the highest number d has
  // in the store, when it is past it.
  comun::Resultado<bool> traerAtras(const comun::Contexto& ctx, sincronizar::Estado& estado, const std::string& d,
                                    std::int64_t v);
  // Whether the file at `ruta`, holding the content its record agrees, goes
  // up all the same: a first copy found it holding an older content than
  // the vault's latest there, the person's edit back to it (in doubt while
  // a change still to be read cannot be read yet).
  comun::Resultado<Sabido<bool>> vueltaHallada(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                       const std::string& ruta, const local& l);
  comun::Resultado<void> subir(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe);
  // Whether uploads may go on in this pass: this id's number was looked
  // past first (bajarPropios), and no change made elsewhere under it came.
  comun::Resultado<bool> subidaAbierta(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe);
  // Uploads the scanned files changed here; false when the uploads stop
  // for this pass (subidaAbierta).
  comun::Resultado<bool> subirArchivos(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                       const escaneo& escaneado);
  // Uploads the deletions of `borrados` (recorded paths the scan did not
  // list) and those of this device's the store lost.
  comun::Resultado<void> subirBorrados(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                       const escaneo& escaneado, std::vector<std::string> borrados);
  comun::Resultado<void> subirCambio(const comun::Contexto& ctx, sincronizar::Estado& estado, cambio c,
                                     const std::string& huella, Informe& informe);
  // Writes the mark once a pass, before its first upload; fails only where
  // the mark's place is something that is not a file of its own.
  comun::Resultado<void> marcarAntesDeSubir(const sincronizar::Estado& estado);
  // The bases the change `c` goes up with, and beside each the content
  // this device read there; `reenvio` is its path's entry of reenviar_.
  void basesDeLoQueSube(const sincronizar::Estado& estado, cambio& c,
                        std::map<std::string, std::set<std::int64_t>>::const_iterator reenvio) const;
  // Seals `c` as this device's change number `k` and stores it, first into
  // the mark (and, gone on from a rescued state, into the saved state) with
  // what tells it from another writer's object there (`huellaPropia`).
  comun::Resultado<void> ponerCambio(const comun::Contexto& ctx, sincronizar::Estado& estado, std::int64_t k,
                                     cambio& c, propio& huellaPropia);
  // Takes in, as another device's versions, the changes under this
  // device's id past its number that neither its state nor the mark
  // account for, and the objects in the place of its own changes, whose
  // paths then go up again from here (motor.cpp); true when they wait, as
  // bajarDe's do.
  comun::Resultado<bool> bajarPropios(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                      bool esperar);
  // Takes in the object `o` listed at this device's number `numero` that is
  // not what it stored there (`enSuSitio`: at a number it stored at since
  // its snapshot), as bajarPropios does each; true when it waits for a
  // change it was made on. `perdidos` and `ocupados` are perdido's and
  // tomarDeOtroEscritor's.
  comun::Resultado<bool> tomarDeMiNumero(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                         const almacen::Objeto& o, std::int64_t numero, bool enSuSitio, bool esperar,
                                         std::map<std::string, std::vector<std::string>>& perdidos,
                                         std::map<std::string, std::vector<std::string>>& ocupados);
  // Takes back this device's changes stored from number `desde` on that the
  // state does not know (after a crash or a lost reply), from the mark a
  // pass of its own left, each remembered with what tells it from another
  // writer's object at its number (Estado::Propios). An object at a number
  // sent with no reply that is not what was sent there is never taken back.
  // Where the mark holds the fingerprints of the changes sealed under it
  // (`sellados`), only those that are the very change stored are taken
  // back; past the first of them, a number without one holds nothing of
  // this device's. A change a path's record names already leaves that
  // record as it is: the state was saved knowing it.
  comun::Resultado<void> adoptar(const comun::Contexto& ctx, sincronizar::Estado& estado, std::int64_t desde,
                                 const std::map<std::int64_t, propio>& sellados);
  // Applies another writer's change `c`, listed as `o` under this id
  // (`enSuSitio`: at a number this device stored at since its snapshot, or
  // one a pass that did not save may have stored at, not taken back).
  // `ocupados` holds, by name, what each such object taken in before it
  // in this pass was made on.
  comun::Resultado<void> tomarDeOtroEscritor(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                             Informe& informe, const almacen::Objeto& o, cambio& c, bool enSuSitio,
                                             std::map<std::string, std::vector<std::string>>& ocupados);
  // Whether the change `c` another writer put at this device's number
  // `numero` was made on top of another device's change not read yet: it
  // waits for it (with `esperar`, or while that wait lasts), and this id is
  // not read past it.
  bool esperaASuBase(const sincronizar::Estado& estado, std::int64_t numero, const cambio& c, bool esperar);
  // Whether what another writer's object `nombre` (`c`) at a number the
  // mark names changed goes up again from here (bajarPropios).
  bool seEnviaOtraVez(const sincronizar::Estado& estado, std::int64_t numero, const std::string& nombre,
                      const cambio& c) const;
  // Whether the records of the state lost this pass agree the change
  // `nombre` (`c`) at its path: it is the one the lost state stored there.
  bool guardadoAsi(const std::string& nombre, const cambio& c) const;
  // Whether the object listed at number `n` of this device is the change it
  // stored there (Estado::Propios): the same size and the same listing as
  // when it was read back, or the same bytes (read only when the listing
  // differs).
  comun::Resultado<bool> esPropio(const comun::Contexto& ctx, sincronizar::Estado& estado, std::int64_t n,
                                  const almacen::Objeto& o);
  // Leaves out of `objetos` each object at a number whose upload this
  // device remembers that is not what it sent there: another writer's.
  comun::Resultado<void> sinLosDeOtro(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                      std::vector<almacen::Objeto>& objetos);
  // This device's change `n` is no longer at its number (another writer's
  // took its place): the path it changed goes back to the record the change
  // was made on, so that what it held is sent again. `perdidos` holds, by
  // name, what each change of this pass found lost was made on; none of
  // those names is ever sent as a base again.
  static void perdido(sincronizar::Estado& estado, std::int64_t n,
                      std::map<std::string, std::vector<std::string>>& perdidos);
  // Goes on under a new id after changes made elsewhere under this one were
  // taken in: what the state agreed stays, the old id is read from now on
  // as another device's, and the new one is announced as its replacement.
  comun::Resultado<void> relevar(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe);
  // Writes this device's announcement: for a state made again, as going on
  // from IdAnterior.
  comun::Resultado<void> anunciarse(const comun::Contexto& ctx, sincronizar::Estado& estado);
  // Moves this device's snapshot number past its snapshots stored after it
  // that open, once a pass (quizaFoto).
  comun::Resultado<void> pasarFotosGuardadas(const comun::Contexto& ctx, sincronizar::Estado& estado);
  // Forgets, once a snapshot is stored, this device's changes it no longer
  // tells apart from another writer's object (quizaFoto).
  void olvidarPropios(sincronizar::Estado& estado) const;
  comun::Resultado<void> quizaFoto(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe);
  // Names in the summary, on a first copy, the announced devices whose
  // changes are gone from the vault with no snapshot that holds them
  // instead (best effort: a store that does not answer names none).
  void quitados(const comun::Contexto& ctx, const sincronizar::Estado& estado, Informe& informe);
  // Whether the snapshot `f`'s version `a` is one this device's record of
  // that path already goes past: the record names a version `f` does not
  // cover, made on top of `a` (at most 32 read).
  comun::Resultado<bool> superadaPorLoAcordado(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                               const foto& f, const archivoDeFoto& a);
  // Device d's changes given up here as damaged (they never opened, and d
  // did not say it sent them again) are versions still to come, not seen:
  // d's latest snapshot that covers them gives the files it holds at them,
  // and up to what it covers none is missing any more.
  comun::Resultado<void> loDadoDesdeSuFoto(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                           Informe& informe, const std::string& d);
  comun::Resultado<void> desdeFoto(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                   const std::string& d, std::int64_t k);
  // After the snapshot `f` was applied: takes as deleted the live paths
  // whose agreed version `f` covers and that `f` does not hold (`rutas`),
  // and the files kept against a deletion whose deletion or version `f`
  // covers, but one whose object was stored after it (`remplazadas`).
  comun::Resultado<void> borrarLoSaltado(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                         const foto& f, const std::set<std::string>& rutas,
                                         const std::set<std::string>& remplazadas);
  // Takes over `f`'s coverage, no further than each device's changes listed
  // in the store; this device's own past `propiosDesde` move its numbers on.
  comun::Resultado<void> tomarCobertura(const comun::Contexto& ctx, sincronizar::Estado& estado, const foto& f,
                                        std::int64_t propiosDesde);

 private:
  // What aplicar decides on (caso.h): one incoming version of one path,
  // and what one rule made of it.
  struct caso;
  struct paso;
  // A rule of aplicar: settles the version (paso::hecho) or leaves it to
  // the next rule; what the rules after it see of the caso it leaves as it
  // found it.
  using regla = comun::Resultado<paso> (Motor::*)(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  // A step that prepares the caso for the rules after it (what the file is,
  // what the record says it descends from): it settles nothing, and may
  // only find that the decision waits (Espera).
  using preparacion = comun::Resultado<void> (Motor::*)(const comun::Contexto&, const sincronizar::Estado&, caso&);
  // One stage of aplicar or of a conflict: its step that prepares the caso
  // (none when null), then its rules, asked in order.
  struct etapa {
    preparacion preparar;
    std::span<const regla> reglas;
  };
  // The rules of aplicar, in stages asked in order, and of a conflict
  // (aplicar.cpp, conflicto.cpp); each one's invariant is written beside it
  // there.
  static const regla kLoQueNoEsNuevo[];
  static const regla kBorradoAqui[];
  static const regla kLoYaAcordado[];
  static const regla kJuntoAUnaUnion[];
  static const regla kAlLadoDelBorrado[];
  static const regla kAntesDelAvance[];
  static const regla kAvance[];
  static const regla kBorradoDeUnArchivo[];
  static const regla kElResto[];
  static const etapa kEtapas[];
  static const regla kLoTenidoEnElConflicto[];
  static const regla kReglasDelConflicto[];
  static const etapa kEtapasDelConflicto[];
  // Goes through `etapas` in order until a rule settles the version; true
  // when one did. Every answer in doubt the history gave a step or a rule
  // that passed is kept in the caso (caso::duda).
  comun::Resultado<bool> seguirEtapas(std::span<const etapa> etapas, const comun::Contexto& ctx,
                                      sincronizar::Estado& estado, Informe& informe, caso& c);
  static caso juzgar(const sincronizar::Estado& estado, const std::string& ruta, const entrante& e, local l);
  static void acordar(sincronizar::Estado& estado, const caso& c, std::vector<std::string> bases);
  comun::Resultado<void> avanzar(sincronizar::Estado& estado, Informe& informe, caso& c);

  // The rules of aplicar and the steps that prepare its caso (aplicar.cpp).
  comun::Resultado<void> halladoAlEntrar(const comun::Contexto&, const sincronizar::Estado&, caso&);
  comun::Resultado<paso> yaTomada(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> bajoLoAcordado(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> borradoAquiMasAlla(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> escritoDeNuevo(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> mismoContenido(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  // Leaves out of the record a snapshot's version is agreed into the
  // versions its writer went past (LoQueLaFotoDejo), but for deletions.
  comun::Resultado<void> sinLoQueLaFotoDejo(const comun::Contexto& ctx, caso& c);
  comun::Resultado<void> sinRegistroDebajo(const comun::Contexto&, const sincronizar::Estado&, caso&);
  comun::Resultado<paso> borradoConLoQueEntra(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<void> trasElBorrado(const comun::Contexto&, const sincronizar::Estado&, caso&);
  comun::Resultado<paso> contenidoAcordado(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> anteriorReenviada(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> reenviadaEnFoto(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> borradoJuntoAUnaUnion(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<void> sobreLoAcordado(const comun::Contexto&, const sincronizar::Estado&, caso&);
  comun::Resultado<paso> notaJuntoAlBorrado(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> versionAlLadoDelBorrado(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> reescritaAlLadoDelBorrado(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<void> borradoDeFotoCubierto(const comun::Contexto&, const sincronizar::Estado&, caso&);
  comun::Resultado<paso> vueltaAtras(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> escritaTrasElBorrado(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  // Whether the file at c's path, holding the content agreed, is the
  // person's writing rather than a pass's, given what a pass last saw of it
  // (null: nothing known); in doubt, a wait (vueltaAtras,
  // escritaTrasElBorrado).
  comun::Resultado<bool> escritaAMano(const comun::Contexto&, const sincronizar::Estado&, const caso&,
                                      const huellaVista* vista);
  // Whether the file at c's path holds what a snapshot's entry this first
  // copy took this pass gives it, at that entry's time: a pass wrote it so
  // (halladoAlEntrar, escritaAMano).
  bool escritaDesdeLaFoto(const caso& c) const;
  // Whether the state lost this pass had gone past, at the path of c, the
  // content the file holds, or nothing tells (vueltaAtras).
  enum class tomada { kSi, kNo, kNoSeSabe };
  tomada tomadaAlPerderse(const caso& c) const;
  // Whether the incoming deletion at the path of c is one this device made
  // after the file it holds was written, which the lost state never knew
  // (vueltaAtras).
  bool borradoTrasElArchivo(const caso& c) const;
  comun::Resultado<paso> avance(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> reenvio(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> borradoDeLoGuardado(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> borradoSobreLoPorLeer(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> borradoAdelantado(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> borradoDeLoDejadoAtras(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  // Whether the version v, of the incoming change's device and numbered
  // before it, was made on the very versions the incoming change was.
  comun::Resultado<Sabido<bool>> hermanaDelEntrante(const comun::Contexto&, const caso&, const std::string& v);
  comun::Resultado<paso> borradoSobreElArchivo(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> borradoDeLoEscrito(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> borradoDeLoSuperado(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> borradoQueQueda(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> resueltoTrasElBorrado(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> reenviadaTrasElBorrado(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  // Whether the incoming version, met where this device has no record of
  // its path and no file, sends again untouched (its content, at its time
  // or at that of a version beneath down a stretch that only sent that
  // content again) a version it was made on top of that this device's
  // coverage went past without reading it, and no other version it names
  // went past that one (reenviadaTrasElBorrado).
  comun::Resultado<Sabido<bool>> reenviadaTrasLaCobertura(const comun::Contexto& ctx,
                                                          const sincronizar::Estado& estado, const caso& c);
  // Whether `v`, named by a record that agrees the path deleted and read
  // here holding the incoming content (the version a snapshot's coverage
  // ended there), is one the incoming version was made on top of, going
  // past nothing above it, and sends again untouched
  // (reenviadaTrasElBorrado).
  comun::Resultado<Sabido<bool>> terminadaPorLaCobertura(const comun::Contexto& ctx,
                                                         const sincronizar::Estado& estado, const caso& c,
                                                         const std::string& v);
  // A deletion this device read, made on top of a version the incoming one
  // was made on top of without going past it, and sends again untouched,
  // going past nothing above it (reenviadaTrasElBorrado); "" when none.
  comun::Resultado<Sabido<std::string>> terminadaPorUnBorradoLeido(const comun::Contexto& ctx,
                                                                  const sincronizar::Estado& estado, const caso& c);
  comun::Resultado<paso> nadaAqui(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  // The versions of the line `linea` that a deletion of `ruta` was made on
  // top of (`bases`), or that its line stepped forward from, each version
  // between made on top of one alone.
  comun::Resultado<Sabido<std::vector<std::string>>> pasadaPorElBorrado(const comun::Contexto& ctx,
                                                                      const std::string& ruta,
                                                                      const std::vector<std::string>& linea,
                                                                      const std::vector<std::string>& bases);
  // Whether a deletion the record names was made on top of a version of the
  // line of `v` (read as `x`) holding its content at its time, or one that
  // line stepped forward from: it ended `v` as it stood.
  comun::Resultado<Sabido<bool>> acabadaPorUnBorrado(const comun::Contexto& ctx, const caso& c, const std::string& v,
                                                     const Historia::version& x);
  comun::Resultado<paso> crece(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> conflicto(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  // The rules of a conflict and the step that prepares its caso (conflicto.cpp).
  comun::Resultado<paso> desdeLoTenido(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> yaTenido(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<void> pendientes(const comun::Contexto&, const sincronizar::Estado&, caso&);
  comun::Resultado<paso> bajoUnaPorLeer(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> resueltoDespues(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> desdeLoGuardado(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> sobreElOtroOrdenador(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> posteriorAlEstadoPerdido(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  // Whether the incoming version is the latest the vault holds at its path
  // that this pass can see (no change still to be read of the path stands
  // on top of it or beside it), and the file is dated after it and after
  // every version beneath it or the record names.
  comun::Resultado<Sabido<bool>> posteriorATodas(const comun::Contexto&, const caso&);
  comun::Resultado<paso> sobreLoQueHabia(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);
  comun::Resultado<paso> resolver(const comun::Contexto&, sincronizar::Estado&, Informe&, caso&);

  // What the rules ask beyond the history's own questions.
  // The version the record names beside the content agreed that a device
  // joining sent on top of nothing, of that content, beneath neither the
  // incoming version nor another version the record names; "" when none.
  comun::Resultado<Sabido<std::string>> juntoAUnaUnion(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                                       const caso& c);
  // The versions the record names beside the incoming change that devices
  // joining held and sent (notaDeUnaUnion), of a content the change's line
  // held, beneath neither the change nor another version the record names.
  comun::Resultado<Sabido<std::vector<std::string>>> unionesJunto(const comun::Contexto& ctx,
                                                                   const sincronizar::Estado& estado, const caso& c);
  // The versions that stay named beside an incoming change taken as a step
  // forward (avance, desdeLoTenido): the notes of unionesJunto, the
  // versions that lost a conflict here (alLadoDelBorrado) and the notes
  // written again beside it (reescritasAlLado); none for a deletion or a
  // snapshot's version.
  comun::Resultado<std::vector<std::string>> notasQueQuedan(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                            const caso& c);
  // Agrees the incoming version as a step forward (avanzar), naming `junto`
  // beside it in the record.
  comun::Resultado<void> avanzarJunto(sincronizar::Estado& estado, Informe& informe, caso& c,
                                      const std::vector<std::string>& junto);
  // Whether `x` is a note a device joining held and sent: on top of
  // nothing, or kept against deletions and sent on top of them alone, its
  // line never holding a version the incoming one was made on top of.
  comun::Resultado<Sabido<bool>> notaDeUnaUnion(const comun::Contexto& ctx, const caso& c,
                                                const Historia::version& x);
  // The version `v` when it is such a note (notaDeUnaUnion).
  comun::Resultado<Sabido<std::optional<Historia::version>>> unaUnion(const comun::Contexto& ctx, const caso& c,
                                                                      const std::string& v);
  // Whether `v`, a note a device joining held and sent, lies beside the
  // incoming version: neither beneath it nor beneath another version the
  // record names, nor ended by a deletion already.
  comun::Resultado<Sabido<bool>> unionAlLado(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                             const caso& c, const std::string& v);
  // Whether `x`, a version the record names beside the incoming deletion,
  // was made on top of a note a device joining held and sent
  // (notaDeUnaUnion) that lies beside the deletion too: not beneath it, nor
  // ended by a deletion already.
  comun::Resultado<Sabido<bool>> sobreUnaUnion(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                               const caso& c, const Historia::version& x);
  // Whether `v`, a version the record names beside the incoming deletion
  // holding the file's content, or a version it was made on top of (among
  // `bases`), is that content written again beside the deletion: not
  // beneath it, not dated as its line held that content, nor ended by a
  // deletion already.
  comun::Resultado<Sabido<bool>> sobreUnaReescrita(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                                   const caso& c, const std::string& v,
                                                   const std::vector<std::string>& bases);
  // The first version the record names beside the incoming deletion that a
  // device joining held and sent (notaDeUnaUnion), of a content the
  // deletion's line held other than the file's, read into `nota`: its name,
  // then those of the others of the same content beside the deletion; none
  // when there is none.
  comun::Resultado<Sabido<std::vector<std::string>>> notaAlLadoDelBorrado(const comun::Contexto& ctx,
                                                                          const sincronizar::Estado& estado,
                                                                          const caso& c, Historia::version& nota);
  // Ends the file at an incoming deletion that goes past what it holds, or,
  // where such a note lies beside the deletion, writes that note back
  // instead; `duda` is what the calling rule looked at missed. A version
  // that cannot be read now may be such a note: the deletion waits for it.
  comun::Resultado<paso> acabarOLaNota(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                       caso& c, bool duda);
  // Writes that note back, agreed beside the deletion with every one of
  // `notas` (the versions that hold it).
  comun::Resultado<void> devolverLaNota(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                        caso& c, const std::vector<std::string>& notas,
                                        const Historia::version& nota);
  // The versions the record names beside an incoming deletion of the
  // content agreed (or a change made on top of it): not beneath the
  // incoming version nor beneath one another, none holding the content
  // agreed or one the incoming line held, each with a conflict copy here;
  // the latest last, and read into `ultima`.
  comun::Resultado<Sabido<std::vector<std::string>>> alLadoDelBorrado(const comun::Contexto& ctx,
                                                                      sincronizar::Estado& estado, const caso& c,
                                                                      Historia::version& ultima);
  // The versions the record names beside the incoming version (a deletion,
  // or a change taken as a step forward) that are a note written again
  // there: holding the content agreed (or, beside a deletion, an earlier
  // content of its line), beneath neither the incoming version nor, sent
  // again as that line held it, another version the record names, and
  // ended by no deletion already (an earlier content sent again as the
  // deletion's line held it is ended by that deletion); the latest last,
  // and read into `ultima`.
  comun::Resultado<Sabido<std::vector<std::string>>> reescritasAlLado(const comun::Contexto& ctx,
                                                                      sincronizar::Estado& estado, const caso& c,
                                                                      Historia::version& ultima);
  // Whether a deletion ended the version `v` beside the incoming one already:
  // one made on top of a version it lies beneath, or one the record names
  // made on top of it (this device's own among them).
  comun::Resultado<Sabido<bool>> terminadaYa(const comun::Contexto& ctx, sincronizar::Estado& estado, const caso& c,
                                             const std::string& v);
  // The highest number of each device among the incoming deletion and the
  // versions of its line (at most 32 read). A device sends each change on
  // top of every earlier one of its own: a version of one of those devices
  // numbered lower (DejadaAtras) was had by that device when it went on,
  // and left behind there (it lost a conflict, and went to a copy), though
  // the line does not name it.
  comun::Resultado<Sabido<std::map<std::string, std::int64_t>>> ultimosDeLaLinea(const comun::Contexto& ctx,
                                                                              const caso& c);
  // Whether what the record agreed (a content) was made on top of one of the
  // incoming version's bases that holds the incoming content, and each of
  // its bases not beneath the record is a deletion beside what the record
  // agreed, or beneath one of those; waits when it cannot tell.
  comun::Resultado<Sabido<bool>> reenvioTrasBorrados(const comun::Contexto& ctx, const caso& c);
  // Whether the incoming version and what the record agreed were each made
  // on top of every version the other was made on, each sending again a
  // content that line holds: two answers to one conflict, neither beneath
  // the other.
  comun::Resultado<Sabido<bool>> rivales(const comun::Contexto& ctx, const caso& c);
  // Whether the local side of a conflict wins: the later of the two lines.
  comun::Resultado<Sabido<bool>> ganaLaLocal(const comun::Contexto& ctx, const caso& c);
  // The versions the record names that the file's side of a conflict is
  // weighed on: all of them, less a deletion the record names beside the
  // content agreed when that content was not made on top of it (a note
  // written where the file was deleted, by a device that never knew of the
  // deletion): that deletion lies on the other side only, as on a device
  // that took a version made on top of it before it met the note.
  comun::Resultado<Sabido<std::vector<std::string>>> lineaDeLoTenido(const comun::Contexto& ctx, const caso& c);
  // Whether the losing file's content comes again as a version still to be read.
  comun::Resultado<Sabido<bool>> vendraLaPerdedora(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                                   const caso& c);
  // Whether a change of the path still to be read, of the incoming version's
  // device, was made on top of it (a change, not a snapshot's version).
  comun::Resultado<Sabido<bool>> pasadaPorUnaPorLeer(const comun::Contexto& ctx, const caso& c);
  // Whether one of the changes not read yet is a deletion of the path made
  // on top of every version the record names (but another deletion), the
  // file holding the content agreed, unchanged here, or a version of the
  // deletion's line as a pass wrote it (dated that version's own time; also
  // a file kept against a deletion the record agrees), and the incoming
  // version a change.
  comun::Resultado<Sabido<bool>> borradoPorLeer(const comun::Contexto& ctx, const caso& c);
  // The time a file holding the content agreed must carry to be taken for
  // an earlier version of that content (FechaDeVersion): only where a
  // version the record names holds it at the file's own time (the file went
  // up as it is, as the person's undo does); none where the record took the
  // file for a version by its content alone, or its time is no version's,
  // or only a version a deletion the record names was made on top of.
  comun::Resultado<Sabido<const comun::tiempo::Instante*>> fechaDeLoAcordado(const comun::Contexto& ctx,
                                                                            const caso& c);
  bool esLaPlantilla(const caso& c) const;
  // Whether a file of the folder other than `ruta`, under `dentro`, holds
  // the content `huella` (one this engine has fingerprinted).
  bool enOtroArchivo(sincronizar::Estado& estado, const std::string& ruta, const std::string& huella,
                     std::string_view dentro = "");
  // The name and time a conflict copy of the losing content `huella` is
  // named after, given `quien` found for it: among the versions of the
  // path that hold that content dated `quien`'s time (the record's, the
  // incoming one and what it was made on, and those still to be read),
  // each named as autorDe names it, the one whose device name comes first.
  comun::Resultado<Sabido<std::pair<std::string, comun::tiempo::Instante>>> primeroDeLoMismo(
      const comun::Contexto& ctx, const caso& c, const std::string& huella,
      std::pair<std::string, comun::tiempo::Instante> quien);
  // Writes the losing side of a conflict to its copy; with `duda`, waits.
  comun::Resultado<std::string> copiaDelPerdedor(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                 const caso& c, bool ganaLocal, bool duda);
  // The device name and time of a version of `ruta` holding the content
  // `huella` that a snapshot holds and this device has not read yet (its
  // change may not be listed yet, or gone), when one is found (fotos.cpp).
  comun::Resultado<std::optional<std::pair<std::string, comun::tiempo::Instante>>> autorEnFotos(
      const comun::Contexto& ctx, const sincronizar::Estado& estado, const std::string& ruta,
      const std::string& huella);
  // Whether a snapshot whose writer had seen the change `objeto` holds, at
  // `ruta`, a version of the content `huella` this device has not read yet
  // (fotos.cpp): that version goes past the change.
  comun::Resultado<bool> encimaEnFotos(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                       const std::string& ruta, const std::string& huella, const std::string& objeto);
  // Lists, once per pass, the versions not read yet that snapshots hold
  // (sinLeerEnFotos_).
  comun::Resultado<void> fotosSinLeer(const comun::Contexto& ctx, const sincronizar::Estado& estado);

  bool entrando_ = false;
  // Paths whose file a first copy found holding a version of the vault it
  // had not agreed yet (this pass, or an earlier pass of the same first
  // copy: halladoAlEntrar).
  std::set<std::string> tenidos_;
  // What each snapshot's entry a first copy took this pass holds, by path:
  // its content's fingerprint and its time (halladoAlEntrar).
  std::map<std::string, std::pair<std::string, comun::tiempo::Instante>> deFotos_;
  // What this pass knows of the vault's history (reset as each pass
  // starts); historia() points it at the engine's store first.
  Historia historia_;
  Historia& historia() { return historia_.en(*Almacen, Llaves); }
  // What fotosSinLeer found in this pass: the files of the snapshots that
  // cover changes this device had not read, at versions it had not read
  // (path, fingerprint, version, snapshot writer's name and file's time,
  // and the changes the snapshot covers).
  struct deFotoSinLeer {
    std::string ruta;
    std::string huella;
    std::string version;
    std::string nombre;
    comun::tiempo::Instante hora;
    std::map<std::string, std::int64_t> cubre;
  };
  std::optional<std::vector<deFotoSinLeer>> sinLeerEnFotos_;
  // Files this engine wrote in the current pass, by size and time: known
  // whole, so they need not wait out the quiet period to go up.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> escritos_;
  // Temporary files written ahead by preparar, by path: the content's
  // fingerprint and time they hold, and which file they are.
  struct preparado {
    std::string temporal;  // its name in the path's folder
    std::string huella;
    comun::tiempo::Instante hora;
    std::uint64_t dispositivo = 0;
    std::uint64_t nodo = 0;
  };
  std::map<std::string, preparado> preparados_;
  bool numerosVistos_ = false;  // this pass has listed its own changes past its number
  bool otraCopia_ = false;      // and found some made elsewhere under its id
  // This pass went on from a state rescued (LeerConRescate), whose file is
  // no longer on the disk until the pass saves.
  bool rescatada_ = false;
  // Gone on from the previous state this pass: that state's fingerprint
  // cache as it was saved, before this pass's scan, what the passes that
  // saved it saw of each file (vueltaAtras).
  std::map<std::string, huellaVista> vistasDelAnterior_;
  // What the fingerprint cache held, as this pass began, for each path an
  // incoming version met this pass: what the last pass saw of the file
  // (nothing where it saw none), before this pass read it again
  // (escritaTrasElBorrado).
  std::map<std::string, std::optional<huellaVista>> vistasAlEmpezar_;
  // The lowest of this device's numbers whose object, made elsewhere, this
  // pass could not take in yet (0: none).
  std::int64_t sinTomar_ = 0;
  // From this number on, the mark says a pass of this device that did not
  // save may have stored changes that other devices read, and this pass did
  // not take those numbers back as its own (made elsewhere): an object
  // there now may stand in the place of one of its own (0: none).
  std::int64_t marcaSinTomar_ = 0;
  // What the records of a state lost this pass still tell, gone on from the
  // previous state (EstadoLeido::guardadoHasta, guardados).
  std::int64_t guardadoHasta_ = 0;
  std::map<std::string, Registro> guardados_;
  bool fotosVistas_ = false;    // and its own snapshots
  // What tells a first copy which devices' changes were taken out of the
  // vault: the device folders under "cambios/" (bajar) and whether the
  // vault holds any snapshot (desdeFoto).
  std::optional<std::set<std::string>> carpetas_;
  bool hayFotos_ = false;
  comun::tiempo::Instante guardadoEn_;  // when the state was last saved
  // Entries of the vault met in this pass that no device of it wrote (a
  // name no device makes, a folder that is no device's): skipped and
  // counted, never fetched, never kept in the state.
  std::set<std::string> ajenos_;
  // Paths whose version went up as this device's change at a number where
  // the store now holds no object, or one that does not open (spoiled: cut,
  // emptied, bytes nobody sealed), while the path's record still names that
  // change: by path, those numbers. Their version goes up again this pass,
  // saying which numbers it sends again (cambio::Reenvia).
  std::map<std::string, std::set<std::int64_t>> reenviar_;
  // Takes this device's change at number `n` (one of Estado::Propios) for
  // lost in the store: its path goes into reenviar_ while its record still
  // names it.
  void perdidoEnElAlmacen(const sincronizar::Estado& estado, std::int64_t n);
  // Versions holding content read at a number another writer's object has
  // taken since, going out again from here (deshacerLoPerdido), by path:
  // the content's fingerprint and the name of the device that wrote it.
  // Kept from pass to pass until the file goes up or holds another content.
  std::map<std::string, std::pair<std::string, std::string>> reenviadas_;
  // Skips the object `nombre` that could not be fetched or opened: it is
  // remembered in the state for a week and not fetched again meanwhile;
  // `ajeno`: no device wrote it.
  void saltar(sincronizar::Estado& estado, const std::string& nombre, bool ajeno = false);
  // Drops from what waits the changes now seen, and names in the summary
  // those waited on for more than a day.
  void esperan(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe);
  // Saves the state once the objects placed so far are safe in the store;
  // with `conAnterior`, the previous state is then made a copy of the saved
  // one (Estado::GuardarConAnterior).
  comun::Resultado<void> guardar(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                 bool conAnterior = false);
  // The devices whose reading waits this pass, each on the first number
  // it waits for: a change made on top of one of those waits too.
  std::map<std::string, std::int64_t> bloqueados_;
  // Changes of other devices this pass left waiting because they were made
  // on top of one that waits (those of estado.Retenidos and
  // estado.RetenidosEnHueco not fetched again among them).
  std::set<std::string> retenidos_;
  // Changes of other devices this pass met unreadable: a later round of it
  // takes them as unreadable without fetching them again (the next pass
  // fetches them).
  std::set<std::string> sinLeer_;
  // Snapshots a restore of this pass waited on (kept in the state's
  // "esperando" while they wait).
  std::set<std::string> fotosQueEsperan_;
  // From this number on, up to the next one to use, no number holds this
  // device's change (0: not known): the next change says so.
  std::int64_t libresDesde_ = 0;
  bool marcada_ = false;    // this pass has marked where its uploads start
  bool sellaEnMarca_ = false;  // and each change it seals goes into the mark first
  bool inciertos_ = false;  // an upload of this pass got no reply
  // This pass makes sure of what stands under this device's own name in
  // the vault (revisarLoPropio): it is due (estado.Revisado), or something
  // met says it is not what this device left there.
  bool revisar_ = false;
  // A change read in this pass was made on top of one under this device's
  // own id that its state does not account for: those are read this pass.
  bool propiosPorVer_ = false;
  // Lists the announcement, writes it again when it is gone, and records
  // the check in the state once this pass has read its own changes too;
  // the marks of devices that went on from this id that no answer follows
  // go to relevos_.
  comun::Resultado<void> revisarLoPropio(const comun::Contexto& ctx, sincronizar::Estado& estado);
  // The ids that went on from this device's id, as revisarLoPropio found
  // their marks unanswered (this pass).
  std::vector<std::string> relevos_;
  // Answers those marks when this pass goes on under the same id and met
  // nothing made elsewhere under it (objetos.h: nombreDeRelevo).
  comun::Resultado<void> seguirTrasRelevos(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                           const Informe& informe);
  // Removes what uploads of this device killed midway left in its own
  // folders of the store, once old.
  void quitarRestosDelAlmacen(const comun::Contexto& ctx, const sincronizar::Estado& estado);
};

// The versions among `bases` that this device has not read yet (another
// device's changes past what it has seen, and not in `registro`'s bases):
// taken in with a version made on top of them.
std::vector<std::string> noLeidas(const Estado& estado, const std::vector<std::string>& bases,
                                  const Registro* registro);

// Whether an object that could not be read for `error` may still come
// whole and readable: empty, cut, gone for a moment, or a read that failed
// for a reason that can pass.
bool puedeVenirEntero(const comun::Error& error);
// Whether `error` says no device wrote the object (not a plain object, or
// bytes no vault sealed).
bool esAjeno(const comun::Error& error);
// Whether an object first met unreadable at `desde` has been waited on for
// a day at `ahora`, and is given up.
bool yaNoSeEspera(const comun::tiempo::Instante& desde, const comun::tiempo::Instante& ahora);

// The kind of a restore that waits for its snapshot, which cannot be read
// yet (also of the kind ErrCambiando: the pass counts it as pending).
extern const comun::Clase errFotoEnCamino;

// The kind of an incoming path that cannot be written here: a link or a
// file on its way, or a folder or special file in its place. The version
// counts as seen and is not applied.
extern const comun::Clase errRutaRechazada;

// SHA-256 of the content, 64 lower-case hexadecimal characters.
std::string huellaDe(std::string_view datos);

// True when an incoming version may be written at `ruta`: not empty, no
// backslash, colon or NUL, valid UTF-8, not beginning with "/", and no
// "/"-separated part empty, beginning with "." or over 255 bytes.
bool rutaValida(std::string_view ruta);

// True when the two folders are the same: the same file when both exist,
// else equal once cleaned and compared without regard to letter case.
bool mismaCarpeta(const std::string& a, const std::string& b);

// The untouched template: equal once every CR LF has become LF; an empty
// template never matches.
bool esPlantilla(std::string_view plantilla, std::string_view datos);

// The conflict copy's path for `ruta`, the losing version's device name and
// time (local time), numbered from 2 on (`numero` 1: the first candidate);
// its last element kept to 255 bytes alike on every device.
std::string nombreDeConflicto(std::string_view ruta, std::string_view dispositivo,
                              const comun::tiempo::Instante& hora, int numero = 1);

}  // namespace sincronizar

#endif  // KOBREL_SINCRONIZAR_MOTOR_H_
