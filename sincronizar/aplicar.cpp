// Applying one incoming version of a path to the local folder: an ordered
// list of rules, each keeping one invariant, the first that settles the
// version deciding it, in stages whose steps prepare the case for the rules
// after them (kEtapas). A conflict has rules of its own (conflicto.cpp).
// Every question about what a version was made on top of is asked of the
// pass's history (historia.h); what a step or a rule was told in doubt (a
// change that cannot be read yet) the runner hears from the history and
// passes on to the rules after, and a rule that cannot decide without that
// change waits for it (Espera).
#include <algorithm>
#include <iterator>
#include <map>
#include <span>
#include <utility>

#include "carpeta/fundir.h"
#include "sincronizar/caso.h"
#include "sincronizar/motor.h"

namespace sincronizar {

namespace {

std::string SinCRLF(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    r.push_back(s[i]);
  }
  return r;
}

// Whether a and b hold the same lines, each as often, in any order.
bool MismasLineas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const carpeta::Lineas la = carpeta::lineasDe(a);
  const carpeta::Lineas lb = carpeta::lineasDe(b);
  if (la.saltoFinal != lb.saltoFinal || la.lineas.size() != lb.lineas.size()) return false;
  std::vector<std::string_view> x = la.lineas, y = lb.lineas;
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y;
}

}  // namespace

bool Cubierta(const std::map<std::string, std::int64_t>& cubre, const std::string& nombre) {
  const auto dc = deCambio(nombre);
  if (!dc) return false;
  const auto n = cubre.find(dc->dispositivo);
  return n != cubre.end() && n->second >= dc->numero;
}

void ConLasDeLaFoto(std::vector<std::string>& bases, const entrante& e) {
  if (bases.empty()) return;
  for (const std::string& b : e.conocidas) {
    if (!Contiene(bases, b)) bases.insert(bases.end() - 1, b);
  }
}

std::vector<std::string> LoQueLaFotoDejo(const std::vector<std::string>& bases, const entrante& e) {
  std::vector<std::string> dejadas;
  if (!e.deFoto || e.cubre == nullptr || e.conocidas.size() + 1 >= kMaximoBasesDeFoto) return dejadas;
  for (const std::string& b : bases) {
    if (b != e.objeto && Cubierta(*e.cubre, b) && !Contiene(e.conocidas, b)) dejadas.push_back(b);
  }
  return dejadas;
}

comun::Error Espera(const std::string& ruta) {
  return comun::Error::Envolver("lo que decide " + ruta + " espera a un cambio que todavía no se puede leer",
                                Error(ErrCambiando));
}

std::vector<std::string> noLeidas(const Estado& estado, const std::vector<std::string>& bases,
                                  const Registro* registro) {
  std::vector<std::string> previas;
  for (const std::string& b : bases) {
    const auto dc = deCambio(b);
    if (!dc || dc->dispositivo == estado.Dispositivo || Contiene(previas, b)) continue;
    if (leida(estado, *dc)) continue;
    if (registro != nullptr && Contiene(registro->Bases, b)) continue;
    previas.push_back(b);
  }
  return previas;
}

bool esPlantilla(std::string_view plantilla, std::string_view datos) {
  if (plantilla.empty()) return false;
  return SinCRLF(plantilla) == SinCRLF(datos);
}

std::string Motor::contenidoBase(const comun::Contexto& ctx, const std::string& ruta, const Registro* registro,
                                 const entrante& e) {
  std::vector<std::string> candidatos;
  const auto anadir = [&](const std::string& n) {
    if (!Contiene(candidatos, n)) candidatos.push_back(n);
  };
  // Only a version this device's file descends from is a base. One only the
  // incoming side holds (with no record, every one: a file put back from a
  // copy made before the path had one, or held by a device joining) would
  // count each of its lines missing here as removed here, and drop it; with
  // none, the merge keeps every line of both.
  if (registro != nullptr) {
    for (const std::string& b : e.bases) {
      if (Contiene(registro->Bases, b)) anadir(b);
    }
    // A snapshot's version was made on top of what its writer had seen. A
    // version the record names that the writer had not seen lies beside it:
    // its lines the snapshot lacks would count as removed there, and go.
    // The base is then the nearest version beneath it that the writer had
    // seen; with none, the merge keeps every line of both.
    if (e.deFoto) {
      const auto vistas = historia().masCercanas(
          ctx, ruta, registro->Bases,
          [&](const std::string& v) { return e.cubre == nullptr || Cubierta(*e.cubre, v); }, true);
      for (const std::string& v : vistas) anadir(v);
    }
    // Made on top of versions not read here yet (read out of order): the
    // base is the nearest version beneath them that the record names, one
    // both sides hold. A version only the incoming side holds would count
    // every line of it missing here as removed here, and drop it.
    if (candidatos.empty() && !e.deFoto) {
      const auto tenidas = historia().masCercanas(
          ctx, ruta, e.bases, [&](const std::string& v) { return Contiene(registro->Bases, v); }, false);
      for (const std::string& v : tenidas) anadir(v);
    }
  }
  for (const std::string& nombre : candidatos) {
    const auto c = historia().leerSiSe(ctx, nombre);
    if (!c || c->Ruta != ruta || c->Borrado) continue;
    // A base is the content this device took in at that version. Another
    // writer's object the store holds now at that number (a file-sync
    // program kept it in the place of the one taken in here) is not what
    // the file descends from: its lines the file lacks were never removed
    // here, and a merge against it would drop them.
    if (const auto aqui = historia().tenidaEn(ctx, ruta, nombre); aqui && *aqui != c->Huella) continue;
    if (auto datos = historia().contenidoDe(ctx, nombre)) return std::move(*datos);
  }
  return {};
}

Motor::caso Motor::juzgar(const sincronizar::Estado& estado, const std::string& ruta, const entrante& e, local l) {
  caso c{ruta, e, std::move(l)};
  c.entra = e.borrado ? std::string() : huellaDe(e.datos);
  const auto it = estado.Archivos.find(ruta);
  c.registro = it == estado.Archivos.end() ? nullptr : &it->second;
  c.sinCambio = c.l.huella == (c.registro ? c.registro->Huella : std::string());
  if (c.registro == nullptr) {
    c.desciende = !c.l.existe;
  } else if (e.deFoto) {
    // A version from a snapshot descends from what this device agreed only
    // when the snapshot's writer had seen that.
    const auto& bases = c.registro->Bases;
    c.desciende = e.cubre == nullptr || bases.empty() ||
                  std::any_of(bases.begin(), bases.end(), [&](const std::string& b) { return Cubierta(*e.cubre, b); });
  } else {
    c.desciende = std::any_of(e.bases.begin(), e.bases.end(),
                              [&](const std::string& b) { return Contiene(c.registro->Bases, b); });
  }
  c.previas = noLeidas(estado, e.bases, c.registro);
  if (c.registro != nullptr) {
    for (const std::string& b : c.registro->Bases) {
      if (b != e.objeto) c.nuevas.push_back(b);
    }
  }
  c.nuevas.insert(c.nuevas.end(), c.previas.begin(), c.previas.end());
  c.nuevas.push_back(e.objeto);
  if (c.registro != nullptr && !e.deFoto) {
    for (const std::string& b : c.registro->Bases) {
      if (!Contiene(e.bases, b)) c.otras.push_back(b);
    }
  }
  c.traida = e.alUnirse && !c.l.existe;
  return c;
}

void Motor::acordar(sincronizar::Estado& estado, const caso& c, std::vector<std::string> bases) {
  estado.Archivos[c.ruta] = Registro{std::move(bases), c.entra};
}

// The rules, in the order they are asked, in stages (kEtapas). Each rule
// keeps the invariant written beside it; the first that settles the version
// decides it. The stages before the step forward tell apart versions that
// only look new; their steps that prepare the caso settle what the file is,
// "unchanged" and "descends" for the rules after them.

// First, what the version is to this folder: one the record names or lies
// beneath, one made on a number another path's object now holds, one a
// first copy found or the person wrote back, one of the content the file
// holds.
const Motor::regla Motor::kLoQueNoEsNuevo[] = {
    // A version the record names already changes nothing.
    &Motor::yaTomada,
    // A version beneath one the record names changes nothing: the file has it.
    &Motor::bajoLoAcordado,
    // Made on top of a number whose object, now of another path, held this path's content the file still holds: a
    // step forward from it (a version names only versions of its own path).
    &Motor::sobreLoQueHabia,
    // A deletion made here of a version an incoming deletion was not made on top of still goes up: that deletion
    // ends only its own line, and the version lives on where it is held.
    &Motor::borradoAquiMasAlla,
    // A file changed here (or, past a first copy, one with no record) holding the incoming content, dated as no
    // version holding it, was written back to that content by the person: the version is taken in, and the file
    // stays an edit of its own, to go up on top of it.
    &Motor::escritoDeNuevo,
    // The same content (or both absent) changes only the record.
    &Motor::mismoContenido,
};

// Then a version that what was agreed already answers: a deletion this
// device made or agreed, or the content agreed met or sent again.
const Motor::regla Motor::kBorradoAqui[] = {
    // A file deleted here that this device last saw holding the incoming content (its fingerprint cache) was deleted
    // with that content in it: a version of it made on top of what was agreed brings nothing the deletion did not
    // know, and changes only the record; the deletion goes up on top of it.
    &Motor::borradoConLoQueEntra,
};

const Motor::regla Motor::kLoYaAcordado[] = {
    // A deletion made on top of the version a file kept against an earlier deletion holds ends it: no edit made here
    // (a joining device's note, kept so, ends only by a deletion made on top of the note itself; one of an earlier
    // content of the deletion's line, named beside it, is written back).
    &Motor::borradoDeLoGuardado,
    // The content agreed, come again as another version, changes nothing.
    &Motor::contenidoAcordado,
    // An earlier content sent again on top of nothing, dated as that version, changes nothing: what was agreed was
    // made on top of it.
    &Motor::anteriorReenviada,
    // A snapshot's version sent on top of nothing, of a deletion's line and dated as its version there, does not undo
    // that deletion.
    &Motor::reenviadaEnFoto,
};

// Before a version may step forward: what "made on top of the content
// agreed" means, and what a deletion leaves beside it or ends (a joining
// device's note, a version of the agreed content written anew, a version a
// snapshot covers, a put-back on a rescued state, a content sent again
// untouched).
const Motor::regla Motor::kJuntoAUnaUnion[] = {
    // A deletion whose maker never knew of a note a joining device sent does not step past that note.
    &Motor::borradoJuntoAUnaUnion,
};

const Motor::regla Motor::kAlLadoDelBorrado[] = {
    // A note a joining device sent (on top of nothing, or of deletions of a line of its own alone), of a content the
    // deletion's line held, outlives that deletion (unless its own device sent a later change on that line: it had
    // the note).
    &Motor::notaJuntoAlBorrado,
    // A deletion ends the content agreed only: a version beside it that lost here takes the path.
    &Motor::versionAlLadoDelBorrado,
    // A deletion ends the content agreed as its line held it only: a version of that content beside it, written anew
    // (not dated as that content's version) or sent from a line that never held the version it ended, takes the path,
    // unless a deletion ended it already (this device's own read back counts, and one the record names, whichever
    // device made it).
    &Motor::reescritaAlLadoDelBorrado,
};

const Motor::regla Motor::kAntesDelAvance[] = {
    // On a rescued state, a file the person wrote back to the content agreed is theirs: kept, or copied where it loses.
    &Motor::vueltaAtras,
    // A file written again since the last pass, holding the content agreed, dated after a deletion and as no version
    // holding that content: the person wrote it after the deletion, which never ends it.
    &Motor::escritaTrasElBorrado,
    // Where a deletion agreed left no file, a version sending again, untouched, the content that deletion was made on
    // top of (same content, dated as that version or one beneath that only sent that content again, on a line that
    // held that version), made without it, changes nothing its maker had not seen: the path stays deleted. So where
    // another deletion left no file and that one was read here, never agreed (the file held another line then); where
    // no record is and the path's end was agreed by taking a snapshot's coverage past the version sent again; and
    // where the record agrees the path deleted naming the version that coverage ended, not the deletion.
    &Motor::reenviadaTrasElBorrado,
};

// A step forward from what this device agreed, and a content sent again
// beneath it that brings nothing new.
const Motor::regla Motor::kAvance[] = {
    // Made on top of what this device agreed, still here: a step forward (a first copy keeps what it found).
    &Motor::avance,
    // A version that only sends again a content beneath what was agreed, dated as that version, brings nothing new;
    // not one that answers, the other way, the conflict what was agreed answers: the two are weighed alike everywhere.
    &Motor::reenvio,
};

// A deletion that meets a file ends only what holds no edit made here (a
// file changed here stays, and goes up again), and a version that meets a
// deletion made here waits for what resolved it.
const Motor::regla Motor::kBorradoDeUnArchivo[] = {
    // A deletion made on top of a version not read here whose content the file holds ends it: that is no edit here.
    &Motor::borradoSobreLoPorLeer,
    // A deletion read ahead of versions it was made on top of ends the file they would have stepped forward from.
    &Motor::borradoAdelantado,
    // A deletion whose line went past each version the record names (beneath it, or left behind by its own device's
    // later change) ends a file still holding the content agreed.
    &Motor::borradoDeLoDejadoAtras,
    // A deletion made on top of the version the file holds, whose line holds the content agreed too, ends the file:
    // it held no edit made here, only what waited to go up again on top of an earlier content.
    &Motor::borradoSobreElArchivo,
    // A deletion made on top of a version whose content the file holds as a pass wrote it (dated that version's own
    // time) ends it: the file holds no edit made here, whatever the record agreed since.
    &Motor::borradoDeLoEscrito,
    // A deletion beside a file holding the content agreed, which a version not read yet went past, changes nothing
    // now: that later version meets the deletion, and the file, no edit here, is never sent again.
    &Motor::borradoDeLoSuperado,
    // A deletion never ends a file changed here: it stays, and goes up again.
    &Motor::borradoQueQueda,
    // Where the file agreed was deleted here, a version a later one not read yet resolved against the content agreed
    // changes nothing now: that later one meets the deletion itself.
    &Motor::resueltoTrasElBorrado,
};

// Last, what is left: a version written where no file is, a growing file
// merged, and anything else a conflict, never an edit overwritten.
const Motor::regla Motor::kElResto[] = {
    // Where no file is, or a first copy's untouched starter file, the version is written.
    &Motor::nadaAqui,
    // A growing file is merged line by line, never put in conflict; an inbox never gets again a line it holds past the
    // base, and two versions of it holding the same lines in another order settle on one of them, the same on every
    // device.
    &Motor::crece,
    // Anything else is a conflict: an edit made here is never overwritten without a copy.
    &Motor::conflicto,
};

// Each stage's step prepares the caso for its rules and all after them.
const Motor::etapa Motor::kEtapas[] = {
    // A first copy remembers what it found in the folder until it is done, over every pass it takes: a file holding
    // the content a pass of it agreed, not dated as the version holding it (nor as the snapshot's entry it took it
    // from, whatever object holds that version's number now), was written by the person.
    {&Motor::halladoAlEntrar, kLoQueNoEsNuevo},
    // A file with no record that the incoming version was made on top of was not changed here (unless it is not dated
    // as that version: the person wrote it back to that content, and it is kept).
    {&Motor::sinRegistroDebajo, kBorradoAqui},
    // Where a deletion the record names left no file, a version made on top of every version it names steps forward.
    {&Motor::trasElBorrado, kLoYaAcordado},
    {nullptr, kJuntoAUnaUnion},
    // Only a version made on top of the content agreed (the version the file is, by its time) steps forward from it.
    {&Motor::sobreLoAcordado, kAlLadoDelBorrado},
    // A snapshot's deletion ends a version it covers that the file holds, dated that version's own time: that is no
    // edit made here.
    {&Motor::borradoDeFotoCubierto, kAntesDelAvance},
    {nullptr, kAvance},
    {nullptr, kBorradoDeUnArchivo},
    {nullptr, kElResto},
};

comun::Resultado<bool> Motor::seguirEtapas(std::span<const etapa> etapas, const comun::Contexto& ctx,
                                           sincronizar::Estado& estado, Informe& informe, caso& c) {
  // Every answer in doubt a step or a rule was told is counted here,
  // whatever it made of it: one that passes carries it to the rules after,
  // so that none decides as if that version were known.
  for (const etapa& et : etapas) {
    if (et.preparar != nullptr) {
      auto [p, dudas] = OyendoDudas(historia(), [&] { return (this->*et.preparar)(ctx, estado, c); });
      if (!p) return std::unexpected(p.error());
      c.duda = c.duda || dudas;
    }
    for (const regla r : et.reglas) {
      auto [p, dudas] = OyendoDudas(historia(), [&] { return (this->*r)(ctx, estado, informe, c); });
      if (!p) return std::unexpected(p.error());
      c.duda = c.duda || dudas;
      if (p->hecho) return true;
    }
  }
  return false;
}

comun::Resultado<void> Motor::aplicar(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                      const std::string& ruta, Informe& informe, const entrante& e) {
  if (!entrando_ && !vistasAlEmpezar_.contains(ruta)) {
    const auto vista = estado.Huellas.find(ruta);
    vistasAlEmpezar_.emplace(ruta, vista == estado.Huellas.end() ? std::nullopt : std::optional(vista->second));
  }
  auto leido = leerLocal(estado, ruta, true);
  if (!leido) return std::unexpected(leido.error());
  if (leido->existe && !leido->estable) return std::unexpected(Error(ErrCambiando));
  caso c = juzgar(estado, ruta, e, std::move(*leido));
  if (auto r = seguirEtapas(kEtapas, ctx, estado, informe, c); !r) return std::unexpected(r.error());
  return {};
}

comun::Resultado<void> Motor::halladoAlEntrar(const comun::Contexto& ctx, const sincronizar::Estado&, caso& c) {
  // A first copy takes the content the folder holds for the version of the
  // vault holding it (mismoContenido) and remembers the file, so that a
  // later version takes its place only once it is kept as a copy (avance):
  // it may be the person's edit back to that content, made after this
  // device's state was lost. A first copy may take several passes (a
  // change still to be read), and each pass starts remembering nothing: the
  // record the earlier pass agreed then names the version, and the later
  // version would take the file's place unseen. A file that still holds
  // the content agreed, dated as no version the record names holding it
  // (FechaDeVersion: a pass writes each version dated its own time), is
  // what the folder held: remembered again. In doubt, it is not.
  // A file holding the content the snapshot this first copy restores from
  // gives the path, at that entry's time, is that entry as a pass of it
  // wrote it (or found it, untouched since), never the person's, whatever
  // object the store holds now at the number the entry names: a file-sync
  // program that keeps one of two objects sent under one id may have put
  // another writer's there. What the entry held is kept for the pass, so
  // that the versions read after it meet the file so too.
  if (entrando_ && c.e.deFoto && !c.e.borrado) deFotos_[c.ruta] = {c.entra, c.e.hora};
  if (!entrando_ || c.registro == nullptr || c.registro->Huella.empty() || !c.l.existe ||
      c.l.huella != c.registro->Huella || tenidos_.contains(c.ruta) || carpeta::Crece(c.ruta) ||
      escritoPorMi(c.ruta, c.l.tamano, c.l.mod)) {
    return {};
  }
  if (escritaDesdeLaFoto(c)) return {};
  auto fechada = historia().algunaCon(ctx, c.registro->Bases, c.ruta, c.l.huella, &c.l.hora);
  if (!fechada) return std::unexpected(fechada.error());
  if (!fechada->valor && !fechada->duda) tenidos_.insert(c.ruta);
  return {};
}

comun::Resultado<Motor::paso> Motor::yaTomada(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe&,
                                              caso& c) {
  // Taken in through a version made on top of it (read out of order, after
  // a gap or a postponed device, or adopted after a crash): from now on only
  // the later version is what the content descends from, so that a version
  // made on top of this one alone is concurrent with it. One the record
  // names beside the others, beneath none of them (met here as a conflict,
  // or taken from a snapshot, now read as a change), is only met again: the
  // record keeps naming it, so that what this device sends next names it
  // too. In doubt, it is forgotten as before. A snapshot's deletion names
  // the agreed version it ends, and goes on.
  const entrante& e = c.e;
  if (c.registro == nullptr || (e.deFoto && e.borrado) || !Contiene(c.registro->Bases, e.objeto)) return paso{};
  if (c.registro->Bases.back() == e.objeto) return paso{true};
  auto debajo = historia().bajoOtra(ctx, c.registro->Bases, e.objeto);
  if (!debajo) return std::unexpected(debajo.error());
  if (debajo->valor || debajo->duda) {
    auto& bases = estado.Archivos[c.ruta].Bases;
    bases.erase(std::remove(bases.begin(), bases.end(), e.objeto), bases.end());
  }
  return paso{true};
}

comun::Resultado<Motor::paso> Motor::bajoLoAcordado(const comun::Contexto& ctx, sincronizar::Estado&, Informe&,
                                                    caso& c) {
  // Read after a later one (taken in through it, or met again by a device
  // that made its state anew): taking it over would go back to it. Only the
  // record's versions the incoming one was not made on top of are searched,
  // so a version that follows on from the record costs nothing.
  if (c.otras.empty()) return paso{};
  auto debajo = historia().antepasada(ctx, c.otras, c.e.objeto);
  if (!debajo) return std::unexpected(debajo.error());
  return paso{debajo->valor};
}

comun::Resultado<Motor::paso> Motor::borradoAquiMasAlla(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                        Informe&, caso& c) {
  // The person deleted here the content the record agrees, and the incoming
  // deletion was made beside one of the record's versions, not on top of
  // it: every device that holds that version keeps it against the deletion
  // (an edit outlives a deletion that did not know it), and its writer
  // sends it again on top of both. Agreed here as the same absence, the
  // deletion made here would never go up, and that version sent again would
  // then step forward past it and write the file back. The record keeps its
  // content and names the incoming deletion too, so that the deletion made
  // here goes up on top of both. In doubt, the absence is agreed as before.
  if (!c.e.borrado || c.l.existe || c.registro == nullptr || c.registro->Huella.empty()) return paso{};
  for (const std::string& b : c.otras) {
    auto debajo = historia().antepasada(ctx, c.e.bases, b);
    if (!debajo) return std::unexpected(debajo.error());
    if (debajo->valor || debajo->duda) continue;
    std::string huella = c.registro->Huella;
    estado.Archivos[c.ruta] = Registro{std::move(c.nuevas), std::move(huella)};
    return paso{true};
  }
  return paso{};
}

comun::Resultado<Motor::paso> Motor::escritoDeNuevo(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                    Informe&, caso& c) {
  // The person put the note back to a content another device's version
  // holds (an undo, a note written again after a deletion, on a device put
  // back from an older copy of itself that had that content since) before
  // this device read that version. The file is dated when it was written
  // (FechaDeVersion), not as any version of either line holding that
  // content: a pass writes each version dated its own time, and a device
  // sends a file it holds again with that time. Taken for the version, the
  // person's edit would never go up, and a deletion made on top of the
  // version would end it on every device. The record names the version,
  // and keeps the content it agreed before, so the file goes up on top of
  // it as the edit it is, and a deletion made on top of the version meets
  // an edit made here (borradoQueQueda). A version that cannot be read yet
  // may be the one dated so: the decision waits for it.
  // A file at a path the state holds no record of is the same edit once
  // the first copy is done (a device put back from a copy of itself saved
  // before the note was made, the note since deleted elsewhere and written
  // again here): the record names the version and agrees no file, so the
  // file goes up on top of it and a deletion made on top of the version
  // does not end it. A first copy keeps what it finds its own way
  // (mismoContenido, avance).
  if ((c.registro == nullptr && entrando_) || c.sinCambio || !c.l.existe || c.l.huella != c.entra) return paso{};
  const comun::tiempo::Instante* hora = FechaDeVersion(c.ruta, c.l.hora);
  if (hora == nullptr || c.e.hora == c.l.hora || escritoPorMi(c.ruta, c.l.tamano, c.l.mod)) return paso{};
  auto fechada = historia().vieneDe(ctx, c.ruta, DeAmbasLineas(c.e, c.registro), c.l.huella, hora);
  if (!fechada) return std::unexpected(fechada.error());
  if (fechada->valor) return paso{};
  if (fechada->duda) return std::unexpected(Espera(c.ruta));
  ConLasDeLaFoto(c.nuevas, c.e);
  std::string antes = c.registro != nullptr ? c.registro->Huella : std::string();
  estado.Archivos[c.ruta] = Registro{std::move(c.nuevas), std::move(antes)};
  return paso{true};
}

comun::Resultado<void> Motor::sinLoQueLaFotoDejo(const comun::Contexto& ctx, caso& c) {
  // A deletion the record names beside stays named, whether or not the
  // snapshot's writer did: it holds no content to stand beside what comes
  // next, and what this device sends next, made on top of it, ends too the
  // versions beneath it, as on this device. Left out, a device still
  // holding such a version (put back from an older copy of itself) would
  // meet no one deletion made on top of all it holds, and keep it as an
  // edit of its own. In doubt, the version stays.
  for (const std::string& b : LoQueLaFotoDejo(c.nuevas, c.e)) {
    auto borrado = historia().borradoDe(ctx, b, c.ruta);
    if (!borrado) return std::unexpected(borrado.error());
    if (borrado->duda || borrado->valor) continue;
    std::erase(c.nuevas, b);
  }
  return {};
}

comun::Resultado<Motor::paso> Motor::mismoContenido(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe&,
                                                    caso& c) {
  if (c.l.huella != c.entra) return paso{};
  // A file a first copy finds in the folder holding a version of the vault
  // may be an edit back to it (an undo): remembered, so that a later version
  // does not take its place unseen. Not one dated that version's own time:
  // that is the version as a pass wrote it here, or as its device made it,
  // untouched since.
  if (entrando_ && c.registro == nullptr && c.l.existe && !(c.l.hora == c.e.hora) &&
      !escritoPorMi(c.ruta, c.l.tamano, c.l.mod)) {
    tenidos_.insert(c.ruta);
  }
  auto sin = sinLoQueLaFotoDejo(ctx, c);
  if (!sin) return std::unexpected(sin.error());
  ConLasDeLaFoto(c.nuevas, c.e);
  acordar(estado, c, std::move(c.nuevas));
  return paso{true};
}

comun::Resultado<void> Motor::sinRegistroDebajo(const comun::Contexto& ctx, const sincronizar::Estado&, caso& c) {
  // Such a file was written by a pass that stopped before its state was
  // saved: the incoming version descends from it. But one not dated that
  // version's own time (FechaDeVersion: a pass writes each version dated
  // so) was written by the person, back to that content (an undo, a note
  // written again after a deletion its record no longer names): an edit
  // made here, never overwritten without a copy. On a first copy (a state
  // made again, a device put back from a copy of itself made before its
  // first copy was done) it is remembered as a first copy remembers what it
  // found (mismoContenido), so that the later version takes its place only
  // once it is kept as a copy (avance); past it, the file is met as any
  // other edit with no record.
  if (c.registro != nullptr || !c.l.existe) return {};
  auto viene = historia().vieneDe(ctx, c.ruta, DesdeDonde(c.e), c.l.huella);
  if (!viene) return std::unexpected(viene.error());
  c.desciende = c.sinCambio = viene->valor;
  if (viene->valor && !escritoPorMi(c.ruta, c.l.tamano, c.l.mod)) {
    auto fechada = historia().vieneDe(ctx, c.ruta, DesdeDonde(c.e), c.l.huella, FechaDeVersion(c.ruta, c.l.hora));
    if (!fechada) return std::unexpected(fechada.error());
    if (!fechada->valor) {
      if (entrando_) tenidos_.insert(c.ruta);
      else c.desciende = c.sinCambio = false;
    }
  }
  return {};
}

comun::Resultado<Motor::paso> Motor::borradoConLoQueEntra(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                          Informe&, caso& c) {
  // The person deleted the file after a pass saw it holding the content
  // the incoming version holds: a version another device sends of that
  // very content (the answer this device would have sent to a conflict it
  // met, sent by another computer under its id; its own change read again
  // by a state gone on from the one saved before it; a content sent again
  // on top of what it held) is no edit the person here never saw, and an
  // edit outlives only a deletion that did not know it. Written back, the
  // deletion would be undone on every device. The cache holds what the
  // last scan (or this device's own write) saw, until this pass's scan:
  // a state gone on from the one saved before it holds that state's. Only
  // a file the record agrees some content for (a deletion made here, not
  // one agreed), and a version made on top of it; a growing file merges as
  // ever, and a note a joining device brought where no file is is written.
  // Where the file held the content agreed, the deletion ended it as the
  // versions the record names hold it: that content dated as none of them
  // (FechaDeVersion) was written anew by the person elsewhere (an undo, a
  // note written again after going back to a copy or joining again), an
  // edit this deletion never knew, met as any other.
  const entrante& e = c.e;
  if (e.borrado || e.deFoto || c.l.existe || !c.desciende || c.traida || c.registro == nullptr ||
      c.registro->Huella.empty() || carpeta::Crece(c.ruta)) {
    return paso{};
  }
  const auto visto = estado.Huellas.find(c.ruta);
  if (visto == estado.Huellas.end() || visto->second.Huella != c.entra) return paso{};
  if (c.registro->Huella == c.entra) {
    auto fechada = historia().vieneDe(ctx, c.ruta, c.registro->Bases, c.entra, FechaDeVersion(c.ruta, e.hora));
    if (!fechada) return std::unexpected(fechada.error());
    if (!fechada->valor) return paso{};
  }
  acordar(estado, c, std::move(c.nuevas));
  return paso{true};
}

comun::Resultado<void> Motor::trasElBorrado(const comun::Contexto& ctx, const sincronizar::Estado&, caso& c) {
  // The content came again on top of that deletion, sent anew by a device
  // that never met the note, and the deletion waits to go up again on top
  // of it: a version made on top of every version the record names, that
  // deletion included, was made after it, as on the devices that agreed the
  // deletion again before that version came. Only a deletion of that very
  // content counts: not a note written here after it and deleted by the
  // person since, whose deletion goes up.
  const entrante& e = c.e;
  if (c.registro == nullptr || c.entra != c.registro->Huella || c.l.existe || e.borrado || e.deFoto) return {};
  c.sinCambio = false;
  const std::vector<std::string>& bases = c.registro->Bases;
  if (bases.size() < 2) return {};
  for (const std::string& b : bases) {
    if (!Contiene(e.bases, b)) return {};
  }
  bool duda = false;
  // A note a device joining held and sent on top of nothing, met where no
  // file was, is written (the person brought it): where the record names
  // one of the content agreed, the file was here after that deletion, and
  // its absence is a deletion made here since, which goes up.
  for (const std::string& b : bases) {
    auto tiene = historia().conContenido(ctx, b, c.ruta, c.registro->Huella);
    if (!tiene) return std::unexpected(tiene.error());
    duda = duda || tiene->duda;
    if (tiene->valor && tiene->valor->AlUnirse && tiene->valor->Bases.empty()) return {};
  }
  for (const std::string& b : bases) {
    auto x = historia().borradoDe(ctx, b, c.ruta);
    if (!x) return std::unexpected(x.error());
    duda = duda || x->duda;
    if (!x->valor) continue;
    auto deLaMisma = historia().vieneDe(ctx, c.ruta, *x->valor, c.registro->Huella);
    if (!deLaMisma) return std::unexpected(deLaMisma.error());
    duda = duda || deLaMisma->duda;
    if (deLaMisma->valor) {
      c.sinCambio = true;
      break;
    }
  }
  if (!c.sinCambio && duda) return std::unexpected(Espera(c.ruta));
  return {};
}

comun::Resultado<Motor::paso> Motor::contenidoAcordado(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                       Informe&, caso& c) {
  // A device that wrote it and lost its state uploads it as its own: the
  // change made here since is on top of it already. Not a note a device
  // joining brought where this device holds no file, nor a snapshot's
  // deletion of a file kept here against a deletion agreed.
  if (c.registro == nullptr || c.entra != c.registro->Huella || c.traida || (c.e.deFoto && c.e.borrado) ||
      c.sinCambio) {
    return paso{};
  }
  // Sent again, the content carries the time of a version holding it, on
  // the line agreed here or on its own (FechaDeVersion). Dated otherwise,
  // the person wrote the note back to that content there, after the
  // version agreed: an edit of its own, weighed against the change made
  // here as any other (a conflict whose losing side it steps past, as on
  // the devices that read it before the winner). In doubt, as before.
  // A snapshot's version carries its own time: the line it stands on is
  // what its change was made on top of (where the store holds that change
  // whole now; else the versions its writer's record named beside it),
  // never the version itself, which would answer for any time. A change
  // that cannot be read holds nothing back: the snapshot stands for it.
  if (const comun::tiempo::Instante* hora = FechaDeVersion(c.ruta, c.e.hora); hora != nullptr && !c.e.borrado) {
    std::vector<std::string> lineas = c.e.deFoto ? c.e.conocidas : c.e.bases;
    if (c.e.deFoto) {
      const auto v = historia().leerSiSe(ctx, c.e.objeto);
      if (v && v->Ruta == c.ruta && !v->Borrado && v->Huella == c.entra && v->Hora == c.e.hora) {
        const auto bases = historia().sinAjenas(ctx, *v, historia().sinOcupadas(c.e.objeto, c.ruta, v->Bases));
        for (const std::string& b : bases) {
          if (!Contiene(lineas, b)) lineas.push_back(b);
        }
      }
    }
    for (const std::string& b : c.registro->Bases) {
      if (!Contiene(lineas, b)) lineas.push_back(b);
    }
    auto fechada = historia().vieneDe(ctx, c.ruta, lineas, c.entra, hora);
    if (!fechada) return std::unexpected(fechada.error());
    if (!fechada->valor && !fechada->duda) return paso{};
  }
  acordar(estado, c, std::move(c.nuevas));
  return paso{true};
}

comun::Resultado<Motor::paso> Motor::anteriorReenviada(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                       Informe&, caso& c) {
  // Sent by a device that never agreed on the path (one that joined, or made
  // its state again, holding an old copy). The agreed file stays as it is
  // and goes up again on top of the incoming version, so the device that
  // sent it takes that as a step forward. But a note a device held when it
  // joined, met where this device holds no file, is written back: the
  // person brought it, and every device keeps it. So is an earlier content
  // not dated that version's own time (FechaDeVersion): the person put the
  // note back to it there (an undo, a note written again after a deletion),
  // and that edit is met as any other.
  const entrante& e = c.e;
  if (c.registro == nullptr || !e.bases.empty() || e.deFoto || e.borrado || c.traida) return paso{};
  auto antes = historia().vieneDe(ctx, c.ruta, c.registro->Bases, c.entra, FechaDeVersion(c.ruta, e.hora));
  if (!antes) return std::unexpected(antes.error());
  if (antes->valor) acordar(estado, c, std::move(c.nuevas));
  return paso{antes->valor};
}

comun::Resultado<Motor::paso> Motor::reenviadaEnFoto(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                     Informe&, caso& c) {
  // At a path this device agreed deleted and holds no file at, a version
  // the snapshot's writer sent on top of nothing and not as a note held when
  // joining (a file a device made again held) is no step past the deletion
  // the snapshot covers, though its writer had read it. Taken as the
  // changes do: the deletion goes up again on top of it, and it ends the
  // file on the devices that took it from the snapshot too. A version that
  // cannot be read now may be the one: the decision waits. Only a content
  // dated that line's version's own time (FechaDeVersion) is sent again so:
  // one dated otherwise the person wrote back there (an undo, a note written
  // again after a deletion), an edit met as any other (anteriorReenviada).
  const entrante& e = c.e;
  if (!e.deFoto || e.borrado || c.registro == nullptr || !c.registro->Huella.empty() || c.l.existe ||
      !c.desciende) {
    return paso{};
  }
  auto tiene = historia().conContenido(ctx, e.objeto, c.ruta, c.entra);
  if (!tiene) return std::unexpected(tiene.error());
  if (tiene->duda) return std::unexpected(Espera(c.ruta));
  if (!tiene->valor || !tiene->valor->Bases.empty() || tiene->valor->AlUnirse) return paso{};
  auto reenviada = historia().vieneDe(ctx, c.ruta, c.registro->Bases, c.entra, FechaDeVersion(c.ruta, e.hora));
  if (!reenviada) return std::unexpected(reenviada.error());
  if (reenviada->valor) acordar(estado, c, std::move(c.nuevas));
  return paso{reenviada->valor};
}

comun::Resultado<Sabido<std::string>> Motor::juntoAUnaUnion(const comun::Contexto& ctx,
                                                            const sincronizar::Estado& estado, const caso& c) {
  Sabido<std::string> r;
  for (const std::string& v : c.otras) {
    auto tiene = historia().conContenido(ctx, v, c.ruta, c.registro->Huella);
    if (!tiene) return std::unexpected(tiene.error());
    r.duda = r.duda || tiene->duda;
    if (!tiene->valor || !tiene->valor->AlUnirse || !tiene->valor->Bases.empty()) continue;
    auto alLado = unionAlLado(ctx, estado, c, v);
    if (!alLado) return std::unexpected(alLado.error());
    r.duda = r.duda || alLado->duda;
    if (alLado->valor) {
      r.valor = v;
      break;
    }
  }
  return r;
}

comun::Resultado<Sabido<std::vector<std::string>>> Motor::unionesJunto(const comun::Contexto& ctx,
                                                                        const sincronizar::Estado& estado,
                                                                        const caso& c) {
  Sabido<std::vector<std::string>> r;
  for (const std::string& v : c.otras) {
    auto deUnion = unaUnion(ctx, c, v);
    if (!deUnion) return std::unexpected(deUnion.error());
    r.duda = r.duda || deUnion->duda;
    const auto& x = deUnion->valor;
    if (!x) continue;
    auto alLado = unionAlLado(ctx, estado, c, v);
    if (!alLado) return std::unexpected(alLado.error());
    r.duda = r.duda || alLado->duda;
    if (!alLado->valor) continue;
    // The content agreed is one the incoming version's line holds (the
    // rules before avance asked so, and desdeLoTenido): only another
    // content is looked for.
    const std::string& huella = x->Huella;
    if (huella != c.registro->Huella) {
      auto tenida = historia().vieneDe(ctx, c.ruta, c.e.bases, huella);
      if (!tenida) return std::unexpected(tenida.error());
      r.duda = r.duda || tenida->duda;
      if (!tenida->valor) continue;
    }
    r.valor.push_back(v);
  }
  return r;
}

comun::Resultado<Sabido<std::optional<Historia::version>>> Motor::unaUnion(const comun::Contexto& ctx,
                                                                           const caso& c, const std::string& v) {
  auto leida = historia().leer(ctx, v);
  if (!leida) return std::unexpected(leida.error());
  Sabido<std::optional<Historia::version>> r{std::nullopt, leida->duda};
  if (!leida->valor) return r;
  auto deUnion = notaDeUnaUnion(ctx, c, *leida->valor);
  if (!deUnion) return std::unexpected(deUnion.error());
  r.duda = r.duda || deUnion->duda;
  if (deUnion->valor) r.valor = std::move(leida->valor);
  return r;
}

comun::Resultado<Sabido<bool>> Motor::notaDeUnaUnion(const comun::Contexto& ctx, const caso& c,
                                                     const Historia::version& x) {
  Sabido<bool> r;
  if (x.Ruta != c.ruta || x.Borrado) return r;
  if (x.Bases.empty()) {
    r.valor = x.AlUnirse;
    return r;
  }
  // Sent on top of deletions alone, of a line that never held a version the
  // incoming one was made on top of (a file a device joining held, kept
  // against the deletion of a line of its own that its first copy read):
  // the same note as one sent on top of nothing, only met after that other
  // line's end. One sent on top of a deletion of the incoming one's line
  // came after that line, not beside it.
  for (const std::string& b : x.Bases) {
    auto borrado = historia().borradoDe(ctx, b, c.ruta);
    if (!borrado) return std::unexpected(borrado.error());
    r.duda = r.duda || borrado->duda;
    if (!borrado->valor) return r;
  }
  auto enLaLinea = pasadaPorElBorrado(ctx, c.ruta, x.Bases, c.e.bases);
  if (!enLaLinea) return std::unexpected(enLaLinea.error());
  r.duda = r.duda || enLaLinea->duda;
  r.valor = enLaLinea->valor.empty();
  return r;
}

comun::Resultado<Sabido<bool>> Motor::unionAlLado(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                                  const caso& c, const std::string& v) {
  Sabido<bool> r;
  auto debajo = historia().antepasada(ctx, c.e.bases, v);
  if (!debajo) return std::unexpected(debajo.error());
  r.duda = debajo->duda;
  if (debajo->valor) return r;
  // Beneath another version the record names (a deletion that ended it,
  // met where the file was gone already): no note of the vault's now.
  auto seguida = historia().bajoOtra(ctx, c.registro->Bases, v);
  if (!seguida) return std::unexpected(seguida.error());
  r.duda = r.duda || seguida->duda;
  if (seguida->valor) return r;
  // Nor one a deletion read here ended already: a deletion read from a
  // snapshot leaves the record naming the note it ended, not the deletion,
  // and a note of the same content sent later by another device joining
  // comes beside it. The ended note is no side that a deletion whose maker
  // never knew of it would leave standing, as on the devices that read that
  // deletion as a change. One not read yet ends it when it is read. This
  // device's own counts: read back after it went back to an older copy of
  // itself, it leaves the record naming the note (borradoDeLoSuperado keeps
  // the record), and the note written back would live here alone.
  auto terminada = historia().borradaYa(ctx, estado, c.ruta, v, {.leidos = true, .propios = true});
  if (!terminada) return std::unexpected(terminada.error());
  r.valor = !*terminada;
  return r;
}

comun::Resultado<Motor::paso> Motor::borradoJuntoAUnaUnion(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                           Informe&, caso& c) {
  // The file stays, holding the note, and the note stays agreed beside the
  // deletion, as on the devices that read the two the other way round and
  // wrote the note where the deletion left no file: nothing goes up again.
  // Sent again from here, the note would be a new version that a deletion
  // made on top of the note itself, by a device that read it, never knew
  // of, and it would come back after that deletion. So whether or not the
  // deletion was made on top of what this device agreed. A version looked
  // at that cannot be read now leaves the answer open: the deletion waits
  // for it.
  if (!c.e.borrado || !c.sinCambio || c.otras.empty() || c.registro->Huella.empty()) return paso{};
  auto junto = juntoAUnaUnion(ctx, estado, c);
  if (!junto) return std::unexpected(junto.error());
  if (junto->valor.empty() && junto->duda) return std::unexpected(Espera(c.ruta));
  if (junto->valor.empty()) return paso{};
  std::string nota = c.registro->Huella;
  estado.Archivos[c.ruta] = Registro{std::move(c.nuevas), std::move(nota)};
  return paso{true};
}

comun::Resultado<Sabido<const comun::tiempo::Instante*>> Motor::fechaDeLoAcordado(const comun::Contexto& ctx,
                                                                                   const caso& c) {
  Sabido<const comun::tiempo::Instante*> r;
  if (!c.l.existe || c.registro == nullptr) return r;
  const comun::tiempo::Instante* hora = FechaDeVersion(c.ruta, c.l.hora);
  if (hora == nullptr) return r;
  // A version a deletion the record names was made on top of is no longer
  // what the file is: the deletion ended it, and a file kept against that
  // deletion (for a joining device's note of the same content, which its
  // maker never knew of) stands for what kept it, as on the devices that
  // read the deletion first and wrote the note where no file was. So too a
  // version beneath one it ended (a state put back reads its own line again,
  // and the record keeps naming each version it took in): the deletion's
  // maker went past it as well. One that cannot be read now leaves it named,
  // as before.
  std::vector<std::string> terminadas;
  for (const std::string& v : c.registro->Bases) {
    auto borrado = historia().borradoDe(ctx, v, c.ruta);
    if (!borrado) return std::unexpected(borrado.error());
    r.duda = r.duda || borrado->duda;
    if (borrado->valor) terminadas.insert(terminadas.end(), borrado->valor->begin(), borrado->valor->end());
  }
  std::vector<std::string> vivas;
  for (const std::string& v : c.registro->Bases) {
    auto terminada = historia().antepasada(ctx, terminadas, v);
    if (!terminada) return std::unexpected(terminada.error());
    r.duda = r.duda || terminada->duda;
    if (!terminada->valor) vivas.push_back(v);
  }
  auto propia = historia().algunaCon(ctx, vivas, c.ruta, c.l.huella, hora);
  if (!propia) return std::unexpected(propia.error());
  r.duda = r.duda || propia->duda;
  if (propia->valor) r.valor = hora;
  return r;
}

comun::Resultado<void> Motor::sobreLoAcordado(const comun::Contexto& ctx, const sincronizar::Estado&, caso& c) {
  // Made on top of one of the versions the record names, but not on top of
  // the content agreed, which came from another of them (a version met as a
  // conflict and taken over, as one sent on top of nothing by a device made
  // anew): a version beside it, not a step forward that would undo it.
  // Where the record names the file's own version at the file's time
  // (fechaDeLoAcordado: the person put the note back to an earlier content
  // elsewhere and that came here first), a version made on top of that
  // earlier content's own version was not made on top of the person's edit.
  if (!c.desciende || !c.sinCambio || c.otras.empty() || c.registro->Huella.empty()) return {};
  auto hora = fechaDeLoAcordado(ctx, c);
  if (!hora) return std::unexpected(hora.error());
  auto sobre = historia().vieneDe(ctx, c.ruta, c.e.bases, c.registro->Huella, hora->valor);
  if (!sobre) return std::unexpected(sobre.error());
  c.desciende = sobre->valor;
  return {};
}

comun::Resultado<Motor::paso> Motor::notaJuntoAlBorrado(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                        Informe& informe, caso& c) {
  // A deletion of the content agreed beside a note a device joining held and
  // sent, of a content the deletion's line held: this device met the note
  // before the change made on top of that content and the deletion, whose
  // makers never knew of it, and kept it named beside them (avance). The
  // note is written back, as on the devices that read the note after the
  // deletion, where the person brought it. A version looked at that cannot
  // be read now leaves the answer open: the deletion waits for it.
  const entrante& e = c.e;
  if (!e.borrado || e.deFoto || !c.desciende || !c.sinCambio || c.otras.empty() || c.registro->Huella.empty()) {
    return paso{};
  }
  Historia::version nota;
  auto v = notaAlLadoDelBorrado(ctx, estado, c, nota);
  if (!v) return std::unexpected(v.error());
  if (v->valor.empty() && v->duda) return std::unexpected(Espera(c.ruta));
  if (v->valor.empty()) return paso{};
  if (auto r = devolverLaNota(ctx, estado, informe, c, v->valor, nota); !r) return std::unexpected(r.error());
  return paso{true};
}

comun::Resultado<Sabido<std::vector<std::string>>> Motor::notaAlLadoDelBorrado(const comun::Contexto& ctx,
                                                                               const sincronizar::Estado& estado,
                                                                               const caso& c,
                                                                               Historia::version& nota) {
  Sabido<std::vector<std::string>> r;
  if (c.otras.empty()) return r;
  // A note its own device left behind on the deletion's line (that device
  // sent a later change there, the deletion itself among them) was had by
  // the deletion's line: the deletion ends it too.
  auto ultimos = ultimosDeLaLinea(ctx, c);
  if (!ultimos) return std::unexpected(ultimos.error());
  r.duda = ultimos->duda;
  for (const std::string& v : c.otras) {
    if (DejadaAtras(ultimos->valor, v)) continue;
    auto deUnion = unaUnion(ctx, c, v);
    if (!deUnion) return std::unexpected(deUnion.error());
    r.duda = r.duda || deUnion->duda;
    const auto& x = deUnion->valor;
    if (!x) continue;
    const std::string& huella = x->Huella;
    if (huella == c.l.huella || (!r.valor.empty() && huella != nota.Huella)) continue;
    auto alLado = unionAlLado(ctx, estado, c, v);
    if (!alLado) return std::unexpected(alLado.error());
    r.duda = r.duda || alLado->duda;
    if (!alLado->valor) continue;
    auto tenida = historia().vieneDe(ctx, c.ruta, c.e.bases, huella);
    if (!tenida) return std::unexpected(tenida.error());
    r.duda = r.duda || tenida->duda;
    if (!tenida->valor) continue;
    // Every note of that content beside the deletion stays named: each
    // outlives it, and a later deletion made on top of one of them only,
    // by a device that never knew of the others, ends none of the others.
    if (r.valor.empty()) nota = *x;
    r.valor.push_back(v);
  }
  return r;
}

comun::Resultado<void> Motor::devolverLaNota(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                             Informe& informe, caso& c, const std::vector<std::string>& notas,
                                             const Historia::version& nota) {
  auto datos = historia().contenidoDe(ctx, notas.front());
  if (!datos) return std::unexpected(datos.error());
  if (auto r = escribirLocal(estado, c.ruta, *datos, c.l, nota.Hora); !r) return r;
  std::vector<std::string> bases = std::move(c.previas);
  bases.push_back(c.e.objeto);
  bases.insert(bases.end(), notas.begin(), notas.end());
  estado.Archivos[c.ruta] = Registro{std::move(bases), nota.Huella};
  ++informe.Aplicados;
  return {};
}

comun::Resultado<Motor::paso> Motor::versionAlLadoDelBorrado(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                             Informe& informe, caso& c) {
  // The record names versions beside the content agreed that the deletion's
  // maker never knew of, holding another content (met here as a conflict
  // that the content agreed won). The version beside it takes the path (the
  // latest, when there are several), as on the devices that read the
  // deletion first and that version after it, and goes up again on top of
  // the deletion. A maker that met that version names it, and its deletion
  // ends it too. Not at a file a first copy found holding a version it had
  // not agreed: that one is kept as a copy first (avance).
  if (!c.e.borrado || !c.desciende || !c.sinCambio || c.otras.empty() || c.registro->Huella.empty() ||
      tenidos_.contains(c.ruta)) {
    return paso{};
  }
  Historia::version queda;
  auto alLado = alLadoDelBorrado(ctx, estado, c, queda);
  if (!alLado) return std::unexpected(alLado.error());
  if (alLado->valor.empty() && alLado->duda) return std::unexpected(Espera(c.ruta));
  if (alLado->valor.empty()) return paso{};
  auto datos = historia().contenidoDe(ctx, alLado->valor.back());
  if (!datos) return std::unexpected(datos.error());
  if (auto r = escribirLocal(estado, c.ruta, *datos, c.l, queda.Hora); !r) return std::unexpected(r.error());
  std::vector<std::string> bases = std::move(c.previas);
  bases.push_back(c.e.objeto);
  bases.insert(bases.end(), alLado->valor.begin(), alLado->valor.end());
  // Agreed as deleted: the file differs from it, and goes up.
  estado.Archivos[c.ruta] = Registro{std::move(bases), std::string()};
  ++informe.Aplicados;
  return paso{true};
}

comun::Resultado<Sabido<std::vector<std::string>>> Motor::alLadoDelBorrado(const comun::Contexto& ctx,
                                                                            sincronizar::Estado& estado,
                                                                            const caso& c,
                                                                            Historia::version& ultima) {
  Sabido<std::vector<std::string>> r;
  std::vector<std::string>& alLado = r.valor;
  // One its own device left behind on the deletion's line: the deletion's
  // line met it, and ends it as it ends the content agreed.
  auto ultimos = ultimosDeLaLinea(ctx, c);
  if (!ultimos) return std::unexpected(ultimos.error());
  r.duda = ultimos->duda;
  for (const std::string& v : c.otras) {
    if (DejadaAtras(ultimos->valor, v)) continue;
    auto leida = historia().leer(ctx, v);
    if (!leida) return std::unexpected(leida.error());
    r.duda = r.duda || leida->duda;
    if (!leida->valor || leida->valor->Ruta != c.ruta || leida->valor->Borrado) continue;
    Historia::version& x = *leida->valor;
    const std::string huella = x.Huella;
    if (huella == c.registro->Huella) continue;
    // One that lost here as a conflict, whose copy is here, and that no
    // deletion ended already: a deletion read from a snapshot leaves the
    // record naming the version it ended, and a note made anew at the path
    // by a device that made its state again then comes beside it, not on
    // top of that deletion. A deletion made on top of a version whose line
    // went past it (a step forward from it, or the other side of a conflict
    // with it) ended it too: its maker had met it.
    if (!enOtroArchivo(estado, c.ruta, huella, kCarpetaDeConflictos)) continue;
    auto terminada = historia().borradaYa(ctx, estado, c.ruta, v, {.debajo = true});
    if (!terminada) return std::unexpected(terminada.error());
    if (*terminada) continue;
    // Nor one a deletion the record names ended as it stood: the same
    // content sent again at its version's time, that deletion made on top of
    // that version (reenviadaTrasElBorrado named it beside the deletion so).
    // It never lost here as a conflict.
    auto acabada = acabadaPorUnBorrado(ctx, c, v, x);
    if (!acabada) return std::unexpected(acabada.error());
    r.duda = r.duda || acabada->duda;
    if (acabada->valor) continue;
    // Beneath the deletion, or a content its line held: the deletion ends it too.
    auto debajo = historia().antepasada(ctx, c.e.bases, v);
    if (!debajo) return std::unexpected(debajo.error());
    r.duda = r.duda || debajo->duda;
    if (debajo->valor) continue;
    auto tenida = historia().vieneDe(ctx, c.ruta, c.e.bases, huella);
    if (!tenida) return std::unexpected(tenida.error());
    r.duda = r.duda || tenida->duda;
    if (tenida->valor) continue;
    // Beneath another version the record names: that one follows on from it.
    auto seguida = historia().bajoOtra(ctx, c.otras, v);
    if (!seguida) return std::unexpected(seguida.error());
    r.duda = r.duda || seguida->duda;
    if (seguida->valor) continue;
    // The later one last, as a conflict between the two decides.
    const bool despues = alLado.empty() || ultima.Hora < x.Hora ||
                         (ultima.Hora == x.Hora && ultima.Huella < huella);
    if (despues) {
      alLado.push_back(v);
      ultima = std::move(x);
    } else {
      alLado.insert(alLado.end() - 1, v);
    }
  }
  return r;
}

comun::Resultado<Sabido<bool>> Motor::acabadaPorUnBorrado(const comun::Contexto& ctx, const caso& c,
                                                          const std::string& v, const Historia::version& x) {
  Sabido<bool> r;
  const std::string& huella = x.Huella;
  for (const std::string& b : c.registro->Bases) {
    if (b == v) continue;
    auto borrado = historia().borradoDe(ctx, b, c.ruta);
    if (!borrado) return std::unexpected(borrado.error());
    r.duda = r.duda || borrado->duda;
    if (!borrado->valor) continue;
    auto enLaLinea = pasadaPorElBorrado(ctx, c.ruta, x.Bases, *borrado->valor);
    if (!enLaLinea) return std::unexpected(enLaLinea.error());
    r.duda = r.duda || enLaLinea->duda;
    if (enLaLinea->valor.empty()) continue;
    auto sobre = historia().algunaCon(ctx, enLaLinea->valor, c.ruta, huella, FechaDeVersion(c.ruta, x.Hora));
    if (!sobre) return std::unexpected(sobre.error());
    r.duda = r.duda || sobre->duda;
    if (sobre->valor) {
      r.valor = true;
      return r;
    }
  }
  return r;
}

comun::Resultado<Motor::paso> Motor::reescritaAlLadoDelBorrado(const comun::Contexto& ctx,
                                                               sincronizar::Estado& estado, Informe& informe,
                                                               caso& c) {
  // The record names, beside the version the deletion was made on top of,
  // another version of the very content agreed that the deletion's maker
  // never knew of, and that is not that content as the deletion's line held
  // it (not dated the time of a version of the line holding it): the person
  // wrote the note again there (after a deletion, on a device that had lost
  // its state), and met here first it only joined the content agreed. The
  // deletion ends only its own line: the note takes the path, dated as that
  // version, and the record names it beside the deletion, as on the devices
  // that read the deletion first and the note after it. So too a note of
  // an earlier content of the deletion's line, kept named beside a step
  // forward from it (notasQueQuedan). A version looked at that cannot be
  // read now leaves the answer open: the deletion waits for it.
  const entrante& e = c.e;
  if (!e.borrado || e.deFoto || !c.desciende || !c.sinCambio || c.otras.empty() || c.registro->Huella.empty() ||
      tenidos_.contains(c.ruta) || carpeta::Crece(c.ruta)) {
    return paso{};
  }
  Historia::version nota;
  auto escritas = reescritasAlLado(ctx, estado, c, nota);
  if (!escritas) return std::unexpected(escritas.error());
  if (escritas->valor.empty() && escritas->duda) return std::unexpected(Espera(c.ruta));
  if (escritas->valor.empty()) return paso{};
  if (auto r = devolverLaNota(ctx, estado, informe, c, {escritas->valor.back()}, nota); !r) {
    return std::unexpected(r.error());
  }
  return paso{true};
}

comun::Resultado<Sabido<std::vector<std::string>>> Motor::reescritasAlLado(const comun::Contexto& ctx,
                                                                          sincronizar::Estado& estado,
                                                                          const caso& c, Historia::version& ultima) {
  // One its own device left behind on the incoming version's line, or that
  // a deletion ended already (made on top of it or of a version made on top
  // of it: any device's latest, this device's own read back among them, or
  // one the record names), is ended too.
  const entrante& e = c.e;
  Sabido<std::vector<std::string>> r;
  auto ultimos = ultimosDeLaLinea(ctx, c);
  if (!ultimos) return std::unexpected(ultimos.error());
  bool& duda = r.duda;
  duda = ultimos->duda;
  std::string elegida;
  for (const std::string& v : c.otras) {
    if (DejadaAtras(ultimos->valor, v)) continue;
    auto leida = historia().leer(ctx, v);
    if (!leida) return std::unexpected(leida.error());
    duda = duda || leida->duda;
    if (!leida->valor || leida->valor->Ruta != c.ruta || leida->valor->Borrado) continue;
    Historia::version& x = *leida->valor;
    // The content agreed, or, beside a deletion, an earlier content of the
    // deletion's line (the content agreed when a step forward from it kept
    // the note named).
    const bool anterior = x.Huella != c.registro->Huella;
    if (anterior) {
      if (!e.borrado) continue;
      auto enSuLinea = historia().vieneDe(ctx, c.ruta, e.bases, x.Huella);
      if (!enSuLinea) return std::unexpected(enSuLinea.error());
      duda = duda || enSuLinea->duda;
      if (!enSuLinea->valor) continue;
    }
    auto debajo = historia().antepasada(ctx, e.bases, v);
    if (!debajo) return std::unexpected(debajo.error());
    duda = duda || debajo->duda;
    if (debajo->valor) continue;
    auto comoEnLaLinea = historia().vieneDe(ctx, c.ruta, e.bases, x.Huella, &x.Hora);
    if (!comoEnLaLinea) return std::unexpected(comoEnLaLinea.error());
    duda = duda || comoEnLaLinea->duda;
    if (comoEnLaLinea->valor) {
      // Beside a step forward, only a note written anew stays named: that
      // content as the line held it, sent again, is the line's own, and a
      // deletion of the line read before it ends it (reenviadaTrasElBorrado).
      // So an earlier content of the deletion's line sent again so is ended
      // by the deletion: the step forward from it dropped it from the record
      // wherever it was read first, the deletion's maker's among them, and
      // every device ends it alike, whichever it read first.
      if (!e.borrado || anterior) continue;
      // That content as the line held it, sent again: ended by the deletion
      // only when sent from that very line (reenviadaTrasElBorrado, where the
      // deletion is read first). One on a line that never held the version
      // the deletion was made on top of (a note sent on top of nothing by a
      // device whose state was made again) is a note beside the deletion.
      auto enLaLinea = pasadaPorElBorrado(ctx, c.ruta, x.Bases, e.bases);
      if (!enLaLinea) return std::unexpected(enLaLinea.error());
      duda = duda || enLaLinea->duda;
      if (!enLaLinea->valor.empty()) continue;
      // Only the latest of that note's own line: one another version the
      // record names was made on top of was taken up by that version (a
      // step forward, or one side of a conflict it met), and it is no note
      // of its own beside the deletion; the later version is looked at on
      // its own.
      auto tomada = historia().bajoOtra(ctx, c.registro->Bases, v);
      if (!tomada) return std::unexpected(tomada.error());
      duda = duda || tomada->duda;
      if (tomada->valor) continue;
    }
    auto terminada = terminadaYa(ctx, estado, c, v);
    if (!terminada) return std::unexpected(terminada.error());
    duda = duda || terminada->duda;
    if (terminada->valor) continue;
    r.valor.push_back(v);
    // The latest, as a conflict between two of them decides.
    if (elegida.empty() || ultima.Hora < x.Hora) {
      elegida = v;
      ultima = std::move(x);
    }
  }
  // The latest last.
  if (!elegida.empty()) {
    std::erase(r.valor, elegida);
    r.valor.push_back(elegida);
  }
  return r;
}

comun::Resultado<Sabido<bool>> Motor::terminadaYa(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                   const caso& c, const std::string& v) {
  // A deletion made on top of a version it lies beneath ended it as well:
  // its line went past it (a step forward from it, or a conflict it lost
  // sent again as the other side), so it is no note beside this deletion.
  // This device's own deletions count: one read back after its state went
  // back to an earlier copy may have left the record naming what it ended
  // (borradoDeLoSuperado keeps the record), and ended it all the same.
  auto terminada = historia().borradaYa(ctx, estado, c.ruta, v, {.debajo = true, .propios = true});
  if (!terminada) return std::unexpected(terminada.error());
  if (*terminada) return Sabido<bool>{true, false};
  // A deletion the record names made on top of it ended it too, whichever
  // device made that deletion (this one's own, read back after its state
  // went back to an earlier copy, among them): a version its own line
  // ended is no note beside another line's deletion.
  Sabido<bool> r;
  for (const std::string& b : c.registro->Bases) {
    if (r.valor || b == v || b == c.e.objeto) continue;
    auto borrado = historia().borradoDe(ctx, b, c.ruta);
    if (!borrado) return std::unexpected(borrado.error());
    r.duda = r.duda || borrado->duda;
    r.valor = borrado->valor && Contiene(*borrado->valor, v);
  }
  return r;
}

comun::Resultado<void> Motor::borradoDeFotoCubierto(const comun::Contexto& ctx, const sincronizar::Estado& estado, caso& c) {
  // The file holds a version the record names that the snapshot covers,
  // beside the content agreed (it won a conflict here and was not sent from
  // here yet), or one not read here yet made on top of the content agreed
  // (a file a pass found holding it): its maker sent it, the path was
  // deleted after, and the deletion ends it as it does on the devices that
  // read those changes. The file holds a version only dated that version's
  // own time (FechaDeVersion): the person's write back to its content is an
  // edit made here. One the record names that cannot be read now may be
  // the one: the deletion waits for it.
  const entrante& e = c.e;
  if (!e.deFoto || !e.borrado || !c.desciende || c.sinCambio || !c.l.existe || e.cubre == nullptr) return {};
  bool duda = false;
  const comun::tiempo::Instante* hora = FechaDeVersion(c.ruta, c.l.hora);
  for (const std::string& v : c.registro->Bases) {
    if (!Cubierta(*e.cubre, v)) continue;
    auto tiene = historia().conContenido(ctx, v, c.ruta, c.l.huella);
    if (!tiene) return std::unexpected(tiene.error());
    duda = duda || tiene->duda;
    if (tiene->valor && (hora == nullptr || tiene->valor->Hora == *hora)) {
      c.sinCambio = true;
      return {};
    }
  }
  if (duda) return std::unexpected(Espera(c.ruta));
  c.sinCambio = false;
  if (c.registro->Bases.empty()) return {};
  // A version not read yet, made on top of the version agreed, that the
  // snapshot covers: a pass met the file holding it and agreed the version
  // beneath it, for it to come after as the same content (a device made
  // again, whose folder held what its earlier self had sent). The snapshot
  // jumps over it, and its deletion ends it as the changes it covers did.
  // One that cannot be read is not waited for (the snapshot is what takes
  // this device past it): the file then stays, and goes up again.
  auto pendientes = historia().porLeer(ctx, estado);
  if (!pendientes) return std::unexpected(pendientes.error());
  for (const std::string& v : *pendientes) {
    if (!Cubierta(*e.cubre, v)) continue;
    auto tiene = historia().conContenido(ctx, v, c.ruta, c.l.huella);
    if (!tiene) return std::unexpected(tiene.error());
    if (!tiene->valor || (hora != nullptr && !(tiene->valor->Hora == *hora))) continue;
    auto encima = historia().antepasada(ctx, tiene->valor->Bases, c.registro->Bases.back());
    if (!encima) return std::unexpected(encima.error());
    if (encima->valor) {
      c.sinCambio = true;
      break;
    }
  }
  return {};
}

comun::Resultado<Motor::paso> Motor::vueltaAtras(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                 Informe& informe, caso& c) {
  // A state gone on from the one saved before it agrees versions that the
  // passes since may have gone past. A file holding the content agreed that
  // is not dated that version's own time was written after it: the person
  // went back to that content (an undo of what came since, a note written
  // again where another device deleted it), or only wrote it again on a
  // device that never went past it. What the lost state agreed at the path
  // tells which (tomadaAlPerderse). Written again, the file is no return:
  // the incoming version steps forward. A deletion this device made itself
  // after the file was written is what ended the file as it is, not a
  // version a return went back from (borradoTrasElArchivo): it steps
  // forward with no copy. A return is an edit made here, and a deletion
  // never ends one: against a deletion it stays, whatever the two times
  // (another device's clock dates the deletion), and goes up on top of it.
  // Against a version it stays, and goes up on top of it, when dated after
  // it. Otherwise, and wherever nothing tells which (but for a deletion
  // coming, which ends no content), the incoming version takes the file's
  // place and the file is kept as a conflict copy: neither is lost. A
  // version that cannot be read yet may be the one dated so: the decision
  // waits for it. A growing file is merged as ever.
  if (!estado.Rescatado || !c.desciende || !c.sinCambio || !c.l.existe || !c.l.datos || c.registro == nullptr ||
      c.registro->Bases.empty() || carpeta::Crece(c.ruta)) {
    return paso{};
  }
  // A file just as the passes that saved the previous state saw it (its
  // size and time in that state's fingerprint cache) holds no return made
  // after that state: those passes met it and agreed it as the content
  // agreed, as every other device holds it, and a version made on top of
  // that content steps forward from it.
  const auto vista = vistasDelAnterior_.find(c.ruta);
  auto aMano = escritaAMano(ctx, estado, c, vista == vistasDelAnterior_.end() ? nullptr : &vista->second);
  if (!aMano) return std::unexpected(aMano.error());
  if (!*aMano) return paso{};
  const tomada alPerderse = tomadaAlPerderse(c);
  if (alPerderse == tomada::kNo) return paso{};
  if (alPerderse == tomada::kSi && borradoTrasElArchivo(c)) {
    if (auto r = avanzar(estado, informe, c); !r) return std::unexpected(r.error());
    return paso{true};
  }
  if (alPerderse == tomada::kSi && (c.e.borrado || c.e.hora < c.l.hora)) {
    acordar(estado, c, std::move(c.nuevas));
    return paso{true};
  }
  auto copia = copiaDeConflicto(ctx, estado, c.ruta, Nombre, c.l.hora, *c.l.datos, false, false);
  if (!copia) return std::unexpected(copia.error());
  if (!copia->empty()) informe.Conflictos.push_back(*copia);
  if (auto r = avanzar(estado, informe, c); !r) return std::unexpected(r.error());
  return paso{true};
}

comun::Resultado<Motor::paso> Motor::escritaTrasElBorrado(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                          Informe&, caso& c) {
  // A deletion made on top of the content agreed ends the file that still
  // holds it: a device put back to a copy of itself, folder and state, holds
  // the file as the copy kept it, not yet told of the deletion. But the
  // person may write the note again there, with that very content, after
  // the deletion: the content is then what was agreed, and only the act
  // tells it from the copy. The file the copy put back is as the state's
  // passes saw it last (its size and time in the fingerprint cache), or
  // dated as a version holding that content (a pass writes each version
  // dated its own time, and the person's own edit went up dated its file's
  // time), or dated before the deletion. A file written since the last
  // pass, dated as no version holding it and after the deletion, is the
  // person's act after it: it stays, agreed on top of the deletion, and
  // goes up again. Keeping it loses nothing: a deletion holds no content.
  // A version that cannot be read yet may be the one dated so: the
  // decision waits for it. A rescued state has a rule of its own
  // (vueltaAtras); a growing file and a first copy are left as before.
  if (entrando_ || estado.Rescatado || !c.e.borrado || !c.desciende || !c.sinCambio || !c.l.existe || !c.l.datos ||
      c.registro == nullptr || c.registro->Bases.empty() || carpeta::Crece(c.ruta) || !(c.e.hora < c.l.hora)) {
    return paso{};
  }
  const auto vista = vistasAlEmpezar_.find(c.ruta);
  auto aMano = escritaAMano(ctx, estado, c,
                            vista == vistasAlEmpezar_.end() || !vista->second ? nullptr : &*vista->second);
  if (!aMano) return std::unexpected(aMano.error());
  if (!*aMano) return paso{};
  acordar(estado, c, std::move(c.nuevas));
  return paso{true};
}

bool Motor::escritaDesdeLaFoto(const caso& c) const {
  const auto f = deFotos_.find(c.ruta);
  return f != deFotos_.end() && f->second.first == c.l.huella && f->second.second == c.l.hora;
}

comun::Resultado<bool> Motor::escritaAMano(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                           const caso& c, const huellaVista* vista) {
  // A file holding the content agreed is the person's writing only where
  // no pass left it so: not as a pass last saw it (`vista`: its size, time
  // and fingerprint, where known), not dated as a version holding that
  // content (a pass writes each version dated its own time), nor dated as
  // a version not read yet made on top of the content agreed and holding
  // its content (a pass wrote that version there, or found it so, and
  // agreed the one beneath, for it to come after as the same content). The
  // person dates what they write when they write it. Nor is a file holding
  // what a snapshot's entry this first copy took gives the path, at that
  // entry's time: a pass of it wrote it so (halladoAlEntrar). An answer in
  // doubt waits for the version it could not read.
  if (vista != nullptr && vista->Tamano == c.l.tamano && vista->Mod == c.l.mod && vista->Huella == c.l.huella) {
    return false;
  }
  if (escritaDesdeLaFoto(c)) return false;
  auto fechada = historia().vieneDe(ctx, c.ruta, c.registro->Bases, c.l.huella, &c.l.hora);
  if (!fechada) return std::unexpected(fechada.error());
  if (fechada->valor) return false;
  if (fechada->duda) return std::unexpected(Espera(c.ruta));
  auto encima = historia().porVenir(ctx, estado, c.ruta, c.l.huella, nullptr, &c.registro->Bases, &c.l.hora);
  if (!encima) return std::unexpected(encima.error());
  if (encima->valor) return false;
  if (encima->duda) return std::unexpected(Espera(c.ruta));
  return true;
}

Motor::tomada Motor::tomadaAlPerderse(const caso& c) const {
  // The lost state's records, where they read whole, say what it agreed at
  // the path when it was saved. The content the file holds, agreed there
  // through versions other than the incoming one, is no return: the device
  // never went past it, and the incoming version is one it never held.
  // Anything else is a version it went past to, and a file back at the
  // earlier content is the person's undo of it.
  if (rescatada_ && guardadoHasta_ > 0) {
    const auto perdido = guardados_.find(c.ruta);
    if (perdido != guardados_.end() && perdido->second.Huella == c.l.huella &&
        !Contiene(perdido->second.Bases, c.e.objeto)) {
      return tomada::kNo;
    }
    return tomada::kSi;
  }
  // Nothing of those records (the file gone, emptied, or cut inside them):
  // an undo of the incoming version and that content written again on a
  // device that never held it look alike. A deletion ends no content, and
  // the file goes on as after a return. Any other version is kept beside
  // the file, so that neither is lost.
  return c.e.borrado ? tomada::kSi : tomada::kNoSeSabe;
}

bool Motor::borradoTrasElArchivo(const caso& c) const {
  // A deletion made under this device's own name (under this id, or one it
  // went on from when it met its own later changes under it; a second
  // computer of this name is the same person's device too), dated after
  // the file it was made on: the device held that file as it stands when
  // it deleted it, and the file came back with the older copy of the folder
  // this device was put back from, whose state never knew the deletion.
  // Nothing was written there after the deletion: the file is no return
  // made after it, and the deletion ends it, as on every device that read
  // it. Not where the lost state's records name the deletion: this device
  // went past it, and a file there now came back after it (the person put
  // the note back).
  // Not a file a first copy found in the folder, not dated as the version
  // it holds (tenidos_): the device may have joined again since the
  // deletion, its folder as it was, and the person written the note back
  // there, dated by a clock that is not the deletion's (another computer of
  // this name made it). The two times do not tell that file from one the
  // deletion ended: it is met as a return, kept against the deletion.
  if (!c.e.borrado || c.e.deFoto || c.e.nombre != Nombre || !(c.l.hora < c.e.hora)) return false;
  if (tenidos_.contains(c.ruta)) return false;
  if (rescatada_ && guardadoHasta_ > 0) {
    const auto perdido = guardados_.find(c.ruta);
    if (perdido != guardados_.end() && Contiene(perdido->second.Bases, c.e.objeto)) return false;
  }
  return true;
}

comun::Resultado<Motor::paso> Motor::sobreLoQueHabia(const comun::Contexto&, sincronizar::Estado& estado,
                                                     Informe& informe, caso& c) {
  // A version names only versions of its own path: a version of this path
  // naming a number where the store now holds another writer's object of
  // another path, in place of the change of this path this device held
  // there, was made on that change, which the store no longer holds. Where
  // the file still holds that change's content, nothing of the person's
  // here meets the incoming version: it is a step forward, with no copy.
  // A file changed since is weighed as any other.
  if (!c.l.existe || c.e.deFoto || c.e.bases.empty()) return paso{};
  for (const std::string& b : c.e.bases) {
    const auto habia = historia().loQueHabia(b, c.ruta);
    if (!habia || *habia != c.l.huella) continue;
    if (auto r = avanzar(estado, informe, c); !r) return std::unexpected(r.error());
    return paso{true};
  }
  return paso{};
}

comun::Resultado<Motor::paso> Motor::avance(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                            Informe& informe, caso& c) {
  if (!c.desciende || !c.sinCambio) return paso{};
  bool duda = false;
  // On a first copy, what the folder held before it (remembered by
  // mismoContenido) is kept as a conflict copy before the later version
  // takes its place: it may be the person's last edit, back to an earlier
  // content. Not when a conflict copy holds that content already: a second
  // copy of it would be one content kept twice. A note elsewhere holding it
  // (where a folder renamed took the version) does not keep the person's
  // edit: a pass may still delete or change that one.
  if (entrando_ && c.l.existe && c.l.datos && tenidos_.contains(c.ruta) && !carpeta::Crece(c.ruta) &&
      !esLaPlantilla(c) && !enOtroArchivo(estado, c.ruta, c.l.huella, kCarpetaDeConflictos)) {
    // Named after the version it holds, as every device that copies that
    // version names its copy, so that the copies meet as one.
    auto autor = historia().autorDe(ctx, c.ruta, c.registro != nullptr ? c.registro->Bases : DesdeDonde(c.e),
                                    c.l.huella, {Nombre, c.l.hora});
    if (!autor) return std::unexpected(autor.error());
    duda = autor->duda;
    auto copia = copiaDeConflicto(ctx, estado, c.ruta, autor->valor.first, autor->valor.second, *c.l.datos, false,
                                  c.duda || duda);
    if (!copia) return std::unexpected(copia.error());
    if (!copia->empty()) informe.Conflictos.push_back(*copia);
  }
  tenidos_.erase(c.ruta);
  auto hay = notasQueQuedan(ctx, estado, c);
  if (!hay) return std::unexpected(hay.error());
  std::vector<std::string> junto = std::move(*hay);
  // A deletion made beside a deletion the record names (of the path as it
  // was before a note was written where that one left no file): both
  // stay named, so that a version made on top of one and not the other,
  // whose maker never knew of it, meets it (reenviadaTrasElBorrado).
  if (c.e.borrado && !c.e.deFoto && !c.otras.empty()) {
    for (const std::string& v : c.otras) {
      auto x = historia().borradoDe(ctx, v, c.ruta);
      if (!x) return std::unexpected(x.error());
      if (!x->valor) continue;
      auto debajo = historia().antepasada(ctx, c.e.bases, v);
      if (!debajo) return std::unexpected(debajo.error());
      duda = duda || x->duda || debajo->duda;
      if (!debajo->valor && !Contiene(junto, v)) junto.push_back(v);
    }
  }
  if (auto r = avanzarJunto(estado, informe, c, junto); !r) return std::unexpected(r.error());
  return paso{true};
}

comun::Resultado<std::vector<std::string>> Motor::notasQueQuedan(const comun::Contexto& ctx,
                                                                sincronizar::Estado& estado, const caso& c) {
  // A change made beside a note a device joining held and sent, of a
  // content the change's line held, which the change's maker never knew of:
  // the note stays named beside the change, and beside every change made on
  // top of it by devices that never knew of the note, so that a deletion
  // that ends that line does not end the note (borradoJuntoAUnaUnion, or
  // notaJuntoAlBorrado, which writes it back), as on the devices that read
  // the note after the line. A note that cannot be read is left out of the
  // record, as before the edit kept any: the edit does not wait for it.
  if (c.e.borrado || c.e.deFoto || c.otras.empty() || c.registro == nullptr || c.registro->Huella.empty()) {
    return std::vector<std::string>{};
  }
  auto hay = unionesJunto(ctx, estado, c);
  if (!hay) return std::unexpected(hay.error());
  // So too a version that lost a conflict here to the content agreed, whose
  // copy is here, and that the change's maker never knew of: a step
  // forward from the winner leaves the line the loser stood beside, not the
  // loser, and a deletion ending that line writes the loser back
  // (versionAlLadoDelBorrado), as on the devices that read the loser after
  // the deletion and wrote it where no file was. Dropped from the record,
  // the deletion would end it here alone.
  Historia::version ultima;
  auto perdedoras = alLadoDelBorrado(ctx, estado, c, ultima);
  if (!perdedoras) return std::unexpected(perdedoras.error());
  // And a note of the content agreed written again beside it, which the
  // change's maker never knew of (met here first, it only joined the
  // content agreed): a deletion ending the change's line writes it back
  // (reescritaAlLadoDelBorrado), as on the devices that read it after the
  // deletion.
  Historia::version escrita;
  auto escritas = reescritasAlLado(ctx, estado, c, escrita);
  if (!escritas) return std::unexpected(escritas.error());
  for (auto* lista : {&perdedoras->valor, &escritas->valor}) {
    for (std::string& v : *lista) {
      if (!Contiene(hay->valor, v)) hay->valor.push_back(std::move(v));
    }
  }
  return std::move(hay->valor);
}

comun::Resultado<void> Motor::avanzarJunto(sincronizar::Estado& estado, Informe& informe, caso& c,
                                           const std::vector<std::string>& junto) {
  if (auto r = avanzar(estado, informe, c); !r) return std::unexpected(r.error());
  if (junto.empty()) return {};
  auto& bases = estado.Archivos[c.ruta].Bases;
  for (const std::string& v : junto) {
    if (!Contiene(bases, v)) bases.insert(bases.end() - 1, v);
  }
  return {};
}

comun::Resultado<void> Motor::avanzar(sincronizar::Estado& estado, Informe& informe, caso& c) {
  // Versions the agreed one was made on top of that this device has not
  // read yet (read out of order) stay known as taken in: the incoming
  // version descends from them too, and when they arrive they change
  // nothing.
  std::vector<std::string> bases;
  if (c.registro != nullptr) {
    for (std::string& b : noLeidas(estado, c.registro->Bases, nullptr)) {
      if (b != c.e.objeto && !Contiene(c.previas, b)) bases.push_back(std::move(b));
    }
  }
  auto r = c.e.borrado ? borrarLocal(estado, c.ruta, c.l)
                       : escribirLocal(estado, c.ruta, c.e.datos, c.l, c.e.hora, &c.entra);
  if (!r) return r;
  bases.insert(bases.end(), c.previas.begin(), c.previas.end());
  bases.push_back(c.e.objeto);
  ConLasDeLaFoto(bases, c.e);
  acordar(estado, c, std::move(bases));
  ++informe.Aplicados;
  return {};
}

comun::Resultado<Motor::paso> Motor::reenvio(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe&,
                                             caso& c) {
  // A file kept against a conflict or a deletion, going up again, when what
  // this device agreed was made on top of every version it names already:
  // the file and its content stay as they are; only the version is known as
  // taken in. A file sent again carries its version's time; one that holds
  // an earlier content at another time (FechaDeVersion) is the person's
  // undo there, and is met as any other edit.
  const entrante& e = c.e;
  if (c.registro == nullptr || c.desciende || e.borrado || e.deFoto || e.bases.empty() ||
      c.registro->Bases.empty()) {
    return paso{};
  }
  auto mismo = historia().algunaCon(ctx, e.bases, c.ruta, c.entra, FechaDeVersion(c.ruta, e.hora));
  if (!mismo) return std::unexpected(mismo.error());
  if (!mismo->valor) return paso{};
  bool todas = true;
  for (const std::string& b : e.bases) {
    auto debajo = historia().antepasada(ctx, c.registro->Bases, b);
    if (!debajo) return std::unexpected(debajo.error());
    if (!debajo->valor) {
      todas = false;
      break;
    }
  }
  // Also made on top of a line this device never met that ends in a
  // deletion beside what it agreed (reenvioTrasBorrados). Not when this
  // device agreed a deletion: what the file holds then is no version agreed.
  if (!todas) {
    if (c.registro->Huella.empty()) return paso{};
    auto borrados = reenvioTrasBorrados(ctx, c);
    if (!borrados) return std::unexpected(borrados.error());
    todas = borrados->valor;
  }
  // Not when what this device agreed answers the incoming version's
  // conflict the other way (rivales): the two are weighed.
  if (todas) {
    auto rival = rivales(ctx, c);
    if (!rival) return std::unexpected(rival.error());
    if (rival->valor) return paso{};
    Registro& r = estado.Archivos[c.ruta];
    r.Bases.insert(r.Bases.end() - (r.Bases.empty() ? 0 : 1), e.objeto);
  }
  return paso{todas};
}

comun::Resultado<Sabido<bool>> Motor::rivales(const comun::Contexto& ctx, const caso& c) {
  // Two versions each made on top of every version the other was made on,
  // each sending again, at its own version's time, a content that common
  // line holds, are two answers to one conflict (devices that met its sides
  // in another order, or one that kept its own side against a deletion not
  // sent): neither is beneath the other, so neither is a content sent again
  // that brings nothing new, and every device weighs the two alike, as the
  // conflict they are. Not when this device agreed a deletion: what the
  // file holds then is no version agreed.
  Sabido<bool> r;
  const entrante& e = c.e;
  if (c.registro == nullptr || c.desciende || e.borrado || e.deFoto || e.bases.empty() ||
      c.registro->Bases.empty() || c.registro->Huella.empty()) {
    return r;
  }
  auto anotar = [&r](const auto& x) -> const auto& {
    r.duda = r.duda || x->duda;
    return x->valor;
  };
  for (const std::string& b : e.bases) {
    auto debajo = historia().antepasada(ctx, c.registro->Bases, b);
    if (!debajo) return std::unexpected(debajo.error());
    if (!anotar(debajo)) return r;
  }
  for (const std::string& b : c.registro->Bases) {
    auto leida = historia().leer(ctx, b);
    if (!leida) return std::unexpected(leida.error());
    const auto& x = anotar(leida);
    if (!x || x->Ruta != c.ruta || x->Bases.empty()) return r;
    for (const std::string& bb : x->Bases) {
      auto debajo = historia().antepasada(ctx, e.bases, bb);
      if (!debajo) return std::unexpected(debajo.error());
      if (!anotar(debajo)) return r;
    }
  }
  // Each content at its own version's time: one the person wrote back to
  // it (an undo) is an edit of its own, no side of the conflict.
  auto acordada = historia().leer(ctx, c.registro->Bases.back());
  if (!acordada) return std::unexpected(acordada.error());
  const auto& a = anotar(acordada);
  if (!a || a->Borrado || a->Huella != c.registro->Huella) return r;
  for (const auto& [huella, hora] : {std::pair{&c.registro->Huella, &a->Hora}, std::pair{&c.entra, &e.hora}}) {
    auto tenida = historia().vieneDe(ctx, c.ruta, e.bases, *huella, FechaDeVersion(c.ruta, *hora));
    if (!tenida) return std::unexpected(tenida.error());
    if (!anotar(tenida)) return r;
  }
  r.valor = true;
  return r;
}

comun::Resultado<Sabido<bool>> Motor::reenvioTrasBorrados(const comun::Contexto& ctx, const caso& c) {
  // A device that went back to a copy of itself kept that content against
  // the deletion and sent it again: when what this device agreed was made on
  // top of the version whose content is sent again, the deletion is beside
  // that edit, which it does not end anywhere. A version looked at that
  // cannot be read now (its maker named it, so it is on its way) leaves the
  // answer open: the incoming version waits for it.
  Sabido<bool> r;
  const std::string& acordada = c.registro->Bases.back();
  bool sobreLaMisma = false;
  std::vector<std::string> fuera;
  std::vector<std::string> borrados;
  for (const std::string& b : c.e.bases) {
    auto debajo = historia().antepasada(ctx, c.registro->Bases, b);
    if (!debajo) return std::unexpected(debajo.error());
    r.duda = r.duda || debajo->duda;
    if (debajo->valor) {
      if (sobreLaMisma) continue;
      auto tiene = historia().conContenido(ctx, b, c.ruta, c.entra);
      if (!tiene) return std::unexpected(tiene.error());
      r.duda = r.duda || tiene->duda;
      if (!tiene->valor) continue;
      auto bajoAcordada = historia().antepasada(ctx, {acordada}, b);
      if (!bajoAcordada) return std::unexpected(bajoAcordada.error());
      r.duda = r.duda || bajoAcordada->duda;
      sobreLaMisma = bajoAcordada->valor;
      continue;
    }
    fuera.push_back(b);
    auto x = historia().borradoDe(ctx, b, c.ruta);
    if (!x) return std::unexpected(x.error());
    r.duda = r.duda || x->duda;
    if (!x->valor) continue;
    auto sobreAcordada = historia().antepasada(ctx, *x->valor, acordada);
    if (!sobreAcordada) return std::unexpected(sobreAcordada.error());
    r.duda = r.duda || sobreAcordada->duda;
    if (!sobreAcordada->valor) borrados.push_back(b);
  }
  r.valor = sobreLaMisma && !borrados.empty();
  for (const std::string& b : fuera) {
    if (!r.valor) break;
    auto debajo = historia().antepasada(ctx, borrados, b);
    if (!debajo) return std::unexpected(debajo.error());
    r.duda = r.duda || debajo->duda;
    r.valor = debajo->valor;
  }
  if (!r.valor && r.duda) return std::unexpected(Espera(c.ruta));
  return r;
}

comun::Resultado<Motor::paso> Motor::borradoDeLoGuardado(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                         Informe& informe, caso& c) {
  // The record agreed a deletion and the file was kept against it (a
  // deletion made beside the version it holds): the file holds a version
  // the record names, dated that version's own time (FechaDeVersion), not
  // an edit of this device's (the person's write back to that content,
  // dated when it was made, is one: escritoDeNuevo). A later deletion made
  // on top of that version ends it, as on the devices that held the version
  // and read that deletion; kept, the file would go up again as a note that
  // nobody wrote anew. But a note a device joining held and sent on top of
  // nothing outlives a deletion whose maker never knew of it, whatever
  // content that deletion's line held (borradoJuntoAUnaUnion): where one of
  // the versions the record names holding the file's content is such a
  // note, neither beneath the deletion nor beneath another version the
  // record names (the joining device itself, reading two deletions made
  // beside its note, as the devices that read them before the note write it
  // back), the file stays. A version looked at that cannot be read now
  // leaves the answer open: the file stays, as before. Where the file ends,
  // a note of another content, one the deletion's line held (the file
  // stepped past it), named beside the deletion, outlives it as at
  // borradoDeLoEscrito: it is written back (acabarOLaNota), as on the
  // devices that read the note after the deletion; ended with the file, it
  // would be dropped from the record here alone. A version that cannot be
  // read now may be such a note: the deletion then waits for it.
  if (!c.e.borrado || c.e.deFoto || c.registro == nullptr || !c.registro->Huella.empty() || !c.l.existe) {
    return paso{};
  }
  bool duda = false;
  bool tenida = false;
  bool deUnaUnion = false;
  const comun::tiempo::Instante* hora = FechaDeVersion(c.ruta, c.l.hora);
  for (const std::string& v : c.registro->Bases) {
    auto x = historia().conContenido(ctx, v, c.ruta, c.l.huella);
    if (!x) return std::unexpected(x.error());
    duda = duda || x->duda;
    if (!x->valor || (hora != nullptr && !(x->valor->Hora == *hora))) continue;
    tenida = true;
    if (!x->valor->AlUnirse || !x->valor->Bases.empty()) continue;
    auto alLado = unionAlLado(ctx, estado, c, v);
    if (!alLado) return std::unexpected(alLado.error());
    duda = duda || alLado->duda;
    deUnaUnion = deUnaUnion || alLado->valor;
  }
  if (!tenida || deUnaUnion) return paso{};
  // Made on top of that version: one holding its content at its time. An
  // earlier version of that content, beneath the deletion, is not it (the
  // person put the file back to that content, and sent it, after the
  // deletion's maker went past it).
  auto sobre = historia().vieneDe(ctx, c.ruta, c.e.bases, c.l.huella, hora);
  if (!sobre) return std::unexpected(sobre.error());
  duda = duda || sobre->duda;
  if (!sobre->valor) return paso{};
  return acabarOLaNota(ctx, estado, informe, c, duda);
}

comun::Resultado<Motor::paso> Motor::borradoSobreLoPorLeer(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                          Informe& informe, caso& c) {
  // The file holds something else than what the record agrees: the content
  // of a version the deletion was made on top of that this device has not
  // read yet (a conflict agreed the other side and left the file as that
  // later version holds it, bajoUnaPorLeer; or a pass wrote it and stopped
  // before its state knew it). The deletion came first (its device was read
  // ahead of the version's, whose reading waits): it is a step forward from
  // the file, as on every device that read that version first. Kept, the
  // file would go up again and undo the deletion.
  if (!c.e.borrado || c.e.deFoto || !c.l.existe || c.sinCambio || c.previas.empty()) return paso{};
  auto con = historia().algunaCon(ctx, c.previas, c.ruta, c.l.huella);
  if (!con) return std::unexpected(con.error());
  if (!con->valor) return paso{};
  if (auto r = avanzar(estado, informe, c); !r) return std::unexpected(r.error());
  return paso{true};
}

comun::Resultado<Motor::paso> Motor::borradoAdelantado(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                       Informe& informe, caso& c) {
  // Read before versions it was made on top of (they wait, or come late;
  // or they are this device's own, made elsewhere under its id before it
  // was put back from an older copy of itself, and not read yet), the
  // deletion does not name what this device agreed, though its line
  // may have gone past the very content the file holds. Read in order,
  // those versions would have stepped the file forward one by one, and the
  // deletion then ended it. So where the deletion's line holds the file's
  // content and the file is no edit made here (still the content agreed,
  // or a version of that line as a pass wrote it here, dated that
  // version's own time, though the record names another: never the
  // person's undo back to a content, which is dated when it was made), the
  // deletion ends the file. A file a first copy found in the folder may be
  // the person's: left to the rules after.
  if (!c.e.borrado || !c.l.existe || c.registro == nullptr || tenidos_.contains(c.ruta)) return paso{};
  const bool adelantado =
      !c.previas.empty() || std::any_of(c.e.bases.begin(), c.e.bases.end(), [&](const std::string& b) {
        const auto dc = deCambio(b);
        return dc && dc->dispositivo == estado.Dispositivo && dc->numero >= estado.SiguienteCambio;
      });
  if (!adelantado) return paso{};
  // One walk of the line: a changed file counts only as a version dated
  // its own time, which holds the content too.
  auto enLaLinea = historia().vieneDe(ctx, c.ruta, DesdeDonde(c.e), c.l.huella, c.sinCambio ? nullptr : &c.l.hora);
  if (!enLaLinea) return std::unexpected(enLaLinea.error());
  if (!enLaLinea->valor) return paso{};
  if (auto r = avanzar(estado, informe, c); !r) return std::unexpected(r.error());
  return paso{true};
}

comun::Resultado<Sabido<std::map<std::string, std::int64_t>>> Motor::ultimosDeLaLinea(const comun::Contexto& ctx,
                                                                                   const caso& c) {
  Sabido<std::map<std::string, std::int64_t>> r;
  auto linea = historia().linea(ctx, c.ruta, c.e.bases);
  if (!linea) return std::unexpected(linea.error());
  r.duda = linea->duda;
  const auto anotar = [&](const std::string& n) {
    const auto dc = deCambio(n);
    if (!dc) return;
    std::int64_t& u = r.valor[dc->dispositivo];
    u = std::max(u, dc->numero);
  };
  anotar(c.e.objeto);
  for (const auto& [n, en] : linea->valor) anotar(n);
  return r;
}

bool DejadaAtras(const std::map<std::string, std::int64_t>& ultimos, const std::string& v) {
  const auto dc = deCambio(v);
  if (!dc) return false;
  const auto u = ultimos.find(dc->dispositivo);
  return u != ultimos.end() && u->second > dc->numero;
}

comun::Resultado<Sabido<bool>> Motor::hermanaDelEntrante(const comun::Contexto& ctx, const caso& c,
                                                        const std::string& v) {
  // A device numbers its changes in the order it makes them, so a later
  // change of v's device went past v, unless it was made on the very
  // versions v was made on: the two come from one point, as two computers
  // sending under one id (or a copy of a device put back) make them, and
  // the later one never had v.
  const auto de = deCambio(v);
  const auto entrante = deCambio(c.e.objeto);
  if (!de || !entrante || de->dispositivo != entrante->dispositivo || de->numero >= entrante->numero) {
    return Sabido<bool>{false, false};
  }
  auto leida = historia().leer(ctx, v);
  if (!leida) return std::unexpected(leida.error());
  if (!leida->valor || leida->valor->Ruta != c.ruta) return Sabido<bool>{false, leida->duda};
  std::vector<std::string> suyas = leida->valor->Bases;
  std::vector<std::string> del = c.e.bases;
  std::sort(suyas.begin(), suyas.end());
  std::sort(del.begin(), del.end());
  return Sabido<bool>{!del.empty() && suyas == del, leida->duda};
}

comun::Resultado<Motor::paso> Motor::borradoDeLoDejadoAtras(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                            Informe& informe, caso& c) {
  // The file holds the content agreed (no edit made here), and each version
  // the record names lies beneath the deletion or was left behind by its
  // line (ultimosDeLaLinea): the deletion's maker went past all this device
  // agreed, though it names only part of it. It is a step forward, and ends
  // the file as on the devices whose record named only the line's versions.
  // A version that cannot be read now may hold a later change of its
  // device: the file then stays, as before.
  if (!c.e.borrado || c.e.deFoto || c.registro == nullptr || c.registro->Huella.empty() ||
      c.registro->Bases.empty() || !c.l.existe || !c.sinCambio || tenidos_.contains(c.ruta)) {
    return paso{};
  }
  auto ultimos = ultimosDeLaLinea(ctx, c);
  if (!ultimos) return std::unexpected(ultimos.error());
  bool dejada = false;
  for (const std::string& b : c.registro->Bases) {
    if (DejadaAtras(ultimos->valor, b)) {
      auto hermana = hermanaDelEntrante(ctx, c, b);
      if (!hermana) return std::unexpected(hermana.error());
      if (!hermana->valor) {
        dejada = true;
        continue;
      }
    }
    auto debajo = historia().antepasada(ctx, c.e.bases, b);
    if (!debajo) return std::unexpected(debajo.error());
    if (!debajo->valor) return paso{};
  }
  if (!dejada) return paso{};
  if (auto r = avanzar(estado, informe, c); !r) return std::unexpected(r.error());
  return paso{true};
}

comun::Resultado<Motor::paso> Motor::borradoSobreElArchivo(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                           Informe& informe, caso& c) {
  // The record agrees an earlier content, sent again on top of nothing by a
  // device that never agreed on the path (anteriorReenviada), and the file
  // holds the version this device agreed before it, which waits to go up
  // again on top of that content. A deletion made on top of that very
  // version, whose line holds the earlier content too, was made by a device
  // that had gone past both: as on the devices that read the earlier
  // content first, it ends the file, and nothing goes up again. Kept, the
  // file would go up as a version nobody wrote anew, and come back after
  // its deletion. A file the person changed here holds no version the
  // deletion was made on top of, and stays: also one written back to that
  // version's content, which is not dated that version's own time
  // (FechaDeVersion, escritoDeNuevo).
  if (!c.e.borrado || c.e.deFoto || c.registro == nullptr || c.registro->Huella.empty() || !c.l.existe ||
      c.sinCambio) {
    return paso{};
  }
  bool sobre = false;
  const comun::tiempo::Instante* hora = FechaDeVersion(c.ruta, c.l.hora);
  for (const std::string& b : c.e.bases) {
    if (!Contiene(c.registro->Bases, b)) continue;
    auto tiene = historia().conContenido(ctx, b, c.ruta, c.l.huella);
    if (!tiene) return std::unexpected(tiene.error());
    if (tiene->valor && (hora == nullptr || tiene->valor->Hora == *hora)) {
      sobre = true;
      break;
    }
  }
  if (!sobre) return paso{};
  // Not when the content agreed is a note a device joining sent, beside the
  // deletion: that note outlives it (borradoJuntoAUnaUnion).
  if (!c.otras.empty()) {
    auto junto = juntoAUnaUnion(ctx, estado, c);
    if (!junto) return std::unexpected(junto.error());
    if (!junto->valor.empty()) return paso{};
  }
  auto anterior = historia().vieneDe(ctx, c.ruta, c.e.bases, c.registro->Huella);
  if (!anterior) return std::unexpected(anterior.error());
  if (!anterior->valor) return paso{};
  if (auto r = avanzar(estado, informe, c); !r) return std::unexpected(r.error());
  return paso{true};
}

comun::Resultado<Motor::paso> Motor::borradoDeLoEscrito(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                        Informe& informe, caso& c) {
  // The file holds a version's content dated that version's own time: a
  // pass wrote it there, and nobody touched it since (an edit, or the
  // person's undo back to that content, is dated when it was made). Where
  // the deletion was made on top of that version, its maker went past what
  // the file holds, and it ends the file as on the devices that held that
  // version and read the deletion, whatever this device agreed since
  // without writing it (a conflict left for a later version to resolve, a
  // content sent again on top of nothing, a deletion beside the file). Kept,
  // the file would go up again as a version nobody wrote anew, and come
  // back after its deletion. A note a device joining held and sent, named
  // beside the deletion, of another content the deletion's line held,
  // outlives it and is written back (as notaJuntoAlBorrado); one holding the
  // file's content is left to the rules after, as is a version of the
  // file's content the record names beside the deletion made on top of such
  // a note (sobreUnaUnion): every device that holds the note steps forward
  // from it to that version past the deletion. So is a version of the
  // file's content written again beside the deletion, or one sent on top
  // of it (sobreUnaReescrita): the deletion's maker never knew of it, and
  // the devices whose record names the deletion's bases keep it
  // (reescritaAlLadoDelBorrado). So is a file a first copy found, which may
  // be the person's.
  if (!c.e.borrado || c.e.deFoto || c.registro == nullptr || !c.l.existe || tenidos_.contains(c.ruta)) {
    return paso{};
  }
  auto escrita = historia().vieneDe(ctx, c.ruta, c.e.bases, c.l.huella, &c.l.hora);
  if (!escrita) return std::unexpected(escrita.error());
  bool duda = escrita->duda;
  if (!escrita->valor) return paso{};
  for (const std::string& v : c.otras) {
    auto x = historia().conContenido(ctx, v, c.ruta, c.l.huella);
    if (!x) return std::unexpected(x.error());
    duda = duda || x->duda;
    if (!x->valor) continue;
    if (!x->valor->Bases.empty()) {
      auto encima = sobreUnaUnion(ctx, estado, c, *x->valor);
      if (!encima) return std::unexpected(encima.error());
      duda = duda || encima->duda;
      if (encima->valor) return paso{};
      auto reescrita = sobreUnaReescrita(ctx, estado, c, v, x->valor->Bases);
      if (!reescrita) return std::unexpected(reescrita.error());
      duda = duda || reescrita->duda;
      if (reescrita->valor) return paso{};
      continue;
    }
    if (!x->valor->AlUnirse) continue;
    auto alLado = unionAlLado(ctx, estado, c, v);
    if (!alLado) return std::unexpected(alLado.error());
    duda = duda || alLado->duda;
    if (alLado->valor) return paso{};
  }
  return acabarOLaNota(ctx, estado, informe, c, duda);
}

comun::Resultado<Sabido<bool>> Motor::sobreUnaReescrita(const comun::Contexto& ctx,
                                                        const sincronizar::Estado& estado, const caso& c,
                                                        const std::string& v, const std::vector<std::string>& bases) {
  // The person wrote the file's content again beside the deletion (a version
  // of it the deletion's maker never knew of, not dated as its line held
  // it), as reescritaAlLadoDelBorrado keeps it where the record names the
  // deletion's bases: here the record names that version, or one sent on
  // top of it that holds the same content (a device that joined again and
  // found the file so, dated as it held it before), and the deletion ends
  // neither.
  Sabido<bool> r;
  std::vector<std::string> vistas{v};
  vistas.insert(vistas.end(), bases.begin(), bases.end());
  for (const std::string& w : vistas) {
    auto x = historia().conContenido(ctx, w, c.ruta, c.l.huella);
    if (!x) return std::unexpected(x.error());
    r.duda = r.duda || x->duda;
    if (!x->valor || x->valor->Borrado) continue;
    auto debajo = historia().antepasada(ctx, c.e.bases, w);
    if (!debajo) return std::unexpected(debajo.error());
    r.duda = r.duda || debajo->duda;
    if (debajo->valor) continue;
    auto comoEnLaLinea = historia().vieneDe(ctx, c.ruta, c.e.bases, c.l.huella, &x->valor->Hora);
    if (!comoEnLaLinea) return std::unexpected(comoEnLaLinea.error());
    r.duda = r.duda || comoEnLaLinea->duda;
    if (comoEnLaLinea->valor) continue;
    auto terminada = historia().borradaYa(ctx, estado, c.ruta, w, {.debajo = true});
    if (!terminada) return std::unexpected(terminada.error());
    if (*terminada) continue;
    r.valor = true;
    return r;
  }
  return r;
}

comun::Resultado<Sabido<bool>> Motor::sobreUnaUnion(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                                    const caso& c, const Historia::version& x) {
  // The device that sent `x` on top of the note held the note: `x` is the
  // note's next step, beside the deletion as the note itself is where the
  // deletion's maker never knew of it (not beneath the deletion, nor ended
  // by a deletion already). A deletion ends the note whichever device made
  // it: this device's own counts as any other's, also one made under its
  // id and read back after it went back to an older copy of itself. Left
  // out, the note would stand here alone: the file kept against the
  // deletion and sent again on top of it, taken by some devices, while
  // those that read the note's deletion as another device's keep the path
  // deleted.
  Sabido<bool> r;
  for (const std::string& b : x.Bases) {
    auto deUnion = unaUnion(ctx, c, b);
    if (!deUnion) return std::unexpected(deUnion.error());
    r.duda = r.duda || deUnion->duda;
    if (!deUnion->valor) continue;
    auto debajo = historia().antepasada(ctx, c.e.bases, b);
    if (!debajo) return std::unexpected(debajo.error());
    r.duda = r.duda || debajo->duda;
    if (debajo->valor) continue;
    auto terminada = historia().borradaYa(ctx, estado, c.ruta, b, {.leidos = true, .propios = true});
    if (!terminada) return std::unexpected(terminada.error());
    if (*terminada) continue;
    r.valor = true;
    return r;
  }
  return r;
}

comun::Resultado<Motor::paso> Motor::acabarOLaNota(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                   Informe& informe, caso& c, bool duda) {
  Historia::version nota;
  auto otra = notaAlLadoDelBorrado(ctx, estado, c, nota);
  if (!otra) return std::unexpected(otra.error());
  duda = duda || otra->duda;
  if (!otra->valor.empty()) {
    if (auto r = devolverLaNota(ctx, estado, informe, c, otra->valor, nota); !r) return std::unexpected(r.error());
    return paso{true};
  }
  // A version that cannot be read now may be such a note: the deletion waits for it.
  if (otra->duda) return std::unexpected(Espera(c.ruta));
  if (auto r = avanzar(estado, informe, c); !r) return std::unexpected(r.error());
  return paso{true};
}

comun::Resultado<Motor::paso> Motor::borradoDeLoSuperado(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                         Informe&, caso& c) {
  // The file holds the content agreed, untouched, and a version of its path
  // not read yet was made on top of a version holding that content (this
  // device's own later change, made elsewhere while it ran from an older
  // copy of itself; or another device's, read out of order). That content
  // is no live version any more: kept against the deletion and sent again,
  // it would come back as a version of its own on top of the deletion, and
  // each device would take it by what its record names (a step forward
  // where the record names only the deletion, nothing where it names the
  // later deletions of that line too). The record stays, as resueltoDespues
  // keeps it for a version: the later version comes as a step forward from
  // what this device agreed, and meets the deletion as every device that
  // read it first meets it. In doubt, the file stays and goes up again.
  if (!c.e.borrado || c.e.deFoto || !c.l.existe || !c.sinCambio || c.registro == nullptr ||
      c.registro->Huella.empty()) {
    return paso{};
  }
  auto pendientes = historia().porLeer(ctx, estado);
  if (!pendientes) return std::unexpected(pendientes.error());
  for (const std::string& p : *pendientes) {
    if (p == c.e.objeto) continue;
    auto leida = historia().leer(ctx, p);
    if (!leida) return std::unexpected(leida.error());
    if (!leida->valor || leida->valor->Ruta != c.ruta) continue;
    auto sobre = historia().vieneDe(ctx, c.ruta, leida->valor->Bases, c.l.huella);
    if (!sobre) return std::unexpected(sobre.error());
    if (sobre->valor) return paso{true};
  }
  return paso{};
}

comun::Resultado<Motor::paso> Motor::borradoQueQueda(const comun::Contexto&, sincronizar::Estado& estado, Informe&,
                                                     caso& c) {
  // The next upload sends the file again as a new version made on top of
  // the deletion. Also a file this device only took in: a device whose
  // record takes the deletion for made on top of a version it holds may
  // have deleted its copy, and gets it back from that upload.
  if (!c.e.borrado) return paso{};
  acordar(estado, c, std::move(c.nuevas));
  return paso{true};
}

comun::Resultado<Motor::paso> Motor::resueltoTrasElBorrado(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                           Informe& informe, caso& c) {
  // The person deleted the file holding the content agreed, and that
  // deletion has not gone up. The incoming version lies beneath a version
  // not read yet made on top of the content agreed (as a conflict between
  // them, resolved elsewhere; or met here before, by a device whose state
  // went back to an earlier one): as resueltoDespues keeps a file, the
  // record stays, and that later version meets the deletion as its own
  // conflict (the content agreed again changes nothing; another content is
  // written). Written now, the incoming version would make the later one a
  // step forward over it, and undo the deletion.
  if (c.l.existe || c.e.deFoto || c.e.borrado || c.registro == nullptr || c.registro->Huella.empty()) {
    return paso{};
  }
  // Asked as the conflict's rule asks it, of a caso of its own: the rules
  // after this one see the caso as it was.
  caso conPendientes = c;
  if (auto p = pendientes(ctx, estado, conPendientes); !p) return std::unexpected(p.error());
  return resueltoDespues(ctx, estado, informe, conPendientes);
}

comun::Resultado<Motor::paso> Motor::reenviadaTrasElBorrado(const comun::Contexto& ctx,
                                                            sincronizar::Estado& estado, Informe&, caso& c) {
  // A device kept a file against a deletion beside it (or won a conflict
  // with it) and sent it again as it was: its content and its time are
  // those of the version it was made on top of. Where a deletion the
  // record names, which that device never knew of, was made on top of a
  // version holding that very content at that very time, that deletion
  // ended what is sent again as it stood: the version sent again changes
  // nothing that deletion's maker had not seen, as a file merged three
  // ways from the version both were made on top of. The time may be that
  // of a version beneath, down a stretch of the line that only sent that
  // same content again (a device put back to an older copy of itself holds
  // the file as a pass wrote it from the earlier one): that content, at
  // that time too, lay beneath the deletion, and its maker had seen it.
  // Past a version of another content the line is not followed: a content
  // come back to is the person's. The record names it beside the deletion,
  // and no file is written. The device that sent it meets the deletion as
  // the end of what a pass wrote there (borradoDeLoEscrito). The deletion's
  // own bases count, and the versions its line stepped forward from, not
  // its whole line (pasadaPorElBorrado): a deletion of a later content that
  // went past this content as the side that won a conflict with it ended
  // that content, and the version sent again, made on top of a deletion the
  // record names beside it, is taken as on the devices whose record no
  // longer names that older deletion. One
  // made on top of every version the record names went past the deletion,
  // and steps forward (avance). A note a device joining held is the
  // person's, and is written (nadaAqui).
  //
  // A deletion agreed need not be named: a device that took a snapshot's
  // coverage (a first copy, a gap filled) agreed what its writer agreed,
  // and a path the snapshot lacks whose versions it covers was deleted
  // there, by a deletion this device never reads. With no record and no
  // file, a version sending again untouched a version it was made on top
  // of that the coverage went past (its content at its time, or at that of
  // a version beneath down a stretch that only sent that content again, as
  // for a deletion the record names), and going past nothing that ended it,
  // changes nothing that deletion's maker had not seen: the path stays
  // deleted, named after it, as on the devices that read that deletion as
  // a change. Written, it stayed on this device alone, agreed there and
  // never sent. So too where the record agrees the path deleted through a
  // coverage: it names the version the deletion ended, never the deletion,
  // and a version made on top of that one alone was made beside the
  // deletion, not past it (terminadaPorLaCobertura).
  const entrante& e = c.e;
  if (e.borrado || e.deFoto || e.alUnirse || c.l.existe) return paso{};
  if (c.registro == nullptr) {
    auto cubierta = reenviadaTrasLaCobertura(ctx, estado, c);
    if (!cubierta) return std::unexpected(cubierta.error());
    if (!cubierta->valor) return paso{};
    estado.Archivos[c.ruta] = Registro{c.nuevas, std::string()};
    return paso{true};
  }
  if (!c.registro->Huella.empty() || c.registro->Bases.empty()) return paso{};
  bool terminada = false;
  for (const std::string& b : c.registro->Bases) {
    auto debajo = historia().antepasada(ctx, e.bases, b);
    if (!debajo) return std::unexpected(debajo.error());
    if (debajo->valor) {
      auto cubierta = terminadaPorLaCobertura(ctx, estado, c, b);
      if (!cubierta) return std::unexpected(cubierta.error());
      if (!cubierta->valor) continue;
      terminada = true;
      break;
    }
    auto x = historia().borradoDe(ctx, b, c.ruta);
    if (!x) return std::unexpected(x.error());
    if (!x->valor) continue;
    auto enLaLinea = pasadaPorElBorrado(ctx, c.ruta, e.bases, *x->valor);
    if (!enLaLinea) return std::unexpected(enLaLinea.error());
    if (enLaLinea->valor.empty()) continue;
    auto sobre = historia().sinCambioDebajo(ctx, enLaLinea->valor, c.ruta, c.entra, e.hora);
    if (!sobre) return std::unexpected(sobre.error());
    if (sobre->valor) {
      terminada = true;
      break;
    }
  }
  std::string leido;
  if (!terminada) {
    auto otro = terminadaPorUnBorradoLeido(ctx, estado, c);
    if (!otro) return std::unexpected(otro.error());
    if (otro->valor.empty()) return paso{};
    leido = otro->valor;
  }
  Registro& r = estado.Archivos[c.ruta];
  for (const std::string& b : c.previas) {
    if (!Contiene(r.Bases, b)) r.Bases.insert(r.Bases.end() - 1, b);
  }
  r.Bases.insert(r.Bases.end() - 1, e.objeto);
  if (!leido.empty() && !Contiene(r.Bases, leido)) r.Bases.insert(r.Bases.end() - 1, leido);
  return paso{true};
}

comun::Resultado<Sabido<std::string>> Motor::terminadaPorUnBorradoLeido(const comun::Contexto& ctx,
                                                                       const sincronizar::Estado& estado,
                                                                       const caso& c) {
  Sabido<std::string> r;
  // The record agrees the path deleted by a deletion of another line, and
  // names no deletion of the version sent again: this device read that one
  // while its file held another line's content (a conflict a later version
  // resolved, a deletion a later version went past), and agreed nothing of
  // it. It ended that version as it stood all the same, and a version made
  // without it that sends again untouched what that version held (its
  // content, at its time, or at that of one beneath down a stretch that
  // only sent that content again), going past nothing above it, changes
  // nothing that deletion's maker had not seen: the path stays deleted, as
  // on the devices whose record names that deletion, and on those that
  // read it after (it ends the file there). Only a deletion this device
  // read counts: one still to come ends the file written now.
  for (const std::string& v : c.e.bases) {
    auto sobre = historia().sinCambioDebajo(ctx, {v}, c.ruta, c.entra, c.e.hora);
    if (!sobre) return std::unexpected(sobre.error());
    r.duda = r.duda || sobre->duda;
    if (!sobre->valor) continue;
    auto seguida = historia().bajoOtra(ctx, c.e.bases, v);
    if (!seguida) return std::unexpected(seguida.error());
    r.duda = r.duda || seguida->duda;
    if (seguida->valor) continue;
    std::string borrado;
    auto terminada = historia().borradaYa(ctx, estado, c.ruta, v, {.leidos = true, .pasadas = &c.e.bases, .cual = &borrado});
    if (!terminada) return std::unexpected(terminada.error());
    if (!*terminada) continue;
    r.valor = std::move(borrado);
    return r;
  }
  return r;
}

comun::Resultado<Sabido<bool>> Motor::terminadaPorLaCobertura(const comun::Contexto& ctx,
                                                              const sincronizar::Estado& estado, const caso& c,
                                                              const std::string& v) {
  Sabido<bool> r;
  // The record agrees the path deleted, and names `v`, a version of it and
  // no deletion: a snapshot's coverage took the path for deleted past `v`
  // (a snapshot's deletion names the version it ends, never the deletion,
  // which this device does not read). That deletion was made on top of
  // `v`, so a version made on top of `v` alone, going past nothing beneath
  // which `v` lies, was made beside it, not past it; sending again
  // untouched what `v` holds (or a content `v` only sent again, at its
  // time) it changes nothing that deletion's maker had not seen. What this
  // device read at `v` tells, with no object fetched, that it holds the
  // incoming content at this path (a deletion holds none); a version not
  // remembered as read is left to the rules after, as every version made
  // on top of a deletion would otherwise cost a fetch. Only what was read
  // there first: another writer's object taken in at that number since
  // (Ocupado) is no version the record named, which names the change read
  // there (a deletion read there, agreed as it was read, named last and
  // meeting the other object as a version it names already), and a version
  // made on top of that number steps forward from what the record agreed.
  if (!Contiene(c.e.bases, v)) return r;
  const auto l = estado.Leidos.find(v);
  if (l == estado.Leidos.end() || l->second.Ocupado || l->second.Ruta != c.ruta || l->second.Huella != c.entra) {
    return r;
  }
  auto seguida = historia().bajoOtra(ctx, c.e.bases, v);
  if (!seguida) return std::unexpected(seguida.error());
  r.duda = seguida->duda;
  if (seguida->valor) return r;
  auto sobre = historia().sinCambioDebajo(ctx, {v}, c.ruta, c.entra, c.e.hora);
  if (!sobre) return std::unexpected(sobre.error());
  r.duda = r.duda || sobre->duda;
  r.valor = sobre->valor;
  return r;
}

comun::Resultado<Sabido<bool>> Motor::reenviadaTrasLaCobertura(const comun::Contexto& ctx,
                                                               const sincronizar::Estado& estado, const caso& c) {
  Sabido<bool> r;
  // A state gone on from the one before it may have lost what it agreed
  // last; a version not read yet leaves its line unknown here.
  if (estado.Rescatado || !c.previas.empty()) return r;
  for (const std::string& v : c.e.bases) {
    const auto dc = deCambio(v);
    if (!dc || dc->dispositivo == estado.Dispositivo || !leida(estado, *dc) || estado.Saltados.contains(v)) continue;
    auto sobre = historia().sinCambioDebajo(ctx, {v}, c.ruta, c.entra, c.e.hora);
    if (!sobre) return std::unexpected(sobre.error());
    r.duda = r.duda || sobre->duda;
    if (!sobre->valor) continue;
    // Read here, or named at another path by a record or by one of this
    // device's own changes (another writer's object at that number since:
    // a version names one path), it came as a change, not past a coverage.
    // A change of this device's own replaces the record it was made on, so
    // its bases may be all that is left of where it met that number.
    const bool otraRuta =
        std::any_of(estado.Archivos.begin(), estado.Archivos.end(),
                    [&](const auto& par) { return par.first != c.ruta && Contiene(par.second.Bases, v); }) ||
        std::any_of(estado.Propios.begin(), estado.Propios.end(),
                    [&](const auto& par) { return par.second.Ruta != c.ruta && Contiene(par.second.Bases, v); });
    if (otraRuta || estado.Leidos.contains(v)) continue;
    auto seguida = historia().bajoOtra(ctx, c.e.bases, v);
    if (!seguida) return std::unexpected(seguida.error());
    r.duda = r.duda || seguida->duda;
    if (seguida->valor) continue;
    r.valor = true;
    return r;
  }
  return r;
}

comun::Resultado<Sabido<std::vector<std::string>>> Motor::pasadaPorElBorrado(const comun::Contexto& ctx,
                                                                             const std::string& ruta,
                                                                             const std::vector<std::string>& linea,
                                                                             const std::vector<std::string>& bases) {
  // Only a version of the incoming one's own line: what its maker sent
  // again. The same content at the same time on a line that never held
  // that version (a note a device that joined held as a pass once wrote
  // it, where the vault's deletion never reached it) is a note beside the
  // deletion, not what the deletion ended. Beneath a version of the
  // deletion's line that the incoming one's maker never knew of, the line
  // is followed down while each version was made on top of one version
  // alone (the others it names lie beneath that one): an edit of what its
  // maker held, so that the deletion ended each content the line stepped
  // forward from. A version made on top of two that neither lies beneath
  // the other met them as a conflict, and took one side: the content of
  // the other was never what the line held, and the line is not followed
  // past it.
  Sabido<std::vector<std::string>> r;
  for (const std::string& b : bases) {
    std::string v = b;
    for (int pasos = 0; pasos < kMaximoAntepasados; ++pasos) {
      auto tenida = historia().antepasada(ctx, linea, v);
      if (!tenida) return std::unexpected(tenida.error());
      r.duda = r.duda || tenida->duda;
      if (tenida->valor) {
        if (!Contiene(r.valor, v)) r.valor.push_back(v);
        break;
      }
      auto leida = historia().leer(ctx, v);
      if (!leida) return std::unexpected(leida.error());
      r.duda = r.duda || leida->duda;
      if (!leida->valor || leida->valor->Ruta != ruta) break;
      std::vector<std::string> unicas;
      for (const std::string& w : leida->valor->Bases) {
        auto debajo = historia().bajoOtra(ctx, leida->valor->Bases, w);
        if (!debajo) return std::unexpected(debajo.error());
        r.duda = r.duda || debajo->duda;
        if (!debajo->valor) unicas.push_back(w);
      }
      if (unicas.size() != 1) break;
      v = unicas.front();
    }
  }
  return r;
}

comun::Resultado<Motor::paso> Motor::nadaAqui(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                              Informe& informe, caso& c) {
  if (c.l.existe && !(entrando_ && esLaPlantilla(c))) return paso{};
  // The person deleted here the content agreed, and that deletion has not
  // gone up; the incoming version was made beside that content, not on top
  // of it. The version takes the path, as a deletion never ends what its
  // maker had not seen; but the devices that hold the content agreed meet
  // the incoming version as a conflict, and may keep theirs. So that they
  // end as this one does, the deletion is not dropped: the record keeps the
  // content agreed, and the file goes up on top of both, ending that line
  // everywhere as the person ended it here. Where another device answered
  // that conflict the other way meanwhile, the two answers are weighed
  // alike everywhere (rivales). Not when the incoming version was made on
  // top of the version agreed through versions read here since (what it
  // was made on names that version below it): its writer saw the content
  // the person deleted and went on from it, a step forward every device
  // holding that content takes as one, so the deletion ends nothing there
  // and the version takes the path as it is.
  bool borradoAqui = !c.l.existe && !c.e.borrado && !c.desciende && !entrando_ && c.registro != nullptr &&
                     !c.registro->Huella.empty();
  if (borradoAqui && !c.registro->Bases.empty() && !c.e.bases.empty()) {
    auto encima = historia().antepasada(ctx, c.e.bases, c.registro->Bases.back());
    if (!encima) return std::unexpected(encima.error());
    borradoAqui = !encima->valor && !encima->duda;
  }
  const std::string acordada = borradoAqui ? c.registro->Huella : std::string();
  if (auto r = escribirLocal(estado, c.ruta, c.e.datos, c.l, c.e.hora, &c.entra); !r) return std::unexpected(r.error());
  ConLasDeLaFoto(c.nuevas, c.e);
  acordar(estado, c, std::move(c.nuevas));
  if (borradoAqui) estado.Archivos[c.ruta].Huella = acordada;
  ++informe.Aplicados;
  return paso{true};
}

comun::Resultado<Motor::paso> Motor::crece(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                           Informe& informe, caso& c) {
  if (!carpeta::Crece(c.ruta)) return paso{};
  const std::string& propio = c.l.datos ? *c.l.datos : std::string();
  const std::string base = contenidoBase(ctx, c.ruta, c.registro, c.e);
  // An inbox holds each note once. The base is a version the record names,
  // and the file may already hold lines of versions past it that the
  // incoming one holds too (taken in from a third device, or written by a
  // pass that died before saving what it agreed): a line the file holds
  // past the base is never added again. Any other growing file (a log)
  // keeps every line either side added, as the line merge does: the same
  // line written under two days is two entries, not one learnt twice.
  const bool buzon = carpeta::EsBuzon(c.ruta);
  std::string fundido =
      buzon ? carpeta::FundirSinRepetir(base, propio, c.e.datos) : carpeta::FundirLineas(base, propio, c.e.datos);
  // Two versions that hold the same lines in another order (each side took
  // in what the other did, in its own order) settle on one of them, the
  // same on every device whichever it holds and whichever it reads: the
  // first in byte order. Keeping the file's own order would leave each
  // device that merged with its own. So too where both sides moved past the
  // base: after merges crossing each other, each device's record may name
  // another of the versions both sides hold, and a merge against it would
  // take one side's order for a move made there, on one device and not on
  // the next. Only a side still holding the base as it was moves nothing,
  // and the other's order is a step forward from it. An inbox only: in a
  // log, where a line stands is what it says (the day it was written under).
  if (buzon && !c.e.borrado && MismasLineas(propio, c.e.datos) &&
      (fundido == propio || (propio != base && c.e.datos != base))) {
    fundido = std::min(propio, c.e.datos);
  }
  if (fundido != propio) {
    if (auto r = escribirLocal(estado, c.ruta, fundido, c.l, ahora()); !r) return std::unexpected(r.error());
  }
  acordar(estado, c, std::move(c.nuevas));
  ++informe.Aplicados;
  return paso{true};
}

bool Motor::esLaPlantilla(const caso& c) const {
  const auto p = Plantillas.find(c.ruta);
  return p != Plantillas.end() && c.l.datos && esPlantilla(p->second, *c.l.datos);
}

}  // namespace sincronizar
