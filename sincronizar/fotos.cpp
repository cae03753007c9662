// Snapshots: writing one when due, restoring from the best one, and finding
// in them the maker of a version not read yet, or one that goes past a change.
#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "sincronizar/caso.h"
#include "sincronizar/motor.h"
#include "sincronizar/subida.h"

namespace sincronizar {

namespace {

constexpr std::int64_t kCambiosPorFoto = 100;
constexpr std::int64_t kDiasPorFoto = 7;
constexpr std::size_t kMaximoElemento = 255;
// The files of a snapshot applied, and written ahead, together.
constexpr std::size_t kPorLote = 512;
// The snapshots looked at, at most, for the maker of a version not read
// yet that a losing file holds.
constexpr std::size_t kFotosQueNombran = 4;

// The kind of a snapshot that cannot be stored at all (its name or its size):
// none is written this pass, and the pass goes on.
const comun::Clase errSinFoto{"esta foto no cabe en el almacén"};

std::int64_t Visto(const Estado& estado, const std::string& d) {
  const auto it = estado.Vistos.find(d);
  return it == estado.Vistos.end() ? 0 : it->second;
}

// Whether this device has not read change n of device `id` yet: its own
// past the number it goes on from, another's past what it has seen.
bool SinLeer(const Estado& estado, const std::string& id, std::int64_t n) {
  return id == estado.Dispositivo ? n >= estado.SiguienteCambio : !leida(estado, {id, n});
}

bool Debida(const Estado& e, const comun::tiempo::Instante& ahora) {
  if (e.CambiosDesdeFoto <= 0) return false;
  return EsNunca(e.UltimaFoto) || e.CambiosDesdeFoto >= kCambiosPorFoto ||
         ahora.segundos - e.UltimaFoto.segundos > kDiasPorFoto * 86400 ||
         (ahora.segundos - e.UltimaFoto.segundos == kDiasPorFoto * 86400 && ahora.nanos > e.UltimaFoto.nanos);
}

// How far device `id`'s changes go in the store, up to `n`: `n` when one
// numbered `n` or later is listed, else the highest number listed past
// `visto` (what this device has seen of it), else `visto`.
comun::Resultado<std::int64_t> HastaListado(const comun::Contexto& ctx, const almacen::Almacen& almacen,
                                            const std::string& id, std::int64_t visto, std::int64_t n) {
  const auto mayor = [&](std::int64_t desde) -> comun::Resultado<std::int64_t> {
    std::vector<almacen::Objeto> objetos;
    if (auto r = almacen.Listar(ctx, "cambios/" + id + "/", desde > 0 ? nombreDeCambio(id, desde) : "", objetos);
        !r) {
      return std::unexpected(r.error());
    }
    std::int64_t m = desde;
    for (const almacen::Objeto& o : objetos) {
      const auto dc = deCambio(o.Nombre);
      if (dc && dc->dispositivo == id) m = std::max(m, dc->numero);
    }
    return m;
  };
  // The usual case costs one listing of the few changes past the coverage.
  auto desdeN = mayor(n - 1);
  if (!desdeN) return desdeN;
  if (*desdeN >= n) return n;
  if (visto >= n - 1) return visto;
  auto resto = mayor(visto);
  if (!resto) return resto;
  return std::min(*resto, n);
}

// A change a snapshot covers is seen once its coverage is taken in, never
// read here: what the snapshot holds of it is what its writer read at that
// number. The changes this device has not read itself that the writer
// remembers reading are kept as the writer read them
// (Estado::LeidosDeFoto), so that another writer's object found at one of
// those numbers (a file-sync program keeps one of two computers' objects
// sent under one id, maybe after the writer read the other) is read as the
// change it is, as it is by the writer: a version never read is still to
// come, not seen. A snapshot that says nothing of what it read leaves the
// numbers as seen.
// So are the writer's own changes it sent lately (its "enviados"): the
// numbers it covers of its own hold what it sent, and another computer's
// object sent under its id that a file-sync program kept at one of them
// instead, or puts there later, is read as the change it is.
void TomarLeidos(Estado& estado, const foto& f) {
  for (const auto* leidos : {&f.Leidos, &f.Enviados}) {
    for (const auto& [nombre, q] : *leidos) {
      const auto dc = deCambio(nombre);
      if (!dc || dc->dispositivo == estado.Dispositivo || !Cubierta(f.Cubre, nombre) || leida(estado, *dc) ||
          estado.Leidos.contains(nombre)) {
        continue;
      }
      estado.LeidosDeFoto.try_emplace(nombre, q);
    }
  }
}

// This device's own changes it stored lately (Estado::Propios) as a
// snapshot carries them ("enviados"), in the form of a change read: the
// content each sent, "" for a deletion. One whose content is not known (a
// state saved before it was kept) is left out, unless its path's record
// still agrees it deleted: an entry that said "deletion" of a change that
// held a note would have readers take the very object sent there for
// another writer's.
std::map<std::string, leido> Enviados(const Estado& estado) {
  std::map<std::string, leido> enviados;
  for (const auto& [n, p] : estado.Propios) {
    const std::string nombre = nombreDeCambio(estado.Dispositivo, n);
    if (p.Contenido.empty()) {
      const auto r = estado.Archivos.find(p.Ruta);
      if (r == estado.Archivos.end() || !r->second.Huella.empty() || !Contiene(r->second.Bases, nombre)) continue;
    }
    enviados.emplace_hint(enviados.end(), nombre, leido{p.Tamano, p.Etiqueta, p.Ruta, p.Contenido, p.Bases});
  }
  return enviados;
}

// The versions beside a snapshot file's own that its writer's record named
// there: change names only, each once, and none when the list does not end
// with the file's version (no writer writes one so).
std::vector<std::string> Conocidas(const archivoDeFoto& a) {
  std::vector<std::string> conocidas;
  if (a.Bases.empty() || a.Bases.back() != a.Version) return conocidas;
  for (const std::string& b : a.Bases) {
    if (b == a.Version || !deCambio(b) || std::find(conocidas.begin(), conocidas.end(), b) != conocidas.end()) {
      continue;
    }
    conocidas.push_back(b);
  }
  return conocidas;
}

// A snapshot file of the very version this device agreed last at its path,
// with the same content: the versions the writer's record named beside it
// are named here too. This device may know of them only through the
// snapshot: their numbers are covered from now on, and never read.
void NombrarConocidas(Estado& estado, const archivoDeFoto& a, const std::vector<std::string>& conocidas) {
  const auto it = estado.Archivos.find(a.Ruta);
  if (conocidas.empty() || it == estado.Archivos.end()) return;
  Registro& r = it->second;
  if (r.Bases.empty() || r.Bases.back() != a.Version || r.Huella.empty() || r.Huella != huellaDe(a.Datos)) return;
  for (const std::string& b : conocidas) {
    if (std::find(r.Bases.begin(), r.Bases.end(), b) == r.Bases.end()) r.Bases.insert(r.Bases.end() - 1, b);
  }
}

// A snapshot's file this device does not take, its version read here,
// may name beside it versions its writer's record agreed there that this
// device has not read (a conflict the writer weighed, a merge it made):
// unless the record here agreed that very file, content and all
// (NombrarConocidas), what they hold reaches this device only as those
// changes, and a coverage that jumps over them loses them. The snapshot
// covers their devices only up to before them: each is read as the change
// it is, and weighed here against what the file holds.
void SinSaltarLasConocidas(const Estado& estado, foto& f, const std::function<bool(const archivoDeFoto&)>& nueva) {
  for (const archivoDeFoto& a : f.Archivos) {
    if (nueva(a)) continue;
    const std::vector<std::string> conocidas = Conocidas(a);
    if (conocidas.empty()) continue;
    const auto it = estado.Archivos.find(a.Ruta);
    const Registro* registro = it == estado.Archivos.end() ? nullptr : &it->second;
    if (registro != nullptr && !registro->Bases.empty() && registro->Bases.back() == a.Version &&
        !registro->Huella.empty() && registro->Huella == huellaDe(a.Datos)) {
      continue;
    }
    for (const std::string& v : noLeidas(estado, conocidas, registro)) {
      const auto dc = deCambio(v);
      if (!dc || !Cubierta(f.Cubre, v)) continue;
      std::int64_t& hasta = f.Cubre[dc->dispositivo];
      hasta = std::min(hasta, dc->numero - 1);
    }
  }
}

struct Candidata {
  almacen::Objeto objeto;
  __int128 puntos;
};

// The snapshots that cover the most changes first; among equals, by name,
// so every device tries them in one order.
void MasCompletasPrimero(std::vector<Candidata>& candidatas) {
  std::sort(candidatas.begin(), candidatas.end(), [](const Candidata& a, const Candidata& b) {
    return a.puntos != b.puntos ? a.puntos > b.puntos : a.objeto.Nombre > b.objeto.Nombre;
  });
}

// The snapshots listed in `objetos` that cover change `k` of device `d`
// (any snapshot, when `d` is empty), the most complete first. A name no
// device wrote goes to `ajenos`: skipped and counted, never fetched.
// `hayFotos` tells whether any snapshot was listed.
std::vector<Candidata> Candidatas(const std::vector<almacen::Objeto>& objetos, const Estado& estado,
                                  const std::string& d, std::int64_t k, std::set<std::string>& ajenos,
                                  bool& hayFotos) {
  std::vector<Candidata> candidatas;
  for (const almacen::Objeto& o : objetos) {
    if (estado.Saltados.contains(o.Nombre)) continue;
    const auto cubre = almacen::NombreValido(o.Nombre) ? CubreDeFoto(o.Nombre) : std::nullopt;
    if (!cubre) {
      ajenos.insert(o.Nombre);
      continue;
    }
    hayFotos = true;
    if (!d.empty()) {
      const auto it = cubre->find(d);
      if ((it == cubre->end() ? 0 : it->second) < k) continue;
    }
    __int128 puntos = 0;
    for (const auto& [id, n] : *cubre) puntos += n;
    candidatas.push_back({o, puntos});
  }
  MasCompletasPrimero(candidatas);
  return candidatas;
}

}  // namespace

const comun::Clase errFotoEnCamino{"la foto todavía no se puede leer entera"};

comun::Resultado<void> Motor::quizaFoto(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe) {
  if (!Debida(estado, ahora()) || informe.Pendientes > 0) return {};
  foto f;
  f.Hora = ahora();
  f.Dispositivo = estado.Dispositivo;
  f.Nombre = Nombre;
  f.Cubre = estado.Vistos;
  if (estado.SiguienteCambio > 1) f.Cubre[estado.Dispositivo] = estado.SiguienteCambio - 1;
  for (const auto& [ruta, reg] : estado.Archivos) {
    if (reg.Huella.empty() || reg.Bases.empty()) continue;
    auto l = leerLocal(estado, ruta, true);
    // The folder is not exactly what was agreed: no snapshot this pass.
    if (!l || !l->existe || l->huella != reg.Huella || !l->datos) return {};
    // With the other versions the record names there, the last ones when
    // it names more than a snapshot holds: a device that takes the file
    // from it makes its next upload or deletion there on top of them too.
    std::vector<std::string> bases;
    if (reg.Bases.size() > 1) {
      const std::size_t desde = reg.Bases.size() > kMaximoBasesDeFoto ? reg.Bases.size() - kMaximoBasesDeFoto : 0;
      bases.assign(reg.Bases.begin() + static_cast<std::ptrdiff_t>(desde), reg.Bases.end());
    }
    f.Archivos.push_back({ruta, reg.Bases.back(), l->hora, std::move(*l->datos), std::move(bases)});
  }
  // With what it read at the numbers it covers lately, as it read it: a
  // device that takes the coverage in tells another writer's object put at
  // one of them from the change the files here came from.
  f.Leidos = estado.Leidos;
  // And what it sent at its own numbers lately, as it sent it: a device
  // that takes the snapshot tells the object the version names from
  // another computer's sent under this id and kept there instead.
  f.Enviados = Enviados(estado);
  if (auto r = pasarFotosGuardadas(ctx, estado); !r) return r;
  // One that no device would open (larger than a snapshot may unpack to) is
  // not written.
  std::string json = codificar(f);
  if (json.size() > kMaximoDeFoto) return {};
  // Each form is let go once the next is made: a snapshot holds every file.
  std::vector<archivoDeFoto>().swap(f.Archivos);
  auto gz = comprimir(json);
  std::string().swap(json);
  if (!gz) return std::unexpected(gz.error());
  auto n = ponerNumerado(estado.SiguienteFoto, [&](std::int64_t k) -> comun::Resultado<void> {
    const std::string nombre = nombreDeFoto(estado.Dispositivo, k, f.Cubre);
    if (!almacen::NombreValido(nombre) || nombre.size() - nombre.rfind('/') - 1 > kMaximoElemento) {
      return comun::Falla(errSinFoto.nombre, &errSinFoto);
    }
    auto sellado = Llaves.Cifrar(nombre, *gz);
    // Larger than the largest object a store delivers, it could never be fetched.
    if (static_cast<std::int64_t>(sellado.size()) > almacen::kMaximoObjeto) {
      return comun::Falla(errSinFoto.nombre, &errSinFoto);
    }
    return Almacen->Poner(ctx, nombre, sellado);
  });
  if (!n) {
    if (n.error().Es(errSinFoto)) return {};
    return std::unexpected(n.error());
  }
  estado.CambiosDesdeFoto = 0;
  olvidarPropios(estado);
  estado.UltimaFoto = ahora();
  informe.Foto = true;
  return {};
}

comun::Resultado<void> Motor::pasarFotosGuardadas(const comun::Contexto& ctx, sincronizar::Estado& estado) {
  if (fotosVistas_) return {};
  // Past this device's snapshots stored after its number (a crash, a lost
  // reply); only one that opens moves the number.
  auto r = siguienteLibre(ctx, *Almacen, "fotos/" + estado.Dispositivo + "/", estado.SiguienteFoto,
                          [&](const std::string& nombre) -> comun::Resultado<bool> {
                            if (!almacen::NombreValido(nombre) || !CubreDeFoto(nombre) ||
                                estado.Saltados.contains(nombre)) {
                              return false;
                            }
                            foto otra;
                            auto t = traer(ctx, *Almacen, Llaves, nombre, otra);
                            if (!t) {
                              if (!noSeAbre(t.error())) return std::unexpected(t.error());
                              saltar(estado, nombre, esAjeno(t.error()));
                            }
                            return t.has_value();
                          });
  if (!r) return std::unexpected(r.error());
  estado.SiguienteFoto = *r;
  fotosVistas_ = true;
  return {};
}

void Motor::olvidarPropios(sincronizar::Estado& estado) const {
  // A change found standing in the store is still told apart from another
  // writer's object for some days, a snapshot notwithstanding: a file-sync
  // program that keeps one of two clashing objects (this device's and that
  // of another computer sending under this id) may put the other's in its
  // place at any time after this device found its own there, and the
  // snapshot, made from this folder, does not hold that object's version.
  // The days are counted on the store's clock, back from the latest of this
  // device's changes it listed. No copy shares what the pass that joined
  // sent: none of its state existed before it.
  std::optional<comun::tiempo::Instante> ultimo;
  for (const auto& [n, p] : estado.Propios) {
    const auto listado = p.Etiqueta.empty() ? std::nullopt : LeerEtiqueta(p.Etiqueta);
    if (listado && (!ultimo || *ultimo < *listado)) ultimo = listado;
  }
  std::erase_if(estado.Propios, [&](const auto& par) {
    if (entrando_) return true;
    if (par.second.Etiqueta.empty() || !ultimo) return false;
    const auto listado = LeerEtiqueta(par.second.Etiqueta);
    return !listado || listado->segundos < ultimo->segundos - kDiasDePropios * 86400;
  });
}

comun::Resultado<bool> Motor::superadaPorLoAcordado(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                                    const foto& f, const archivoDeFoto& a) {
  const auto it = estado.Archivos.find(a.Ruta);
  if (it == estado.Archivos.end()) return false;
  const auto& bases = it->second.Bases;
  const bool masAlla = std::any_of(bases.begin(), bases.end(), [&](const std::string& b) {
    const auto dc = deCambio(b);
    if (!dc) return false;
    const auto n = f.Cubre.find(dc->dispositivo);
    return n == f.Cubre.end() || n->second < dc->numero;
  });
  if (!masAlla) return false;
  auto debajo = historia().antepasada(ctx, bases, a.Version);
  if (!debajo) return std::unexpected(debajo.error());
  return debajo->valor;
}

comun::Resultado<std::optional<std::pair<std::string, comun::tiempo::Instante>>> Motor::autorEnFotos(
    const comun::Contexto& ctx, const sincronizar::Estado& estado, const std::string& ruta,
    const std::string& huella) {
  if (auto r = fotosSinLeer(ctx, estado); !r) return std::unexpected(r.error());
  for (const deFotoSinLeer& h : *sinLeerEnFotos_) {
    if (h.ruta != ruta || h.huella != huella) continue;
    // Named after the change the snapshot names, as the devices that read
    // it name their copy; one that cannot be read leaves the snapshot's
    // name and time, as a copy of the snapshot's own file is named, and
    // nothing waits for it.
    auto autor = historia().autorDe(ctx, ruta, {h.version}, huella, {h.nombre, h.hora});
    if (!autor) return std::unexpected(autor.error());
    return autor->valor;
  }
  return std::nullopt;
}

comun::Resultado<bool> Motor::encimaEnFotos(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                            const std::string& ruta, const std::string& huella,
                                            const std::string& objeto) {
  if (auto r = fotosSinLeer(ctx, estado); !r) return std::unexpected(r.error());
  // The list is made once a pass, as the pass first asks; a version it
  // names stands for one still to come only while this device has not read
  // it. One read since (a change the pass took in after the list was made)
  // is what the file holds as the pass wrote it, and the incoming change is
  // weighed against it: taken for one still to come, the incoming change
  // would be agreed with no copy, and the file would go up past it unseen.
  return std::any_of(sinLeerEnFotos_->begin(), sinLeerEnFotos_->end(), [&](const deFotoSinLeer& h) {
    if (h.ruta != ruta || h.huella != huella || h.version == objeto || !Cubierta(h.cubre, objeto)) return false;
    const auto dc = deCambio(h.version);
    return dc && SinLeer(estado, dc->dispositivo, dc->numero);
  });
}

comun::Resultado<void> Motor::fotosSinLeer(const comun::Contexto& ctx, const sincronizar::Estado& estado) {
  if (!sinLeerEnFotos_) {
    std::vector<almacen::Objeto> objetos;
    if (auto r = Almacen->Listar(ctx, "fotos/", "", objetos); !r) return std::unexpected(r.error());
    // Only a snapshot that covers a change not read here can hold a version
    // not read here; the few that cover most are looked at.
    std::vector<Candidata> candidatas;
    for (const almacen::Objeto& o : objetos) {
      if (estado.Saltados.contains(o.Nombre) || !almacen::NombreValido(o.Nombre)) continue;
      const auto cubre = CubreDeFoto(o.Nombre);
      if (!cubre) continue;
      __int128 puntos = 0;
      bool masAlla = false;
      for (const auto& [id, n] : *cubre) {
        puntos += n;
        masAlla = masAlla || SinLeer(estado, id, n);
      }
      if (masAlla) candidatas.push_back({o, puntos});
    }
    MasCompletasPrimero(candidatas);
    if (candidatas.size() > kFotosQueNombran) candidatas.resize(kFotosQueNombran);
    std::vector<deFotoSinLeer> halladas;
    for (const Candidata& c : candidatas) {
      foto f;
      if (auto r = traerListado(ctx, *Almacen, Llaves, c.objeto, f); !r) {
        if (noSeAbre(r.error()) || r.error().Es(almacen::ErrNoEsta)) continue;
        return std::unexpected(r.error());
      }
      for (archivoDeFoto& a : f.Archivos) {
        const auto dc = deCambio(a.Version);
        if (!dc || !SinLeer(estado, dc->dispositivo, dc->numero)) continue;
        halladas.push_back({std::move(a.Ruta), huellaDe(a.Datos), std::move(a.Version), f.Nombre, a.Hora, f.Cubre});
      }
    }
    sinLeerEnFotos_ = std::move(halladas);
  }
  return {};
}

comun::Resultado<void> Motor::loDadoDesdeSuFoto(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                Informe& informe, const std::string& d) {
  // A change given up counts as seen, and a note it held would be on no
  // device that gave it up, for good, while its maker's snapshot holds it:
  // a version never read is still to come. Only d's own snapshots are
  // asked (a snapshot of another device that gave the change up too covers
  // its number and holds nothing of it), the latest that covers the first
  // change given up; names only, one listing, and the snapshot fetched only
  // when one covers it.
  std::set<std::string> dados;
  const std::string prefijo = "cambios/" + d + "/";
  for (auto it = estado.Saltados.lower_bound(prefijo); it != estado.Saltados.end() && it->first.starts_with(prefijo);
       ++it) {
    if (!estado.Ajenos.contains(it->first) && deCambio(it->first)) dados.insert(it->first);
  }
  if (dados.empty()) return {};
  const std::int64_t primero = deCambio(*dados.begin())->numero;
  std::vector<almacen::Objeto> objetos;
  if (auto r = Almacen->Listar(ctx, "fotos/" + d + "/", "", objetos); !r) return r;
  const almacen::Objeto* suya = nullptr;
  std::int64_t hasta = 0;
  for (const almacen::Objeto& o : objetos) {
    const auto cubre = CubreDeFoto(o.Nombre);
    if (!cubre || estado.Saltados.contains(o.Nombre) || !almacen::NombreValido(o.Nombre)) continue;
    const auto c = cubre->find(d);
    if (c == cubre->end() || c->second < primero || (suya != nullptr && c->second < hasta)) continue;
    suya = &o;
    hasta = c->second;
  }
  if (suya == nullptr) return {};
  foto f;
  if (auto r = traerListado(ctx, *Almacen, Llaves, *suya, f); !r) {
    // Not readable now: asked again at the next pass.
    if (noSeAbre(r.error()) || puedeVenirEntero(r.error())) return {};
    return std::unexpected(r.error());
  }
  for (archivoDeFoto& a : f.Archivos) {
    if (!dados.contains(a.Version) || !rutaValida(a.Ruta)) continue;
    // What this device took since on top of it goes past it.
    auto superada = superadaPorLoAcordado(ctx, estado, f, a);
    if (!superada) return std::unexpected(superada.error());
    if (*superada) continue;
    entrante e{a.Version, {}, true, false, std::move(a.Datos), a.Hora, f.Nombre};
    e.cubre = &f.Cubre;
    e.conocidas = Conocidas(a);
    if (auto r = aplicar(ctx, estado, a.Ruta, informe, e); !r) {
      if (!r.error().Es(errRutaRechazada)) return r;
      estado.Rechazados[a.Version] = ahora();
    }
  }
  // Taken from it, or gone past by d itself: nothing of a note is missing.
  for (const std::string& n : dados) {
    if (deCambio(n)->numero <= hasta) estado.Saltados.erase(n);
  }
  return {};
}

comun::Resultado<void> Motor::desdeFoto(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                        const std::string& d, std::int64_t k) {
  std::vector<almacen::Objeto> objetos;
  if (auto r = Almacen->Listar(ctx, "fotos/", "", objetos); !r) return r;
  const std::vector<Candidata> candidatas = Candidatas(objetos, estado, d, k, ajenos_, hayFotos_);
  for (const Candidata& c : candidatas) {
    // One that may still come whole (empty, cut, not readable now) waits,
    // as a change does: the restore stops, and reads it again at the next
    // pass; after a day it is given up. One the store cannot deliver, or
    // that does not open otherwise, gives way to the next best, and is not
    // fetched again for a while.
    foto f;
    const std::string& nombre = c.objeto.Nombre;
    if (auto r = traerListado(ctx, *Almacen, Llaves, c.objeto, f); !r) {
      if (puedeVenirEntero(r.error())) {
        const auto desde = estado.Esperando.try_emplace(nombre, ahora()).first->second;
        if (!yaNoSeEspera(desde, ahora())) {
          fotosQueEsperan_.insert(nombre);
          return std::unexpected(comun::Error::Envolver(
              "la foto " + nombre + " todavía no se puede leer entera: " + r.error().Texto(), Error(ErrCambiando),
              &errFotoEnCamino));
        }
        estado.Esperando.erase(nombre);
      } else if (!noSeAbre(r.error())) {
        return r;
      }
      saltar(estado, nombre, esAjeno(r.error()));
      continue;
    }
    estado.Esperando.erase(nombre);
    std::set<std::string> rutas;
    // Another device's version this device has not read yet, or one under
    // this device's id past what its state accounts for: made elsewhere (a
    // copy of this device, or this device before it was put back from an
    // older copy of itself), and read as any other device's.
    const std::int64_t propiosDesde = estado.SiguienteCambio;
    const auto nueva = [&](const archivoDeFoto& a) {
      const auto dc = deCambio(a.Version);
      if (!dc) return false;
      if (dc->dispositivo == estado.Dispositivo) return dc->numero >= propiosDesde;
      return !leida(estado, *dc);
    };
    auto remplazadas = remplazadasTrasFoto(ctx, c.objeto, f, estado);
    if (!remplazadas) return std::unexpected(remplazadas.error());
    SinSaltarLasConocidas(estado, f, nueva);
    const auto entra = [&](const archivoDeFoto& a) {
      return nueva(a) && rutaValida(a.Ruta) && !remplazadas->contains(a.Version);
    };
    // The files go in batches: those not here yet are written ahead together.
    struct Descartar {
      Motor& m;
      ~Descartar() { m.descartarPreparados(); }
    } descartar{*this};
    for (std::size_t desde = 0; desde < f.Archivos.size(); desde += kPorLote) {
      const std::size_t hasta = std::min(f.Archivos.size(), desde + kPorLote);
      std::vector<aEscribir> lote;
      for (std::size_t i = desde; i < hasta; ++i) {
        const archivoDeFoto& a = f.Archivos[i];
        const auto it = estado.Archivos.find(a.Ruta);
        const bool tomada = it != estado.Archivos.end() &&
                            std::find(it->second.Bases.begin(), it->second.Bases.end(), a.Version) !=
                                it->second.Bases.end();
        if (entra(a) && !tomada) lote.push_back({a.Ruta, a.Datos, a.Hora});
      }
      preparar(lote);
      for (std::size_t i = desde; i < hasta; ++i) {
        archivoDeFoto& a = f.Archivos[i];
        rutas.insert(a.Ruta);
        std::vector<std::string> conocidas = Conocidas(a);
        if (rutaValida(a.Ruta)) NombrarConocidas(estado, a, conocidas);
        if (!entra(a)) {
          if (nueva(a) && !remplazadas->contains(a.Version)) estado.Rechazados[a.Version] = ahora();
          continue;
        }
        // A version this device has already taken something made on top
        // of (its record names a version the snapshot does not cover, made
        // on top of this one) is behind what it agreed: nothing to take,
        // and merging it would undo what came after it.
        auto superada = superadaPorLoAcordado(ctx, estado, f, a);
        if (!superada) return std::unexpected(superada.error());
        if (*superada) continue;
        entrante e{a.Version, {}, true, false, std::move(a.Datos), a.Hora, f.Nombre};
        e.cubre = &f.Cubre;
        e.conocidas = std::move(conocidas);
        if (auto r = aplicar(ctx, estado, a.Ruta, informe, e); !r) {
          if (!r.error().Es(errRutaRechazada)) return r;
          estado.Rechazados[a.Version] = ahora();
        }
      }
      descartarPreparados();
    }
    if (auto r = borrarLoSaltado(ctx, estado, informe, f, rutas, *remplazadas); !r) return r;
    TomarLeidos(estado, f);
    if (auto r = tomarCobertura(ctx, estado, f, propiosDesde); !r) return r;
    return {};
  }
  return {};
}

comun::Resultado<std::set<std::string>> Motor::remplazadasTrasFoto(const comun::Contexto& ctx,
                                                                   const almacen::Objeto& objeto, foto& f,
                                                                   const sincronizar::Estado& estado) {
  // A change a snapshot covers was in the store before the snapshot was
  // stored, and a store never changes an object: one listed as stored
  // after the snapshot is another writer's object put in its place since
  // (a file-sync program keeps one of two computers' objects at a number
  // both sent under one id). What the snapshot holds for that version is
  // what no object holds any more: it is not taken, and the snapshot
  // covers that device only up to before it, so that the object there is
  // read as the change it is; the file here, if it holds what the snapshot
  // said, is a note the vault lacks and goes up from here.
  //
  // So is, at one of the writer's own numbers, an object listed there that
  // is not what the writer says it sent (its "enviados"): a version a
  // snapshot names is the object the vault holds at that name, or it is
  // not taken. Another size, or, listed otherwise than the writer saw it
  // when it read it back, another path, content or line, tells it;
  // whichever of the two was stored first. One not listed yet is taken (a
  // change missing from the store is filled from the snapshot at once),
  // and what the writer sent there is kept (TomarLeidos), so that another
  // object listed there later is read as the change it is.
  std::set<std::string> remplazadas;
  std::map<std::string, std::int64_t> hasta;
  // Each device's changes listed, its listing made once.
  std::map<std::string, std::map<std::string, almacen::Objeto>> listados;
  const auto listado = [&](const std::string& version,
                           const std::string& dispositivo) -> comun::Resultado<const almacen::Objeto*> {
    auto [it, nuevo] = listados.try_emplace(dispositivo);
    if (nuevo) {
      std::vector<almacen::Objeto> objetos;
      if (auto r = Almacen->Listar(ctx, "cambios/" + dispositivo + "/", "", objetos); !r) {
        return std::unexpected(r.error());
      }
      for (almacen::Objeto& o : objetos) it->second.emplace(o.Nombre, std::move(o));
    }
    const auto o = it->second.find(version);
    return o == it->second.end() ? nullptr : &o->second;
  };
  const auto posterior = [&](const std::string& version, const std::string& dispositivo) -> comun::Resultado<bool> {
    auto o = listado(version, dispositivo);
    if (!o) return std::unexpected(o.error());
    if (*o == nullptr) return false;
    if (objeto.Fecha < (*o)->Fecha) return true;
    const auto enviado = f.Enviados.find(version);
    if (dispositivo != f.Dispositivo || enviado == f.Enviados.end()) return false;
    auto otro = otroQueElEnviado(ctx, **o, enviado->second);
    if (!otro) return std::unexpected(otro.error());
    return *otro;
  };
  std::set<std::string> rutas;
  for (const archivoDeFoto& a : f.Archivos) {
    rutas.insert(a.Ruta);
    const auto dc = deCambio(a.Version);
    if (!dc || dc->dispositivo == estado.Dispositivo || !Cubierta(f.Cubre, a.Version)) continue;
    auto despues = posterior(a.Version, dc->dispositivo);
    if (!despues) return std::unexpected(despues.error());
    if (!*despues) continue;
    remplazadas.insert(a.Version);
    const auto [h, nuevoHasta] = hasta.try_emplace(dc->dispositivo, dc->numero - 1);
    h->second = std::min(h->second, dc->numero - 1);
  }
  // So is the version a path here agrees, which the snapshot covers and
  // does not hold, when its object is listed as stored after it: the
  // snapshot's writer read another object at that number, and the
  // snapshot's lack of the path says nothing of the version read here
  // (borrarLoSaltado passes it over). What the writer read there comes as
  // its own change, at this device's own number or another's; the coverage
  // stays as it is.
  for (const auto& [ruta, reg] : estado.Archivos) {
    if (reg.Bases.empty() || rutas.contains(ruta) || !Cubierta(f.Cubre, reg.Bases.back())) continue;
    const auto dc = deCambio(reg.Bases.back());
    if (!dc) continue;
    auto despues = posterior(reg.Bases.back(), dc->dispositivo);
    if (!despues) return std::unexpected(despues.error());
    if (*despues) remplazadas.insert(reg.Bases.back());
  }
  for (const auto& [id, n] : hasta) f.Cubre[id] = std::min(f.Cubre[id], n);
  // What the writer sent and never read back, dated as this device tells
  // it apart from now on: listed at its size, by the listing (taken for
  // the object sent, as above); otherwise by the snapshot's own listing
  // (the days it is kept are counted from there), so that the object
  // there, or the one that comes, is fetched and told apart.
  if (f.Dispositivo != estado.Dispositivo) {
    for (auto& [nombre, q] : f.Enviados) {
      const auto dc = deCambio(nombre);
      if (!dc || dc->dispositivo != f.Dispositivo || !Cubierta(f.Cubre, nombre) || !q.Etiqueta.empty()) continue;
      auto o = listado(nombre, dc->dispositivo);
      if (!o) return std::unexpected(o.error());
      const bool suyo = *o != nullptr && (*o)->Tamano == q.Tamano;
      q.Etiqueta = comun::tiempo::RFC3339Nano(suyo ? (*o)->Fecha : objeto.Fecha);
    }
  }
  return remplazadas;
}

comun::Resultado<bool> Motor::otroQueElEnviado(const comun::Contexto& ctx, const almacen::Objeto& o,
                                               const leido& enviado) {
  if (o.Tamano != enviado.Tamano) return true;
  // Of a change its writer never read back, the size alone tells: fetching
  // each would cost a first copy from a snapshot written right after a
  // first upload a download of every note the snapshot holds.
  if (enviado.Etiqueta.empty() || comun::tiempo::RFC3339Nano(o.Fecha) == enviado.Etiqueta) return false;
  cambio c;
  if (auto r = traerListado(ctx, *Almacen, Llaves, o, c); !r) {
    if (noSeAbre(r.error()) || r.error().Es(almacen::ErrNoEsta)) return false;
    return std::unexpected(r.error());
  }
  return c.Ruta != enviado.Ruta || (c.Borrado ? std::string() : huellaDe(c.Datos)) != enviado.Huella ||
         c.Bases != enviado.Bases;
}

comun::Resultado<void> Motor::borrarLoSaltado(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                              Informe& informe, const foto& f, const std::set<std::string>& rutas,
                                              const std::set<std::string>& remplazadas) {
  // The changes the coverage jumps over may have deleted files: those of
  // a gap, or, on a device that has not finished its first copy, the
  // changes since what an earlier pass of it read (a restore cut short
  // by a file being written, then downloads from the start). A live path
  // whose agreed version the snapshot covers, but which the snapshot
  // does not hold, was deleted meanwhile (an edit made here is kept).
  // So was a file kept here against a deletion and not sent again yet,
  // when the snapshot covers that deletion (the versions after it that
  // the coverage jumps over, its sending again by another device, then a
  // deletion of that, are never read) or the version the file holds,
  // whichever deletion it was kept against: a writer that read that
  // version and holds no file there saw it ended, by a deletion made on
  // top of it that the coverage jumps over.
  // A version names one path: one the snapshot names at another path was
  // another object at that number when its writer read it (a file-sync
  // program that met two computers sending under one id keeps one of the
  // two there, and the other may be what this device read). The snapshot
  // covers that number, not the version this device agreed there, and its
  // lacking the path ends nothing of it.
  std::map<std::string, std::string> rutaDeVersion;
  for (const archivoDeFoto& a : f.Archivos) {
    rutaDeVersion.try_emplace(a.Version, a.Ruta);
    for (const std::string& b : a.Bases) rutaDeVersion.try_emplace(b, a.Ruta);
  }
  std::vector<std::pair<std::string, std::string>> borrados;
  const auto deOtraRuta = [&](const std::string& v, const std::string& ruta) {
    const auto otra = rutaDeVersion.find(v);
    return otra != rutaDeVersion.end() && otra->second != ruta;
  };
  // Whether the snapshot covers the version `v` of `ruta`.
  const auto cubierta = [&](const std::string& v, const std::string& ruta) {
    return Cubierta(f.Cubre, v) && !remplazadas.contains(v) && !deOtraRuta(v, ruta);
  };
  for (const auto& [ruta, reg] : estado.Archivos) {
    if (reg.Bases.empty() || rutas.contains(ruta) || !rutaValida(ruta) || remplazadas.contains(reg.Bases.back()) ||
        !deCambio(reg.Bases.back()) || deOtraRuta(reg.Bases.back(), ruta)) {
      continue;
    }
    if (!Cubierta(f.Cubre, reg.Bases.back())) {
      // A file kept against a deletion the snapshot does not cover: ended
      // when the version it holds is one the snapshot covers. One that may
      // be it but cannot be read now goes to the rules, which wait for it.
      if (!reg.Huella.empty()) continue;
      const auto l = leerLocal(estado, ruta, false);
      if (!l) return std::unexpected(l.error());
      if (!l->existe) continue;
      bool guardada = false;
      for (const std::string& v : reg.Bases) {
        if (!cubierta(v, ruta)) continue;
        auto x = historia().conContenido(ctx, v, ruta, l->huella);
        if (!x) return std::unexpected(x.error());
        if (x->duda || x->valor) {
          guardada = true;
          break;
        }
      }
      if (!guardada) continue;
    } else if (reg.Huella.empty()) {
      // One that cannot be read now is looked at again below.
      const auto l = leerLocal(estado, ruta, false);
      if (l && !l->existe) continue;
    }
    // A note a device joining sent that the file holds, which the snapshot
    // does not cover: its writer never knew of it, and its absence there
    // ends nothing of it. One that cannot be read now may be such a note,
    // and the file stays.
    bool notaSinCubrir = false;
    if (!reg.Huella.empty()) {
      for (const std::string& b : reg.Bases) {
        if (!deCambio(b) || Cubierta(f.Cubre, b)) continue;
        auto x = historia().conContenido(ctx, b, ruta, reg.Huella);
        if (!x) return std::unexpected(x.error());
        if (x->duda || (x->valor && x->valor->AlUnirse && x->valor->Bases.empty())) {
          notaSinCubrir = true;
          break;
        }
      }
    }
    if (notaSinCubrir) continue;
    borrados.emplace_back(ruta, reg.Bases.back());
  }
  for (const auto& [ruta, version] : borrados) {
    entrante e{version, {}, true, true, {}, ahora(), f.Nombre};
    e.cubre = &f.Cubre;
    if (auto r = aplicar(ctx, estado, ruta, informe, e); !r && !r.error().Es(errRutaRechazada)) return r;
  }
  return {};
}

comun::Resultado<void> Motor::tomarCobertura(const comun::Contexto& ctx, sincronizar::Estado& estado, const foto& f,
                                             std::int64_t propiosDesde) {
  // The coverage is taken over no further than each device's changes
  // listed in the store: a snapshot that claims more would hide that
  // device's next changes for good.
  for (const auto& [id, n] : f.Cubre) {
    if (id == estado.Dispositivo && n >= propiosDesde && n <= kMaximoNumero) {
      // What the snapshot holds of those is taken in already: they are not
      // read again, and this device's numbers go on past them.
      auto hasta = HastaListado(ctx, *Almacen, id, propiosDesde - 1, n);
      if (!hasta) return std::unexpected(hasta.error());
      if (*hasta >= propiosDesde) {
        estado.SiguienteCambio = *hasta + 1;
        otraCopia_ = true;
      }
      continue;
    }
    const std::int64_t visto = Visto(estado, id);
    if (id == estado.Dispositivo || visto >= n || n > kMaximoNumero) continue;
    auto hasta = HastaListado(ctx, *Almacen, id, visto, n);
    if (!hasta) return std::unexpected(hasta.error());
    if (*hasta > visto) estado.Vistos[id] = *hasta;
  }
  return {};
}

}  // namespace sincronizar
