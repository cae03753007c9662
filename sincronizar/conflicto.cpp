// A conflict between the local file and an incoming version (the last rule
// of aplicar): its own ordered rules (kReglasDelConflicto), the weighing of
// the two sides, and the conflict copy of the losing one with its name.
#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include "comun/formato.h"
#include "sincronizar/caso.h"
#include "sincronizar/motor.h"

namespace sincronizar {

namespace {

constexpr std::size_t kMaximoElemento = 255;  // bytes of one name on the disk
constexpr int kMaximoCopias = 100000;

// The latest of `desde` and the times of `linea`'s versions from `raices`
// on, short of `salvo` and of those `otra` holds (and what lies beneath
// them): the versions of one side that the other side was not made on top of.
// A deletion's time weighs only on a line made on top of it alone (a note
// written again where it was deleted). Named beside another version, it is
// one an edit was kept against, made before the deletion reached it and
// sent again on top of it: that edit weighs as its own time, as on the
// devices that met it before the deletion, so that every device keeps the
// same winner whichever side it read first.
comun::tiempo::Instante MasTarde(const std::map<std::string, Historia::enLaLinea>& linea,
                                 const std::vector<std::string>& raices,
                                 const std::map<std::string, Historia::enLaLinea>& otra, const std::string& salvo,
                                 comun::tiempo::Instante desde) {
  std::vector<std::string> cola = raices;
  std::set<std::string> vistos(cola.begin(), cola.end());
  std::set<std::string> solas;  // versions some version of the line was made on top of alone
  if (raices.size() == 1) solas.insert(raices.front());
  std::vector<std::pair<std::string, comun::tiempo::Instante>> borrados;
  for (std::size_t i = 0; i < cola.size(); ++i) {
    if (cola[i] == salvo || otra.contains(cola[i])) continue;
    const auto it = linea.find(cola[i]);
    if (it == linea.end()) continue;
    if (it->second.borrado) {
      borrados.emplace_back(cola[i], it->second.hora);
    } else if (desde < it->second.hora) {
      desde = it->second.hora;
    }
    if (it->second.bases.size() == 1) solas.insert(it->second.bases.front());
    for (const std::string& b : it->second.bases) {
      if (vistos.insert(b).second) cola.push_back(b);
    }
  }
  for (const auto& [nombre, hora] : borrados) {
    if (solas.contains(nombre) && desde < hora) desde = hora;
  }
  return desde;
}

// The device name as it goes into a file name.
std::string Limpio(std::string_view nombre) {
  std::string r(nombre);
  for (char& c : r) {
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
      c = '-';
    }
  }
  return r;
}

// `s` without its last `n` bytes, cut at a character boundary.
std::string SinFinal(std::string_view s, std::size_t n) {
  std::size_t largo = n >= s.size() ? 0 : s.size() - n;
  while (largo > 0 && (static_cast<unsigned char>(s[largo]) & 0xC0) == 0x80) --largo;
  return std::string(s.substr(0, largo));
}

// `s` without `n` bytes from its middle, cut at character boundaries.
std::string SinMedio(std::string_view s, std::size_t n) {
  if (n >= s.size()) return {};
  std::size_t inicio = (s.size() - n) / 2;
  while (inicio > 0 && (static_cast<unsigned char>(s[inicio]) & 0xC0) == 0x80) --inicio;
  std::size_t fin = inicio + n;
  while (fin < s.size() && (static_cast<unsigned char>(s[fin]) & 0xC0) == 0x80) ++fin;
  return std::string(s.substr(0, inicio)) + std::string(s.substr(fin));
}

std::string Candidato(const std::string& fecha, const std::string& nombre, const std::string& plano, int numero) {
  const std::string primero = kCarpetaDeConflictos + fecha + " " + nombre + " - " + plano;
  if (numero <= 1) return primero;
  const auto barra = primero.rfind('/');
  const auto punto = primero.rfind('.');
  const bool conExtension = punto != std::string::npos && punto > barra;
  const std::string sin = conExtension ? primero.substr(0, punto) : primero;
  const std::string extension = conExtension ? primero.substr(punto) : "";
  return comun::Formato("%s (%d)%s", sin.c_str(), numero, extension.c_str());
}

std::size_t Elemento(const std::string& ruta) { return ruta.size() - ruta.rfind('/') - 1; }

// Conflict copy `ruta` numbered on: its name without a number it has, then
// " (numero)" before the extension.
std::string otraCopiaDe(const std::string& ruta, int numero) {
  const auto barra = ruta.rfind('/');
  const auto punto = ruta.rfind('.');
  const bool conExtension = punto != std::string::npos && (barra == std::string::npos || punto > barra);
  std::string sin = conExtension ? ruta.substr(0, punto) : ruta;
  const std::string extension = conExtension ? ruta.substr(punto) : "";
  if (sin.ends_with(')')) {
    const auto abre = sin.rfind(" (");
    if (abre != std::string::npos && abre + 3 < sin.size() &&
        std::all_of(sin.begin() + static_cast<std::ptrdiff_t>(abre) + 2, sin.end() - 1,
                    [](char ch) { return ch >= '0' && ch <= '9'; })) {
      sin.resize(abre);
    }
  }
  std::string c = comun::Formato("%s (%d)%s", sin.c_str(), numero, extension.c_str());
  // Too long for the disk: the middle of the name goes, as every device cuts.
  if (Elemento(c) > kMaximoElemento) {
    const auto corte = sin.rfind('/') + 1;
    sin = sin.substr(0, corte) + SinMedio(std::string_view(sin).substr(corte), Elemento(c) - kMaximoElemento);
    c = comun::Formato("%s (%d)%s", sin.c_str(), numero, extension.c_str());
  }
  return c;
}

}  // namespace

std::string nombreDeConflicto(std::string_view ruta, std::string_view dispositivo,
                              const comun::tiempo::Instante& hora, int numero) {
  const comun::tiempo::Fecha f = comun::tiempo::Partes(comun::tiempo::EnLocal(hora));
  const std::string fecha = comun::Formato("%04d-%02d-%02d %02d.%02d", f.anio, f.mes, f.dia, f.hora, f.minuto);
  std::string nombre = Limpio(dispositivo);
  std::string plano;
  for (char c : ruta) {
    if (c == '/') {
      plano += " - ";
    } else {
      plano.push_back(c);
    }
  }
  std::string c = Candidato(fecha, nombre, plano, numero);
  if (Elemento(c) <= kMaximoElemento) return c;
  // Too long for the disk: the device name goes first, then the middle of
  // the path, keeping its start and its extension; every device cuts alike.
  nombre = SinFinal(nombre, Elemento(c) - kMaximoElemento);
  c = Candidato(fecha, nombre, plano, numero);
  if (Elemento(c) <= kMaximoElemento) return c;
  const auto punto = plano.rfind('.');
  const std::string extension =
      punto != std::string::npos && plano.size() - punto <= 32 && plano.find(" - ", punto) == std::string::npos
          ? plano.substr(punto)
          : "";
  const std::string cuerpo = plano.substr(0, plano.size() - extension.size());
  plano = SinMedio(cuerpo, Elemento(c) - kMaximoElemento) + extension;
  return Candidato(fecha, nombre, plano, numero);
}

// The conflict's rules, in the order they are asked, each keeping the
// invariant written beside it; the last always settles the version.
const Motor::regla Motor::kLoTenidoEnElConflicto[] = {
    // Of two versions, the one made on top of a content the other holds goes past it, whichever of the two a device
    // holds and in whichever order it reads them; these two rules are its two sides. A content holds a version only
    // dated that version's own time (FechaDeVersion): the person's undo back to it is an edit of its own. Two answers
    // to one conflict, each made on top of every version the other was made on (rivales), are neither: they are weighed.
    // A version made on top of a version holding the file's content, as agreed, is a step forward: nothing to copy; a
    // joining device's note the record names beside that content, which its maker never knew of, stays named beside.
    &Motor::desdeLoTenido,
    // An incoming content the record's line holds is beneath the change made here: the file stays.
    &Motor::yaTenido,
};

const Motor::regla Motor::kReglasDelConflicto[] = {
    // A file holding a version not read yet made on top of the incoming one is no edit here: nothing to copy.
    &Motor::bajoUnaPorLeer,
    // A conflict a version not read yet resolved already changes nothing now, nor a version whose line a deletion read
    // here ended, met by the file the record agreed since.
    &Motor::resueltoDespues,
    // A version made on top of a kept file's content, or of one still to be read, is a step forward from it.
    &Motor::desdeLoGuardado,
    // A change another computer sent under this device's id, on top of its own object at a number where the store
    // holds this device's change of another path, went on from the id's line short of that number: where the file
    // is unchanged since a record naming only that line's earlier versions, it is a step forward.
    &Motor::sobreElOtroOrdenador,
    // The person's newest edit is kept, and no version anybody made is ended unread: on the first copy of a state lost
    // whole, a file dated after every version the vault holds at its path, the latest one with nothing made on top of
    // it, goes up on top of that version, which goes to a copy.
    &Motor::posteriorAlEstadoPerdido,
    // The later side wins; the loser goes to a copy, unless it is still to come or a deletion still to be read ends it.
    &Motor::resolver,
};

const Motor::etapa Motor::kEtapasDelConflicto[] = {
    {nullptr, kLoTenidoEnElConflicto},
    // The other devices' changes not read yet, which the rules after look at.
    {&Motor::pendientes, kReglasDelConflicto},
};

comun::Resultado<Motor::paso> Motor::conflicto(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                               Informe& informe, caso& c) {
  auto r = seguirEtapas(kEtapasDelConflicto, ctx, estado, informe, c);
  if (!r) return std::unexpected(r.error());
  return paso{true};
}

comun::Resultado<Motor::paso> Motor::desdeLoTenido(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                   Informe& informe, caso& c) {
  // A version this device took in and sent again against a deletion, its
  // record now naming only what it sent. Where the record names the file's
  // own version at the file's time (fechaDeLoAcordado), the file is an
  // earlier version only dated that version's time: one the person put back
  // to it, and sent, is an edit of its own.
  if (!c.sinCambio) return paso{};
  auto rival = rivales(ctx, c);
  if (!rival) return std::unexpected(rival.error());
  if (rival->valor) return paso{};
  auto hora = fechaDeLoAcordado(ctx, c);
  if (!hora) return std::unexpected(hora.error());
  // A file a first copy found holding the content agreed, not dated as the
  // version holding it (halladoAlEntrar, mismoContenido), may be the
  // person's edit back to that content: it holds a version only dated that
  // version's own time, as the file of any other device does, never by its
  // content alone.
  if (hora->valor == nullptr && entrando_ && tenidos_.contains(c.ruta)) {
    hora->valor = FechaDeVersion(c.ruta, c.l.hora);
  }
  auto viene = historia().vieneDe(ctx, c.ruta, DesdeDonde(c.e), c.l.huella, hora->valor);
  if (!viene) return std::unexpected(viene.error());
  if (!viene->valor) return paso{};
  // Found undated only because the version the record names cannot be read
  // yet: that version may be the person's put-back dated the file's time,
  // which the incoming line holds only as the earlier version of that
  // content. No step forward is taken on a date not read: it waits.
  if (hora->valor == nullptr && hora->duda) return std::unexpected(Espera(c.ruta));
  // A step forward from the content agreed, as avance takes one: a note a
  // device joining held and sent, that the record names beside that
  // content and the incoming version's maker never knew of, stays named
  // beside it, so that a deletion ending the incoming version's line writes
  // the note back here as on the devices that took the change by avance.
  auto junto = notasQueQuedan(ctx, estado, c);
  if (!junto) return std::unexpected(junto.error());
  if (auto r = avanzarJunto(estado, informe, c, *junto); !r) return std::unexpected(r.error());
  return paso{true};
}

comun::Resultado<Motor::paso> Motor::yaTenido(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe&,
                                              caso& c) {
  // What the file holds was made on top of a version holding the incoming
  // content: one the record names (a version this device took in, sent
  // again by another device against a deletion), or one beneath them (the
  // content an edit made here started from, sent again by a device that
  // kept it against a third version; or another device's version that a
  // pass wrote here and stopped before its state knew it, sent by the next
  // one as its own). The incoming version brings nothing the file has not
  // gone past, whatever time its content carries, as the devices that
  // hold that content take the file's version for a step forward from it
  // (desdeLoTenido). The file stays, and goes up again on top of the
  // incoming version. Each of those sends the content with that version's
  // own time: an incoming content dated otherwise was written back to it by
  // the person, after the file's version or beside it, and is weighed as an
  // edit.
  if (c.registro == nullptr) return paso{};
  auto rival = rivales(ctx, c);
  if (!rival) return std::unexpected(rival.error());
  if (rival->valor) return paso{};
  auto tiene = historia().vieneDe(ctx, c.ruta, c.registro->Bases, c.entra, FechaDeVersion(c.ruta, c.e.hora));
  if (!tiene) return std::unexpected(tiene.error());
  if (tiene->valor) acordar(estado, c, std::move(c.nuevas));
  return paso{tiene->valor};
}

comun::Resultado<void> Motor::pendientes(const comun::Contexto& ctx, const sincronizar::Estado& estado, caso& c) {
  auto pendientes = historia().porLeer(ctx, estado);
  if (!pendientes) return std::unexpected(pendientes.error());
  c.pendientes = std::move(*pendientes);
  return {};
}

comun::Resultado<Motor::paso> Motor::bajoUnaPorLeer(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                    Informe&, caso& c) {
  // A pass wrote that version and stopped before its state knew it. The
  // incoming version is agreed as a step forward would, the file left as it
  // is, and the later version then comes as the same content.
  // Its change may be gone, or not listed yet: a snapshot whose writer had
  // seen the incoming change holds it, as that writer's later version.
  // The version beneath it holds the incoming one only dated the incoming
  // one's own time (FechaDeVersion): an incoming content dated otherwise is
  // the person's undo back to it, made on top of the version not read yet,
  // not beneath it.
  auto encima = historia().encimaDe(ctx, c.ruta, c.pendientes, c.l.huella, c.entra, FechaDeVersion(c.ruta, c.e.hora));
  if (!encima) return std::unexpected(encima.error());
  if (!encima->valor && !c.e.deFoto && c.l.existe) {
    auto enFotos = encimaEnFotos(ctx, estado, c.ruta, c.l.huella, c.e.objeto);
    if (!enFotos) return std::unexpected(enFotos.error());
    encima->valor = *enFotos;
  }
  // The versions not read yet are looked at a few of each device at a
  // time; the one the file holds may stand further on in its device's
  // line (a device that made many changes before it, or this device's own
  // changes made before it was put back from an older copy of itself).
  // Made on top of the incoming version, it is found wherever it stands,
  // as the pass would read it.
  if (!encima->valor && c.l.existe) {
    const std::vector<std::string> entrante{c.e.objeto};
    auto masAlla = historia().porVenir(ctx, estado, c.ruta, c.l.huella, nullptr, &entrante, nullptr, true);
    if (!masAlla) return std::unexpected(masAlla.error());
    encima->valor = masAlla->valor;
  }
  if (!encima->valor) return paso{};
  if (!c.desciende) {
    acordar(estado, c, std::move(c.nuevas));
    return paso{true};
  }
  // The versions the record names that the incoming one was not made on top
  // of (a note kept here against a deletion, whose content the file holds)
  // stay named: this device met them, and a deletion of the later version
  // made without them meets them beside itself, as on the devices that read
  // them after it.
  std::vector<std::string> bases;
  if (c.registro != nullptr) {
    for (const std::string& b : c.registro->Bases) {
      if (b == c.e.objeto || Contiene(c.e.bases, b) || Contiene(c.previas, b)) continue;
      auto debajo = historia().antepasada(ctx, c.e.bases, b);
      if (!debajo) return std::unexpected(debajo.error());
      if (!debajo->valor) bases.push_back(b);
    }
  }
  bases.insert(bases.end(), c.previas.begin(), c.previas.end());
  bases.push_back(c.e.objeto);
  acordar(estado, c, std::move(bases));
  return paso{true};
}

comun::Resultado<Motor::paso> Motor::sobreElOtroOrdenador(const comun::Contexto&, sincronizar::Estado& estado,
                                                          Informe& informe, caso& c) {
  // A version names only versions of its own path: a change of this path
  // sent under this device's id on top of one of its numbers where the
  // store holds this device's own change of another path was made by
  // another computer going on under the same id, on the object it sent
  // there, which the store no longer holds. That computer's line is this
  // id's line up to that number: the versions the id sent before it were
  // its own, or met there as another writer's objects in place of its own
  // and weighed on its side, each with its copy where one lay beside its
  // line. Where this device's file is unchanged since a record naming only
  // such versions, nothing of the person's here meets the incoming version:
  // it is a step forward, with no copy. Any other base, a record naming
  // another device's version or a later number of the id, or a file changed
  // here, is weighed as a conflict.
  if (!c.sinCambio || !c.l.existe || c.registro == nullptr || c.registro->Bases.empty() || c.e.deFoto ||
      c.e.borrado || c.e.bases.empty()) {
    return paso{};
  }
  const auto suyo = deCambio(c.e.objeto);
  if (!suyo || suyo->dispositivo != estado.Dispositivo) return paso{};
  std::int64_t hasta = kMaximoNumero;
  for (const std::string& b : c.e.bases) {
    const auto base = deCambio(b);
    if (!base || base->dispositivo != estado.Dispositivo || historia().ocupada(b)) return paso{};
    const auto propio = estado.Propios.find(base->numero);
    if (propio == estado.Propios.end() || propio->second.Ruta == c.ruta) return paso{};
    hasta = std::min(hasta, base->numero);
  }
  for (const std::string& b : c.registro->Bases) {
    const auto base = deCambio(b);
    if (!base || base->dispositivo != estado.Dispositivo || base->numero >= hasta) return paso{};
  }
  if (auto r = avanzar(estado, informe, c); !r) return std::unexpected(r.error());
  return paso{true};
}

comun::Resultado<Motor::paso> Motor::posteriorAlEstadoPerdido(const comun::Contexto& ctx,
                                                               sincronizar::Estado& estado, Informe& informe,
                                                               caso& c) {
  // A state lost whole is made again as joining makes one, and its first
  // copy gives way to the vault: the person's edit here since the last
  // pass, which the lost state would have sent, would go to a copy and the
  // older version take the path on every device. A file dated after every
  // version the vault holds at its path, where the incoming one is the
  // latest there (no change still to be read stands on top of it or beside
  // it), is that edit, the later side as every pass past a first copy weighs
  // a conflict: it stays, agreed on top of the incoming version (and of
  // what this first copy agreed there already, which a pass wrote in the
  // file the person then edited), and goes up as an edit of it. Nothing
  // tells whether this device read that version before its state was lost
  // (one made under its name may be another computer's, copied from this
  // one), so the version goes to a copy, as the losing side of a conflict
  // does: the one copy this path gets, as it got the file's before.
  // Anything else (a deletion coming, a growing file, a file still as this
  // first copy agreed it, a version with more on top of it or beside it, or
  // one still in doubt) is weighed as on any first copy.
  if (!entrando_ || !estado.Rehecho || c.e.borrado || c.sinCambio || !c.l.existe || !c.l.datos ||
      carpeta::Crece(c.ruta) || c.duda) {
    return paso{};
  }
  auto posterior = posteriorATodas(ctx, c);
  if (!posterior) return std::unexpected(posterior.error());
  if (!posterior->valor || posterior->duda) return paso{};
  auto copia = copiaDelPerdedor(ctx, estado, c, true, false);
  if (!copia) return std::unexpected(copia.error());
  if (!copia->empty()) {
    informe.Conflictos.push_back(*copia);
    informe.Debajo.push_back(*copia);
  }
  acordar(estado, c, std::move(c.nuevas));
  return paso{true};
}

comun::Resultado<Sabido<bool>> Motor::posteriorATodas(const comun::Contexto& ctx, const caso& c) {
  Sabido<bool> r;
  if (!(c.e.hora < c.l.hora)) return r;
  for (const std::string& p : c.pendientes) {
    if (p == c.e.objeto) continue;
    auto leida = historia().leer(ctx, p);
    if (!leida) return std::unexpected(leida.error());
    r.duda = r.duda || leida->duda;
    if (!leida->valor || leida->valor->Ruta != c.ruta) continue;
    auto debajo = historia().antepasada(ctx, DesdeDonde(c.e), p);
    if (!debajo) return std::unexpected(debajo.error());
    r.duda = r.duda || debajo->duda;
    if (!debajo->valor) return r;
  }
  auto linea = historia().linea(ctx, c.ruta, DeAmbasLineas(c.e, c.registro));
  if (!linea) return std::unexpected(linea.error());
  r.duda = r.duda || linea->duda;
  for (const auto& [nombre, v] : linea->valor) {
    if (!(v.hora < c.l.hora)) return r;
  }
  r.valor = true;
  return r;
}

comun::Resultado<Motor::paso> Motor::resueltoDespues(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                     Informe&, caso& c) {
  // The incoming version and the file's content both lie beneath a version
  // not read yet (met again by a device reading out of order). The record
  // stays, so the later version comes as a step forward from what this
  // device agreed, or meets an edit made here since as a conflict of its
  // own; the losing side of the first conflict comes as the copy its
  // resolver sent. A deletion made on top of the incoming version ends that
  // version's line whether or not it saw the file's content: one beside it
  // stays, as on the devices that read the deletion first. So with a
  // deletion of the path this device read already, made on top of the
  // incoming version or of one it lies beneath (read out of order, as a
  // device that took a new id reads the line of its old one): that line
  // ended there, and a file still holding what the record agreed since is
  // a later note, no side of a conflict with it.
  if (c.e.deFoto) return paso{};
  if (!c.e.borrado && c.sinCambio && c.registro != nullptr) {
    auto terminada = historia().borradaYa(ctx, estado, c.ruta, c.e.objeto, {.leidos = true, .debajo = true});
    if (!terminada) return std::unexpected(terminada.error());
    if (*terminada) return paso{true};
  }
  // With no file (a deletion made here, resueltoTrasElBorrado), the content
  // agreed is what the person deleted.
  const std::string& deAqui = c.l.existe ? c.l.huella : c.registro != nullptr ? c.registro->Huella : c.l.huella;
  if (deAqui.empty()) return paso{};
  for (const std::string& p : c.pendientes) {
    auto leida = historia().leer(ctx, p);
    if (!leida) return std::unexpected(leida.error());
    if (!leida->valor || leida->valor->Ruta != c.ruta) continue;
    const Historia::version& v = *leida->valor;
    auto sobreEntrante = historia().antepasada(ctx, v.Bases, c.e.objeto);
    if (!sobreEntrante) return std::unexpected(sobreEntrante.error());
    if (!sobreEntrante->valor) continue;
    if (v.Borrado) return paso{true};
    auto sobreLocal = historia().vieneDe(ctx, c.ruta, v.Bases, deAqui);
    if (!sobreLocal) return std::unexpected(sobreLocal.error());
    if (sobreLocal->valor) return paso{true};
  }
  return paso{};
}

comun::Resultado<Motor::paso> Motor::desdeLoGuardado(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                     Informe& informe, caso& c) {
  // The file holds a version this device kept against a deletion, or one
  // not read yet (left there by an earlier pass that agreed the version
  // beneath it, as bajoUnaPorLeer). Only as a pass wrote it, dated the time
  // of the version beneath the incoming one that holds its content: the
  // person's undo back to that content is an edit made here.
  if (c.sinCambio || !c.l.existe) return paso{};
  std::vector<std::string> versiones = c.registro != nullptr ? c.registro->Bases : std::vector<std::string>{};
  versiones.insert(versiones.end(), c.pendientes.begin(), c.pendientes.end());
  auto tenida = historia().autorDe(ctx, c.ruta, versiones, c.l.huella, {});
  if (!tenida) return std::unexpected(tenida.error());
  if (tenida->valor.first.empty()) return paso{};
  auto viene = historia().vieneDe(ctx, c.ruta, DesdeDonde(c.e), c.l.huella, FechaDeVersion(c.ruta, c.l.hora));
  if (!viene) return std::unexpected(viene.error());
  if (!viene->valor) return paso{};
  // The versions the record names that the incoming one was not made on top
  // of (one the kept file won against, as a conflict, before it went up
  // again) stay named: this device met them, and what it sends next is made
  // on top of them, so that a deletion of it ends them too.
  std::vector<std::string> vistas;
  if (c.registro != nullptr) {
    for (const std::string& b : c.registro->Bases) {
      if (b == c.e.objeto || Contiene(c.e.bases, b)) continue;
      auto debajo = historia().antepasada(ctx, c.e.bases, b);
      if (!debajo) return std::unexpected(debajo.error());
      if (!debajo->valor) vistas.push_back(b);
    }
  }
  if (auto r = avanzar(estado, informe, c); !r) return std::unexpected(r.error());
  auto& bases = estado.Archivos[c.ruta].Bases;
  for (std::string& b : vistas) {
    if (!Contiene(bases, b)) bases.insert(bases.end() - 1, std::move(b));
  }
  return paso{true};
}

comun::Resultado<Sabido<bool>> Motor::ganaLaLocal(const comun::Contexto& ctx, const caso& c) {
  // A first copy gives way to every version, but not with a file that holds
  // a version it took in already: that one is weighed as every other device
  // weighs it. Each side weighs as the latest time on its line since the two
  // parted: a version made on top of one dated after the other side (on a
  // device whose clock runs behind) weighs as that one, as on the devices
  // that met the other side against that one first and then took the
  // version made on top of it as a step forward. A file that won a conflict
  // here holds a version the record names, no longer the content agreed:
  // it is still one taken in, and the versions made on top of the loser
  // meet it as they meet it elsewhere.
  Sabido<bool> r;
  bool tomada = c.registro != nullptr && c.sinCambio && !c.registro->Bases.empty();
  if (entrando_ && !tomada && c.registro != nullptr && c.l.existe) {
    auto tiene = historia().algunaCon(ctx, c.registro->Bases, c.ruta, c.l.huella);
    if (!tiene) return std::unexpected(tiene.error());
    r.duda = tiene->duda;
    tomada = tiene->valor;
  }
  if (entrando_ && !tomada) return r;
  auto deAqui = lineaDeLoTenido(ctx, c);
  if (!deAqui) return std::unexpected(deAqui.error());
  const std::vector<std::string> deFuera = DesdeDonde(c.e);
  auto aqui = historia().linea(ctx, c.ruta, deAqui->valor);
  if (!aqui) return std::unexpected(aqui.error());
  auto fuera = historia().linea(ctx, c.ruta, deFuera);
  if (!fuera) return std::unexpected(fuera.error());
  r.duda = r.duda || deAqui->duda || aqui->duda || fuera->duda;
  const auto horaLocal = MasTarde(aqui->valor, deAqui->valor, fuera->valor, c.e.objeto, c.l.hora);
  const auto horaEntra = MasTarde(fuera->valor, deFuera, aqui->valor, "", c.e.hora);
  r.valor = horaEntra < horaLocal || (horaLocal == horaEntra && c.l.huella > c.entra);
  return r;
}

comun::Resultado<Sabido<std::vector<std::string>>> Motor::lineaDeLoTenido(const comun::Contexto& ctx,
                                                                          const caso& c) {
  Sabido<std::vector<std::string>> r;
  if (c.registro == nullptr) return r;
  std::vector<std::string>& deAqui = r.valor;
  deAqui = c.registro->Bases;
  if (!c.sinCambio || c.registro->Huella.empty() || deAqui.size() < 2) return r;
  std::vector<std::string> tienen;
  std::vector<std::string> borrados;
  for (const std::string& b : deAqui) {
    auto leida = historia().leer(ctx, b);
    if (!leida) return std::unexpected(leida.error());
    r.duda = r.duda || leida->duda;
    const auto& x = leida->valor;
    if (!x || x->Ruta != c.ruta) continue;
    if (x->Borrado) {
      borrados.push_back(b);
    } else if (x->Huella == c.registro->Huella) {
      tienen.push_back(b);
    }
  }
  if (tienen.empty()) return r;
  for (const std::string& b : borrados) {
    auto debajo = historia().antepasada(ctx, tienen, b);
    if (!debajo) return std::unexpected(debajo.error());
    r.duda = r.duda || debajo->duda;
    if (!debajo->valor) deAqui.erase(std::remove(deAqui.begin(), deAqui.end(), b), deAqui.end());
  }
  return r;
}

comun::Resultado<Sabido<bool>> Motor::vendraLaPerdedora(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                                        const caso& c) {
  // A losing file whose content is another device's version still to be
  // read (further on than the versions weighed, as after a device made many
  // versions since the snapshot this one restores): the content is in the
  // vault, and comes back when that version is read. Only a file dated as
  // that version (FechaDeVersion) is it: a pass wrote it so. One dated
  // otherwise was written back to that content by the person, an edit of
  // its own, and a later version made on top of that version would step
  // past it on every device: it goes to its copy. Unless a version the
  // record names holds the losing content: the record keeps naming it, so a
  // later version with that content would be met as one agreed already and
  // never written again.
  Sabido<bool> r;
  if (c.registro != nullptr) {
    auto tiene = historia().algunaCon(ctx, c.registro->Bases, c.ruta, c.l.huella);
    if (!tiene) return std::unexpected(tiene.error());
    r.duda = tiene->duda;
    if (tiene->valor) return r;
  }
  auto viene =
      historia().porVenir(ctx, estado, c.ruta, c.l.huella, c.e.cubre, nullptr, FechaDeVersion(c.ruta, c.l.hora));
  if (!viene) return std::unexpected(viene.error());
  r.duda = r.duda || viene->duda;
  r.valor = viene->valor;
  return r;
}

comun::Resultado<Sabido<bool>> Motor::pasadaPorUnaPorLeer(const comun::Contexto& ctx, const caso& c) {
  // The device that made the incoming version went on from it at this path
  // (an edit, a deletion, the content sent again) in a change still to be
  // read: that change is the losing line's later step, met after it and
  // weighed on its own. Only its own device's: another device's change made
  // on top of it may be a winner sent again, whose device kept the incoming
  // content in a copy of its own.
  Sabido<bool> r;
  const auto de = deCambio(c.e.objeto);
  if (c.e.deFoto || !de) return r;
  for (const std::string& p : c.pendientes) {
    const auto siguiente = deCambio(p);
    if (!siguiente || siguiente->dispositivo != de->dispositivo) continue;
    auto leida = historia().leer(ctx, p);
    if (!leida) return std::unexpected(leida.error());
    r.duda = r.duda || leida->duda;
    if (!leida->valor || leida->valor->Ruta != c.ruta) continue;
    auto encima = historia().antepasada(ctx, leida->valor->Bases, c.e.objeto);
    if (!encima) return std::unexpected(encima.error());
    r.duda = r.duda || encima->duda;
    if (encima->valor) {
      r.valor = true;
      return r;
    }
  }
  return r;
}

comun::Resultado<Sabido<bool>> Motor::borradoPorLeer(const comun::Contexto& ctx, const caso& c) {
  // Not an edit made here, nor a file a first copy found holding a version
  // it had not agreed (it may be the person's last edit, back to it). The
  // record may agree a deletion the file was kept against (borradoQueQueda):
  // the file, waiting to go up again, holds a version the deletion still to
  // be read ends too when that deletion's line holds it as a pass wrote it.
  Sabido<bool> r;
  if (c.registro == nullptr || c.registro->Bases.empty() || !c.l.existe || c.e.deFoto ||
      tenidos_.contains(c.ruta)) {
    return r;
  }
  for (const std::string& p : c.pendientes) {
    auto x = historia().borradoDe(ctx, p, c.ruta);
    if (!x) return std::unexpected(x.error());
    r.duda = r.duda || x->duda;
    if (!x->valor) continue;
    // Every content the record names lies beneath the deletion: its maker
    // went past all this device holds there. A deletion the record names
    // beside it holds no content that could stand beside it, and neither
    // does a version the incoming one was made on top of (a note a device
    // joining sent, agreed beside the content the deletion ended): the
    // incoming version went past it. The file then holds no edit made here
    // only as a version of the deletion's line as a pass wrote it (below),
    // never merely by holding the content agreed.
    bool encima = true;
    bool bajoLaEntrante = false;
    for (const std::string& b : c.registro->Bases) {
      auto debajo = historia().antepasada(ctx, *x->valor, b);
      if (!debajo) return std::unexpected(debajo.error());
      r.duda = r.duda || debajo->duda;
      if (debajo->valor) continue;
      auto otro = historia().borradoDe(ctx, b, c.ruta);
      if (!otro) return std::unexpected(otro.error());
      r.duda = r.duda || otro->duda;
      if (otro->valor) continue;
      auto pasada = historia().antepasada(ctx, c.e.bases, b);
      if (!pasada) return std::unexpected(pasada.error());
      r.duda = r.duda || pasada->duda;
      if (pasada->valor) {
        bajoLaEntrante = true;
        continue;
      }
      encima = false;
      break;
    }
    if (!encima) continue;
    if (c.sinCambio && !bajoLaEntrante) {
      r.valor = true;
      return r;
    }
    // A file that no longer holds the content agreed is no edit made here
    // either when it holds a version of the deletion's line as a pass wrote
    // it, dated that version's own time (a conflict agreed the other side
    // and left the file as a later version not read yet holds it): the
    // deletion ends that version too. Never the person's undo back to a
    // content of that line, which is dated when it was made.
    auto dejada = historia().vieneDe(ctx, c.ruta, *x->valor, c.l.huella, &c.l.hora);
    if (!dejada) return std::unexpected(dejada.error());
    r.duda = r.duda || dejada->duda;
    if (dejada->valor) {
      r.valor = true;
      return r;
    }
  }
  return r;
}

comun::Resultado<Motor::paso> Motor::resolver(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                              Informe& informe, caso& c) {
  auto gana = ganaLaLocal(ctx, c);
  if (!gana) return std::unexpected(gana.error());
  bool ganaLocal = gana->valor;
  bool duda = gana->duda;
  // The losing side needs no copy when it is still to come: the losing
  // file's content as a version still to be read, or, when the incoming
  // version loses, its device's later change there, still to be read.
  bool vendra = false;
  if (!ganaLocal) {
    auto viene = vendraLaPerdedora(ctx, estado, c);
    if (!viene) return std::unexpected(viene.error());
    duda = duda || viene->duda;
    vendra = viene->valor;
  }
  bool pasada = false;
  if (ganaLocal) {
    auto encima = pasadaPorUnaPorLeer(ctx, c);
    if (!encima) return std::unexpected(encima.error());
    duda = duda || encima->duda;
    pasada = encima->valor;
  }
  // What told a conflict from a step forward missed a change still to be
  // read that cannot be read yet: the decision waits for it.
  if (!vendra && (c.duda || duda)) return std::unexpected(Espera(c.ruta));
  // A file that still holds the content agreed (or a version of the
  // deletion's line that a pass left there, kept against a deletion the
  // record agrees or not), when a deletion still to be read was made on top
  // of every version the record names but another deletion (read here after
  // the incoming version, as a device put back from a copy of itself reads
  // the deletions made since its copy was saved), is no side of the
  // conflict, whichever side is later: the person deleted that content, and
  // every device that reads the deletion first writes the incoming version
  // where no file is, with nothing to copy. The incoming version takes the
  // path; the deletion then meets it beside itself, and it stays and goes
  // up again on top of it. Kept, the file would go to a conflict copy's
  // place in the incoming version's stead, and the deletion, or one made
  // on top of it, would end it, leaving the path without the version every
  // other device holds. The deletion answers no doubt met above, which
  // waits as before.
  bool terminada = false;
  if (!vendra) {
    auto borrado = borradoPorLeer(ctx, c);
    if (!borrado) return std::unexpected(borrado.error());
    duda = duda || borrado->duda;
    terminada = borrado->valor;
  }
  if (terminada) ganaLocal = false;
  // Or a deletion still to be read that cannot be read yet.
  if (!vendra && !terminada && (c.duda || duda)) return std::unexpected(Espera(c.ruta));
  // An incoming version that loses while its device's later change there is
  // still to be read is settled by that change: a copy of each step of the
  // losing line would give one device's steps of one minute one copy's name,
  // numbered in the order each device met them, where the device that made
  // both copies only the step it held when the winner came. The record stays,
  // as for a conflict a later version resolved (resueltoDespues): the later
  // change meets the file as a conflict of its own, and its loser goes to the
  // copy, named after the version that holds its content, so that a content
  // of this step sent again is never taken for one kept here.
  if (ganaLocal && pasada) return paso{true};
  if (!vendra && !terminada) {
    auto copia = copiaDelPerdedor(ctx, estado, c, ganaLocal, c.duda || duda);
    if (!copia) return std::unexpected(copia.error());
    if (!copia->empty()) informe.Conflictos.push_back(*copia);
  }
  if (!ganaLocal) {
    auto escrito = escribirLocal(estado, c.ruta, c.e.datos, c.l, c.e.hora, &c.entra);
    if (!escrito) return std::unexpected(escrito.error());
    ConLasDeLaFoto(c.nuevas, c.e);
  }
  acordar(estado, c, std::move(c.nuevas));
  ++informe.Aplicados;
  return paso{true};
}

comun::Resultado<std::string> Motor::copiaDelPerdedor(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                      const caso& c, bool ganaLocal, bool duda) {
  // The copy is named after the version it holds, as every device that
  // meets that version names its copy, so that the copies meet as one: a
  // version made on top of one that holds the same content (a winner sent
  // again) is named after that one, and of versions made apart that hold
  // it dated alike, after the first name among them (primeroDeLoMismo).
  //
  // Two copies made on top of nothing at one copy's path are one name taken
  // twice: two devices each kept a different losing content of one path
  // (one an edit here not sent yet, the other the version it was made on)
  // before either read the other's copy. The loser is that copy's name
  // numbered on, as a copy named after one device is when its name is
  // taken, and as the other device names it alike: not a copy of a copy.
  const bool otraDeLaCopia =
      c.ruta.starts_with(kCarpetaDeConflictos) && !c.e.deFoto && !c.e.borrado && c.e.bases.empty();
  if (ganaLocal) {
    // A snapshot's version is the change the snapshot names: named after
    // that change's device and time, as the devices that read the change
    // itself name their copy, not after the snapshot's writer. A change that
    // cannot be read (one of a gap the snapshot fills may be gone for good)
    // leaves the snapshot's name, and nothing waits for it.
    auto autor = historia().autorDe(ctx, c.ruta, DesdeDonde(c.e), c.entra, {c.e.nombre, c.e.hora});
    if (!autor) return std::unexpected(autor.error());
    if (!c.e.deFoto) duda = duda || autor->duda;
    auto primero = primeroDeLoMismo(ctx, c, c.entra, std::move(autor->valor));
    if (!primero) return std::unexpected(primero.error());
    duda = duda || primero->duda;
    return copiaDeConflicto(ctx, estado, c.ruta, primero->valor.first, primero->valor.second, c.e.datos,
                            otraDeLaCopia, duda);
  }
  auto autor = historia().autorDe(ctx, c.ruta, c.registro != nullptr ? c.registro->Bases : std::vector<std::string>{},
                                  c.l.huella, {});
  if (!autor) return std::unexpected(autor.error());
  duda = duda || autor->duda;
  std::pair<std::string, comun::tiempo::Instante> quien = std::move(autor->valor);
  if (quien.first.empty()) {
    // Not a version this device agreed: it may be another device's version
    // that a pass wrote here and stopped before its state knew it, still to
    // be read; then the copy is named after that version, as the devices
    // that read it in order name theirs. The pass may have taken it from a
    // snapshot, its change not listed yet: the snapshot names it.
    auto pendiente = historia().autorDe(ctx, c.ruta, c.pendientes, c.l.huella, {});
    if (!pendiente) return std::unexpected(pendiente.error());
    duda = duda || pendiente->duda;
    quien = std::move(pendiente->valor);
    if (quien.first.empty()) {
      auto enFoto = autorEnFotos(ctx, estado, c.ruta, c.l.huella);
      if (!enFoto) return std::unexpected(enFoto.error());
      quien = enFoto->value_or(std::pair{autorDeLoQueSube(c.ruta, c.l.huella), c.l.hora});
    }
  }
  auto primero = primeroDeLoMismo(ctx, c, c.l.huella, std::move(quien));
  if (!primero) return std::unexpected(primero.error());
  duda = duda || primero->duda;
  quien = std::move(primero->valor);
  return copiaDeConflicto(ctx, estado, c.ruta, quien.first, quien.second, c.l.datos ? *c.l.datos : std::string(),
                          otraDeLaCopia, duda);
}

comun::Resultado<Sabido<std::pair<std::string, comun::tiempo::Instante>>> Motor::primeroDeLoMismo(
    const comun::Contexto& ctx, const caso& c, const std::string& huella,
    std::pair<std::string, comun::tiempo::Instante> quien) {
  // One content dated alike in versions of the path made apart is one
  // version sent more than once: a pass wrote another device's version
  // and its state lost it, the store lost that version to another
  // writer's object at its number, and the file went up again from this
  // device as its own while the writer sent it again under a new id. Each
  // device names the copy after the one it met first, as its record or the
  // incoming version, and two devices that meet them in another order would
  // keep the one content under two names. The copy is named after the one
  // whose device name comes first among those this device has met or has
  // still to read, whichever it met first.
  Sabido<std::pair<std::string, comun::tiempo::Instante>> r{std::move(quien), false};
  std::vector<std::string> versiones = c.registro != nullptr ? c.registro->Bases : std::vector<std::string>{};
  if (!c.e.deFoto) {
    versiones.push_back(c.e.objeto);
    versiones.insert(versiones.end(), c.e.bases.begin(), c.e.bases.end());
  }
  versiones.insert(versiones.end(), c.pendientes.begin(), c.pendientes.end());
  std::set<std::string> vistas;
  for (const std::string& v : versiones) {
    if (!vistas.insert(v).second) continue;
    auto autor = historia().autorDe(ctx, c.ruta, {v}, huella, {});
    if (!autor) return std::unexpected(autor.error());
    r.duda = r.duda || autor->duda;
    const auto& [nombre, hora] = autor->valor;
    if (!nombre.empty() && hora == r.valor.second && nombre < r.valor.first) r.valor.first = nombre;
  }
  return r;
}

comun::Resultado<std::string> Motor::copiaDeConflicto(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                      const std::string& ruta, std::string_view dispositivo,
                                                      const comun::tiempo::Instante& hora, std::string_view datos,
                                                      bool otraDeLaCopia, bool duda) {
  // Whose version the copy holds, and so its name, was looked for among
  // changes that cannot be read yet.
  if (duda) return std::unexpected(Espera(ruta));
  const auto candidato = [&](int numero) {
    return otraDeLaCopia ? otraCopiaDe(ruta, numero) : nombreDeConflicto(ruta, dispositivo, hora, numero);
  };
  // Which candidate a path is (0: none). A copy numbered on is never the
  // copy itself, which holds the winner, or the loser until it is written
  // (a copy numbered already, " (2)", numbered on from 2 is its own path).
  const auto numeroDe = [&](const std::string& p) {
    if (p == ruta) return 0;
    if (!otraDeLaCopia && p == candidato(1)) return 1;
    const auto abre = p.rfind(" (");
    if (abre == std::string::npos) return 0;
    int numero = 0;
    const char* inicio = p.data() + abre + 2;
    const auto [fin, ec] = std::from_chars(inicio, p.data() + p.size(), numero);
    if (ec != std::errc() || fin == inicio || *inicio == '0' || numero < 2 || numero > kMaximoCopias) return 0;
    return candidato(numero) == p ? numero : 0;
  };
  // Which copy of this name holds which content depends on the order the
  // losing versions met each device in. So that every device puts one
  // content under one name: a copy of this name here that holds it already
  // is the copy, and so is one another device made and this one has not
  // read yet, whose name is otherwise taken.
  std::set<std::string> conocidas;
  for (const auto& [p, h] : estado.Huellas) {
    if (numeroDe(p) > 0) conocidas.insert(p);
  }
  for (const auto& [p, r] : estado.Archivos) {
    if (!r.Huella.empty() && numeroDe(p) > 0) conocidas.insert(p);
  }
  for (const std::string& p : conocidas) {
    auto l = leerLocal(estado, p, true);
    if (l && l->existe && l->datos && *l->datos == datos) return std::string();
  }
  // So is a copy of that content under another name (one a device made
  // again kept of a file it held at another path).
  if (enOtroArchivo(estado, ruta, huellaDe(datos), kCarpetaDeConflictos)) return std::string();
  auto porLeer = leerCopiasPorLeer(ctx, estado, ruta, datos, numeroDe);
  if (!porLeer) return std::unexpected(porLeer.error());
  const std::set<std::string>& tomadas = porLeer->tomadas;
  const std::string& suya = porLeer->suya;
  // A copy another device made may be among what cannot be read yet.
  if (suya.empty() && porLeer->duda) return std::unexpected(Espera(ruta));
  // And so is a copy of that content under another name that another device
  // made (of the same version met there first, or of the person's own
  // return to that content) and this one has not read yet, while nothing
  // still to be read at its path goes past it: the content is kept there,
  // and a second copy of it would be one nobody needed.
  if (suya.empty() && porLeer->otraConElContenido) return std::string();
  // Writes the copy at `p` when nothing is there; "" when it holds the
  // content already, nullopt when it holds another.
  const auto escribirEn = [&](const std::string& p) -> std::optional<comun::Resultado<std::string>> {
    auto l = leerLocal(estado, p, true);
    if (!l) {
      if (l.error().Es(errRutaRechazada)) return std::nullopt;  // a folder or a link in its place
      return std::unexpected(l.error());
    }
    if (!l->existe) {
      if (auto r = escribirLocal(estado, p, datos, *l, hora); !r) return std::unexpected(r.error());
      return p;
    }
    if (l->datos && *l->datos == datos) return std::string();
    return std::nullopt;
  };
  if (!suya.empty()) {
    if (auto r = escribirEn(suya)) return *r;
  }
  for (int numero = otraDeLaCopia ? 2 : 1; numero <= kMaximoCopias; ++numero) {
    const std::string p = candidato(numero);
    if (p == ruta || (tomadas.contains(p) && p != suya)) continue;
    if (auto r = escribirEn(p)) return *r;
  }
  return comun::Falla("no he podido guardar la copia en conflicto de " + ruta + ": hay demasiadas");
}

comun::Resultado<Motor::copiasPorLeer> Motor::leerCopiasPorLeer(
    const comun::Contexto& ctx, const sincronizar::Estado& estado, const std::string& ruta, std::string_view datos,
    const std::function<int(const std::string&)>& numeroDe) {
  auto pendientes = historia().porLeer(ctx, estado);
  if (!pendientes) return std::unexpected(pendientes.error());
  copiasPorLeer r;
  const std::string huella = huellaDe(datos);
  // The copies still to be read that hold the content, and the versions
  // still to be read that later changes at their paths were made on top of.
  // Only at another path: one still to be read at this very path (the
  // losing version itself, listed until its number is seen, when two
  // devices made a copy of one name) keeps nothing, as the winner takes
  // that path here and goes up on top of it.
  std::vector<std::string> conElContenido;
  std::set<std::string> pasadas;
  for (const std::string& v : *pendientes) {
    auto leida = historia().leer(ctx, v);
    if (!leida) return std::unexpected(leida.error());
    r.duda = r.duda || leida->duda;
    const auto& c = leida->valor;
    if (!c || !c->Ruta.starts_with(kCarpetaDeConflictos)) continue;
    pasadas.insert(c->Bases.begin(), c->Bases.end());
    if (!c->Borrado && c->Huella == huella && c->Ruta != ruta) conElContenido.push_back(v);
    if (c->Borrado || numeroDe(c->Ruta) == 0) continue;
    r.tomadas.insert(c->Ruta);
    if (r.suya.empty() && c->Huella == huella) r.suya = c->Ruta;
  }
  r.otraConElContenido = std::any_of(conElContenido.begin(), conElContenido.end(),
                                     [&](const std::string& v) { return !pasadas.contains(v); });
  return r;
}

bool Motor::enOtroArchivo(sincronizar::Estado& estado, const std::string& ruta, const std::string& huella,
                          std::string_view dentro) {
  std::vector<std::string> rutas;
  for (const auto& [p, h] : estado.Huellas) {
    if (p != ruta && h.Huella == huella && p.starts_with(dentro)) rutas.push_back(p);
  }
  return std::any_of(rutas.begin(), rutas.end(), [&](const std::string& p) {
    auto l = leerLocal(estado, p, false);
    return l && l->existe && l->huella == huella;
  });
}

}  // namespace sincronizar
