// A seeded simulation of several devices syncing one vault, with injected
// faults, and the invariant the sync promises: no edit is ever lost and every
// device ends alike.
//
// 2 to 5 engines run in one process, each with its own folder, state, name
// and clock (offsets up to ±1 h), over one store. Each round a script made
// from the seed appends inbox lines, creates, edits, deletes and renames
// files and folders, edits one file on two devices between passes, and
// passes random devices; with faults, the store fails the Nth call of an
// operation with each kind of error, keeps an object but loses the reply,
// lands a write after its time-out, passes of two devices overlap with their
// store calls taking turns in a seeded order, a pass runs in a child process
// that ends at its Nth store call, at a file write over a size, or right
// after the store took its Nth object, a file is
// edited while a change is fetched, and the folder lock is held past its
// wait. With foreign entries (a folder store only), entries no device wrote
// come and go in the vault (intrusos.h). With damaged states, a device's
// state file is damaged now and then; the device goes on from what can be
// read, and only when nothing can be does it make its state again as a
// first copy. With copies, a device is now and then put back from an older
// copy of itself (its state, mark, previous state and memory folder, saved
// at an earlier round, as a backup restore does) once everything it had
// was sent. With the person's acts (`persona`) besides: right before a
// state is damaged the person edits a note, puts one back to an earlier
// content of its own, one its device made or held after one of its passes
// (or writes again one deleted), or deletes one,
// sometimes with a pass between, and now and then the state its last save
// replaced is lost too; right after a device is put back, before its first
// pass, the person does the same there; and now and then a second computer
// is made from a device that syncs, with its id, its store folder a copy
// of the vault's that a file-sync program keeps in step (nube.h), each
// computer sending under the one id before the program meets the two; it
// lives a few rounds, the person writing on it too, and is checked as
// every device.
// With joins, a device now and then leaves the vault and joins it again
// with its folder as it is, as a person does with its 12 words: the notes
// it holds that the vault deleted meanwhile come back as its own.
// With delivery faults, a device's new change reaches the others late
// (after later ones), cut or empty, or failing its reads, until the
// round's first quiet passes are done (entrega.h). Modification times are
// set explicitly; nothing sleeps.
//
// A round ends by passing every device, without faults, until nothing moves
// (bounded); then:
//   - all folders are byte-identical, conflict copies included;
//   - every inbox line appended is present, once (the script never removes one);
//   - every version a person made of a file that does not grow survives as a
//     file or a conflict copy, unless the script later edited or deleted that
//     very version (a version the person put back is one again, but for
//     the content its device's state, read whole, past its first copy, not
//     rescued and with no upload mark, records as agreed at that very path:
//     going back to that is no edit, and nothing goes up for it; each such
//     put-back is counted, acordadas; nor is one that its device's first
//     copy (its state made again, or put back to one not done) meets:
//     where the first pass after the put-back that ends with
//     that first copy done agrees that very content there as another
//     device's version, sending nothing, it took the content of the latest
//     version the vault held at the path for that version, the same
//     content being the same note, and a change made on top of that
//     version ends it; each such put-back is counted, tomadas);
//   - a file deleted where nobody else changed it is gone everywhere, and
//     stays gone at the end of every later round until the script writes
//     at its path again;
//   - conflict copies appear only for files changed on two devices (on a
//     device put back, what the copy held that its state did not record
//     as agreed, a deletion it had not sent among it, is a change of that
//     device, and that and every act there before a pass of it ends well
//     with nothing pending meet any change made at that path since its
//     copy was saved; each act so counted after a pass that ended well
//     with something pending is counted, tardios), and no two hold the
//     same content. Such an act is that device's own, not a second
//     device's: it lets a conflict copy of that path pass, and a deletion
//     made where every device held a note as the round started leave that
//     note (it ended the device's older version only); each check so
//     decided is counted (encontrados);
//   - one exception to the last two, for a device that meets the vault as
//     a device that joins does, until its first copy is done: one that
//     joined again, one whose state could not be read nor rescued (it and
//     the one its last save replaced lost) and was made again, and one
//     whose state, read or rescued, is of a first copy not done. A file it
//     held that a deletion it had not read yet ended, or one it deleted
//     without sending it (not one its state recorded as sent before it
//     was lost: each deletion the exception so refuses is counted,
//     sinExcusa; unless a second computer wrote under its id that round,
//     whose objects a file-sync program may keep at the names of its own:
//     each check so excused is counted, porGemelo), may come back as its own, and its held or unsent
//     version may meet a newer one as a conflict copy of either side. So a
//     deleted file may stay (this round's or an earlier one's deletion),
//     and a copy of a file changed on one device only may appear, at the
//     paths that device held when it lost its state, was made again,
//     joined or a pass of its first copy stopped, or that it changed or
//     deleted this round, and at no other; a copy of a path it held that
//     nobody changed this round passes only under its own name, or under
//     any name holding exactly what it held there (a version of the vault
//     it held, which every device names after that version). A copy is of
//     a path when its name spells that very path, not one that ends alike.
//     A state rescued, a device put back from a copy of itself (unless the
//     copy was saved before its first copy was done) and the two computers
//     with one id are never excused. Two copies of one content, lost lines and lost
//     versions are never excused, and every check the exception decides is
//     counted (relajados);
//   - no pass failed but with an injected fault;
//   - with foreign entries, every device's last pass counts as skipped
//     each entry there that it meets (not one behind a change that does
//     not open, which it waits on for a day), and no device has taken a
//     number from one (nothing it has seen, nor its next number, reaches
//     theirs).
// The final fingerprints (--huellas) judge nothing: they let two builds be
// compared seed by seed. They read every device's folder and state whole,
// and every object name in the vault but one kind: a regular file named
// ".subiendo-<random>" right inside a folder a device writes objects in
// (cambios/<id>/, fotos/<id>/, dispositivos/), a folder store's upload on
// its way or left by a killed pass, whose name no seed fixes. Those are
// counted on the vault's line ("subidas a medias fuera"), so a run they
// decided is seen; such a name anywhere else is fingerprinted.
#ifndef KOBREL_PRUEBAS_SINCRONIZAR_SIMULACION_H_
#define KOBREL_PRUEBAS_SINCRONIZAR_SIMULACION_H_

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "almacen/almacen.h"
#include "carpeta/candado.h"
#include "carpeta/fundir.h"
#include "comun/base32.h"
#include "comun/formato.h"
#include "pruebas/sincronizar/averias.h"
#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/entrega.h"
#include "pruebas/sincronizar/intrusos.h"
#include "pruebas/sincronizar/nube.h"
#include "red/explicado.h"
#include "sincronizar/estado.h"
#include "sincronizar/objetos.h"

namespace pruebas {

// The kind every injected failure carries, besides its own.
inline const comun::Clase kInyectado{"fallo inyectado"};

inline comun::Error Inyectado(const comun::Error& e) { return comun::Error::Envolver(e.Texto(), e, &kInyectado); }

// Takes turns at the store for passes that run at once: every call waits
// until the simulation picks its thread, which it does once every running
// pass waits at the store or has ended.
class Turnos : public almacen::Almacen {
 public:
  Turnos(std::shared_ptr<const almacen::Almacen> dentro, std::uint64_t semilla)
      : dentro_(std::move(dentro)), azar_(semilla) {}

  // Runs the passes at once; each its own thread.
  void Juntos(const std::vector<std::function<void()>>& pasadas) {
    {
      std::lock_guard g(mu_);
      vivos_ = static_cast<int>(pasadas.size());
      esperan_.clear();
      indices_.clear();
      turno_ = std::thread::id();
      activo_ = true;
    }
    std::vector<std::thread> hilos;
    for (std::size_t i = 0; i < pasadas.size(); ++i) {
      hilos.emplace_back([this, i, p = pasadas[i]] {
        {
          std::lock_guard g(mu_);
          indices_[std::this_thread::get_id()] = static_cast<int>(i);
        }
        p();
        std::lock_guard g(mu_);
        --vivos_;
        if (turno_ == std::this_thread::get_id()) turno_ = std::thread::id();
        cv_.notify_all();
      });
    }
    {
      std::unique_lock g(mu_);
      while (vivos_ > 0) {
        cv_.wait(g, [&] { return vivos_ == 0 || (turno_ == std::thread::id() && static_cast<int>(esperan_.size()) == vivos_); });
        if (vivos_ == 0) break;
        // Every running pass waits at the store: pick one, by the order the
        // passes were given in (thread ids differ from run to run).
        std::vector<std::pair<int, std::thread::id>> lista;
        for (const auto& id : esperan_) lista.emplace_back(indices_.at(id), id);
        std::sort(lista.begin(), lista.end());
        turno_ = lista[azar_() % lista.size()].second;
        esperan_.erase(turno_);
        cv_.notify_all();
      }
      activo_ = false;
    }
    for (auto& h : hilos) h.join();
  }

  comun::Resultado<void> Carpetas(const comun::Contexto& ctx, std::string_view prefijo,
                                  std::vector<std::string>& carpetas) const override {
    return Turno([&] { return dentro_->Carpetas(ctx, prefijo, carpetas); });
  }
  comun::Resultado<void> Listar(const comun::Contexto& ctx, std::string_view prefijo, std::string_view despues,
                                std::vector<almacen::Objeto>& objetos) const override {
    return Turno([&] { return dentro_->Listar(ctx, prefijo, despues, objetos); });
  }
  comun::Resultado<void> Poner(const comun::Contexto& ctx, std::string_view nombre,
                               std::string_view datos) const override {
    return Turno([&] { return dentro_->Poner(ctx, nombre, datos); });
  }
  comun::Resultado<std::string> Traer(const comun::Contexto& ctx, std::string_view nombre) const override {
    return Turno([&] { return dentro_->Traer(ctx, nombre); });
  }
  bool ListarSinCoste() const override { return dentro_->ListarSinCoste(); }

 private:
  template <typename F>
  auto Turno(F&& f) const -> decltype(f()) {
    {
      std::unique_lock g(mu_);
      if (activo_) {
        const auto yo = std::this_thread::get_id();
        if (turno_ == yo) turno_ = std::thread::id();
        esperan_.insert(yo);
        cv_.notify_all();
        cv_.wait(g, [&] { return turno_ == yo; });
      }
    }
    return f();
  }

  std::shared_ptr<const almacen::Almacen> dentro_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable std::set<std::thread::id> esperan_;
  mutable std::map<std::thread::id, int> indices_;
  mutable std::thread::id turno_;
  mutable int vivos_ = 0;
  mutable bool activo_ = false;
  std::mt19937_64 azar_;
};

class Simulacion {
 public:
  std::uint64_t semilla = 1;
  int dispositivos = 3;
  int rondas = 10;
  bool fallos = false;
  bool bifurcar = true;  // crashes in a child process (folder stores only)
  bool ajenos = false;   // entries no device wrote in the vault (folder stores only)
  bool estados = false;  // devices' state files damaged now and then
  bool copias = false;   // devices put back now and then from an older copy of themselves
  bool uniones = false;  // devices that leave the vault now and then and join it again
  // With damaged states and copies: the person works on a device right
  // before its state is lost or right after it is put back, the state its
  // last save replaced is lost now and then too, and a second computer
  // with a device's id runs behind a file-sync program.
  bool persona = false;
  // Changes reach the other devices as a file-sync program delivers them:
  // late, cut or empty, or failing their reads, until the round's quiet
  // passes (entrega.h).
  bool entrega = false;
  std::string boveda;    // the vault's folder, for a folder store
  std::shared_ptr<const almacen::Almacen> almacen;  // an empty vault
  boveda::Llaves llaves;
  std::string raiz;  // where the devices' folders go
  std::function<void(const std::string&)> linea;
  // Called as every pass begins (false) and ends (true), with the round and
  // the device: what a watch from outside sees move.
  std::function<void(int, int, bool)> avance;

  // Results.
  std::string fallo;  // the first broken invariant, with the seed and the round
  int lineasPerdidas = 0;
  int versionesPerdidas = 0;
  int pasadas = 0;
  int inyectados = 0;
  int rehechos = 0;  // states damaged and made again, after the run
  int restaurados = 0;  // devices put back from an older copy of themselves
  int unidos = 0;       // devices joined again
  int relajados = 0;    // checks of deletions and copies the exception decided
  int sinExcusa = 0;    // deletions of a device the exception covers that it sent before its state was lost: not excused
  int porGemelo = 0;    // of relajados, deletions excused though recorded as sent, a second computer writing under the id
  int encontrados = 0;  // deletions and copies excused as an act of a device put back meeting a version made since its copy
  int tardios = 0;      // acts of a device put back counted as meeting the vault after a pass that left some pending
  int acordadas = 0;    // notes put back to the content agreed at that path, counted as no edit
  int tomadas = 0;      // notes put back that a first copy agreed as another device's version, counted as no edit
  int gemelos = 0;      // second computers with a device's id, behind a file-sync program
  int choques = 0;      // objects the file-sync program kept beside one of the same name
  int retrasados = 0;  // changes delivered late, cut, empty or unreadable

  bool Correr() {
    azar_.seed(semilla);
    averiado_ = std::make_shared<Averiado>(almacen);
    turnos_ = std::make_shared<Turnos>(averiado_, semilla ^ 0x9e3779b97f4a7c15ULL);
    if (entrega) entrega_ = std::make_shared<Entrega>(semilla);
    for (int i = 0; i < dispositivos; ++i) {
      const std::int64_t desfase = static_cast<std::int64_t>(Entre(0, 7200)) - 3600;
      // Ids from the seed too, so that the order devices are read in is the
      // same at every run of it.
      std::string bytes(8, '\0');
      for (char& b : bytes) b = static_cast<char>(azar_());
      equipos_.push_back(std::make_unique<Equipo>(turnos_, llaves, comun::Formato("D%d", i), reloj_, raiz, desfase,
                                                  comun::base32::Minusculas(bytes)));
      // The folder lock is held only by the fault that holds it for a whole
      // pass: one try, and the pass goes on without it, with no wait on the
      // clock.
      equipos_.back()->motor.EsperaDelCandado = std::chrono::milliseconds(0);
      DeLaSemilla(i);
      if (entrega_) {
        Equipo& e = *equipos_.back();
        e.motor.Almacen = std::make_shared<Vista>(turnos_, entrega_, &e.id);
      }
    }
    danado_.assign(static_cast<std::size_t>(dispositivos), 0);
    rehechosDe_.assign(static_cast<std::size_t>(dispositivos), 0);
    if (estados || (ajenos && !boveda.empty())) {
      intrusos_ = std::make_unique<Intrusos>(ajenos ? boveda : "", raiz + "/fuera", semilla);
    }
    averiado_->alLlamar = [this](Op op, std::string_view nombre) { AlLlamar(op, nombre); };
    // Draws of their own, so that every other fault of a seed is drawn as
    // without copies.
    copiasAzar_.seed(semilla ^ 0x5bd1e9955bd1e995ULL);
    estadosAzar_.seed(semilla ^ 0x632be59bd9b4e019ULL);
    unionesAzar_.seed(semilla ^ 0x2545f4914f6cdd1dULL);
    Editar(0, "perfil.md");
    for (ronda_ = 1; ronda_ <= rondas && fallo.empty(); ++ronda_) Ronda();
    averiado_->alLlamar = nullptr;
    intrusos_.reset();
    rehechos = Rehechos();
    if (entrega_) retrasados = entrega_->Retrasados();
    if (nube_) choques += nube_->Choques();
    return fallo.empty();
  }

 private:
  struct Version {
    std::string ruta;
    bool superada = false;
    int de = -1;  // the device that made it
  };

  // Each draw goes into a named variable of its own statement: the language
  // leaves the order of a call's arguments open, and a seed must replay alike
  // whatever the compiler.
  std::size_t Entre(std::size_t desde, std::size_t hasta) { return desde + azar_() % (hasta - desde + 1); }
  bool Moneda(int de) { return azar_() % static_cast<unsigned>(de) == 0; }

  // Paths a person edits: never the inboxes nor the conflict copies.
  std::vector<std::string> Editables(int d) {
    std::vector<std::string> r;
    for (const auto& [ruta, c] : Contenido(d)) {
      if (ruta.starts_with("conflictos/") || carpeta::Crece(ruta)) continue;
      r.push_back(ruta);
    }
    return r;
  }

  std::map<std::string, std::string> Contenido(int d) {
    return pruebas::Contenido(equipos_[static_cast<std::size_t>(d)]->carpeta);
  }

  // What device d holds at `ruta` is superseded by what the script does next.
  void Superar(int d, const std::string& ruta) {
    const std::string actual = equipos_[static_cast<std::size_t>(d)]->Leer(ruta);
    if (const auto it = versiones_.find(actual); it != versiones_.end()) it->second.superada = true;
  }

  // How many seconds before the device's clock a file is dated: sometimes
  // 2 min ahead of it.
  std::int64_t Edad() {
    if (Moneda(8)) return -120;
    return static_cast<std::int64_t>(Entre(3, 30));
  }

  void Editar(int d, const std::string& ruta) {
    Superar(d, ruta);
    Atrasado(d, ruta);
    const std::string contenido = comun::Formato("versión %d de %s en D%d\n", ++contador_, ruta.c_str(), d);
    versiones_[contenido] = {ruta, false, d};
    historial_[ruta].push_back(contenido);
    ultimoCambio_[ruta] = ++hechos_;
    equipos_[static_cast<std::size_t>(d)]->Escribir(ruta, contenido, Edad());
    cambios_[ruta].insert(d);
    tocados_.insert(ruta);
  }

  void Borrar(int d, const std::string& ruta) {
    Superar(d, ruta);
    Atrasado(d, ruta);
    equipos_[static_cast<std::size_t>(d)]->Borrar(ruta);
    borrados_[ruta].insert(d);
    ultimoCambio_[ruta] = ++hechos_;
  }

  // The person puts one note on device d back to an earlier content of its
  // own: the one before what the device holds there, or, where the device
  // holds the note no longer, the last it had (a note written again after a
  // deletion). Only a content the device made, or held after one of its
  // passes (a person cannot write back another device's edit that never
  // reached it), and not one it holds at any path: one content in two places could
  // meet itself as a conflict.
  std::string Deshacer(int d, std::mt19937_64& g) {
    const auto hay = Contenido(d);
    std::set<std::string> tenidos;
    for (const auto& [r, c] : hay) tenidos.insert(c);
    std::vector<std::pair<std::string, std::string>> opciones;
    for (const auto& [ruta, contenidos] : historial_) {
      const auto ahora = hay.find(ruta);
      auto fin = contenidos.end();
      if (ahora != hay.end()) fin = std::find(contenidos.begin(), contenidos.end(), ahora->second);
      for (auto c = fin; c != contenidos.begin();) {
        --c;
        if (tenidos.contains(*c) || !Tenido(d, *c)) continue;
        opciones.emplace_back(ruta, *c);
        break;
      }
    }
    if (opciones.empty()) return "";
    const auto [ruta, contenido] = opciones[g() % opciones.size()];
    Superar(d, ruta);
    Atrasado(d, ruta);
    // Back to what the device's state records as agreed there, it is no
    // edit: the device has nothing to send at that path, and a change made
    // elsewhere on that content ends it as it did before. Any other
    // content is a version again.
    if (Acordado(d, ruta, contenido)) {
      ++acordadas;
    } else {
      auto& v = versiones_[contenido];
      vueltas_[d][ruta] = {contenido, equipos_[static_cast<std::size_t>(d)]->id, v.superada, false};
      v.superada = false;
    }
    historial_[ruta].push_back(contenido);
    ultimoCambio_[ruta] = ++hechos_;
    equipos_[static_cast<std::size_t>(d)]->Escribir(ruta, contenido, 5);
    cambios_[ruta].insert(d);
    tocados_.insert(ruta);
    return ruta;
  }

  // A note device d put back to an earlier content, not what its state
  // agreed there, that d's first copy met and agreed as another device's
  // version holding that content, sending nothing (a first copy takes the
  // content of the latest version the vault holds at a path for that
  // version: the same content is the same note), was no edit either: the
  // version is what it was before the put-back, and what ended it since
  // ends it. Only a first copy so decides, at the first pass after the
  // put-back that ends with it done: one that met the vault otherwise
  // (a pass before d's state was lost, or a state rescued), or any later
  // pass, and a put-back the folder no longer holds, are judged as before.
  void VueltasTomadas(int d) {
    const auto vs = vueltas_.find(d);
    if (vs == vueltas_.end()) return;
    std::erase_if(vs->second, [](const auto& par) { return !par.second.primera; });
    const Equipo& e = *equipos_[static_cast<std::size_t>(d)];
    const auto s = sincronizar::LeerEstado(e.estado);
    // A first copy not done yet (a pass stopped short) decides nothing yet.
    if (!vs->second.empty() && (!s || !s->Arrancado)) return;
    const auto hay = Contenido(d);
    for (const auto& [ruta, vuelta] : vs->second) {
      const auto h = hay.find(ruta);
      const auto reg = s->Archivos.find(ruta);
      if (h == hay.end() || h->second != vuelta.contenido || reg == s->Archivos.end() ||
          reg->second.Huella != sincronizar::huellaDe(vuelta.contenido)) {
        continue;
      }
      // Agreed on nothing this device sent, under the id it had then or has now.
      const bool propia = std::any_of(reg->second.Bases.begin(), reg->second.Bases.end(), [&](const std::string& b) {
        return b.starts_with("cambios/" + vuelta.id + "/") || b.starts_with("cambios/" + s->Dispositivo + "/");
      });
      if (!propia) {
        auto& v = versiones_[vuelta.contenido];
        v.superada = v.superada || vuelta.superada;
        ++tomadas;
      }
    }
    vueltas_.erase(vs);
  }

  // The put-backs of device d not met by a pass yet, right as its state
  // became that of a first copy not done: its first copy meets them.
  void VueltasAntesDeUnaPrimeraCopia(int d) {
    if (const auto vs = vueltas_.find(d); vs != vueltas_.end()) {
      for (auto& [ruta, vuelta] : vs->second) vuelta.primera = true;
    }
  }

  // Whether device d's state, read whole, past its first copy and not gone
  // on from the one before it (where a file back at the content agreed may
  // be the person's), records `contenido` as what was agreed at `ruta`,
  // with nothing of the device's in the store that it does not know (no
  // mark of an upload left).
  bool Acordado(int d, const std::string& ruta, const std::string& contenido) const {
    const Equipo& e = *equipos_[static_cast<std::size_t>(d)];
    if (std::filesystem::exists(e.estado + ".subiendo")) return false;
    const auto s = sincronizar::LeerEstado(e.estado);
    if (!s || !s->Arrancado || s->Rescatado) return false;
    const auto reg = s->Archivos.find(ruta);
    return reg != s->Archivos.end() && !reg->second.Huella.empty() &&
           reg->second.Huella == sincronizar::huellaDe(contenido);
  }

  // What the person does on device d right before its state is lost, or
  // right after it is put back from a copy of itself: nothing, an edit, an
  // edit back to an earlier content, or a deletion. The path it acted on,
  // or "".
  std::string Actuar(int d, std::mt19937_64& g) {
    auto editables = Editables(d);
    std::string r;
    const char* que = "";
    switch (g() % 4) {
      case 0: break;
      case 1:
        if (editables.empty()) break;
        r = editables[g() % editables.size()];
        Editar(d, r);
        que = "edita";
        break;
      case 2:
        r = Deshacer(d, g);
        que = "vuelve a un contenido anterior de";
        break;
      default:
        if (editables.size() < 2) break;
        r = editables[g() % editables.size()];
        if (r == "perfil.md") {
          r.clear();
          break;
        }
        Borrar(d, r);
        que = "borra";
    }
    if (linea && !r.empty()) linea(comun::Formato("ronda %d: en D%d la persona %s %s", ronda_, d, que, r.c_str()));
    return r;
  }

  void Anotar(int d) {
    Equipo& e = *equipos_[static_cast<std::size_t>(d)];
    const std::string linea = comun::Formato("- **2026-01-01** · nota %d de D%d\n", ++contador_, d);
    const std::string antes = e.Existe("aprendizajes.md") ? e.Leer("aprendizajes.md") : "";
    e.Escribir("aprendizajes.md", antes + linea, Edad());
    lineas_.push_back(linea);
  }

  void Accion(int d) {
    auto editables = Editables(d);
    switch (Entre(0, 6)) {
      case 0:
      case 1: Anotar(d); break;
      case 2: Editar(d, comun::Formato("notas/n%d.md", static_cast<int>(Entre(0, 5)))); break;
      case 3:
        if (!editables.empty()) Editar(d, editables[Entre(0, editables.size() - 1)]);
        break;
      case 4: {
        if (editables.size() < 2) break;
        const std::string r = editables[Entre(0, editables.size() - 1)];
        if (r != "perfil.md") Borrar(d, r);
        break;
      }
      case 5: {  // a file renamed
        if (editables.size() < 2) break;
        const std::string r = editables[Entre(0, editables.size() - 1)];
        if (r == "perfil.md") break;
        Equipo& e = *equipos_[static_cast<std::size_t>(d)];
        const std::string nueva = comun::Formato("movidos/m%d.md", ++contador_);
        const std::string datos = e.Leer(r);
        e.Borrar(r);
        Atrasado(d, r);
        borrados_[r].insert(d);
        ultimoCambio_[r] = ultimoCambio_[nueva] = ++hechos_;
        e.Escribir(nueva, datos, Edad());
        cambios_[nueva].insert(d);
        tocados_.insert(nueva);
        break;
      }
      case 6: {  // a folder renamed
        Equipo& e = *equipos_[static_cast<std::size_t>(d)];
        if (!std::filesystem::is_directory(e.carpeta + "/notas")) break;
        const std::string nueva = comun::Formato("notas-%d", ++contador_);
        for (const auto& r : editables) {
          if (!r.starts_with("notas/")) continue;
          Atrasado(d, r);
          borrados_[r].insert(d);
          const std::string otra = nueva + r.substr(5);
          ultimoCambio_[r] = ultimoCambio_[otra] = ++hechos_;
          cambios_[otra].insert(d);
          tocados_.insert(otra);
        }
        std::filesystem::rename(e.carpeta + "/notas", e.carpeta + "/" + nueva);
        break;
      }
    }
  }

  comun::Error ErrorAlAzar() {
    switch (Entre(0, 5)) {
      case 0: return red::SinConexion("tu almacén", comun::Error("connection refused"));
      case 1: return almacen::Error(almacen::ErrLlena);
      case 2: return almacen::Error(almacen::ErrCongelada);
      case 3: return almacen::Mudada(std::nullopt);
      case 4: return comun::Error("la hora de este ordenador está desviada", &red::ErrHoraDesviada);
      default: return almacen::Error(almacen::ErrNoReconoce);
    }
  }

  // One pass of device d, as the script wants it.
  void Pasar(int d, bool conFallos) {
    Equipo& e = *equipos_[static_cast<std::size_t>(d)];
    ++pasadas;
    if (conFallos && fallos) {
      switch (Entre(0, 9)) {
        case 0: case 1: {
          const Op op = static_cast<Op>(Entre(0, 3));
          // The error first, then the count: the order the seeds found so
          // far were drawn in.
          const comun::Error error = ErrorAlAzar();
          const int n = static_cast<int>(Entre(1, 6));
          averiado_->Fallar(op, n, Inyectado(error));
          break;
        }
        case 2: {
          const int n = static_cast<int>(Entre(1, 4));
          averiado_->Fallar(Op::kPoner, n, Inyectado(SinRespuesta()), true);
          break;
        }
        case 3: {
          const int n = static_cast<int>(Entre(1, 4));
          averiado_->Fallar(Op::kPoner, n, Inyectado(SinRespuesta()), false, true);
          break;
        }
        case 4: editarAlTraer_ = d; break;
        case 5:
        case 7: {
          if (!bifurcar) break;
          // A crash in the middle of the pass: the device goes on from what
          // is on its disk. It comes at any store call, at a file write over
          // a size (the state's save among them), or right after the store
          // took the Nth object (an upload, a merge's, a snapshot) and
          // before the state knows it.
          const bool trasPoner = Moneda(2);
          const int n = static_cast<int>(trasPoner ? Entre(1, 6) : Entre(1, 40));
          const bool conTope = Moneda(2);
          const rlim_t tope = conTope ? static_cast<rlim_t>(Entre(64, 4096)) : RLIM_INFINITY;
          const pid_t hijo = ::fork();
          if (hijo == 0) {
            int llamadas = 0;
            int puestos = 0;
            averiado_->alLlamar = [&](Op op, std::string_view) {
              if (!trasPoner && ++llamadas == n) ::_exit(0);
              if (trasPoner && puestos == n) ::_exit(0);
              if (op == Op::kPoner) ++puestos;
            };
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit r{tope, tope};
            ::setrlimit(RLIMIT_FSIZE, &r);
            (void)Una(d);
            ::_exit(0);
          }
          int estado = 0;
          ::waitpid(hijo, &estado, 0);
          ++inyectados;
          // A device making its first copy again holds what the pass wrote
          // before it stopped as it holds its own files: it cannot tell one
          // from the other.
          if (rehechos_.contains(d)) Retener(d);
          VueltasTomadas(d);
          // The child may have made a damaged state again.
          if (auto s = sincronizar::LeerEstado(e.estado); s && s->Dispositivo != e.id) {
            e.id = s->Dispositivo;
            danado_[static_cast<std::size_t>(d)] = 0;
            ++rehechosDe_[static_cast<std::size_t>(d)];
          }
          Avance(d, true);
          return;
        }
        case 6: {
          // The folder lock held by someone else past its wait.
          const int fd = ::open((e.carpeta + "/" + carpeta::kArchivoDelCandado).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
          ::flock(fd, LOCK_EX);
          Revisar(d, Una(d));
          ::close(fd);
          return;
        }
        default: break;
      }
    }
    Revisar(d, Una(d));
    editarAlTraer_ = -1;
  }

  // One pass of device d. A state the simulation damaged is made again as a
  // device whose state cannot be read makes it, and the pass made once
  // more. Passes of two devices may run at once: each touches only its own.
  comun::Resultado<sincronizar::Informe> Una(int d) {
    Equipo& e = *equipos_[static_cast<std::size_t>(d)];
    Avance(d, false);
    auto r = e.Pasar();
    char& danado = danado_[static_cast<std::size_t>(d)];
    if (!r && danado &&
        (r.error().Es(sincronizar::ErrEstadoDanado) || r.error().Es(sincronizar::ErrNoSincroniza))) {
      Retener(d);
      if (auto rehecho = e.Rehacer(NuevoId(d)); !rehecho) return std::unexpected(rehecho.error());
      danado = 0;
      r = e.Pasar();
    }
    Avance(d, true);
    return r;
  }

  // A device's id made again: from the seed, so that the order devices are
  // read in is the same at every run of it, and apart from the ids made at
  // the start.
  std::string NuevoId(int d) {
    std::mt19937_64 g(semilla * 1000003 + static_cast<std::uint64_t>(d) * 7919 + static_cast<std::uint64_t>(++rehechosDe_[static_cast<std::size_t>(d)]));
    std::string bytes(8, '\0');
    for (char& b : bytes) b = static_cast<char>(g());
    return comun::base32::Minusculas(bytes);
  }

  // The ids device i goes on under when it meets changes made elsewhere
  // under its own: from the seed, the id it leaves and how many it left
  // before, so that a run replays alike and no two devices, nor one put
  // back from a copy of itself, go on under one id.
  void DeLaSemilla(int i) {
    equipos_[static_cast<std::size_t>(i)]->motor.IdNuevo = [this, i](const std::string& viejo) {
      std::uint64_t h = semilla * 1000033 + static_cast<std::uint64_t>(i) * 104729 +
                        static_cast<std::uint64_t>(++relevosDe_[i]) * 7907;
      for (const char c : viejo) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
      std::mt19937_64 g(h);
      std::string bytes(8, '\0');
      for (char& b : bytes) b = static_cast<char>(g());
      return comun::base32::Minusculas(bytes);
    };
  }

  int Rehechos() const { return std::accumulate(rehechosDe_.begin(), rehechosDe_.end(), 0); }

  // The paths device d holds as its state is lost or made again: those a
  // device whose state was made again may send up as its own.
  void Retener(int d) {
    for (const auto& [r, c] : Contenido(d)) {
      retenidos_[d].insert(r);
      retenidosCon_[d].insert({r, c});
    }
  }

  // Whether the checks of deletions and conflict copies are relaxed at
  // `ruta`, which the devices `quienes` changed or deleted this round.
  bool DeUnRehecho(const std::string& ruta, const std::set<int>& quienes) const {
    for (const auto& [d, rutas] : retenidos_) {
      if (rehechos_.contains(d) && rutas.contains(ruta)) return true;
    }
    return std::any_of(quienes.begin(), quienes.end(), [&](int d) { return rehechos_.contains(d); });
  }

  // The extension of `ruta`'s last part ("" without one).
  static std::string Extension(const std::string& ruta) {
    const auto punto = ruta.rfind('.');
    return punto == std::string::npos || ruta.find('/', punto) != std::string::npos ? "" : ruta.substr(punto);
  }

  // How a conflict copy's name spells `ruta`: without its extension, "/"
  // as " - ".
  static std::string Plano(const std::string& ruta) {
    std::string plano;
    for (char ch : ruta.substr(0, ruta.size() - Extension(ruta).size())) {
      plano += ch == '/' ? std::string(" - ") : std::string(1, ch);
    }
    return plano;
  }

  // Whether the conflict copy `r` is one of `ruta` (not of a longer path
  // that ends or starts alike), made under the name `quien`, or under any
  // name when it is empty. A copy's name is "conflictos/", the date, the
  // name, " - " and the path spelled as Plano does, with " (n)" before the
  // extension for a second copy of one name.
  static bool CopiaDe(const std::string& r, const std::string& ruta, const std::string& quien = "") {
    const std::string extension = Extension(ruta);
    if (!r.ends_with(extension)) return false;
    std::string sin = r.substr(0, r.size() - extension.size());
    if (sin.ends_with(")")) {
      const auto abre = sin.rfind(" (");
      if (abre != std::string::npos && abre + 3 < sin.size() &&
          std::all_of(sin.begin() + static_cast<std::ptrdiff_t>(abre) + 2, sin.end() - 1,
                      [](char ch) { return ch >= '0' && ch <= '9'; })) {
        sin.resize(abre);
      }
    }
    const std::string cola = " - " + Plano(ruta);
    if (!sin.ends_with(cola)) return false;
    const std::string cabeza = sin.substr(0, sin.size() - cola.size());
    return cabeza.find(" - ") == std::string::npos && (quien.empty() || cabeza.ends_with(" " + quien));
  }

  void Avance(int d, bool acaba) {
    if (avance) avance(ronda_, d, acaba);
  }

  // Whether device d made `contenido` or held it after one of its passes.
  bool Tenido(int d, const std::string& contenido) const {
    const auto v = versiones_.find(contenido);
    if (v != versiones_.end() && v->second.de == d) return true;
    const auto t = tenidos_.find(d);
    return t != tenidos_.end() && t->second.contains(contenido);
  }

  void Revisar(int d, const comun::Resultado<sincronizar::Informe>& r) {
    for (const auto& [ruta, c] : Contenido(d)) tenidos_[d].insert(c);
    VueltasTomadas(d);
    if (r) {
      // A pass that ends well has read what the vault held as it started,
      // unless its reading stopped short (a change it cannot read yet, or
      // a file being written here that a version would go to): the vault
      // is still ahead of what d agreed, and an edit the person makes
      // there meets the version d has not read as a real conflict.
      if (r->Pendientes == 0) {
        atrasados_.erase(d);
        pendientes_.erase(d);
      } else if (atrasados_.contains(d)) {
        pendientes_.insert(d);
      }
      return;
    }
    if (r.error().Es(kInyectado)) {
      ++inyectados;
      return;
    }
    Fallo(comun::Formato("la pasada de D%d ha fallado: %s", d, r.error().Texto().c_str()));
  }

  void AlLlamar(Op op, std::string_view nombre) {
    if (op != Op::kTraer || editarAlTraer_ < 0 || !nombre.starts_with("cambios/")) return;
    const int d = editarAlTraer_;
    editarAlTraer_ = -1;
    auto editables = Editables(d);
    if (!editables.empty()) Editar(d, editables[Entre(0, editables.size() - 1)]);
  }

  void Fallo(const std::string& que) {
    if (fallo.empty()) fallo = comun::Formato("semilla %llu, ronda %d: ", static_cast<unsigned long long>(semilla), ronda_) + que;
  }

  void Ronda() {
    if (entrega_) entrega_->Seguir();
    cambios_.clear();
    borrados_.clear();
    encuentros_.clear();
    anteNota_.clear();
    enviadosAntes_.clear();
    conGemelo_.clear();
    // A device whose state was made again stays so until its first copy
    // is done: until then it knows no more of what its edits were made on.
    std::erase_if(rehechos_, [&](int d) {
      const auto s = sincronizar::LeerEstado(equipos_[static_cast<std::size_t>(d)]->estado);
      return s && s->Arrancado;
    });
    std::erase_if(retenidos_, [&](const auto& par) { return !rehechos_.contains(par.first); });
    std::erase_if(retenidosCon_, [&](const auto& par) { return !rehechos_.contains(par.first); });
    tocados_.clear();
    alterado_ = false;
    // The copies there as the round starts, on every device: taken before a
    // device is put back from an older copy of itself, which has fewer.
    const auto copiasAntes = Copias();
    alEmpezar_.clear();
    for (const auto& [r, c] : Contenido(0)) alEmpezar_.insert(r);
    // At the start of a round every device has sent what it had.
    if (copias) Copia();
    if (uniones) Union();
    const int acciones = static_cast<int>(Entre(1, 4));
    for (int i = 0; i < acciones; ++i) {
      Accion(static_cast<int>(Entre(0, static_cast<std::size_t>(dispositivos) - 1)));
      reloj_.Avanzar(static_cast<std::int64_t>(Entre(0, 3)));
    }
    // The person works on the second computer too; on the round it came, on
    // both, so that each sends under the one id before the file-sync
    // program meets the two. (A computer that sends nothing looks under its
    // own id only once a day, or as its process starts.)
    if (gemeloDe_ >= 0) {
      const int n = static_cast<int>(copiasAzar_() % 3) + (nacido_ == ronda_ ? 1 : 0);
      for (int i = 0; i < n; ++i) Accion(dispositivos);
      if (nacido_ == ronda_) Accion(gemeloDe_);
    }
    if (Moneda(3) && dispositivos >= 2) {
      // One file edited on two devices between passes.
      const std::string r = comun::Formato("notas/n%d.md", static_cast<int>(Entre(0, 5)));
      const int a = static_cast<int>(Entre(0, static_cast<std::size_t>(dispositivos) - 1));
      Editar(a, r);
      reloj_.Avanzar(1);
      Editar((a + 1) % dispositivos, r);
    }
    if (intrusos_) Intrusion();
    const int sueltas = static_cast<int>(Entre(0, 3));
    for (int i = 0; i < sueltas && fallo.empty(); ++i) {
      reloj_.Avanzar(static_cast<std::int64_t>(Entre(1, 5)));
      if (fallos && dispositivos >= 2 && Moneda(4)) {
        // Two passes at once, their store calls in a seeded order.
        const int a = static_cast<int>(Entre(0, static_cast<std::size_t>(dispositivos) - 1));
        const int b = (a + 1) % dispositivos;
        comun::Resultado<sincronizar::Informe> ra, rb;
        turnos_->Juntos({[&] { ra = Una(a); }, [&] { rb = Una(b); }});
        pasadas += 2;
        Revisar(a, ra);
        Revisar(b, rb);
      } else {
        Pasar(static_cast<int>(Entre(0, static_cast<std::size_t>(dispositivos) - 1)), true);
      }
    }
    // The second computer passes in its own copy of the store folder, which
    // the file-sync program then meets with the vault's.
    if (gemeloDe_ >= 0 && fallo.empty()) {
      PasarGemelo();
      (void)nube_->Sincronizar();
    }
    averiado_->Reparar();
    editarAlTraer_ = -1;
    if (intrusos_) intrusos_->Quitar(ronda_);
    // Quiet: every device until nothing moves.
    std::string movido;
    const bool quieto = Aquietar(movido);
    if (!fallo.empty()) return;
    if (!quieto) return Fallo("los dispositivos no se quedan quietos:" + movido);
    Comprobar(copiasAntes);
    if (intrusos_ && fallo.empty()) ComprobarIntrusos();
    if (linea && fallo.empty()) {
      const std::string ajenas =
          intrusos_ ? comun::Formato(", %zu entradas ajenas, %d estados rehechos", intrusos_->Presentes().size(), Rehechos())
                    : std::string();
      linea(comun::Formato("ronda %d: %d acciones, %zu archivos, %zu líneas, %d fallos inyectados%s: bien", ronda_,
                           acciones, Contenido(0).size(), lineas_.size(), inyectados, ajenas.c_str()));
    }
  }

  // Passes every device, without faults, until nothing moves (bounded);
  // whether nothing did, and what moved in the last sweep when something
  // did.
  bool Aquietar(std::string& movido) {
    bool quieto = false;
    // A device making its first copy again stops its restore at each file
    // that another device's clock dated just ahead of its own, one a pass,
    // until its clock has passed them all: more quiet passes then.
    const int vueltas = rehechos_.empty() && !alterado_ && gemeloDe_ < 0 ? 12 : 40;
    for (int vuelta = 0; vuelta < vueltas && !quieto && fallo.empty(); ++vuelta) {
      // Enough time for a file dated up to 2 min ahead of a clock, which
      // waits until that clock has passed it.
      reloj_.Avanzar(30);
      quieto = true;
      movido.clear();
      for (int d = 0; d < static_cast<int>(equipos_.size()); ++d) {
        if (d < dispositivos) Pasar(d, false);
        else PasarGemelo();
        const auto& i = equipos_[static_cast<std::size_t>(d)]->ultimo;
        if (i.Subidos + i.Aplicados + i.Pendientes + static_cast<int>(i.Conflictos.size()) > 0) {
          quieto = false;
          movido += comun::Formato(" %s: subidos %d, aplicados %d, pendientes %d, conflictos %zu;", Quien(d).c_str(),
                                   i.Subidos, i.Aplicados, i.Pendientes, i.Conflictos.size());
        }
      }
      // The file-sync program between the two computers' store folders.
      if (gemeloDe_ >= 0) {
        if (const int n = nube_->Sincronizar(); n > 0) {
          quieto = false;
          movido += comun::Formato(" la nube ha movido %d archivos;", n);
        }
      }
      if (entrega_ && vuelta == 0) {
        // One quiet pass each with changes still on their way, then the
        // store settles: everything whole from here on.
        entrega_->Llegar();
        quieto = false;
      }
    }
    return quieto;
  }

  // Copies `de` into `a` (made anew), with every file's time.
  static void CopiarConFechas(const std::string& de, const std::string& a) {
    std::filesystem::remove_all(a);
    std::filesystem::create_directories(a);
    for (auto it = std::filesystem::recursive_directory_iterator(de);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      const std::filesystem::path destino = std::filesystem::path(a) / std::filesystem::relative(it->path(), de);
      if (it->is_directory()) {
        std::filesystem::create_directories(destino);
      } else if (it->is_regular_file()) {
        std::filesystem::copy_file(it->path(), destino);
        std::filesystem::last_write_time(destino, std::filesystem::last_write_time(it->path()));
      }
    }
  }

  // A device's state, mark and memory folder saved, or, once everything it
  // had was sent, put back from what was saved at an earlier round; or a
  // second computer made with a device's id. None while one lives.
  void Copia() {
    if (gemeloDe_ >= 0) return Jubilar();
    const bool toca = copiasAzar_() % 2 == 0;
    if (!toca) return;
    const bool otroOrdenador = persona && !boveda.empty() && copiasAzar_() % 4 == 0;
    if (otroOrdenador) return Clonar(static_cast<int>(copiasAzar_() % static_cast<unsigned>(dispositivos)));
    const bool volver = !copiaDe_.empty() && copiasAzar_() % 2 == 0;
    const int d = volver ? *copiaDe_.begin() : static_cast<int>(copiasAzar_() % static_cast<unsigned>(dispositivos));
    Equipo& e = *equipos_[static_cast<std::size_t>(d)];
    const std::string copia = raiz + comun::Formato("/copias/D%d", d);
    const std::string marca = e.estado + ".subiendo";
    const std::string anterior = e.estado + sincronizar::kEstadoAnterior;
    if (!volver) {
      if (copiaDe_.contains(d)) return;
      CopiarConFechas(e.carpeta, copia + "/memoria");
      std::filesystem::copy_file(e.estado, copia + "/estado.json");
      if (std::filesystem::exists(marca)) std::filesystem::copy_file(marca, copia + "/estado.json.subiendo");
      if (std::filesystem::exists(anterior)) std::filesystem::copy_file(anterior, copia + "/estado.json.anterior");
      copiaDe_.insert(d);
      copiaHecha_[d] = hechos_;
      return;
    }
    // A backup put back loses what was never sent: only once all was.
    auto hay = e.motor.HayCambios();
    if (!hay || *hay) return;
    // What the copy puts back as its state agreed it is no act of the
    // person's: the vault's later versions and deletions follow it. What
    // else it held is (SinEnviar).
    CopiarConFechas(copia + "/memoria", e.carpeta);
    std::filesystem::copy_file(copia + "/estado.json", e.estado, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(marca);
    if (std::filesystem::exists(copia + "/estado.json.subiendo")) {
      std::filesystem::copy_file(copia + "/estado.json.subiendo", marca);
    }
    // The state its last save replaced is part of what a backup puts back.
    std::filesystem::remove(anterior);
    if (std::filesystem::exists(copia + "/estado.json.anterior")) {
      std::filesystem::copy_file(copia + "/estado.json.anterior", anterior);
    }
    std::filesystem::remove_all(copia);
    copiaDe_.erase(d);
    if (auto leido = sincronizar::LeerEstado(e.estado)) e.id = leido->Dispositivo;
    // Put back while it did not run: its next pass is the first of a process,
    // which looks at everything under its own name.
    e.motor.Revisar = true;
    alterado_ = true;
    ++restaurados;
    if (linea) linea(comun::Formato("ronda %d: D%d vuelve a una copia de sí mismo", ronda_, d));
    SinEnviar(d);
    // The person works on it before its first pass (Atrasado counts what
    // that meets).
    if (persona) Actuar(d, copiasAzar_);
    // A copy saved before its first copy was done puts back a first copy.
    if (PrimeraCopia(d)) {
      rehechos_.insert(d);
      Retener(d);
      VueltasAntesDeUnaPrimeraCopia(d);
    }
  }

  // A copy may be saved while the device holds work it has not sent: put
  // back, that work is the person's as an act right after the restore is.
  // Every path whose content the restored state does not record as agreed
  // (none, or another), and every path it records that the folder lacks (a
  // deletion not sent), is a change of d this round; where the script
  // acted there since the copy was saved, it meets that version. The
  // content put back is a version again. Until a pass of d ends well with
  // nothing pending, the vault is ahead of what d agreed at those paths and
  // at every path the script acted on since the copy was saved (Atrasado).
  void SinEnviar(int d) {
    pendientes_.erase(d);
    auto& atras = atrasados_[d];
    for (const auto& [r, u] : ultimoCambio_) {
      if (u > copiaHecha_[d]) atras.insert(r);
    }
    // A state that cannot be read, or one of a first copy not done, meets
    // the vault as a first copy: the exception's case (PrimeraCopia).
    const auto leido = sincronizar::LeerConRescate(equipos_[static_cast<std::size_t>(d)]->estado);
    if (!leido || !leido->estado.Arrancado) return;
    const sincronizar::Estado* estado = &leido->estado;
    const auto hay = Contenido(d);
    auto editable = [](const std::string& r) { return !r.starts_with("conflictos/") && !carpeta::Crece(r); };
    std::vector<std::pair<std::string, const std::string*>> rutas;  // a path, and what it holds (null: gone)
    for (const auto& [r, c] : hay) {
      const auto reg = estado->Archivos.find(r);
      if (editable(r) && (reg == estado->Archivos.end() || reg->second.Huella != sincronizar::huellaDe(c))) {
        rutas.emplace_back(r, &c);
      }
    }
    for (const auto& [r, reg] : estado->Archivos) {
      if (editable(r) && !reg.Huella.empty() && !hay.contains(r)) rutas.emplace_back(r, nullptr);
    }
    for (const auto& [r, c] : rutas) {
      Atrasado(d, r);
      atras.insert(r);
      ultimoCambio_[r] = ++hechos_;
      if (c == nullptr) {
        borrados_[r].insert(d);
      } else {
        cambios_[r].insert(d);
        tocados_.insert(r);
        if (const auto v = versiones_.find(*c); v != versiones_.end()) v->second.superada = false;
      }
      if (linea) linea(comun::Formato("ronda %d: D%d vuelve con %s sin enviar", ronda_, d, r.c_str()));
    }
  }

  // An act of device d at `ruta` while d, put back from a copy of itself,
  // has not passed since: the vault holds there a version d's state does
  // not know, and d's act meets it. The act stays d's own (the caller
  // counts it so); what it meets is kept apart: a conflict copy of that
  // path may come of it, and a deletion made where the vault held a note
  // as the round started (every device held it) ends only d's older
  // version, so the note may stay. Each check this decides is counted
  // (encontrados).
  void Atrasado(int d, const std::string& ruta) {
    const auto a = atrasados_.find(d);
    if (a == atrasados_.end() || !a->second.contains(ruta)) return;
    encuentros_[ruta].insert(d);
    if (alEmpezar_.contains(ruta)) anteNota_[ruta].insert(d);
    if (pendientes_.contains(d)) ++tardios;
  }

  // A second computer with device d's id, as a migration where the old
  // computer goes on: d's folder and state copied to it, its store folder
  // a copy of the vault's that a file-sync program keeps in step (nube.h).
  // The person writes on both; it lives a few rounds, at index
  // `dispositivos` of the devices.
  void Clonar(int d) {
    Equipo& e = *equipos_[static_cast<std::size_t>(d)];
    auto s = sincronizar::LeerEstado(e.estado);
    if (!s) return Fallo(comun::Formato("el estado de D%d no se lee: ", d) + s.error().Texto());
    // A computer is copied once it syncs: a first pass runs as it joins.
    if (!s->Arrancado) return;
    const std::string b = raiz + "/nube/" + llaves.ID;
    auto almacenB = BovedaEnCarpeta(b);
    nube_ = std::make_unique<Nube>(boveda, b, semilla);
    (void)nube_->Sincronizar();
    const std::int64_t desfase = static_cast<std::int64_t>(copiasAzar_() % 7201) - 3600;
    auto g = std::make_unique<Equipo>(almacenB, llaves, comun::Formato("D%dbis", d), reloj_, raiz, desfase);
    CopiarConFechas(e.carpeta, g->carpeta);
    s->Carpeta = g->carpeta;
    if (auto r = s->Guardar(g->estado, false); !r) return Fallo("no he podido copiar un estado: " + r.error().Texto());
    if (std::filesystem::exists(e.estado + ".subiendo")) std::filesystem::copy_file(e.estado + ".subiendo", g->estado + ".subiendo");
    g->id = s->Dispositivo;
    g->motor.Nombre = e.motor.Nombre;  // the same settings: the same name
    g->motor.EsperaDelCandado = std::chrono::milliseconds(0);
    g->motor.Revisar = true;
    equipos_.push_back(std::move(g));
    DeLaSemilla(dispositivos);
    gemeloDe_ = d;
    nacido_ = ronda_;
    gemeloHasta_ = ronda_ + 1 + static_cast<int>(copiasAzar_() % 3);
    alterado_ = true;
    ++gemelos;
    if (linea) linea(comun::Formato("ronda %d: D%d sigue también en otro ordenador, con su almacén sincronizado", ronda_, d));
  }

  // The second computer stops being used, once its last round came and it
  // has sent everything.
  void Jubilar() {
    if (ronda_ < gemeloHasta_) return;
    auto hay = equipos_.back()->motor.HayCambios();
    if (!hay || *hay) return;
    choques += nube_->Choques();
    nube_.reset();
    equipos_.pop_back();
    if (linea) linea(comun::Formato("ronda %d: el otro ordenador de D%d deja de usarse", ronda_, gemeloDe_));
    gemeloDe_ = -1;
    std::error_code ec;
    std::filesystem::remove_all(raiz + "/nube", ec);
  }

  // One pass of the second computer.
  void PasarGemelo() {
    const int i = dispositivos;
    ++pasadas;
    Avance(i, false);
    const auto r = equipos_.back()->Pasar();
    Avance(i, true);
    Revisar(i, r);
  }

  // The name of device d in a failure.
  std::string Quien(int d) const {
    return d < dispositivos ? comun::Formato("D%d", d) : comun::Formato("D%d en el otro ordenador", gemeloDe_);
  }

  // Maybe a device leaves the vault and joins it again with its folder as
  // it is, what it had not sent included: a fresh state under a new id.
  void Union() {
    if (unionesAzar_() % 3 != 0) return;
    const int d = static_cast<int>(unionesAzar_() % static_cast<unsigned>(dispositivos));
    Equipo& e = *equipos_[static_cast<std::size_t>(d)];
    Retener(d);
    if (auto r = e.Unirse(NuevoId(d)); !r) {
      return Fallo(comun::Formato("D%d no se ha podido unir: ", d) + r.error().Texto());
    }
    danado_[static_cast<std::size_t>(d)] = 0;
    rehechos_.insert(d);
    ++unidos;
    if (linea) linea(comun::Formato("ronda %d: D%d se une de nuevo", ronda_, d));
  }

  // Maybe an entry no device wrote comes into the vault, and maybe a
  // device's state is damaged.
  void Intrusion() {
    std::vector<std::string> ids;
    for (int d = 0; d < dispositivos; ++d) ids.push_back(equipos_[static_cast<std::size_t>(d)]->id);
    if (ajenos && !boveda.empty() && !intrusos_->Dejar(ronda_, ids)) {
      return Fallo("no he podido dejar en el almacén " + intrusos_->Presentes().back().que);
    }
    if (!estados || !intrusos_->TocaDanar()) return;
    const int d = intrusos_->Elegir(dispositivos);
    Equipo& e = *equipos_[static_cast<std::size_t>(d)];
    // The person's last work on it, sent or not.
    if (persona) {
      Actuar(d, estadosAzar_);
      if (estadosAzar_() % 3 == 0) Pasar(d, false);
    }
    auto enviados = BorradosEnviados(d);
    // While a second computer writes under d's id, the file-sync program
    // between them may keep that computer's object at the name d's
    // deletion went under: d's state tells what d sent, not what the vault
    // kept, so none of d's deletions counts as sent.
    if (gemeloDe_ == d) {
      conGemelo_.insert(enviados.begin(), enviados.end());
      enviados.clear();
    }
    const std::string como = intrusos_->Danar(e.estado);
    // Now and then the state its last save replaced is lost too.
    const bool sinAnterior = persona && estadosAzar_() % 4 == 0;
    if (sinAnterior) std::filesystem::remove(e.estado + sincronizar::kEstadoAnterior);
    alterado_ = true;
    if (linea) {
      linea(comun::Formato("ronda %d: el estado de D%d, %s%s", ronda_, d, como.c_str(),
                           sinAnterior ? ", y el anterior perdido" : ""));
    }
    if (!PrimeraCopia(d)) return;
    danado_[static_cast<std::size_t>(d)] = 1;
    rehechos_.insert(d);
    Retener(d);
    VueltasAntesDeUnaPrimeraCopia(d);
    enviadosAntes_.insert(enviados.begin(), enviados.end());
  }

  // The deletions device d made this round that its state, past its first
  // copy, records as sent (agreed deleted): read right before the state is
  // lost. One it has not sent, or made with a mark of an upload left, is
  // not among them.
  std::set<std::pair<std::string, int>> BorradosEnviados(int d) const {
    std::set<std::pair<std::string, int>> r;
    const auto leido = sincronizar::LeerConRescate(equipos_[static_cast<std::size_t>(d)]->estado);
    if (!leido || !leido->estado.Arrancado) return r;
    for (const auto& [ruta, quienes] : borrados_) {
      if (!quienes.contains(d)) continue;
      const auto reg = leido->estado.Archivos.find(ruta);
      if (reg != leido->estado.Archivos.end() && reg->second.Huella.empty()) r.insert({ruta, d});
    }
    return r;
  }

  // Whether device d meets the vault as a device that joins does, the one
  // case the exception covers: a state that cannot be read, nor rescued,
  // is made again as a first copy, and a state read or rescued may be one
  // of a first copy not done. A state rescued from what can still be read
  // of it, or from the one its last save replaced, goes on.
  bool PrimeraCopia(int d) const {
    const auto leido = sincronizar::LeerConRescate(equipos_[static_cast<std::size_t>(d)]->estado);
    return !leido || !leido->estado.Arrancado;
  }

  // What the entries there now must have made of every device.
  void ComprobarIntrusos() {
    for (int d = 0; d < dispositivos; ++d) {
      const Equipo& e = *equipos_[static_cast<std::size_t>(d)];
      std::string cuentan;
      int n = 0;
      for (const auto& i : intrusos_->Presentes()) {
        if (!i.cuenta || i.dueno == e.id || !intrusos_->Alcanzable(i)) continue;
        ++n;
        cuentan += " " + i.que + " (" + i.nombre + ");";
      }
      if (e.ultimo.Saltados + e.ultimo.Ajenos < n) {
        return Fallo(comun::Formato("D%d cuenta %d saltados, y en el almacén hay %d que cuentan:", d,
                                    e.ultimo.Saltados + e.ultimo.Ajenos, n) +
                     cuentan);
      }
      const auto s = sincronizar::LeerEstado(e.estado);
      if (!s) return Fallo(comun::Formato("el estado de D%d no se lee: ", d) + s.error().Texto());
      if (s->SiguienteCambio >= kNumeroIntruso) return Fallo(comun::Formato("D%d ha tomado un número ajeno", d));
      for (const auto& [id, visto] : s->Vistos) {
        if (!sincronizar::dispositivoValido(id) || id == "zzzzzzzzzzzzz" || visto >= kNumeroIntruso) {
          return Fallo(comun::Formato("D%d ha visto %s hasta %lld", d, id.c_str(), static_cast<long long>(visto)));
        }
      }
    }
  }

  // A deletion that held at the end of its round holds at the end of every
  // later one, until the script writes at its path again; the exception
  // decides only one a device making its first copy held.
  bool ComprobarBorradosAntes(const std::map<std::string, std::string>& primero) {
    for (auto it = sinVolver_.begin(); it != sinVolver_.end();) {
      const std::string& r = *it;
      if (tocados_.contains(r) || cambios_.contains(r)) {
        it = sinVolver_.erase(it);
        continue;
      }
      if (primero.contains(r)) {
        if (!DeUnRehecho(r, {})) {
          Fallo(r + " se borró en una ronda anterior y ha vuelto");
          return false;
        }
        ++relajados;
        it = sinVolver_.erase(it);
        continue;
      }
      ++it;
    }
    for (const auto& [r, quienes] : borrados_) {
      if (!tocados_.contains(r) && !cambios_.contains(r) && !primero.contains(r)) sinVolver_.insert(r);
    }
    return true;
  }

  std::set<std::string> Copias() {
    std::set<std::string> c;
    for (const auto& [r, d] : Contenido(0)) {
      if (r.starts_with("conflictos/")) c.insert(r);
    }
    return c;
  }

  void Comprobar(const std::set<std::string>& copiasAntes) {
    const auto primero = Contenido(0);
    for (int d = 1; d < static_cast<int>(equipos_.size()); ++d) {
      const auto otro = Contenido(d);
      if (otro == primero) continue;
      std::string diferencia;
      for (const auto& [r, c] : primero) {
        const auto it = otro.find(r);
        if (it == otro.end()) diferencia += " " + r + " falta en " + Quien(d) + ";";
        else if (it->second != c) diferencia += " " + r + " difiere en " + Quien(d) + ";";
      }
      for (const auto& [r, c] : otro) {
        if (!primero.contains(r)) diferencia += " " + r + " sobra en " + Quien(d) + ";";
      }
      return Fallo("las carpetas no son iguales:" + diferencia);
    }
    const std::string buzon = primero.contains("aprendizajes.md") ? primero.at("aprendizajes.md") : "";
    int perdidas = 0;
    int repetidas = 0;
    for (const auto& l : lineas_) {
      const std::size_t p = buzon.find(l);
      if (p == std::string::npos) ++perdidas;
      else if (buzon.find(l, p + 1) != std::string::npos) ++repetidas;
    }
    if (perdidas > 0) {
      lineasPerdidas += perdidas;
      return Fallo(comun::Formato("se han perdido %d líneas del buzón", perdidas));
    }
    if (repetidas > 0) return Fallo(comun::Formato("%d líneas del buzón están más de una vez", repetidas));
    std::set<std::string> presentes;
    for (const auto& [r, c] : primero) presentes.insert(c);
    for (const auto& [contenido, v] : versiones_) {
      if (v.superada || presentes.contains(contenido)) continue;
      ++versionesPerdidas;
      return Fallo("se ha perdido una versión de " + v.ruta + ": " + contenido);
    }
    for (const auto& [r, quienes] : borrados_) {
      if (tocados_.contains(r) || cambios_.contains(r)) continue;
      // A device whose state is made again meets the vault as a device
      // that joins with the files does: a file it holds that a deletion it
      // had not read yet ended, and one it deleted without sending it, go
      // up again as its own. Only those: a deletion it sent before its
      // state was lost is in the vault, and ends the file everywhere.
      std::set<int> sinEnviar;
      for (const int d : quienes) {
        if (!enviadosAntes_.contains({r, d})) {
          sinEnviar.insert(d);
        } else if (rehechos_.contains(d)) {
          ++sinExcusa;
        }
      }
      if (!primero.contains(r)) continue;
      if (DeUnRehecho(r, sinEnviar)) {
        ++relajados;
        if (std::any_of(quienes.begin(), quienes.end(), [&](int d) { return conGemelo_.contains({r, d}); })) {
          ++porGemelo;
        }
        continue;
      }
      // A device put back deleted its older version of a note the vault
      // holds a later one of: that one stays.
      const auto ante = anteNota_.find(r);
      if (ante != anteNota_.end() &&
          std::all_of(quienes.begin(), quienes.end(), [&](int d) { return ante->second.contains(d); })) {
        ++encontrados;
        continue;
      }
      return Fallo(r + " se borró y sigue ahí");
    }
    if (!ComprobarBorradosAntes(primero)) return;
    // Every version a person made is unique: two copies of one content are
    // one conflict written twice.
    std::map<std::string, std::string> copiaDe;
    for (const auto& [r, c] : primero) {
      if (!r.starts_with("conflictos/")) continue;
      if (const auto [it, nueva] = copiaDe.emplace(c, r); !nueva) {
        return Fallo("dos copias en conflicto con lo mismo: " + it->second + " y " + r);
      }
    }
    for (const auto& [r, c] : primero) {
      if (!r.starts_with("conflictos/") || copiasAntes.contains(r)) continue;
      const auto v = versiones_.find(c);
      if (v == versiones_.end()) return Fallo("una copia en conflicto que no es de nadie: " + r);
      // The copy names the path it comes from ("/" as " - "), which may be
      // where a rename took the version. A device whose state was made
      // again knows no longer what the files it held, or its unsent edit,
      // were made on: they meet the version beneath them as files of a
      // device that joins do, and either of the two may go to a copy.
      bool deDos = false;
      bool deUnRehecho = false;
      for (const auto& [ruta, quienes] : cambios_) {
        if (!CopiaDe(r, ruta)) continue;
        if (quienes.size() >= 2) deDos = true;
        if (DeUnRehecho(ruta, quienes)) deUnRehecho = true;
      }
      // An act of a device put back that met a version made since its copy
      // (Atrasado): the two versions meet as a conflict.
      bool encontrada = false;
      for (const auto& [ruta, quienes] : encuentros_) {
        if (CopiaDe(r, ruta)) encontrada = true;
      }
      // A device whose state was made again keeps, as a copy, what its
      // folder held in place of the vault's later version: it may have
      // been an edit back to it. The copy is named after this device, or,
      // when what it held is a version of the vault, after that version,
      // as every device names a copy of it; then it holds what the device
      // held at that path.
      for (int d : rehechos_) {
        const auto held = retenidos_.find(d);
        if (held != retenidos_.end()) {
          for (const std::string& ruta : held->second) {
            if (CopiaDe(r, ruta, comun::Formato("D%d", d))) deUnRehecho = true;
          }
        }
        const auto con = retenidosCon_.find(d);
        if (con == retenidosCon_.end()) continue;
        for (const auto& [ruta, datos] : con->second) {
          if (datos == c && CopiaDe(r, ruta)) deUnRehecho = true;
        }
      }
      if (!deDos && deUnRehecho) {
        ++relajados;
        continue;
      }
      if (!deDos && encontrada) {
        ++encontrados;
        continue;
      }
      if (!deDos) {
        return Fallo("una copia en conflicto de " + v->second.ruta + " sin dos dispositivos que lo cambiaran: " + r);
      }
    }
  }

  std::mt19937_64 azar_;
  Reloj reloj_;
  std::shared_ptr<Averiado> averiado_;
  std::shared_ptr<Turnos> turnos_;
  std::shared_ptr<Entrega> entrega_;
  std::vector<std::unique_ptr<Equipo>> equipos_;
  std::map<std::string, Version> versiones_;
  // Put-backs not agreed there when made, by device and path
  // (VueltasTomadas).
  struct Vuelta {
    std::string contenido;
    std::string id;  // the device's id as the person put the note back
    bool superada;  // its version was superseded before the put-back
    bool primera;   // the device's first copy meets it (VueltasAntesDeUnaPrimeraCopia)
  };
  std::map<int, std::map<std::string, Vuelta>> vueltas_;
  std::vector<std::string> lineas_;
  std::map<std::string, std::set<int>> cambios_;   // this round: paths and the devices that changed them
  std::map<std::string, std::set<int>> borrados_;  // this round: paths and the devices that deleted them
  std::set<std::string> tocados_;
  int contador_ = 0;
  int ronda_ = 0;
  int editarAlTraer_ = -1;
  std::unique_ptr<Intrusos> intrusos_;
  std::vector<char> danado_;  // by device: its state damaged, not yet made again
  std::mt19937_64 copiasAzar_;
  std::set<int> copiaDe_;  // devices with a copy of themselves saved
  std::mt19937_64 unionesAzar_;
  std::set<int> rehechos_;    // devices whose state was damaged, until their first copy is done
  std::map<int, std::set<std::string>> retenidos_;  // by device in rehechos_: the paths it held as it was lost, made again or put back
  std::map<int, std::set<std::pair<std::string, std::string>>> retenidosCon_;  // the same paths, with what each held
  std::vector<int> rehechosDe_;  // by device: how many times its state was made again
  std::map<int, int> relevosDe_;  // by device: how many ids it went on from
  std::mt19937_64 estadosAzar_;  // the person's last work before a state is lost, and the loss of its previous one
  std::map<std::string, std::vector<std::string>> historial_;  // every content the script wrote at each path
  std::map<int, std::set<std::string>> tenidos_;  // what each device held after its passes
  std::set<std::string> sinVolver_;  // paths deleted at an earlier round, gone at its end
  std::map<std::string, long> ultimoCambio_;  // by path: the script's last act there, counted
  long hechos_ = 0;                           // the script's acts at paths so far
  std::map<int, long> copiaHecha_;            // by device with a copy saved: hechos_ then
  std::map<int, std::set<std::string>> atrasados_;  // by device put back, until a pass of it ends with nothing pending: where the vault is ahead
  std::set<int> pendientes_;  // devices of atrasados_ whose last pass ended well with something pending
  std::map<std::string, std::set<int>> encuentros_;  // this round: paths where an act of a device put back met a version made since its copy
  std::map<std::string, std::set<int>> anteNota_;    // of those, where that version was a note
  std::set<std::string> alEmpezar_;                  // the paths every device held as this round started
  // This round: deletions (path, device) made by a device the exception
  // covers and sent before it lost its state: the exception does not
  // excuse them.
  std::set<std::pair<std::string, int>> enviadosAntes_;
  // This round: deletions its state recorded as sent by a device a second
  // computer wrote under the id of: taken as not sent.
  std::set<std::pair<std::string, int>> conGemelo_;
  bool alterado_ = false;  // a state lost, a device put back or a second computer this round
  int gemeloDe_ = -1;      // the device a second computer has the id of, while one lives
  int gemeloHasta_ = 0;    // the round it lives up to
  int nacido_ = 0;         // the round it came
  std::unique_ptr<Nube> nube_;  // the file-sync program between its store folder and the vault's
};

// Whether the vault entry `nombre` (a regular file, relative to the vault's
// folder) is a folder store's upload on its way, or left by a pass that was
// killed: ".subiendo-<random>" right inside a folder a device writes its
// objects in (its changes, its snapshots, the announcements). Its name is
// random, so no seed fixes it; a name so made anywhere else is no upload of
// a device, and is fingerprinted as any entry.
inline bool SubidaAMedias(const std::string& nombre) {
  const std::size_t barra = nombre.rfind('/');
  if (barra == std::string::npos || !std::string_view(nombre).substr(barra + 1).starts_with(".subiendo-")) return false;
  const std::string_view carpeta = std::string_view(nombre).substr(0, barra);
  if (carpeta == "dispositivos") return true;
  for (const std::string_view raiz : {"cambios/", "fotos/"}) {
    if (carpeta.starts_with(raiz) && carpeta.size() > raiz.size() &&
        carpeta.find('/', raiz.size()) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Puts "_" for the value of every member named `clave` that begins in
// t[desde, hasta) (a string or a number, as the state writes them indented)
// and gives where `hasta` has moved to.
inline std::size_t BorrarValores(std::string& t, const std::string& clave, std::size_t desde, std::size_t hasta) {
  const std::string p = "\"" + clave + "\": ";
  for (std::size_t k = t.find(p, desde); k != std::string::npos && k < hasta; k = t.find(p, k + 1)) {
    const std::size_t i = k + p.size();
    std::size_t j = i;
    if (j < t.size() && t[j] == '"') {
      for (++j; j < t.size() && t[j] != '"'; j += t[j] == '\\' ? 2 : 1) {
      }
      ++j;
    } else {
      while (j < t.size() && (t[j] == '-' || (t[j] >= '0' && t[j] <= '9'))) ++j;
    }
    j = std::min(j, t.size());
    t.replace(i, j - i, "_");
    if (hasta != std::string::npos) hasta -= j - i - 1;
  }
  return hasta;
}

// A state file without what differs between two runs of one build that
// decided alike: the listing tags a folder store gives as the times its
// objects were written (`etiqueta`), the files' modification times (`mod`),
// and the fingerprints of this device's own sealed objects (`propios`),
// whose bytes are sealed afresh at every run.
inline std::string SinLoDeCadaCorrida(std::string estado) {
  BorrarValores(estado, "etiqueta", 0, std::string::npos);
  BorrarValores(estado, "mod", 0, std::string::npos);
  if (const std::size_t a = estado.find("\"propios\": {"); a != std::string::npos) {
    BorrarValores(estado, "huella", a, estado.find("\n }", a));
  }
  return estado;
}

// What a run left behind, as lines that two builds of the engine compare:
// per device, the SHA-256 of its whole memory folder (every file's path and
// bytes, by path) and of its state file (SinLoDeCadaCorrida), then, for a
// folder store, of the names of the vault's objects (their bytes are sealed
// afresh at every run).
// `raiz` is the run's `raiz`, `boveda` its vault's folder or empty.
inline std::vector<std::string> HuellasFinales(const std::string& raiz, int dispositivos, const std::string& boveda) {
  std::vector<std::string> r;
  auto leer = [](const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  };
  // The state names the folder, which lies under a new temporary folder at
  // every run.
  auto sinRaiz = [&raiz](std::string t) {
    for (std::size_t i = t.find(raiz); i != std::string::npos; i = t.find(raiz, i)) t.replace(i, raiz.size(), "");
    return t;
  };
  for (int d = 0; d < dispositivos; ++d) {
    const std::string dir = raiz + comun::Formato("/D%d", d);
    std::string todo;
    for (const auto& [ruta, datos] : Contenido(dir + "/memoria")) {
      todo += ruta + '\0' + std::to_string(datos.size()) + '\0' + datos;
    }
    r.push_back(comun::Formato("huella D%d: carpeta %s, estado %s", d, sincronizar::huellaDe(todo).c_str(),
                               sincronizar::huellaDe(SinLoDeCadaCorrida(sinRaiz(leer(dir + "/estado.json")))).c_str()));
  }
  if (!boveda.empty()) {
    std::vector<std::string> nombres;
    std::size_t subidas = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(boveda);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file() || it->is_symlink()) continue;
      const std::string nombre = std::filesystem::relative(it->path(), boveda).string();
      if (SubidaAMedias(nombre)) {
        ++subidas;
        continue;
      }
      nombres.push_back(nombre);
    }
    std::sort(nombres.begin(), nombres.end());
    std::string todo;
    for (const auto& n : nombres) todo += n + '\n';
    r.push_back(comun::Formato("huella bóveda: %zu objetos, %zu subidas a medias fuera, %s", nombres.size(), subidas,
                               sincronizar::huellaDe(todo).c_str()));
  }
  return r;
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_SINCRONIZAR_SIMULACION_H_
