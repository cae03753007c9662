// What one pass knows of the vault's history, and every question the
// engine asks of it: whether a version was made on top of another, which
// versions hold a content, which are still to be read, which deletions
// ended a version. The versions of other devices are read here and only
// here: what each listed device has past a number, listed once per pass,
// and each version opened at most once a pass. What a version is (its
// path, bases, time, deletion, its content's fingerprint) is kept for the
// rest of the pass, and every question is answered from what is kept; the
// content itself is kept only of a growing file (its merges need the base)
// and, within a bound, of a change the pass has still to take in (the pass
// then takes it from here). One that is gone or does not open is asked
// for again when a question needs it: a change on its way may be there by
// then.
//
// An answer comes with its uncertainty: a version it read that is gone or
// does not open, near where this device's reading of its device stands,
// may still become readable (it is on its way, or its read failed for a
// reason that can pass), and the answer may then change. The caller decides
// what such an answer is worth. What antepasada and porVenir made of a
// version is kept for the pass too: met again by them, such a version is
// not in doubt again.
//
// Thread safety: one pass at a time, on the pass's thread.
#ifndef KOBREL_SINCRONIZAR_HISTORIA_H_
#define KOBREL_SINCRONIZAR_HISTORIA_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "almacen/almacen.h"
#include "boveda/llaves.h"
#include "comun/contexto.h"
#include "comun/error.h"
#include "comun/tiempo.h"
#include "sincronizar/estado.h"
#include "sincronizar/objetos.h"

namespace sincronizar {

// Whether the list of versions `lista` holds `s`.
inline bool Contiene(const std::vector<std::string>& lista, const std::string& s) {
  return std::find(lista.begin(), lista.end(), s) != lista.end();
}

// How many earlier versions are read to answer one question.
inline constexpr int kMaximoAntepasados = 32;

// An answer of the history, and whether a version it needed could not be
// read yet (the answer may change once it can).
template <typename T>
struct Sabido {
  T valor{};
  bool duda = false;
};

// Whether the change `nombre`, which could not be read for `error`, may
// still become readable to the device whose state is `estado`: a read that
// can pass, of another device's change near where this device's reading of
// that device stands (motor.cpp).
bool puedeLlegarAun(const Estado& estado, const comun::Error& error, const std::string& nombre);

// Whether this device has read another device's change `c`: up to what it
// has seen of that device, or taken in ahead of an earlier one that waits.
bool leida(const Estado& estado, const deUnCambio& c);

// Which deletions Historia::borradaYa counts, and where it says which it found.
struct comoBorrada {
  // Only a change this device has read (or a snapshot it read covered); of
  // its own (propios), one below the number it goes on from.
  bool leidos = false;
  // One made on top of a version `version` lies beneath, too.
  bool debajo = false;
  // This device's own latest changes too (a deletion it made, read back
  // after its state went back to an earlier copy, ended what it was made
  // on top of as any other device's does).
  bool propios = false;
  // Not one among these versions or beneath them.
  const std::vector<std::string>* pasadas = nullptr;
  // The deletion found.
  std::string* cual = nullptr;
};

class Historia {
 public:
  // A version as the pass keeps it once opened: its record without its
  // content, and the fingerprint of that content (huellaDe of its bytes,
  // a deletion's too).
  struct version {
    std::string Ruta;
    std::vector<std::string> Bases;
    comun::tiempo::Instante Hora;
    std::string Dispositivo;
    std::string Nombre;
    bool Borrado = false;
    std::optional<std::int64_t> Anterior;
    bool AlUnirse = false;
    std::vector<std::string> HuellasDeBases;
    std::string Huella;
  };

  // One version of a path on a line of versions: its time and what it was
  // made on top of.
  struct enLaLinea {
    comun::tiempo::Instante hora;
    std::vector<std::string> bases;
    bool borrado = false;  // a deletion
  };

  // A new pass, over the state `estado`: nothing known yet. Outside a pass
  // (no state), no version that cannot be read is in doubt.
  void empezar(const Estado* estado);
  // The pass is over: what it kept is let go.
  void terminar() { empezar(nullptr); }
  // Where the versions are read from: set before each question.
  Historia& en(const almacen::Almacen& almacen, const boveda::Llaves& llaves) {
    almacen_ = &almacen;
    llaves_ = &llaves;
    return *this;
  }

  // Counts into `*dudas`, from now on, each answer in doubt the history
  // gives to a caller outside it (none with null): a rule's runner counts
  // so every doubt the rule was told, whatever the rule made of it.
  // Gives back where they were counted before.
  int* contarDudas(int* dudas) { return std::exchange(dudas_, dudas); }

  // Marks `nombre`, a number of this device's own where the store now holds
  // another writer's object in place of the change this device sent there
  // (a file-sync program kept the other one's), with the path that change
  // was of (empty when not known), the content it held there (its
  // fingerprint; empty when not known or a deletion) and the path of the
  // object the store holds there now (empty when not known). Another
  // device's version of that path that names it may have been made on
  // either object: for the rest of the pass it is not taken to name a known
  // version there (sinOcupadas); nor is this device's own later change,
  // made on top of what it sent there. A version names only versions of its
  // own path: one of another path than this device's change there was made
  // on the object the store holds; one of that change's path, where the
  // object there is of another path, was made on that change (loQueHabia).
  void enLugarDeLoPropio(const std::string& nombre, const std::string& ruta, const std::string& huella = {},
                         const std::string& ahora = {}) {
    ocupadas_[nombre] = perdida{ruta, huella, ahora};
  }
  // Whether `nombre` was marked by enLugarDeLoPropio in this pass.
  bool ocupada(const std::string& nombre) const { return ocupadas_.contains(nombre); }
  // The bases of the version `de` of `ruta`, less those marked by
  // enLugarDeLoPropio, where this device's change there was of `ruta` (or
  // of a path not known) and the object there now is not known to be of
  // another path, when `de` is another device's version than the marked
  // number's, or a change this device stored (a number of its own still in
  // its place).
  std::vector<std::string> sinOcupadas(const std::string& de, const std::string& ruta,
                                       std::vector<std::string> bases) const;
  // The content this device's change of `ruta` held at `nombre`, marked by
  // enLugarDeLoPropio, where the store's object there now is of another
  // path: a version of `ruta` naming `nombre` was made on that content.
  std::optional<std::string> loQueHabia(const std::string& nombre, const std::string& ruta) const;

  // `bases`, of the bases of `c`, less those where `c` says its writer read
  // a content other than this device holds at that number: the one it read
  // there, or its own object there (one of its changes still told apart,
  // as the store holds it), or, for a number not remembered as read (a
  // version taken in from a snapshot), the content the path's record agrees
  // where it names that number last; a record agreeing a deletion tells no
  // content there, as it names the version the deletion ended. The number
  // was taken by another writer's object besides the one the writer read,
  // as with enLugarDeLoPropio: `c` names no version this device knows there.
  std::vector<std::string> sinAjenas(const comun::Contexto& ctx, const cambio& c, std::vector<std::string> bases) {
    return sinAjenas(ctx, c.Ruta, c.Bases, c.HuellasDeBases, std::move(bases));
  }
  std::vector<std::string> sinAjenas(const comun::Contexto& ctx, const version& c, std::vector<std::string> bases) {
    return sinAjenas(ctx, c.Ruta, c.Bases, c.HuellasDeBases, std::move(bases));
  }
  // The fingerprint of the content this device holds at the number
  // `nombre` of `ruta`, as sinAjenas tells it: what it read there, its own
  // object there as the store holds it, or what the path's record agrees
  // where it names that number last ("" for a deletion read there);
  // nothing when it does not know, or holds there an object of another
  // path.
  std::optional<std::string> tenidaEn(const comun::Contexto& ctx, const std::string& ruta, const std::string& nombre);

  // The version `nombre`; nothing when it is gone or does not open. Any
  // other failure of the store is returned. Its bases come as sinOcupadas
  // and sinAjenas leave them.
  comun::Resultado<Sabido<std::optional<version>>> leer(const comun::Contexto& ctx, const std::string& nombre);
  // The version `nombre` as it was stored (its bases as its writer named
  // them), nothing on any failure, never in doubt.
  std::optional<version> leerSiSe(const comun::Contexto& ctx, const std::string& nombre);
  // The content of the version `nombre`: as kept, or opened again (a
  // content kept by no question, as that of a version written back).
  comun::Resultado<std::string> contenidoDe(const comun::Contexto& ctx, const std::string& nombre);
  // The change listed as `objeto`, whole, as the pass takes it in: the
  // content kept when a question opened it first, opened here otherwise
  // (and kept for the questions after). The store's error unchanged; one
  // listed larger than any store delivers is not asked for.
  comun::Resultado<void> tomar(const comun::Contexto& ctx, const almacen::Objeto& objeto, cambio& c);
  // The fingerprint of the content of `nombre` (huellaDe of its bytes, a
  // deletion's too), kept since it opened in this pass; none when it has
  // not: what is taken in is not hashed again.
  const std::string* huellaTomada(const std::string& nombre) const {
    const auto it = abiertas_.find(nombre);
    return it == abiertas_.end() || !it->second.v ? nullptr : &it->second.v->Huella;
  }
  // The version `nombre` when it holds the content `huella` at `ruta`.
  comun::Resultado<Sabido<std::optional<version>>> conContenido(const comun::Contexto& ctx, const std::string& nombre,
                                                               const std::string& ruta, const std::string& huella);
  // What the version `nombre` was made on top of, when it is a deletion of `ruta`.
  comun::Resultado<Sabido<std::optional<std::vector<std::string>>>> borradoDe(const comun::Contexto& ctx,
                                                                              const std::string& nombre,
                                                                              const std::string& ruta);
  // Whether one of `versiones` holds the content `huella` at `ruta`; with
  // `hora`, only one dated that time counts.
  comun::Resultado<Sabido<bool>> algunaCon(const comun::Contexto& ctx, const std::vector<std::string>& versiones,
                                           const std::string& ruta, const std::string& huella,
                                           const comun::tiempo::Instante* hora = nullptr);
  // Whether one of `versiones`, or a version of `ruta` beneath them reached
  // through versions holding the content `huella` alone (the same content
  // sent again, never changed between), holds it dated `hora` (breadth
  // first, at most 32 read).
  comun::Resultado<Sabido<bool>> sinCambioDebajo(const comun::Contexto& ctx, const std::vector<std::string>& versiones,
                                                 const std::string& ruta, const std::string& huella,
                                                 const comun::tiempo::Instante& hora);
  // Whether one of `desde` or a version of `ruta` beneath them holds the
  // content `huella` (breadth first, at most 32 read); with `hora`, only one
  // dated that time counts.
  comun::Resultado<Sabido<bool>> vieneDe(const comun::Contexto& ctx, const std::string& ruta,
                                         const std::vector<std::string>& desde, const std::string& huella,
                                         const comun::tiempo::Instante* hora = nullptr);
  // Whether `nombre` is one of `versiones` or a version they were made on
  // top of (at most 32 read).
  comun::Resultado<Sabido<bool>> antepasada(const comun::Contexto& ctx, const std::vector<std::string>& versiones,
                                            const std::string& nombre);
  // Whether `v` lies beneath one of the other `versiones` (at most 32 read).
  comun::Resultado<Sabido<bool>> bajoOtra(const comun::Contexto& ctx, const std::vector<std::string>& versiones,
                                          const std::string& v);
  // Whether one of `versiones` holds the content `huella` at `ruta` and was
  // made on top of a version that holds `debajo` there; with `hora`, only
  // one beneath dated that time counts.
  comun::Resultado<Sabido<bool>> encimaDe(const comun::Contexto& ctx, const std::string& ruta,
                                          const std::vector<std::string>& versiones, const std::string& huella,
                                          const std::string& debajo, const comun::tiempo::Instante* hora = nullptr);
  // The device name and time of the first of `versiones` that holds the
  // content `huella` at `ruta` (of the version it was sent again on top of,
  // when that one holds the same content), or `si`.
  comun::Resultado<Sabido<std::pair<std::string, comun::tiempo::Instante>>> autorDe(
      const comun::Contexto& ctx, const std::string& ruta, const std::vector<std::string>& versiones,
      const std::string& huella, std::pair<std::string, comun::tiempo::Instante> si);
  // The versions of `ruta` reachable from `raices` through what each was
  // made on top of (at most 32 read): each one's time and bases.
  comun::Resultado<Sabido<std::map<std::string, enLaLinea>>> linea(const comun::Contexto& ctx,
                                                                   const std::string& ruta,
                                                                   const std::vector<std::string>& raices);
  // The versions of `ruta` nearest to `cola` (among them, or beneath them,
  // at most 32 looked at) for which `es` holds, not looking beneath one
  // found; only the first unless `todas`. One that cannot be read ends its
  // own line.
  std::vector<std::string> masCercanas(const comun::Contexto& ctx, const std::string& ruta,
                                       std::vector<std::string> cola,
                                       const std::function<bool(const std::string&)>& es, bool todas);
  // Other devices' changes this device has not read yet, and those under
  // its own id past its number (made elsewhere), by device in order, at
  // most 32 of each.
  comun::Resultado<std::vector<std::string>> porLeer(const comun::Contexto& ctx, const Estado& estado);
  // Whether another device's change of `ruta` still to be read, however far
  // past what this device has read (and past what `cubre` covers, for a
  // snapshot's version), holds the content `huella`. With `encimaDe`, only
  // one made on top of a version among those counts (when it names none,
  // one made on top of nothing). With `hora`, only one dated so. With
  // `propios`, this device's own changes past its number (made elsewhere)
  // count too, as in porLeer.
  comun::Resultado<Sabido<bool>> porVenir(const comun::Contexto& ctx, const Estado& estado, const std::string& ruta,
                                          const std::string& huella, const std::map<std::string, std::int64_t>* cubre,
                                          const std::vector<std::string>* encimaDe = nullptr,
                                          const comun::tiempo::Instante* hora = nullptr, bool propios = false);
  // Whether a change of `ruta` still to be read (another device's, or this
  // device's own past its number, made elsewhere) holds anything but the
  // content `huella`: another content, or a deletion. With none, a content
  // this device agreed there is the latest the vault holds at the path.
  comun::Resultado<Sabido<bool>> otroPorVenir(const comun::Contexto& ctx, const Estado& estado,
                                              const std::string& ruta, const std::string& huella);
  // Whether a deletion of `ruta` among each other device's latest changes
  // was made on top of `version`, as `como` says. One that cannot be read
  // counts as none.
  comun::Resultado<bool> borradaYa(const comun::Contexto& ctx, const Estado& estado, const std::string& ruta,
                                   const std::string& version, const comoBorrada& como = {});

 private:
  // Within a question: what the questions it asks answer is not counted
  // (contarDudas), only what it answers itself.
  struct dentro {
    explicit dentro(int& n) : n_(n) { ++n_; }
    ~dentro() { --n_; }
    dentro(const dentro&) = delete;
    dentro& operator=(const dentro&) = delete;
    int& n_;
  };
  // The answer `pregunta` gives, counted when in doubt and given to a
  // caller outside the history.
  template <typename F>
  auto responder(F&& pregunta) {
    auto r = [&] {
      const dentro una(dentro_);
      return pregunta();
    }();
    if (dentro_ == 0 && dudas_ != nullptr && r && r->duda) ++*dudas_;
    return r;
  }
  int dentro_ = 0;
  int* dudas_ = nullptr;

  // What the pass knows of one object: the version, or why it could not be
  // opened (gone, or not opening); its content while kept.
  struct abierta {
    std::optional<version> v;
    comun::Error error;
    std::optional<std::string> datos;
  };
  // The object `nombre`, opened once a pass. One gone or not opening is
  // not kept (a change on its way may be there when asked again): what is
  // answered for it lasts until the next question. Any other failure of
  // the store is returned.
  comun::Resultado<abierta*> abrir(const comun::Contexto& ctx, const std::string& nombre);
  // Keeps what opening `nombre` gave: its content too where it is needed
  // later (a growing file's; one the pass has still to take in, unless it
  // is being taken in now, `tomado`), within kMaximoGuardado.
  abierta& guardar(const std::string& nombre, const cambio& c, bool tomado);
  // Whether `nombre` is a change the pass has still to take in.
  bool guardarDatos(const std::string& nombre) const;
  // sinAjenas of a version of `ruta` made on top of `suyas`, saying it read
  // `huellas` there.
  std::vector<std::string> sinAjenas(const comun::Contexto& ctx, const std::string& ruta,
                                     const std::vector<std::string>& suyas, const std::vector<std::string>& huellas,
                                     std::vector<std::string> bases);
  // The other devices of the vault, listed once per pass.
  comun::Resultado<const std::vector<std::string>*> otros(const comun::Contexto& ctx, const Estado& estado);
  // The other devices, and this one last with `propios`.
  comun::Resultado<std::vector<std::string>> dispositivos(const comun::Contexto& ctx, const Estado& estado,
                                                          bool propios);
  // Device `d`'s changes listed past `desde`, listed again only when asked
  // from an earlier number.
  comun::Resultado<const std::vector<std::string>*> listados(const comun::Contexto& ctx, const std::string& d,
                                                            std::int64_t desde);

  const almacen::Almacen* almacen_ = nullptr;
  const boveda::Llaves* llaves_ = nullptr;
  const Estado* estado_ = nullptr;
  std::optional<std::vector<std::string>> otros_;
  std::map<std::string, std::pair<std::int64_t, std::vector<std::string>>> listados_;
  // What porVenir made of each change it looked at: path, fingerprint (""
  // for a deletion), bases and time (no path for one that is gone or does
  // not open).
  struct contenido {
    std::string ruta;
    std::string huella;
    std::vector<std::string> bases;
    comun::tiempo::Instante hora{};
  };
  std::map<std::string, contenido> contenidos_;
  // What porVenir and otroPorVenir share: whether a change of `ruta` still
  // to be read (past what `cubre` covers too; this device's own past its
  // number with `propios`) is one `es` holds for.
  comun::Resultado<Sabido<bool>> buscarPorVenir(const comun::Contexto& ctx, const Estado& estado,
                                                const std::string& ruta,
                                                const std::map<std::string, std::int64_t>* cubre, bool propios,
                                                const std::function<bool(const contenido&)>& es);

  // What antepasada made of each version it looked at: what it was made on
  // top of (nothing for one that is gone or does not open).
  std::map<std::string, std::vector<std::string>> basesDe_;
  // The numbers marked by enLugarDeLoPropio in this pass: the path and
  // content of this device's change each held, and the path of the object
  // there now.
  struct perdida {
    std::string ruta;
    std::string huella;
    std::string ahora;
  };
  std::map<std::string, perdida> ocupadas_;
  // Every object opened in this pass, by name.
  std::map<std::string, abierta> abiertas_;
  // The last object that could not be opened.
  abierta fallida_;
  // The bytes of content kept for changes still to be taken in.
  std::size_t guardados_ = 0;
};

// Runs `regla` and says whether the history told it an answer in doubt
// (every one given to it counts, whatever it made of it): what a rule's
// runner passes on to the rules after, so that no rule can drop a doubt.
template <typename F>
std::pair<std::invoke_result_t<F>, bool> OyendoDudas(Historia& historia, F&& regla) {
  int dudas = 0;
  int* fuera = historia.contarDudas(&dudas);
  auto r = std::forward<F>(regla)();
  historia.contarDudas(fuera);
  return {std::move(r), dudas > 0};
}

}  // namespace sincronizar

#endif  // KOBREL_SINCRONIZAR_HISTORIA_H_
