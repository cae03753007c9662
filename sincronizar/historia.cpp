// What one pass knows of the vault's history (historia.h).
#include "sincronizar/historia.h"

#include <algorithm>
#include <set>

#include "carpeta/fundir.h"
#include "sincronizar/motor.h"

namespace sincronizar {

namespace {

// How many of each device's latest changes are searched for the deletion
// that ended a version.
constexpr std::size_t kMaximoBorradosBuscados = 1024;

// How many bytes of content a pass keeps of the changes it opened ahead of
// taking them in, and of growing files: past it, a content is opened again
// when it is needed.
constexpr std::size_t kMaximoGuardado = 64u << 20;

// The other devices of the vault, from its folders under "cambios/".
std::vector<std::string> Otros(const std::vector<std::string>& carpetas, const Estado& estado) {
  std::vector<std::string> ids;
  for (const std::string& c : carpetas) {
    std::string d = c.substr(std::string_view("cambios/").size());
    if (d.ends_with('/')) d.pop_back();
    if (!d.empty() && d != estado.Dispositivo && dispositivoValido(d)) ids.push_back(std::move(d));
  }
  return ids;
}

// What this device has seen of device d's changes (Estado::Vistos).
std::int64_t Visto(const Estado& estado, const std::string& d) {
  const auto visto = estado.Vistos.find(d);
  return visto == estado.Vistos.end() ? 0 : visto->second;
}

// Up to which number device d's changes are read here: what this device
// has seen of d; under its own id, up to its own number (a change past it
// was made elsewhere).
std::int64_t LeidoHasta(const Estado& estado, const std::string& d) {
  return d == estado.Dispositivo ? estado.SiguienteCambio - 1 : Visto(estado, d);
}

// Device `d`'s changes listed past number `desde`, in order.
comun::Resultado<std::vector<std::string>> CambiosDesde(const comun::Contexto& ctx, const almacen::Almacen& donde,
                                                        const std::string& d, std::int64_t desde) {
  std::vector<almacen::Objeto> objetos;
  if (auto r = donde.Listar(ctx, "cambios/" + d + "/", desde > 0 ? nombreDeCambio(d, desde) : "", objetos); !r) {
    return std::unexpected(r.error());
  }
  std::vector<std::string> nombres;
  for (almacen::Objeto& o : objetos) {
    const auto dc = deCambio(o.Nombre);
    if (dc && dc->dispositivo == d && dc->numero > desde && dc->numero <= kMaximoNumero) {
      nombres.push_back(std::move(o.Nombre));
    }
  }
  return nombres;
}

}  // namespace

void Historia::empezar(const Estado* estado) {
  estado_ = estado;
  otros_.reset();
  listados_.clear();
  contenidos_.clear();
  basesDe_.clear();
  ocupadas_.clear();
  abiertas_.clear();
  guardados_ = 0;
}

bool Historia::guardarDatos(const std::string& nombre) const {
  const auto dc = deCambio(nombre);
  if (!dc || estado_ == nullptr) return false;
  return dc->dispositivo != estado_->Dispositivo && !leida(*estado_, *dc);
}

Historia::abierta& Historia::guardar(const std::string& nombre, const cambio& c, bool tomado) {
  abierta a;
  a.v = version{c.Ruta, c.Bases, c.Hora, c.Dispositivo, c.Nombre, c.Borrado, c.Anterior, c.AlUnirse,
                c.HuellasDeBases, huellaDe(c.Datos)};
  const bool falta = carpeta::Crece(c.Ruta) || (!tomado && guardarDatos(nombre));
  if (falta && guardados_ + c.Datos.size() <= kMaximoGuardado) {
    guardados_ += c.Datos.size();
    a.datos = c.Datos;
  }
  return abiertas_.insert_or_assign(nombre, std::move(a)).first->second;
}

comun::Resultado<Historia::abierta*> Historia::abrir(const comun::Contexto& ctx, const std::string& nombre) {
  if (auto it = abiertas_.find(nombre); it != abiertas_.end()) return &it->second;
  cambio x;
  auto r = traer(ctx, *almacen_, *llaves_, nombre, x);
  if (r) return &guardar(nombre, x, false);
  if (!noSeAbre(r.error()) && !r.error().Es(almacen::ErrNoEsta)) return std::unexpected(r.error());
  // Not kept: a change on its way may be there when asked again.
  fallida_ = abierta{std::nullopt, r.error(), std::nullopt};
  return &fallida_;
}

comun::Resultado<void> Historia::tomar(const comun::Contexto& ctx, const almacen::Objeto& objeto, cambio& c) {
  if (objeto.Tamano > almacen::kMaximoObjeto) return std::unexpected(almacen::Error(almacen::ErrDelObjeto));
  auto it = abiertas_.find(objeto.Nombre);
  if (it == abiertas_.end() || !it->second.datos) {
    // Not opened yet, or opened without keeping its content: opened (again).
    if (auto r = traer(ctx, *almacen_, *llaves_, objeto.Nombre, c); !r) return r;
    // Taken in now: only a growing file's content stays, for its merges.
    guardar(objeto.Nombre, c, true);
    return {};
  }
  abierta& a = it->second;
  const version& v = *a.v;
  c = cambio{v.Ruta, v.Bases, v.Hora, v.Dispositivo, v.Nombre, v.Borrado, {}};
  c.Anterior = v.Anterior;
  c.AlUnirse = v.AlUnirse;
  c.HuellasDeBases = v.HuellasDeBases;
  if (carpeta::Crece(v.Ruta)) {
    c.Datos = *a.datos;
  } else {
    guardados_ -= a.datos->size();
    c.Datos = std::move(*a.datos);
    a.datos.reset();
  }
  return {};
}

comun::Resultado<std::string> Historia::contenidoDe(const comun::Contexto& ctx, const std::string& nombre) {
  if (const auto a = abiertas_.find(nombre); a != abiertas_.end() && a->second.datos) return *a->second.datos;
  cambio x;
  if (auto r = traer(ctx, *almacen_, *llaves_, nombre, x); !r) return std::unexpected(r.error());
  return std::move(x.Datos);
}

std::vector<std::string> Historia::sinOcupadas(const std::string& de, const std::string& ruta,
                                               std::vector<std::string> bases) const {
  if (ocupadas_.empty()) return bases;
  const auto suyo = deCambio(de);
  // A change this device stored, still in its place, was made on top of
  // what this device sent at the marked number, not on the object the store
  // holds there now: naming it would take that object for one it had, and
  // its lines this change lacks for ones it removed.
  const bool propia = suyo && estado_ != nullptr && suyo->dispositivo == estado_->Dispositivo &&
                      estado_->Propios.contains(suyo->numero) && !ocupadas_.contains(de);
  std::erase_if(bases, [&](const std::string& b) {
    const auto ocupada = ocupadas_.find(b);
    if (ocupada == ocupadas_.end()) return false;
    const auto& [suya, huella, ahora] = ocupada->second;
    if (!suya.empty() && suya != ruta) return false;
    if (!ahora.empty() && ahora != ruta) return false;
    const auto base = deCambio(b);
    return !suyo || !base || suyo->dispositivo != base->dispositivo || propia;
  });
  return bases;
}

std::optional<std::string> Historia::tenidaEn(const comun::Contexto& ctx, const std::string& ruta,
                                              const std::string& nombre) {
  if (estado_ == nullptr) return std::nullopt;
  const auto base = deCambio(nombre);
  if (base && base->dispositivo == estado_->Dispositivo) {
    if (!estado_->Propios.contains(base->numero)) return std::nullopt;
    // An object of another path there tells nothing of what this path
    // held at that number (enLugarDeLoPropio and loQueHabia answer that).
    const auto propia = leerSiSe(ctx, nombre);
    if (!propia || propia->Ruta != ruta) return std::nullopt;
    return propia->Borrado ? std::string() : propia->Huella;
  }
  const auto l = estado_->Leidos.find(nombre);
  if (l != estado_->Leidos.end()) {
    if (l->second.Ruta != ruta) return std::nullopt;
    return l->second.Huella;
  }
  // Not remembered as read (taken in from a snapshot, or read long ago):
  // the content the path's record agrees, where the number is the latest
  // version it names, is the one this device took in there. A record
  // agreeing a deletion names the version the deletion ended (a snapshot's
  // deletion names the last version its writer had there), not a version
  // holding nothing: it tells no content at that number.
  const auto r = estado_->Archivos.find(ruta);
  if (r == estado_->Archivos.end() || r->second.Huella.empty() || r->second.Bases.empty() ||
      r->second.Bases.back() != nombre) {
    return std::nullopt;
  }
  return r->second.Huella;
}

std::vector<std::string> Historia::sinAjenas(const comun::Contexto& ctx, const std::string& ruta,
                                             const std::vector<std::string>& suyas,
                                             const std::vector<std::string>& huellas, std::vector<std::string> bases) {
  if (huellas.size() != suyas.size() || estado_ == nullptr) return bases;
  for (std::size_t i = 0; i < suyas.size(); ++i) {
    const std::string& h = huellas[i];
    if (h.empty() || !Contiene(bases, suyas[i])) continue;
    const auto aqui = tenidaEn(ctx, ruta, suyas[i]);
    if (aqui && *aqui != h) std::erase(bases, suyas[i]);
  }
  return bases;
}

std::optional<std::string> Historia::loQueHabia(const std::string& nombre, const std::string& ruta) const {
  const auto o = ocupadas_.find(nombre);
  if (o == ocupadas_.end() || o->second.ruta != ruta || o->second.huella.empty() || o->second.ahora.empty() ||
      o->second.ahora == ruta) {
    return std::nullopt;
  }
  return o->second.huella;
}

comun::Resultado<Sabido<std::optional<Historia::version>>> Historia::leer(const comun::Contexto& ctx,
                                                                          const std::string& nombre) {
  return responder([&]() -> comun::Resultado<Sabido<std::optional<Historia::version>>> {
    auto a = abrir(ctx, nombre);
    if (!a) return std::unexpected(a.error());
    if (!(*a)->v) {
      return Sabido<std::optional<version>>{std::nullopt,
                                            estado_ != nullptr && puedeLlegarAun(*estado_, (*a)->error, nombre)};
    }
    // The bases are told apart as the pass stands now: what it marked and
    // what it agreed since the version was opened count.
    version x = *(*a)->v;
    x.Bases = sinAjenas(ctx, x, sinOcupadas(nombre, x.Ruta, x.Bases));
    return Sabido<std::optional<version>>{std::move(x), false};
  });
}

std::optional<Historia::version> Historia::leerSiSe(const comun::Contexto& ctx, const std::string& nombre) {
  auto a = abrir(ctx, nombre);
  if (!a || !(*a)->v) return std::nullopt;
  return (*a)->v;
}

comun::Resultado<Sabido<std::optional<Historia::version>>> Historia::conContenido(const comun::Contexto& ctx,
                                                                       const std::string& nombre,
                                                                       const std::string& ruta,
                                                                       const std::string& huella) {
  return responder([&]() -> comun::Resultado<Sabido<std::optional<Historia::version>>> {
    auto leido = leer(ctx, nombre);
    if (!leido) return std::unexpected(leido.error());
    auto& c = leido->valor;
    if (c && (c->Ruta != ruta || c->Borrado || c->Huella != huella)) c.reset();
    return leido;
  });
}

comun::Resultado<Sabido<std::optional<std::vector<std::string>>>> Historia::borradoDe(const comun::Contexto& ctx,
                                                                                      const std::string& nombre,
                                                                                      const std::string& ruta) {
  return responder([&]() -> comun::Resultado<Sabido<std::optional<std::vector<std::string>>>> {
    auto leido = leer(ctx, nombre);
    if (!leido) return std::unexpected(leido.error());
    Sabido<std::optional<std::vector<std::string>>> r{std::nullopt, leido->duda};
    const auto& c = leido->valor;
    if (c && c->Ruta == ruta && c->Borrado) r.valor = std::move(c->Bases);
    return r;
  });
}

comun::Resultado<Sabido<bool>> Historia::algunaCon(const comun::Contexto& ctx,
                                                   const std::vector<std::string>& versiones,
                                                   const std::string& ruta, const std::string& huella,
                                                   const comun::tiempo::Instante* hora) {
  return responder([&]() -> comun::Resultado<Sabido<bool>> {
    Sabido<bool> r;
    for (const std::string& v : versiones) {
      auto tiene = conContenido(ctx, v, ruta, huella);
      if (!tiene) return std::unexpected(tiene.error());
      r.duda = r.duda || tiene->duda;
      if (tiene->valor && (hora == nullptr || tiene->valor->Hora == *hora)) {
        r.valor = true;
        return r;
      }
    }
    return r;
  });
}

comun::Resultado<Sabido<bool>> Historia::sinCambioDebajo(const comun::Contexto& ctx,
                                                         const std::vector<std::string>& versiones,
                                                         const std::string& ruta, const std::string& huella,
                                                         const comun::tiempo::Instante& hora) {
  return responder([&]() -> comun::Resultado<Sabido<bool>> {
    // Breadth first; a version of another content, a deletion, or one that is
    // gone or does not open ends its own line only.
    Sabido<bool> r;
    std::vector<std::string> cola = versiones;
    std::set<std::string> vistos(cola.begin(), cola.end());
    for (std::size_t i = 0; i < cola.size() && i < kMaximoAntepasados; ++i) {
      auto tiene = conContenido(ctx, cola[i], ruta, huella);
      if (!tiene) return std::unexpected(tiene.error());
      r.duda = r.duda || tiene->duda;
      if (!tiene->valor) continue;
      if (tiene->valor->Hora == hora) {
        r.valor = true;
        return r;
      }
      for (const std::string& b : tiene->valor->Bases) {
        if (vistos.insert(b).second) cola.push_back(b);
      }
    }
    return r;
  });
}

comun::Resultado<Sabido<bool>> Historia::vieneDe(const comun::Contexto& ctx, const std::string& ruta,
                                                 const std::vector<std::string>& desde, const std::string& huella,
                                                 const comun::tiempo::Instante* hora) {
  return responder([&]() -> comun::Resultado<Sabido<bool>> {
    // Breadth first through the versions' bases, the nearest first; one that
    // is gone or does not open ends its own line only.
    Sabido<bool> r;
    std::vector<std::string> cola = desde;
    std::set<std::string> vistos(cola.begin(), cola.end());
    for (std::size_t i = 0; i < cola.size() && i < kMaximoAntepasados; ++i) {
      auto leido = leer(ctx, cola[i]);
      if (!leido) return std::unexpected(leido.error());
      r.duda = r.duda || leido->duda;
      const auto& c = leido->valor;
      if (!c || c->Ruta != ruta) continue;
      if (!c->Borrado && c->Huella == huella && (hora == nullptr || c->Hora == *hora)) {
        r.valor = true;
        return r;
      }
      for (const std::string& b : c->Bases) {
        if (vistos.insert(b).second) cola.push_back(b);
      }
    }
    return r;
  });
}

comun::Resultado<Sabido<bool>> Historia::antepasada(const comun::Contexto& ctx,
                                                    const std::vector<std::string>& versiones,
                                                    const std::string& nombre) {
  return responder([&]() -> comun::Resultado<Sabido<bool>> {
    // Breadth first, the nearest first; one that is gone or does not open
    // ends its own line only. A device numbers its changes in the order it
    // makes them, so a line that reaches an earlier change of `nombre`'s
    // device was made before `nombre` and cannot hold it. A version read
    // before in this pass is not read again, nor in doubt again.
    Sabido<bool> r{true, false};
    const auto buscada = deCambio(nombre);
    const auto anterior = [&](const std::string& b) {
      const auto dc = deCambio(b);
      return buscada && dc && dc->dispositivo == buscada->dispositivo && dc->numero < buscada->numero;
    };
    std::vector<std::string> cola;
    std::set<std::string> vistos;
    for (const std::string& v : versiones) {
      if (v == nombre) return r;
      if (!anterior(v) && vistos.insert(v).second) cola.push_back(v);
    }
    for (std::size_t i = 0; i < cola.size() && i < kMaximoAntepasados; ++i) {
      auto it = basesDe_.find(cola[i]);
      if (it == basesDe_.end()) {
        auto leido = leer(ctx, cola[i]);
        if (!leido) return std::unexpected(leido.error());
        r.duda = r.duda || leido->duda;
        std::vector<std::string> bases;
        if (leido->valor) bases = std::move(leido->valor->Bases);
        it = basesDe_.emplace(cola[i], std::move(bases)).first;
      }
      for (const std::string& b : it->second) {
        if (b == nombre) return r;
        if (!anterior(b) && vistos.insert(b).second) cola.push_back(b);
      }
    }
    r.valor = false;
    return r;
  });
}

comun::Resultado<Sabido<bool>> Historia::bajoOtra(const comun::Contexto& ctx,
                                                  const std::vector<std::string>& versiones, const std::string& v) {
  return responder([&]() -> comun::Resultado<Sabido<bool>> {
    std::vector<std::string> otras;
    for (const std::string& o : versiones) {
      if (o != v) otras.push_back(o);
    }
    return antepasada(ctx, otras, v);
  });
}

comun::Resultado<Sabido<bool>> Historia::encimaDe(const comun::Contexto& ctx, const std::string& ruta,
                                                  const std::vector<std::string>& versiones,
                                                  const std::string& huella, const std::string& debajo,
                                                  const comun::tiempo::Instante* hora) {
  return responder([&]() -> comun::Resultado<Sabido<bool>> {
    Sabido<bool> r;
    for (const std::string& v : versiones) {
      auto c = conContenido(ctx, v, ruta, huella);
      if (!c) return std::unexpected(c.error());
      r.duda = r.duda || c->duda;
      if (!c->valor) continue;
      auto viene = vieneDe(ctx, ruta, c->valor->Bases, debajo, hora);
      if (!viene) return std::unexpected(viene.error());
      r.duda = r.duda || viene->duda;
      if (viene->valor) {
        r.valor = true;
        return r;
      }
    }
    return r;
  });
}

comun::Resultado<Sabido<std::pair<std::string, comun::tiempo::Instante>>> Historia::autorDe(
    const comun::Contexto& ctx, const std::string& ruta, const std::vector<std::string>& versiones,
    const std::string& huella, std::pair<std::string, comun::tiempo::Instante> si) {
  return responder([&]() -> comun::Resultado<Sabido<std::pair<std::string, comun::tiempo::Instante>>> {
    Sabido<std::pair<std::string, comun::tiempo::Instante>> r{std::move(si), false};
    for (const std::string& v : versiones) {
      auto c = conContenido(ctx, v, ruta, huella);
      if (!c) return std::unexpected(c.error());
      r.duda = r.duda || c->duda;
      if (!c->valor) continue;
      // A version sent again on top of one that holds the same content (a
      // kept file uploaded anew) is that one's content: named after the first.
      version tiene = std::move(*c->valor);
      for (int leidas = 0; leidas < kMaximoAntepasados;) {
        std::optional<version> antes;
        for (const std::string& b : tiene.Bases) {
          if (++leidas > kMaximoAntepasados) break;
          auto previo = conContenido(ctx, b, ruta, huella);
          if (!previo) return std::unexpected(previo.error());
          r.duda = r.duda || previo->duda;
          if (previo->valor) {
            antes = std::move(previo->valor);
            break;
          }
        }
        if (!antes) break;
        tiene = std::move(*antes);
      }
      r.valor = {tiene.Nombre, tiene.Hora};
      return r;
    }
    return r;
  });
}

comun::Resultado<Sabido<std::map<std::string, Historia::enLaLinea>>> Historia::linea(
    const comun::Contexto& ctx, const std::string& ruta, const std::vector<std::string>& raices) {
  return responder([&]() -> comun::Resultado<Sabido<std::map<std::string, Historia::enLaLinea>>> {
    Sabido<std::map<std::string, enLaLinea>> r;
    std::vector<std::string> cola = raices;
    std::set<std::string> vistos(cola.begin(), cola.end());
    for (std::size_t i = 0; i < cola.size() && i < kMaximoAntepasados; ++i) {
      auto leido = leer(ctx, cola[i]);
      if (!leido) return std::unexpected(leido.error());
      r.duda = r.duda || leido->duda;
      auto& c = leido->valor;
      if (!c || c->Ruta != ruta) continue;
      for (const std::string& b : c->Bases) {
        if (vistos.insert(b).second) cola.push_back(b);
      }
      r.valor.emplace(cola[i], enLaLinea{c->Hora, std::move(c->Bases), c->Borrado});
    }
    return r;
  });
}

std::vector<std::string> Historia::masCercanas(const comun::Contexto& ctx, const std::string& ruta,
                                               std::vector<std::string> cola,
                                               const std::function<bool(const std::string&)>& es, bool todas) {
  std::vector<std::string> halladas;
  std::set<std::string> vistos(cola.begin(), cola.end());
  for (std::size_t i = 0; i < cola.size() && i < kMaximoAntepasados; ++i) {
    if (es(cola[i])) {
      halladas.push_back(cola[i]);
      if (!todas) break;
      continue;
    }
    const auto c = leerSiSe(ctx, cola[i]);
    if (!c || c->Ruta != ruta) continue;
    for (const std::string& b : c->Bases) {
      if (vistos.insert(b).second) cola.push_back(b);
    }
  }
  return halladas;
}

comun::Resultado<std::vector<std::string>> Historia::porLeer(const comun::Contexto& ctx, const Estado& estado) {
  std::vector<std::string> carpetas;
  if (auto r = almacen_->Carpetas(ctx, "cambios/", carpetas); !r) return std::unexpected(r.error());
  // And this device's own changes past its number: made elsewhere (by a
  // copy of this device, or by this device before it was put back from an
  // older copy of itself), they are read as another device's are, and a
  // version among them may have resolved already what is being decided.
  std::vector<std::string> ids = Otros(carpetas, estado);
  const std::string& yo = estado.Dispositivo;
  if (std::any_of(carpetas.begin(), carpetas.end(),
                  [&](const std::string& c) { return c == "cambios/" + yo + "/" || c == "cambios/" + yo; })) {
    ids.insert(std::find_if(ids.begin(), ids.end(), [&](const std::string& d) { return d > yo; }), yo);
  }
  std::vector<std::string> nombres;
  for (const std::string& d : ids) {
    const std::int64_t desde = LeidoHasta(estado, d);
    auto listados = CambiosDesde(ctx, *almacen_, d, desde);
    if (!listados) return std::unexpected(listados.error());
    int tomados = 0;
    for (std::string& n : *listados) {
      if (estado.Saltados.contains(n) || estado.Adelantados.contains(n)) continue;
      nombres.push_back(std::move(n));
      if (++tomados == kMaximoAntepasados) break;
    }
  }
  return nombres;
}

comun::Resultado<const std::vector<std::string>*> Historia::otros(const comun::Contexto& ctx,
                                                                  const Estado& estado) {
  if (!otros_) {
    std::vector<std::string> carpetas;
    if (auto r = almacen_->Carpetas(ctx, "cambios/", carpetas); !r) return std::unexpected(r.error());
    otros_ = Otros(carpetas, estado);
  }
  return &*otros_;
}

comun::Resultado<std::vector<std::string>> Historia::dispositivos(const comun::Contexto& ctx, const Estado& estado,
                                                                  bool propios) {
  auto deOtros = otros(ctx, estado);
  if (!deOtros) return std::unexpected(deOtros.error());
  std::vector<std::string> ids = **deOtros;
  if (propios) ids.push_back(estado.Dispositivo);
  return ids;
}

comun::Resultado<const std::vector<std::string>*> Historia::listados(const comun::Contexto& ctx,
                                                                     const std::string& d, std::int64_t desde) {
  auto listado = listados_.find(d);
  if (listado == listados_.end() || desde < listado->second.first) {
    auto nombres = CambiosDesde(ctx, *almacen_, d, desde);
    if (!nombres) return std::unexpected(nombres.error());
    listado = listados_.insert_or_assign(d, std::pair{desde, std::move(*nombres)}).first;
  }
  return &listado->second.second;
}

comun::Resultado<Sabido<bool>> Historia::porVenir(const comun::Contexto& ctx, const Estado& estado,
                                                  const std::string& ruta, const std::string& huella,
                                                  const std::map<std::string, std::int64_t>* cubre,
                                                  const std::vector<std::string>* encimaDe,
                                                  const comun::tiempo::Instante* hora, bool propios) {
  return buscarPorVenir(ctx, estado, ruta, cubre, propios, [&](const contenido& tiene) {
    if (tiene.huella != huella) return false;
    if (hora != nullptr && !(tiene.hora == *hora)) return false;
    return encimaDe == nullptr || (encimaDe->empty() && tiene.bases.empty()) ||
           std::any_of(tiene.bases.begin(), tiene.bases.end(),
                       [&](const std::string& b) { return Contiene(*encimaDe, b); });
  });
}

comun::Resultado<Sabido<bool>> Historia::otroPorVenir(const comun::Contexto& ctx, const Estado& estado,
                                                      const std::string& ruta, const std::string& huella) {
  return buscarPorVenir(ctx, estado, ruta, nullptr, true,
                        [&](const contenido& tiene) { return tiene.huella != huella; });
}

comun::Resultado<Sabido<bool>> Historia::buscarPorVenir(const comun::Contexto& ctx, const Estado& estado,
                                                        const std::string& ruta,
                                                        const std::map<std::string, std::int64_t>* cubre,
                                                        bool propios,
                                                        const std::function<bool(const contenido&)>& es) {
  return responder([&]() -> comun::Resultado<Sabido<bool>> {
    // The devices and their changes are listed once per pass (again only
    // when asked from an earlier number), and each change is fetched once:
    // what the search costs is at most what the pass downloads anyway. A
    // change stored after the listing is not counted on.
    Sabido<bool> r;
    auto ids = dispositivos(ctx, estado, propios);
    if (!ids) return std::unexpected(ids.error());
    for (const std::string& d : *ids) {
      // Past what this device has read and, for a snapshot's version, past
      // what the snapshot covers: what is still to be read. Under its own
      // id, past its number (made elsewhere), as porLeer lists them.
      std::int64_t desde = LeidoHasta(estado, d);
      if (cubre != nullptr && d != estado.Dispositivo) {
        const auto cubierto = cubre->find(d);
        if (cubierto != cubre->end()) desde = std::max(desde, cubierto->second);
      }
      auto nombres = listados(ctx, d, desde);
      if (!nombres) return std::unexpected(nombres.error());
      for (const std::string& nombre : **nombres) {
        if (deCambio(nombre)->numero <= desde || estado.Saltados.contains(nombre) ||
            estado.Adelantados.contains(nombre)) {
          continue;
        }
        auto it = contenidos_.find(nombre);
        if (it == contenidos_.end()) {
          contenido tiene;
          auto leido = leer(ctx, nombre);
          if (!leido) return std::unexpected(leido.error());
          r.duda = r.duda || leido->duda;
          if (auto& c = leido->valor) {
            tiene = {c->Ruta, c->Borrado ? std::string() : c->Huella, std::move(c->Bases), c->Hora};
          }
          it = contenidos_.emplace(nombre, std::move(tiene)).first;
        }
        const contenido& tiene = it->second;
        if (tiene.ruta.empty() || tiene.ruta != ruta || !es(tiene)) continue;
        r.valor = true;
        return r;
      }
    }
    return r;
  });
}

comun::Resultado<bool> Historia::borradaYa(const comun::Contexto& ctx, const Estado& estado,
                                           const std::string& ruta, const std::string& version,
                                           const comoBorrada& como) {
  // What the questions asked here answered is this answer's own: none of
  // it is counted as given to the caller.
  const dentro una(dentro_);
  auto ids = dispositivos(ctx, estado, como.propios);
  if (!ids) return std::unexpected(ids.error());
  for (const std::string& d : *ids) {
    // Listed from a little before what this device has read, not from the
    // device's first change: a device's latest changes are all it looks at.
    const std::int64_t desde =
        std::max<std::int64_t>(0, Visto(estado, d) - static_cast<std::int64_t>(kMaximoBorradosBuscados));
    auto listado = listados(ctx, d, desde);
    if (!listado) return std::unexpected(listado.error());
    const auto& nombres = **listado;
    const std::size_t hasta = nombres.size() > kMaximoBorradosBuscados ? nombres.size() - kMaximoBorradosBuscados : 0;
    for (std::size_t i = nombres.size(); i-- > hasta;) {
      const std::string& nombre = nombres[i];
      if (estado.Saltados.contains(nombre)) continue;
      if (como.leidos) {
        // This device's own: one below the number it goes on from (made
        // here, or read back after it went back to an older copy of itself).
        const auto dc = deCambio(nombre);
        if (!dc || (dc->dispositivo == estado.Dispositivo ? dc->numero >= estado.SiguienteCambio : !leida(estado, *dc))) {
          continue;
        }
      }
      // As its writer stored it: its bases as it named them.
      auto abierto = abrir(ctx, nombre);
      if (!abierto) return std::unexpected(abierto.error());
      const auto& borrado = (*abierto)->v;
      if (!borrado || !borrado->Borrado || borrado->Ruta != ruta) continue;
      const std::vector<std::string> bases = borrado->Bases;
      bool sobre = Contiene(bases, version);
      if (!sobre && como.debajo) {
        auto bajo = antepasada(ctx, bases, version);
        if (!bajo) return std::unexpected(bajo.error());
        sobre = bajo->valor;
      }
      if (!sobre) continue;
      if (como.pasadas != nullptr) {
        // In doubt, the versions may have gone past it: it does not count.
        auto pasada = antepasada(ctx, *como.pasadas, nombre);
        if (!pasada) return std::unexpected(pasada.error());
        if (pasada->valor || pasada->duda) continue;
      }
      if (como.cual != nullptr) *como.cual = nombre;
      return true;
    }
  }
  return false;
}

}  // namespace sincronizar
