// Applying one incoming version of a path to the local folder.
#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "carpeta/fundir.h"
#include "comun/formato.h"
#include "comun/unicode.h"
#include "sincronizar/motor.h"

namespace sincronizar {

namespace {

constexpr char kCarpetaDeConflictos[] = "conflictos/";
constexpr std::size_t kMaximoElemento = 255;  // bytes of one name on the disk
constexpr int kMaximoCopias = 100000;
// How many earlier versions are read to find where a file without a record
// came from.
constexpr int kMaximoAntepasados = 32;
// How many of each device's latest changes are searched for the deletion
// that ended a version.
constexpr std::size_t kMaximoBorradosBuscados = 1024;

bool Contiene(const std::vector<std::string>& lista, const std::string& s) {
  return std::find(lista.begin(), lista.end(), s) != lista.end();
}

std::string SinCRLF(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    r.push_back(s[i]);
  }
  return r;
}

// The version `nombre` when it holds the content `huella` at `ruta`;
// nothing when it holds another, is gone or does not open. A store that
// does not answer now fails the pass, to be tried again, rather than name a
// copy apart from the other devices' one.
comun::Resultado<std::optional<cambio>> ConContenido(const comun::Contexto& ctx, Motor& m, const std::string& nombre,
                                                      const std::string& ruta, const std::string& huella) {
  cambio c;
  auto leido = m.leerODudar(ctx, nombre, c);
  if (!leido) return std::unexpected(leido.error());
  if (!*leido) return std::nullopt;
  if (c.Ruta != ruta || c.Borrado || huellaDe(c.Datos) != huella) return std::nullopt;
  return c;
}

// What the version `nombre` was made on top of, when it is a deletion of
// `ruta`; nothing when it is another version, is gone or does not open (a
// doubt noted as ConContenido notes it).
comun::Resultado<std::optional<std::vector<std::string>>> BorradoDe(const comun::Contexto& ctx, Motor& m,
                                                                    const std::string& nombre,
                                                                    const std::string& ruta) {
  cambio c;
  auto leido = m.leerODudar(ctx, nombre, c);
  if (!leido) return std::unexpected(leido.error());
  if (!*leido || c.Ruta != ruta || !c.Borrado) return std::nullopt;
  return std::move(c.Bases);
}

// Whether one of `versiones` holds the content `huella` at `ruta`, as
// ConContenido reads each.
comun::Resultado<bool> AlgunaCon(const comun::Contexto& ctx, Motor& m, const std::vector<std::string>& versiones,
                                 const std::string& ruta, const std::string& huella) {
  for (const std::string& v : versiones) {
    auto tiene = ConContenido(ctx, m, v, ruta, huella);
    if (!tiene) return std::unexpected(tiene.error());
    if (*tiene) return true;
  }
  return false;
}

// The versions of `ruta` nearest to `cola` (among them, or beneath them
// through what each was made on top of, at most kMaximoAntepasados looked
// at) for which `es` holds, not looking beneath one found; only the first
// unless `todas`. One that is gone or cannot be read ends its own line.
std::vector<std::string> MasCercanas(const comun::Contexto& ctx, const Motor& m, const std::string& ruta,
                                     std::vector<std::string> cola, const std::function<bool(const std::string&)>& es,
                                     bool todas) {
  std::vector<std::string> halladas;
  std::set<std::string> vistos(cola.begin(), cola.end());
  for (std::size_t i = 0; i < cola.size() && i < kMaximoAntepasados; ++i) {
    if (es(cola[i])) {
      halladas.push_back(cola[i]);
      if (!todas) break;
      continue;
    }
    cambio c;
    if (!traer(ctx, *m.Almacen, m.Llaves, cola[i], c) || c.Ruta != ruta) continue;
    for (const std::string& b : c.Bases) {
      if (vistos.insert(b).second) cola.push_back(b);
    }
  }
  return halladas;
}

// The versions of `ruta` reachable from `raices` through what each was made
// on top of (at most kMaximoAntepasados read): each one's time and bases.
// One that is gone or does not open ends its own line only, and is noted as
// a doubt.
struct enLaLinea {
  comun::tiempo::Instante hora;
  std::vector<std::string> bases;
};
comun::Resultado<std::map<std::string, enLaLinea>> Linea(const comun::Contexto& ctx, Motor& m,
                                                         const std::string& ruta,
                                                         const std::vector<std::string>& raices) {
  std::map<std::string, enLaLinea> linea;
  std::vector<std::string> cola = raices;
  std::set<std::string> vistos(cola.begin(), cola.end());
  for (std::size_t i = 0; i < cola.size() && i < kMaximoAntepasados; ++i) {
    cambio c;
    auto leido = m.leerODudar(ctx, cola[i], c);
    if (!leido) return std::unexpected(leido.error());
    if (!*leido) continue;
    if (c.Ruta != ruta) continue;
    for (const std::string& b : c.Bases) {
      if (vistos.insert(b).second) cola.push_back(b);
    }
    linea.emplace(cola[i], enLaLinea{c.Hora, std::move(c.Bases)});
  }
  return linea;
}

// The latest of `desde` and the times of `linea`'s versions from `raices`
// on, short of `salvo` and of those `otra` holds (and what lies beneath
// them): the versions of one side that the other side was not made on top of.
comun::tiempo::Instante MasTarde(const std::map<std::string, enLaLinea>& linea, const std::vector<std::string>& raices,
                                 const std::map<std::string, enLaLinea>& otra, const std::string& salvo,
                                 comun::tiempo::Instante desde) {
  std::vector<std::string> cola = raices;
  std::set<std::string> vistos(cola.begin(), cola.end());
  for (std::size_t i = 0; i < cola.size(); ++i) {
    if (cola[i] == salvo || otra.contains(cola[i])) continue;
    const auto it = linea.find(cola[i]);
    if (it == linea.end()) continue;
    if (desde < it->second.hora) desde = it->second.hora;
    for (const std::string& b : it->second.bases) {
      if (vistos.insert(b).second) cola.push_back(b);
    }
  }
  return desde;
}

// The versions a snapshot's writer named beside the version taken, named
// here too, before it: the file holds what the writer's did.
void ConLasDeLaFoto(std::vector<std::string>& bases, const entrante& e) {
  if (bases.empty()) return;
  for (const std::string& b : e.conocidas) {
    if (!Contiene(bases, b)) bases.insert(bases.end() - 1, b);
  }
}

// The error of a decision that waits for a change that cannot be read yet:
// of the kind of a file changing under the engine, so the reading of that
// device stops here for this pass and goes on at the next.
comun::Error Espera(const std::string& ruta) {
  return comun::Error::Envolver("lo que decide " + ruta + " espera a un cambio que todavía no se puede leer",
                                Error(ErrCambiando));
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

// Whether a snapshot that covers `cubre` was written by a device that had
// seen the change `nombre`.
bool Cubierta(const std::map<std::string, std::int64_t>& cubre, const std::string& nombre) {
  const auto dc = deCambio(nombre);
  if (!dc) return false;
  const auto n = cubre.find(dc->dispositivo);
  return n != cubre.end() && n->second >= dc->numero;
}

}  // namespace

std::vector<std::string> noLeidas(const Estado& estado, const std::vector<std::string>& bases,
                                  const Registro* registro) {
  std::vector<std::string> previas;
  for (const std::string& b : bases) {
    const auto dc = deCambio(b);
    if (!dc || dc->dispositivo == estado.Dispositivo || Contiene(previas, b)) continue;
    const auto visto = estado.Vistos.find(dc->dispositivo);
    if (visto != estado.Vistos.end() && visto->second >= dc->numero) continue;
    if (registro != nullptr && Contiene(registro->Bases, b)) continue;
    previas.push_back(b);
  }
  return previas;
}

bool esPlantilla(std::string_view plantilla, std::string_view datos) {
  if (plantilla.empty()) return false;
  return SinCRLF(plantilla) == SinCRLF(datos);
}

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
      const auto vistas = MasCercanas(
          ctx, *this, ruta, registro->Bases,
          [&](const std::string& v) { return e.cubre == nullptr || Cubierta(*e.cubre, v); }, true);
      for (const std::string& v : vistas) anadir(v);
    }
    // Made on top of versions not read here yet (read out of order): the
    // base is the nearest version beneath them that the record names, one
    // both sides hold. A version only the incoming side holds would count
    // every line of it missing here as removed here, and drop it.
    if (candidatos.empty() && !e.deFoto) {
      const auto tenidas = MasCercanas(
          ctx, *this, ruta, e.bases, [&](const std::string& v) { return Contiene(registro->Bases, v); }, false);
      for (const std::string& v : tenidas) anadir(v);
    }
  }
  for (const std::string& nombre : candidatos) {
    cambio c;
    if (!traer(ctx, *Almacen, Llaves, nombre, c)) continue;
    if (c.Ruta == ruta && !c.Borrado) return c.Datos;
  }
  return {};
}

comun::Resultado<bool> Motor::vieneDe(const comun::Contexto& ctx, const std::string& ruta, const entrante& e,
                                      const std::string& huella) {
  // Breadth first through the versions' bases, the nearest first; one that
  // is gone or does not open ends its own line only.
  std::vector<std::string> cola = e.deFoto ? std::vector<std::string>{e.objeto} : e.bases;
  std::set<std::string> vistos(cola.begin(), cola.end());
  for (std::size_t i = 0; i < cola.size() && i < kMaximoAntepasados; ++i) {
    cambio c;
    auto leido = leerODudar(ctx, cola[i], c);
    if (!leido) return std::unexpected(leido.error());
    if (!*leido) continue;
    if (c.Ruta != ruta) continue;
    if (!c.Borrado && huellaDe(c.Datos) == huella) return true;
    for (const std::string& b : c.Bases) {
      if (vistos.insert(b).second) cola.push_back(b);
    }
  }
  return false;
}

comun::Resultado<std::pair<std::string, comun::tiempo::Instante>> Motor::autorDe(
    const comun::Contexto& ctx, const std::string& ruta, const std::vector<std::string>& versiones,
    const std::string& huella, std::pair<std::string, comun::tiempo::Instante> si) {
  for (const std::string& v : versiones) {
    auto c = ConContenido(ctx, *this, v, ruta, huella);
    if (!c) return std::unexpected(c.error());
    if (!*c) continue;
    // A version sent again on top of one that holds the same content (a
    // kept file uploaded anew) is that one's content: named after the first.
    cambio tiene = std::move(**c);
    for (int leidas = 0; leidas < kMaximoAntepasados;) {
      std::optional<cambio> antes;
      for (const std::string& b : tiene.Bases) {
        if (++leidas > kMaximoAntepasados) break;
        auto previo = ConContenido(ctx, *this, b, ruta, huella);
        if (!previo) return std::unexpected(previo.error());
        if (*previo) {
          antes = std::move(*previo);
          break;
        }
      }
      if (!antes) break;
      tiene = std::move(*antes);
    }
    return std::pair{tiene.Nombre, tiene.Hora};
  }
  return si;
}

comun::Resultado<bool> Motor::encimaDe(const comun::Contexto& ctx, const std::string& ruta,
                                       const std::vector<std::string>& versiones, const std::string& huella,
                                       const std::string& debajo) {
  for (const std::string& v : versiones) {
    auto c = ConContenido(ctx, *this, v, ruta, huella);
    if (!c) return std::unexpected(c.error());
    if (!*c) continue;
    auto viene = vieneDe(ctx, ruta, entrante{v, std::move((*c)->Bases)}, debajo);
    if (!viene || *viene) return viene;
  }
  return false;
}

comun::Resultado<std::vector<std::string>> Motor::porLeer(const comun::Contexto& ctx,
                                                         const sincronizar::Estado& estado) {
  std::vector<std::string> carpetas;
  if (auto r = Almacen->Carpetas(ctx, "cambios/", carpetas); !r) return std::unexpected(r.error());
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
    const auto visto = estado.Vistos.find(d);
    const std::int64_t desde = d == yo ? estado.SiguienteCambio - 1 : visto == estado.Vistos.end() ? 0 : visto->second;
    auto listados = CambiosDesde(ctx, *Almacen, d, desde);
    if (!listados) return std::unexpected(listados.error());
    int tomados = 0;
    for (std::string& n : *listados) {
      if (estado.Saltados.contains(n)) continue;
      nombres.push_back(std::move(n));
      if (++tomados == kMaximoAntepasados) break;
    }
  }
  return nombres;
}

comun::Resultado<bool> Motor::porVenir(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                       const std::string& ruta, const std::string& huella, const entrante& e,
                                       const std::vector<std::string>* encimaDe) {
  // The devices and their changes are listed once per pass (again only
  // when asked from an earlier number), and each change is fetched once:
  // what the search costs is at most what the pass downloads anyway. A
  // change stored after the listing is not counted on: the content is
  // copied as usual.
  if (!otros_) {
    std::vector<std::string> carpetas;
    if (auto r = Almacen->Carpetas(ctx, "cambios/", carpetas); !r) return std::unexpected(r.error());
    otros_ = Otros(carpetas, estado);
  }
  for (const std::string& d : *otros_) {
    // Past what this device has read and, for a snapshot's version, past
    // what the snapshot covers: what is still to be read.
    const auto visto = estado.Vistos.find(d);
    std::int64_t desde = visto == estado.Vistos.end() ? 0 : visto->second;
    if (e.cubre != nullptr) {
      const auto cubierto = e.cubre->find(d);
      if (cubierto != e.cubre->end()) desde = std::max(desde, cubierto->second);
    }
    auto listado = listados_.find(d);
    if (listado == listados_.end() || desde < listado->second.first) {
      auto nombres = CambiosDesde(ctx, *Almacen, d, desde);
      if (!nombres) return std::unexpected(nombres.error());
      listado = listados_.insert_or_assign(d, std::pair{desde, std::move(*nombres)}).first;
    }
    for (const std::string& nombre : listado->second.second) {
      if (deCambio(nombre)->numero <= desde || estado.Saltados.contains(nombre)) continue;
      auto it = contenidos_.find(nombre);
      if (it == contenidos_.end()) {
        cambio c;
        contenido tiene;
        auto leido = leerODudar(ctx, nombre, c);
        if (!leido) return std::unexpected(leido.error());
        if (*leido) tiene = {c.Ruta, c.Borrado ? std::string() : huellaDe(c.Datos), std::move(c.Bases)};
        it = contenidos_.emplace(nombre, std::move(tiene)).first;
      }
      const contenido& tiene = it->second;
      if (tiene.ruta.empty() || tiene.ruta != ruta || tiene.huella != huella) continue;
      if (encimaDe == nullptr || (encimaDe->empty() && tiene.bases.empty()) ||
          std::any_of(tiene.bases.begin(), tiene.bases.end(), [&](const std::string& b) {
            return Contiene(*encimaDe, b);
          })) {
        return true;
      }
    }
  }
  return false;
}

comun::Resultado<std::string> Motor::copiaDeConflicto(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                      const std::string& ruta, std::string_view dispositivo,
                                                      const comun::tiempo::Instante& hora, std::string_view datos,
                                                      bool otraDeLaCopia) {
  // Whose version the copy holds, and so its name, was looked for among
  // changes that cannot be read yet.
  if (dudas_) return std::unexpected(Espera(ruta));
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
  auto pendientes = porLeer(ctx, estado);
  if (!pendientes) return std::unexpected(pendientes.error());
  std::set<std::string> tomadas;
  std::string suya;
  for (const std::string& v : *pendientes) {
    cambio c;
    auto leido = leerODudar(ctx, v, c);
    if (!leido) return std::unexpected(leido.error());
    if (!*leido) continue;
    if (c.Borrado || numeroDe(c.Ruta) == 0) continue;
    tomadas.insert(c.Ruta);
    if (suya.empty() && c.Datos == datos) suya = c.Ruta;
  }
  // A copy another device made may be among what cannot be read yet.
  if (suya.empty() && dudas_) return std::unexpected(Espera(ruta));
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

// One incoming version of one path, and what its outcome is decided on:
// whether the local file is still what the record agreed (sinCambio) and
// whether the incoming version was made on top of it (desciende).
struct Motor::caso {
  const std::string& ruta;
  const entrante& e;
  local l;                            // the local file, read with its content
  const Registro* registro = nullptr;  // the record; none when absent
  std::string entra;                  // the incoming fingerprint
  bool sinCambio = false;             // unchanged
  bool desciende = false;             // descends
  // The versions the incoming one was made on top of that this device has
  // not read yet: what it agrees includes them, so that when they arrive
  // they are known as taken in, never applied over a later version.
  std::vector<std::string> previas;
  std::vector<std::string> nuevas;  // the new bases
};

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
    const auto cubierta = [&](const std::string& b) {
      const auto dc = deCambio(b);
      if (!dc) return false;
      const auto n = e.cubre->find(dc->dispositivo);
      return n != e.cubre->end() && n->second >= dc->numero;
    };
    c.desciende = e.cubre == nullptr || bases.empty() || std::any_of(bases.begin(), bases.end(), cubierta);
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
  return c;
}

void Motor::acordar(sincronizar::Estado& estado, const caso& c, std::vector<std::string> bases) {
  estado.Archivos[c.ruta] = Registro{std::move(bases), c.entra};
}

comun::Resultado<void> Motor::aplicar(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                      const std::string& ruta, Informe& informe, const entrante& e) {
  auto leido = leerLocal(estado, ruta, true);
  if (!leido) return std::unexpected(leido.error());
  if (leido->existe && !leido->estable) return std::unexpected(Error(ErrCambiando));
  dudas_ = false;
  caso c = juzgar(estado, ruta, e, std::move(*leido));
  // A version this device already took in through one made on top of it
  // (read out of order, after a gap or a postponed device, or adopted after
  // a crash): nothing to do, and from now on only the later version is what
  // the content descends from, so that a version made on top of this one
  // alone is concurrent with it. A version the record names beside the
  // others, beneath none of them (one met here as a conflict, or taken from
  // a snapshot, and now read as a change), is only met again: the record
  // keeps naming it, so that what this device sends next, a deletion
  // included, names it too. In doubt, it is forgotten as before. A
  // snapshot's deletion names the agreed version it ends, and goes on.
  if (c.registro != nullptr && !(e.deFoto && e.borrado) && Contiene(c.registro->Bases, e.objeto)) {
    if (c.registro->Bases.back() == e.objeto) return {};
    auto debajo = bajoOtra(ctx, c.registro->Bases, e.objeto);
    if (!debajo) return std::unexpected(debajo.error());
    if (*debajo || dudas_) {
      auto& bases = estado.Archivos[ruta].Bases;
      bases.erase(std::remove(bases.begin(), bases.end(), e.objeto), bases.end());
    }
    return {};
  }
  // A version beneath one the agreed content descends from, read after it
  // (out of order: taken in through a later version, or met again by a
  // device that made its state anew): what the file holds has it already,
  // and taking it over would go back to it. Only the record's versions the
  // incoming one was not made on top of are searched, so a version that
  // follows on from the record costs nothing.
  std::vector<std::string> otras;  // also what the step-forward check below looks past
  if (c.registro != nullptr && !e.deFoto) {
    for (const std::string& b : c.registro->Bases) {
      if (!Contiene(e.bases, b)) otras.push_back(b);
    }
    if (!otras.empty()) {
      auto debajo = antepasada(ctx, otras, e.objeto);
      if (!debajo) return std::unexpected(debajo.error());
      if (*debajo) return {};
    }
  }
  // 1. The same content, or both absent. A file a first copy finds in the
  // folder holding a version of the vault may be an edit back to it (an
  // undo): remembered, so that a later version does not take its place
  // unseen. Not one dated that version's own time: that is the version as
  // a pass wrote it here, or as its device made it, untouched since.
  if (c.l.huella == c.entra) {
    if (entrando_ && c.registro == nullptr && c.l.existe && !(c.l.hora == e.hora) &&
        !escritoPorMi(ruta, c.l.tamano, c.l.mod)) {
      tenidos_.insert(ruta);
    }
    ConLasDeLaFoto(c.nuevas, e);
    acordar(estado, c, std::move(c.nuevas));
    return {};
  }
  // A file here without a record that is a version the incoming one was
  // made on top of (written by a pass that stopped before its state was
  // saved) was not changed here: the incoming version descends from it.
  if (c.registro == nullptr && c.l.existe) {
    auto viene = vieneDe(ctx, ruta, e, c.l.huella);
    if (!viene) return std::unexpected(viene.error());
    c.desciende = c.sinCambio = *viene;
  }
  // The content this device agreed last, come again as another version (a
  // device that wrote it and lost its state uploads it as its own): the
  // change made here since is on top of it already. Not a note a device
  // joining brought where this device holds no file (below), nor a
  // snapshot's deletion of a file kept here against a deletion agreed
  // (below).
  const bool traida = e.alUnirse && !c.l.existe;
  // But where the file is gone because of a deletion the record names (the
  // content came again on top of it, sent anew by a device that never met
  // the note, and the deletion waits to go up again on top of that), a
  // version made on top of every version the record names, that deletion
  // included, was made after it: a step forward, as on the devices that
  // agreed the deletion again before that version came.
  if (c.registro != nullptr && c.entra == c.registro->Huella && !c.l.existe && !e.borrado && !e.deFoto) {
    auto tras = trasElBorradoTenido(ctx, c);
    if (!tras) return std::unexpected(tras.error());
    c.sinCambio = *tras;
  }
  if (c.registro != nullptr && c.entra == c.registro->Huella && !traida && !(e.deFoto && e.borrado) && !c.sinCambio) {
    acordar(estado, c, std::move(c.nuevas));
    return {};
  }
  // An earlier content sent anew by a device that never agreed on the path
  // (one that joined, or made its state again, holding an old copy): what
  // this device agreed was made on top of it already. The agreed file stays
  // as it is and goes up again on top of the incoming version, a deletion
  // included, so the device that sent it takes that as a step forward. But
  // a note a device held when it joined, met where this device holds no
  // file (a deletion, sent or not), is written back: the person brought
  // it, and every device keeps it.
  if (c.registro != nullptr && e.bases.empty() && !e.deFoto && !e.borrado && !traida) {
    auto antes = vieneDe(ctx, ruta, entrante{"", c.registro->Bases}, c.entra);
    if (!antes) return std::unexpected(antes.error());
    if (*antes) {
      acordar(estado, c, std::move(c.nuevas));
      return {};
    }
  }
  // The same from a snapshot, at a path this device agreed deleted and holds
  // no file at: a version its writer sent on top of nothing and not as a
  // note held when joining (a file a device made again held) is no step
  // past the deletion the snapshot covers, though its writer had read it.
  // Taken as the changes do: the deletion goes up again on top of it, and
  // it ends the file on the devices that took it from the snapshot too.
  if (e.deFoto && !e.borrado && c.registro != nullptr && c.registro->Huella.empty() && !c.l.existe &&
      c.desciende) {
    auto reenviada = reenviadaEnFoto(ctx, c);
    if (!reenviada) return std::unexpected(reenviada.error());
    if (*reenviada) {
      acordar(estado, c, std::move(c.nuevas));
      return {};
    }
  }
  // A deletion made beside a note a device joining held and sent, which
  // the deletion's maker never knew of: no step forward. The file stays and
  // goes up again on top of the deletion, as on the devices that read the
  // two the other way round.
  if (e.borrado && c.desciende && c.sinCambio && !otras.empty() && !c.registro->Huella.empty()) {
    auto junto = juntoAUnaUnion(ctx, c, otras);
    if (!junto) return std::unexpected(junto.error());
    if (*junto) c.desciende = false;
  }
  // Made on top of one of the versions the record names, but not on top of
  // the content agreed, which came from another of them (a version met as
  // a conflict and taken over, as one sent on top of nothing by a device
  // made anew): not a step forward, which would undo that content, but a
  // version beside it.
  if (c.desciende && c.sinCambio && !otras.empty() && !c.registro->Huella.empty()) {
    auto sobre = vieneDe(ctx, ruta, entrante{"", e.bases}, c.registro->Huella);
    if (!sobre) return std::unexpected(sobre.error());
    c.desciende = *sobre;
  }
  // A deletion of the content agreed beside a note a device joining held
  // and sent, of a content the deletion's line held: this device met the
  // note before the change made on top of that content and the deletion,
  // whose makers never knew of it, and kept it named beside them (below).
  // The note is written back, as on the devices that read the note after
  // the deletion, where the person brought it.
  if (e.borrado && !e.deFoto && c.desciende && c.sinCambio && !otras.empty() && !c.registro->Huella.empty()) {
    cambio nota;
    auto traidaAqui = traidaJuntoAlBorrado(ctx, c, otras, nota);
    if (!traidaAqui) return std::unexpected(traidaAqui.error());
    if (!traidaAqui->empty()) {
      if (auto r = escribirLocal(estado, ruta, nota.Datos, c.l, nota.Hora); !r) return r;
      std::vector<std::string> bases = std::move(c.previas);
      bases.push_back(e.objeto);
      bases.push_back(*traidaAqui);
      estado.Archivos[ruta] = Registro{std::move(bases), huellaDe(nota.Datos)};
      ++informe.Aplicados;
      return {};
    }
  }
  // A deletion of the content agreed, when the record also names versions
  // beside it that the deletion's maker never knew of, holding another
  // content (one met here as a conflict that the content agreed won): the
  // deletion ends the content agreed only. The version beside it takes the
  // path (the latest, when there are several), as on the devices that read
  // the deletion first and that version after it, and goes up again on top
  // of the deletion. A maker that met that version names it (it met it as a
  // change, or took the file from a snapshot whose writer's record named
  // it), and its deletion ends it too. Not at a file a first copy found
  // holding a version it had not agreed: that one is kept as a copy first
  // (below).
  if (e.borrado && c.desciende && c.sinCambio && !otras.empty() && !c.registro->Huella.empty() &&
      !tenidos_.contains(ruta)) {
    cambio queda;
    auto alLado = alLadoDelBorrado(ctx, estado, c, otras, queda);
    if (!alLado) return std::unexpected(alLado.error());
    if (!alLado->empty()) {
      if (auto r = escribirLocal(estado, ruta, queda.Datos, c.l, queda.Hora); !r) return r;
      std::vector<std::string> bases = std::move(c.previas);
      bases.push_back(e.objeto);
      bases.insert(bases.end(), alLado->begin(), alLado->end());
      // Agreed as deleted: the file differs from it, and goes up.
      estado.Archivos[ruta] = Registro{std::move(bases), std::string()};
      ++informe.Aplicados;
      return {};
    }
  }
  // A snapshot's deletion of a file that holds a version the record names,
  // one the snapshot covers, beside the content agreed (a version that won
  // a conflict here and was not sent from here yet), or one not read here
  // yet made on top of the content agreed (a file a pass found holding it):
  // not an edit made here. Its maker sent it, the path was deleted after,
  // and the deletion ends it as it does on the devices that read those
  // changes.
  if (e.deFoto && e.borrado && c.desciende && !c.sinCambio && c.l.existe && e.cubre != nullptr) {
    auto cubierta = cubiertaYTenida(ctx, estado, c);
    if (!cubierta) return std::unexpected(cubierta.error());
    c.sinCambio = *cubierta;
  }
  // 2. Made on top of what this device agreed, which is still here. On a
  // first copy, what the folder held before it (remembered above) is kept
  // as a conflict copy of this device's before the later version takes its
  // place: it may be the person's last edit, back to an earlier content.
  if (c.desciende && c.sinCambio) {
    // Not when another file holds that content (a folder renamed, a copy
    // kept already): it is not lost, and a second copy of it would be one
    // content kept twice.
    if (entrando_ && c.l.existe && c.l.datos && tenidos_.contains(ruta) && !carpeta::Crece(ruta) &&
        !esLaPlantilla(c) && !enOtroArchivo(estado, ruta, c.l.huella)) {
      // Named after the version it holds, as every device that copies that
      // version names its copy, so that the copies meet as one.
      auto autor = autorDe(ctx, ruta, c.registro->Bases, c.l.huella, {Nombre, c.l.hora});
      if (!autor) return std::unexpected(autor.error());
      auto copia = copiaDeConflicto(ctx, estado, ruta, autor->first, autor->second, *c.l.datos);
      if (!copia) return std::unexpected(copia.error());
      if (!copia->empty()) informe.Conflictos.push_back(*copia);
    }
    tenidos_.erase(ruta);
    // A change made beside a note a device joining held and sent, of the
    // content agreed, which the change's maker never knew of: the note stays
    // named beside the change, so that a deletion made on top of the change
    // by a device that never knew of the note does not end it (above).
    std::string junto;
    if (!e.borrado && !e.deFoto && !otras.empty() && !c.registro->Huella.empty()) {
      auto hay = juntoAUnaUnion(ctx, c, otras, &junto);
      if (!hay) return std::unexpected(hay.error());
    }
    if (auto r = avanzar(estado, informe, c); !r) return r;
    if (!junto.empty()) {
      auto& bases = estado.Archivos[ruta].Bases;
      bases.insert(bases.end() - 1, junto);
    }
    return {};
  }
  // A version that only sends again the content of one it was made on top
  // of (a file kept against a conflict or a deletion, going up again),
  // when what this device agreed was made on top of every version it names
  // already: it brings nothing this device does not hold, so the file and
  // its content stay as they are; only the version is known as taken in.
  if (c.registro != nullptr && !c.desciende) {
    auto reenviada = reenvio(ctx, c);
    if (!reenviada) return std::unexpected(reenviada.error());
    if (*reenviada) {
      Registro& r = estado.Archivos[ruta];
      r.Bases.insert(r.Bases.end() - (r.Bases.empty() ? 0 : 1), e.objeto);
      return {};
    }
  }
  // 3. A deletion of a file that stays.
  if (e.borrado) {
    quedarse(estado, c);
    return {};
  }
  // 4. Nothing here; 5. the untouched starter file of a new folder.
  if (!c.l.existe || (entrando_ && esLaPlantilla(c))) {
    if (auto r = escribirLocal(estado, ruta, e.datos, c.l, e.hora); !r) return r;
    ConLasDeLaFoto(c.nuevas, e);
    acordar(estado, c, std::move(c.nuevas));
    ++informe.Aplicados;
    return {};
  }
  // 6. A growing file: merged line by line.
  if (carpeta::Crece(ruta)) return fundir(ctx, estado, informe, c);
  return conflicto(ctx, estado, informe, c);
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
  auto r = c.e.borrado ? borrarLocal(estado, c.ruta, c.l) : escribirLocal(estado, c.ruta, c.e.datos, c.l, c.e.hora);
  if (!r) return r;
  bases.insert(bases.end(), c.previas.begin(), c.previas.end());
  bases.push_back(c.e.objeto);
  ConLasDeLaFoto(bases, c.e);
  acordar(estado, c, std::move(bases));
  ++informe.Aplicados;
  return {};
}

comun::Resultado<bool> Motor::resueltoDespues(const comun::Contexto& ctx, const caso& c,
                                              const std::vector<std::string>& pendientes) {
  if (!c.l.existe || c.e.deFoto) return false;
  for (const std::string& p : pendientes) {
    cambio v;
    auto leido = leerODudar(ctx, p, v);
    if (!leido) return std::unexpected(leido.error());
    if (!*leido) continue;
    if (v.Ruta != c.ruta) continue;
    auto sobreEntrante = antepasada(ctx, v.Bases, c.e.objeto);
    if (!sobreEntrante) return std::unexpected(sobreEntrante.error());
    if (!*sobreEntrante) continue;
    // A deletion made on top of the incoming version ends that version's
    // line whether or not it saw the file's content: one beside it (a
    // version sent on top of nothing, read here before the two) stays, as
    // on the devices that read the deletion first and that version after.
    if (v.Borrado) return true;
    auto sobreLocal = vieneDe(ctx, c.ruta, entrante{p, std::move(v.Bases)}, c.l.huella);
    if (!sobreLocal) return std::unexpected(sobreLocal.error());
    if (*sobreLocal) return true;
  }
  return false;
}

comun::Resultado<bool> Motor::reenvio(const comun::Contexto& ctx, const caso& c) {
  if (c.e.borrado || c.e.deFoto || c.e.bases.empty() || c.registro->Bases.empty()) return false;
  auto mismo = AlgunaCon(ctx, *this, c.e.bases, c.ruta, c.entra);
  if (!mismo) return std::unexpected(mismo.error());
  if (!*mismo) return false;
  bool todas = true;
  for (const std::string& b : c.e.bases) {
    auto debajo = antepasada(ctx, c.registro->Bases, b);
    if (!debajo) return std::unexpected(debajo.error());
    if (!*debajo) {
      todas = false;
      break;
    }
  }
  if (todas) return true;
  // Also made on top of a line this device never met that ends in a
  // deletion beside what it agreed (a device that went back to a copy of
  // itself kept that content against the deletion and sent it again): when
  // what this device agreed was made on top of the version whose content
  // is sent again, the deletion is beside that edit, which it does not end
  // anywhere, and the version still brings nothing new here. Not when this
  // device agreed a deletion: what the file holds then is no version agreed.
  if (c.registro->Huella.empty()) return false;
  auto borrados = reenvioTrasBorrados(ctx, c);
  if (!borrados) return std::unexpected(borrados.error());
  return *borrados;
}

comun::Resultado<bool> Motor::reenvioTrasBorrados(const comun::Contexto& ctx, const caso& c) {
  // A version looked at that cannot be read now (its maker named it, so it
  // is on its way) leaves the answer open: the incoming version waits for
  // it. What was in doubt before this look stays in doubt after it.
  const bool dudas = std::exchange(dudas_, false);
  const std::string& acordada = c.registro->Bases.back();
  bool sobreLaMisma = false;
  std::vector<std::string> fuera;
  std::vector<std::string> borrados;
  for (const std::string& b : c.e.bases) {
    auto debajo = antepasada(ctx, c.registro->Bases, b);
    if (!debajo) return std::unexpected(debajo.error());
    if (*debajo) {
      if (sobreLaMisma) continue;
      auto tiene = ConContenido(ctx, *this, b, c.ruta, c.entra);
      if (!tiene) return std::unexpected(tiene.error());
      if (!*tiene) continue;
      auto bajoAcordada = antepasada(ctx, {acordada}, b);
      if (!bajoAcordada) return std::unexpected(bajoAcordada.error());
      sobreLaMisma = *bajoAcordada;
      continue;
    }
    fuera.push_back(b);
    auto x = BorradoDe(ctx, *this, b, c.ruta);
    if (!x) return std::unexpected(x.error());
    if (!*x) continue;
    auto sobreAcordada = antepasada(ctx, **x, acordada);
    if (!sobreAcordada) return std::unexpected(sobreAcordada.error());
    if (!*sobreAcordada) borrados.push_back(b);
  }
  bool terminadas = sobreLaMisma && !borrados.empty();
  for (const std::string& b : fuera) {
    if (!terminadas) break;
    auto debajo = antepasada(ctx, borrados, b);
    if (!debajo) return std::unexpected(debajo.error());
    terminadas = *debajo;
  }
  if (!terminadas && dudas_) return std::unexpected(Espera(c.ruta));
  dudas_ = dudas_ || dudas;
  return terminadas;
}

comun::Resultado<bool> Motor::trasElBorradoTenido(const comun::Contexto& ctx, const caso& c) {
  const std::vector<std::string>& bases = c.registro->Bases;
  if (bases.size() < 2) return false;
  for (const std::string& b : bases) {
    if (!Contiene(c.e.bases, b)) return false;
  }
  // A version that cannot be read now (it was read before, so it is there)
  // leaves the answer open: the incoming version waits for it. What was in
  // doubt before this look stays in doubt after it.
  const bool dudas = std::exchange(dudas_, false);
  bool borrado = false;
  for (const std::string& b : bases) {
    auto x = BorradoDe(ctx, *this, b, c.ruta);
    if (!x) return std::unexpected(x.error());
    if (!*x) continue;
    // A deletion of that very content: not a note written here after it
    // and deleted by the person since, whose deletion goes up.
    auto deLaMisma = vieneDe(ctx, c.ruta, entrante{"", std::move(**x)}, c.registro->Huella);
    if (!deLaMisma) return std::unexpected(deLaMisma.error());
    if (*deLaMisma) {
      borrado = true;
      break;
    }
  }
  if (!borrado && dudas_) return std::unexpected(Espera(c.ruta));
  dudas_ = dudas_ || dudas;
  return borrado;
}

comun::Resultado<bool> Motor::antepasada(const comun::Contexto& ctx, const std::vector<std::string>& versiones,
                                         const std::string& nombre) {
  // Breadth first, the nearest first; one that is gone or does not open
  // ends its own line only. A device numbers its changes in the order it
  // makes them, so a line that reaches an earlier change of `nombre`'s
  // device was made before `nombre` and cannot hold it.
  const auto buscada = deCambio(nombre);
  const auto anterior = [&](const std::string& b) {
    const auto dc = deCambio(b);
    return buscada && dc && dc->dispositivo == buscada->dispositivo && dc->numero < buscada->numero;
  };
  std::vector<std::string> cola;
  std::set<std::string> vistos;
  for (const std::string& v : versiones) {
    if (v == nombre) return true;
    if (!anterior(v) && vistos.insert(v).second) cola.push_back(v);
  }
  for (std::size_t i = 0; i < cola.size() && i < kMaximoAntepasados; ++i) {
    auto it = basesDe_.find(cola[i]);
    if (it == basesDe_.end()) {
      cambio v;
      auto leido = leerODudar(ctx, cola[i], v);
      if (!leido) return std::unexpected(leido.error());
      if (!*leido) v.Bases.clear();
      it = basesDe_.emplace(cola[i], std::move(v.Bases)).first;
    }
    for (const std::string& b : it->second) {
      if (b == nombre) return true;
      if (!anterior(b) && vistos.insert(b).second) cola.push_back(b);
    }
  }
  return false;
}

comun::Resultado<bool> Motor::bajoOtra(const comun::Contexto& ctx, const std::vector<std::string>& versiones,
                                       const std::string& v) {
  std::vector<std::string> otras;
  for (const std::string& o : versiones) {
    if (o != v) otras.push_back(o);
  }
  return antepasada(ctx, otras, v);
}

comun::Resultado<bool> Motor::juntoAUnaUnion(const comun::Contexto& ctx, const caso& c,
                                             const std::vector<std::string>& otras, std::string* cual) {
  // A version looked at that cannot be read now (it was read before, so it
  // is there) leaves the answer open: the deletion waits for it.
  // What was in doubt before this look stays in doubt after it.
  const bool dudas = std::exchange(dudas_, false);
  bool junto = false;
  for (const std::string& v : otras) {
    auto tiene = ConContenido(ctx, *this, v, c.ruta, c.registro->Huella);
    if (!tiene) return std::unexpected(tiene.error());
    if (!*tiene || !(*tiene)->AlUnirse || !(*tiene)->Bases.empty()) continue;
    auto debajo = antepasada(ctx, c.e.bases, v);
    if (!debajo) return std::unexpected(debajo.error());
    if (*debajo) continue;
    // Beneath another version the record names (a deletion that ended it,
    // met where the file was gone already): no note of the vault's now.
    auto seguida = bajoOtra(ctx, c.registro->Bases, v);
    if (!seguida) return std::unexpected(seguida.error());
    if (!*seguida) {
      junto = true;
      if (cual != nullptr) *cual = v;
      break;
    }
  }
  // An edit does not wait: a note that cannot be read is left out of the
  // record, as before the edit kept any.
  if (cual != nullptr) {
    dudas_ = dudas;
    return junto;
  }
  if (!junto && dudas_) return std::unexpected(Espera(c.ruta));
  dudas_ = dudas_ || dudas;
  return junto;
}

comun::Resultado<std::string> Motor::traidaJuntoAlBorrado(const comun::Contexto& ctx, const caso& c,
                                                          const std::vector<std::string>& otras, cambio& nota) {
  // A version looked at that cannot be read now (it was read before, so it
  // is there) leaves the answer open: the deletion waits for it. What was in
  // doubt before this look stays in doubt after it.
  const bool dudas = std::exchange(dudas_, false);
  std::string traida;
  for (const std::string& v : otras) {
    cambio x;
    auto leido = leerODudar(ctx, v, x);
    if (!leido) return std::unexpected(leido.error());
    if (!*leido) continue;
    if (x.Ruta != c.ruta || x.Borrado || !x.AlUnirse || !x.Bases.empty()) continue;
    const std::string huella = huellaDe(x.Datos);
    if (huella == c.registro->Huella) continue;
    auto debajo = antepasada(ctx, c.e.bases, v);
    if (!debajo) return std::unexpected(debajo.error());
    if (*debajo) continue;
    auto seguida = bajoOtra(ctx, c.registro->Bases, v);
    if (!seguida) return std::unexpected(seguida.error());
    if (*seguida) continue;
    auto tenida = vieneDe(ctx, c.ruta, entrante{"", c.e.bases}, huella);
    if (!tenida) return std::unexpected(tenida.error());
    if (!*tenida) continue;
    traida = v;
    nota = std::move(x);
    break;
  }
  if (traida.empty() && dudas_) return std::unexpected(Espera(c.ruta));
  dudas_ = dudas_ || dudas;
  return traida;
}

comun::Resultado<std::vector<std::string>> Motor::alLadoDelBorrado(const comun::Contexto& ctx,
                                                                   sincronizar::Estado& estado, const caso& c,
                                                                   const std::vector<std::string>& otras,
                                                                   cambio& ultima) {
  // A version looked at that cannot be read now (it was read before, so it
  // is there) leaves the answer open: the deletion waits for it. What was in
  // doubt before this look stays in doubt after it.
  const bool dudas = std::exchange(dudas_, false);
  std::vector<std::string> alLado;
  for (const std::string& v : otras) {
    cambio x;
    auto leido = leerODudar(ctx, v, x);
    if (!leido) return std::unexpected(leido.error());
    if (!*leido) continue;
    if (x.Ruta != c.ruta || x.Borrado) continue;
    const std::string huella = huellaDe(x.Datos);
    if (huella == c.registro->Huella) continue;
    // One that lost here as a conflict, whose copy is here, and that no
    // deletion ended already: a deletion read from a snapshot leaves the
    // record naming the version it ended, and a note made anew at the path
    // by a device that made its state again then comes beside it, not on
    // top of that deletion.
    if (!enOtroArchivo(estado, c.ruta, huella, kCarpetaDeConflictos)) continue;
    auto terminada = borradaYa(ctx, estado, c.ruta, v);
    if (!terminada) return std::unexpected(terminada.error());
    if (*terminada) continue;
    // Beneath the deletion, or a content its line held: the deletion ends
    // it too.
    auto debajo = antepasada(ctx, c.e.bases, v);
    if (!debajo) return std::unexpected(debajo.error());
    if (*debajo) continue;
    auto tenida = vieneDe(ctx, c.ruta, entrante{"", c.e.bases}, huella);
    if (!tenida) return std::unexpected(tenida.error());
    if (*tenida) continue;
    // Beneath another version the record names: that one follows on from it.
    auto seguida = bajoOtra(ctx, otras, v);
    if (!seguida) return std::unexpected(seguida.error());
    if (*seguida) continue;
    // The later one last, as a conflict between the two decides.
    const bool despues = alLado.empty() || ultima.Hora < x.Hora ||
                         (ultima.Hora == x.Hora && huellaDe(ultima.Datos) < huella);
    if (despues) {
      alLado.push_back(v);
      ultima = std::move(x);
    } else {
      alLado.insert(alLado.end() - 1, v);
    }
  }
  if (alLado.empty() && dudas_) return std::unexpected(Espera(c.ruta));
  dudas_ = dudas_ || dudas;
  return alLado;
}

comun::Resultado<bool> Motor::borradaYa(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                        const std::string& ruta, const std::string& version) {
  // Each device's latest changes, listed and fetched once per pass. One
  // that cannot be read counts as no deletion: the version then stays, and
  // goes up again on top of the deletion, so every device keeps it.
  if (!otros_) {
    std::vector<std::string> carpetas;
    if (auto r = Almacen->Carpetas(ctx, "cambios/", carpetas); !r) return std::unexpected(r.error());
    otros_ = Otros(carpetas, estado);
  }
  for (const std::string& d : *otros_) {
    // Listed from a little before what this device has read, not from the
    // device's first change: a device's latest changes are all it looks at.
    const auto visto = estado.Vistos.find(d);
    const std::int64_t desde = std::max<std::int64_t>(
        0, (visto == estado.Vistos.end() ? 0 : visto->second) - static_cast<std::int64_t>(kMaximoBorradosBuscados));
    auto listado = listados_.find(d);
    if (listado == listados_.end() || desde < listado->second.first) {
      auto nombres = CambiosDesde(ctx, *Almacen, d, desde);
      if (!nombres) return std::unexpected(nombres.error());
      listado = listados_.insert_or_assign(d, std::pair{desde, std::move(*nombres)}).first;
    }
    const auto& nombres = listado->second.second;
    const std::size_t hasta = nombres.size() > kMaximoBorradosBuscados ? nombres.size() - kMaximoBorradosBuscados : 0;
    for (std::size_t i = nombres.size(); i-- > hasta;) {
      const std::string& nombre = nombres[i];
      if (estado.Saltados.contains(nombre)) continue;
      auto it = borrados_.find(nombre);
      if (it == borrados_.end()) {
        cambio x;
        std::pair<std::string, std::vector<std::string>> bases;
        if (auto r = traer(ctx, *Almacen, Llaves, nombre, x); r) {
          if (x.Borrado) bases = {std::move(x.Ruta), std::move(x.Bases)};
        } else if (!noSeAbre(r.error()) && !r.error().Es(almacen::ErrNoEsta)) {
          return std::unexpected(r.error());
        }
        it = borrados_.emplace(nombre, std::move(bases)).first;
      }
      if (it->second.first == ruta && Contiene(it->second.second, version)) return true;
    }
  }
  return false;
}

comun::Resultado<bool> Motor::reenviadaEnFoto(const comun::Contexto& ctx, const caso& c) {
  // A version that cannot be read now may be the one: the decision waits.
  const bool dudas = std::exchange(dudas_, false);
  auto tiene = ConContenido(ctx, *this, c.e.objeto, c.ruta, c.entra);
  if (!tiene) return std::unexpected(tiene.error());
  if (dudas_) return std::unexpected(Espera(c.ruta));
  dudas_ = dudas;
  if (!*tiene || !(*tiene)->Bases.empty() || (*tiene)->AlUnirse) return false;
  return vieneDe(ctx, c.ruta, entrante{"", c.registro->Bases}, c.entra);
}

comun::Resultado<bool> Motor::cubiertaYTenida(const comun::Contexto& ctx, const sincronizar::Estado& estado,
                                              const caso& c) {
  // One that cannot be read now may be the one: the deletion waits for it.
  const bool dudas = std::exchange(dudas_, false);
  for (const std::string& v : c.registro->Bases) {
    if (!Cubierta(*c.e.cubre, v)) continue;
    auto tiene = ConContenido(ctx, *this, v, c.ruta, c.l.huella);
    if (!tiene) return std::unexpected(tiene.error());
    if (*tiene) {
      dudas_ = dudas_ || dudas;
      return true;
    }
  }
  if (dudas_) return std::unexpected(Espera(c.ruta));
  dudas_ = dudas;
  // Or a version not read yet, made on top of the version agreed, that the
  // snapshot covers: a pass met the file holding it and agreed the version
  // beneath it, for it to come after as the same content (a device made
  // again, whose folder held what its earlier self had sent). The snapshot
  // jumps over it, and its deletion ends it as the changes it covers did.
  // One that cannot be read is not waited for (the snapshot is what takes
  // this device past it): the file then stays, and goes up again.
  if (c.registro->Bases.empty()) return false;
  auto pendientes = porLeer(ctx, estado);
  if (!pendientes) return std::unexpected(pendientes.error());
  bool tenida = false;
  for (const std::string& v : *pendientes) {
    if (!Cubierta(*c.e.cubre, v)) continue;
    auto tiene = ConContenido(ctx, *this, v, c.ruta, c.l.huella);
    if (!tiene) return std::unexpected(tiene.error());
    if (!*tiene) continue;
    auto encima = antepasada(ctx, (*tiene)->Bases, c.registro->Bases.back());
    if (!encima) return std::unexpected(encima.error());
    if (*encima) {
      tenida = true;
      break;
    }
  }
  dudas_ = dudas;
  return tenida;
}

comun::Resultado<std::vector<std::string>> Motor::lineaDeLoTenido(const comun::Contexto& ctx, const caso& c) {
  if (c.registro == nullptr) return std::vector<std::string>{};
  std::vector<std::string> deAqui = c.registro->Bases;
  if (!c.sinCambio || c.registro->Huella.empty() || deAqui.size() < 2) return deAqui;
  std::vector<std::string> tienen;
  std::vector<std::string> borrados;
  for (const std::string& b : deAqui) {
    cambio x;
    auto leido = leerODudar(ctx, b, x);
    if (!leido) return std::unexpected(leido.error());
    if (!*leido) continue;
    if (x.Ruta != c.ruta) continue;
    if (x.Borrado) {
      borrados.push_back(b);
    } else if (huellaDe(x.Datos) == c.registro->Huella) {
      tienen.push_back(b);
    }
  }
  if (tienen.empty()) return deAqui;
  for (const std::string& b : borrados) {
    auto debajo = antepasada(ctx, tienen, b);
    if (!debajo) return std::unexpected(debajo.error());
    if (!*debajo) deAqui.erase(std::remove(deAqui.begin(), deAqui.end(), b), deAqui.end());
  }
  return deAqui;
}

void Motor::quedarse(sincronizar::Estado& estado, caso& c) {
  // The file stays, and the next upload sends it again as a new version
  // made on top of the deletion. Also a file this device only took in: a
  // device whose record takes the deletion for made on top of a version
  // it holds may have deleted its copy, and gets it back from that upload.
  acordar(estado, c, std::move(c.nuevas));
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

bool Motor::esLaPlantilla(const caso& c) const {
  const auto p = Plantillas.find(c.ruta);
  return p != Plantillas.end() && c.l.datos && esPlantilla(p->second, *c.l.datos);
}

comun::Resultado<void> Motor::fundir(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                     caso& c) {
  const std::string& propio = c.l.datos ? *c.l.datos : std::string();
  const std::string base = contenidoBase(ctx, c.ruta, c.registro, c.e);
  const std::string fundido = carpeta::FundirLineas(base, propio, c.e.datos);
  if (fundido != propio) {
    if (auto r = escribirLocal(estado, c.ruta, fundido, c.l, ahora()); !r) return r;
  }
  acordar(estado, c, std::move(c.nuevas));
  ++informe.Aplicados;
  return {};
}

comun::Resultado<void> Motor::conflicto(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe,
                                        caso& c) {
  // The file as this device agreed it, and the incoming version made on top
  // of a version that holds that content (a version this device took in and
  // sent again against a deletion, its record now naming only what it
  // sent): a step forward from it, with nothing to copy.
  if (c.sinCambio) {
    auto viene = vieneDe(ctx, c.ruta, c.e, c.l.huella);
    if (!viene) return std::unexpected(viene.error());
    if (*viene) return avanzar(estado, informe, c);
  }
  // The incoming content is one this device agreed before the change made
  // here (a version it took in, sent again by another device against a
  // deletion): what the file holds was made on top of it. The file stays,
  // and goes up again on top of the incoming version.
  if (c.registro != nullptr) {
    for (const std::string& b : c.registro->Bases) {
      auto tiene = ConContenido(ctx, *this, b, c.ruta, c.entra);
      if (!tiene) return std::unexpected(tiene.error());
      if (*tiene) {
        acordar(estado, c, std::move(c.nuevas));
        return {};
      }
    }
  }
  // The file holds a version not read yet that was made on top of the
  // incoming one (a pass wrote it and stopped before its state knew it):
  // no edit of this device, so nothing to copy. The incoming version is
  // agreed as a fast-forward would, the file left as it is, and the later
  // version then comes as the same content.
  auto pendientes = porLeer(ctx, estado);
  if (!pendientes) return std::unexpected(pendientes.error());
  auto encima = encimaDe(ctx, c.ruta, *pendientes, c.l.huella, c.entra);
  if (!encima) return std::unexpected(encima.error());
  if (*encima) {
    if (c.desciende) {
      // The versions the record names that the incoming one was not made on
      // top of (a note kept here against a deletion, whose content the file
      // holds) stay named: this device met them, and a deletion of the later
      // version made without them meets them beside itself, as on the
      // devices that read them after it.
      std::vector<std::string> bases;
      if (c.registro != nullptr) {
        for (const std::string& b : c.registro->Bases) {
          if (b == c.e.objeto || Contiene(c.e.bases, b) || Contiene(c.previas, b)) continue;
          auto debajo = antepasada(ctx, c.e.bases, b);
          if (!debajo) return std::unexpected(debajo.error());
          if (!*debajo) bases.push_back(b);
        }
      }
      bases.insert(bases.end(), c.previas.begin(), c.previas.end());
      bases.push_back(c.e.objeto);
      acordar(estado, c, std::move(bases));
    } else {
      acordar(estado, c, std::move(c.nuevas));
    }
    return {};
  }
  // The incoming version and the file's content both lie beneath a version
  // not read yet: a conflict that version already resolved (met again by
  // a device reading out of order). Nothing happens here and the record
  // stays, so the later version comes as a step forward from what this
  // device agreed, or meets an edit made here since as a conflict of its
  // own; the losing side of the first conflict comes as the copy its
  // resolver sent.
  auto resuelto = resueltoDespues(ctx, c, *pendientes);
  if (!resuelto) return std::unexpected(resuelto.error());
  if (*resuelto) return {};
  // The file holds a version this device kept against a deletion, or one
  // not read yet (left there by an earlier pass that agreed the version
  // beneath it, as above), and the incoming one was made on top of it: a
  // step forward from it, with nothing to copy.
  if (!c.sinCambio && c.l.existe) {
    std::vector<std::string> versiones = c.registro != nullptr ? c.registro->Bases : std::vector<std::string>{};
    versiones.insert(versiones.end(), pendientes->begin(), pendientes->end());
    auto tenida = autorDe(ctx, c.ruta, versiones, c.l.huella, {});
    if (!tenida) return std::unexpected(tenida.error());
    if (!tenida->first.empty()) {
      auto viene = vieneDe(ctx, c.ruta, c.e, c.l.huella);
      if (!viene) return std::unexpected(viene.error());
      if (*viene) {
        // The versions the record names that the incoming one was not
        // made on top of (one the kept file won against, as a conflict,
        // before it went up again) stay named: this device met them, and
        // what it sends next is made on top of them, so that a deletion
        // of it ends them too.
        std::vector<std::string> vistas;
        if (c.registro != nullptr) {
          for (const std::string& b : c.registro->Bases) {
            if (b == c.e.objeto || Contiene(c.e.bases, b)) continue;
            auto debajo = antepasada(ctx, c.e.bases, b);
            if (!debajo) return std::unexpected(debajo.error());
            if (!*debajo) vistas.push_back(b);
          }
        }
        if (auto r = avanzar(estado, informe, c); !r) return r;
        auto& bases = estado.Archivos[c.ruta].Bases;
        for (std::string& b : vistas) {
          if (!Contiene(bases, b)) bases.insert(bases.end() - 1, std::move(b));
        }
        return {};
      }
    }
  }
  // 7. A conflict: the winner stays or is written, the loser goes to a copy.
  // A first copy gives way to every version, but not with a file that
  // holds a version it took in already: that one is weighed as every
  // other device weighs it. Each side weighs as the latest time on its line
  // since the two parted: a version made on top of one dated after the
  // other side (on a device whose clock runs behind) weighs as that one, as
  // on the devices that met the other side against that one first and then
  // took the version made on top of it as a step forward. A file that won
  // a conflict here holds a version the record names, no longer the content
  // agreed (the record took the loser's): it is still one taken in, and the
  // versions made on top of the loser meet it as they meet it elsewhere.
  bool tomada = c.registro != nullptr && c.sinCambio && !c.registro->Bases.empty();
  if (entrando_ && !tomada && c.registro != nullptr && c.l.existe) {
    auto tiene = AlgunaCon(ctx, *this, c.registro->Bases, c.ruta, c.l.huella);
    if (!tiene) return std::unexpected(tiene.error());
    tomada = *tiene;
  }
  bool ganaLocal = false;
  if (!entrando_ || tomada) {
    auto deAqui = lineaDeLoTenido(ctx, c);
    if (!deAqui) return std::unexpected(deAqui.error());
    const std::vector<std::string> deFuera = c.e.deFoto ? std::vector<std::string>{c.e.objeto} : c.e.bases;
    auto aqui = Linea(ctx, *this, c.ruta, *deAqui);
    if (!aqui) return std::unexpected(aqui.error());
    auto fuera = Linea(ctx, *this, c.ruta, deFuera);
    if (!fuera) return std::unexpected(fuera.error());
    const auto horaLocal = MasTarde(*aqui, *deAqui, *fuera, c.e.objeto, c.l.hora);
    const auto horaEntra = MasTarde(*fuera, deFuera, *aqui, "", c.e.hora);
    ganaLocal = horaEntra < horaLocal || (horaLocal == horaEntra && c.l.huella > c.entra);
  }
  // A losing file whose content is another device's version still to be
  // read (further on than the versions looked at above, as after a device
  // made many versions since the snapshot this one restores) is not copied:
  // the content is in the vault, and comes back when that version is read.
  // It then either follows on from the incoming one, so the file ends up
  // holding it again, or meets it as a conflict of its own and one of the
  // two is copied then.
  bool vendra = false;
  if (!ganaLocal) {
    // Unless a version the record names holds the losing content: the
    // record keeps naming it, so a later version with that content would
    // be met as one agreed already and never written again.
    bool nombrada = false;
    if (c.registro != nullptr) {
      auto tiene = AlgunaCon(ctx, *this, c.registro->Bases, c.ruta, c.l.huella);
      if (!tiene) return std::unexpected(tiene.error());
      nombrada = *tiene;
    }
    auto viene = nombrada ? comun::Resultado<bool>(false) : porVenir(ctx, estado, c.ruta, c.l.huella, c.e);
    if (!viene) return std::unexpected(viene.error());
    vendra = *viene;
  }
  // What was looked at to tell a conflict from a step forward missed a
  // change still to be read that cannot be read yet: the decision waits
  // for it.
  if (!vendra && dudas_) return std::unexpected(Espera(c.ruta));
  // Nor a losing file that still holds the content agreed, when a deletion
  // still to be read was made on top of every version the record names
  // (read here after the incoming version, as a device put back from a copy
  // of itself reads its earlier self's deletion): the person deleted that
  // content, and every device that reads the deletion first writes the
  // incoming version where no file is, with nothing to copy. The deletion
  // then meets the incoming version beside it, which stays and goes up
  // again on top of it. The deletion only spares the copy, and answers no
  // doubt met above, which waits as before: the deletion is read first
  // then, as on those devices. Written now, the incoming version is kept
  // against the deletion, and a later version of the same content not read
  // yet may be taken for it, whose deletion then ends it here alone.
  bool terminada = false;
  if (!ganaLocal && !vendra) {
    auto borrado = borradoPorLeer(ctx, c, *pendientes);
    if (!borrado) return std::unexpected(borrado.error());
    terminada = *borrado;
  }
  // Or a deletion still to be read that cannot be read yet.
  if (!vendra && !terminada && dudas_) return std::unexpected(Espera(c.ruta));
  if (!vendra && !terminada) {
    auto copia = copiaDelPerdedor(ctx, estado, c, ganaLocal, *pendientes);
    if (!copia) return std::unexpected(copia.error());
    if (!copia->empty()) informe.Conflictos.push_back(*copia);
  }
  if (!ganaLocal) {
    if (auto r = escribirLocal(estado, c.ruta, c.e.datos, c.l, c.e.hora); !r) return r;
    ConLasDeLaFoto(c.nuevas, c.e);
  }
  acordar(estado, c, std::move(c.nuevas));
  ++informe.Aplicados;
  return {};
}

comun::Resultado<bool> Motor::borradoPorLeer(const comun::Contexto& ctx, const caso& c,
                                             const std::vector<std::string>& pendientes) {
  // Not an edit made here, nor a file a first copy found holding a version
  // it had not agreed (it may be the person's last edit, back to it).
  if (c.registro == nullptr || c.registro->Bases.empty() || c.registro->Huella.empty() || !c.sinCambio ||
      !c.l.existe || c.e.deFoto || tenidos_.contains(c.ruta)) {
    return false;
  }
  for (const std::string& p : pendientes) {
    auto x = BorradoDe(ctx, *this, p, c.ruta);
    if (!x) return std::unexpected(x.error());
    if (!*x) continue;
    bool encima = true;
    for (const std::string& b : c.registro->Bases) {
      auto debajo = antepasada(ctx, **x, b);
      if (!debajo) return std::unexpected(debajo.error());
      if (!*debajo) {
        encima = false;
        break;
      }
    }
    if (encima) return true;
  }
  return false;
}

comun::Resultado<std::string> Motor::copiaDelPerdedor(const comun::Contexto& ctx, sincronizar::Estado& estado,
                                                      const caso& c, bool ganaLocal,
                                                      const std::vector<std::string>& pendientes) {
  // The copy is named after the version it holds, as every device that
  // meets that version names its copy, so that the copies meet as one: a
  // version made on top of one that holds the same content (a winner sent
  // again) is named after that one.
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
    const bool dudas = dudas_;
    auto autor = autorDe(ctx, c.ruta, c.e.deFoto ? std::vector<std::string>{c.e.objeto} : c.e.bases, c.entra,
                         {c.e.nombre, c.e.hora});
    if (c.e.deFoto) dudas_ = dudas;
    if (!autor) return std::unexpected(autor.error());
    return copiaDeConflicto(ctx, estado, c.ruta, autor->first, autor->second, c.e.datos, otraDeLaCopia);
  }
  auto autor = autorDe(ctx, c.ruta, c.registro != nullptr ? c.registro->Bases : std::vector<std::string>{},
                       c.l.huella, {});
  if (!autor) return std::unexpected(autor.error());
  if (autor->first.empty()) {
    // Not a version this device agreed: it may be another device's version
    // that a pass wrote here and stopped before its state knew it, still to
    // be read; then the copy is named after that version, as the devices
    // that read it in order name theirs. The pass may have taken it from a
    // snapshot, its change not listed yet: the snapshot names it.
    autor = autorDe(ctx, c.ruta, pendientes, c.l.huella, {});
    if (!autor) return std::unexpected(autor.error());
    if (autor->first.empty()) {
      auto enFoto = autorEnFotos(ctx, estado, c.ruta, c.l.huella);
      if (!enFoto) return std::unexpected(enFoto.error());
      autor = enFoto->value_or(std::pair{Nombre, c.l.hora});
    }
  }
  return copiaDeConflicto(ctx, estado, c.ruta, autor->first, autor->second, c.l.datos ? *c.l.datos : std::string(),
                          otraDeLaCopia);
}

}  // namespace sincronizar
