#include "sincronizar/estado.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>

#include "almacen/almacen.h"
#include "boveda/cripto.h"
#include "comun/archivos.h"
#include "comun/base32.h"
#include "comun/formato.h"
#include "comun/json_escritor.h"
#include "comun/palabras.h"
#include "comun/rutas.h"
#include "comun/temporal.h"
#include "sincronizar/lector.h"
#include "sincronizar/objetos.h"

namespace sincronizar {

const comun::Clase ErrNoSincroniza{"este dispositivo todavía no sincroniza"};
const comun::Clase ErrCambiando{"el archivo está cambiando ahora mismo"};
const comun::Clase ErrOtraCarpeta{"la carpeta de tu memoria ya no es la que sincroniza este dispositivo"};
const comun::Clase ErrSinCarpeta{"no encuentro tu carpeta donde estaba"};
const comun::Clase ErrDanado{"lo de dentro está dañado"};
const comun::Clase ErrEstadoDanado{"el estado de la sincronización está dañado"};
const comun::Clase ErrNoEsArchivo{"no es un archivo normal"};

comun::Error NoEsArchivo(const std::string& ruta) {
  return comun::Error("«" + ruta +
                          "» no es un archivo normal, y la sincronización escribe ahí: bórralo o llévatelo a otra "
                          "parte, y sigue sola",
                      &ErrNoEsArchivo);
}


comun::Error SinCarpeta(const std::string& carpeta) {
  return comun::Error("no encuentro tu carpeta en " + carpeta + ": si la has movido, devuélvela a ese sitio",
                      &ErrSinCarpeta);
}

comun::Resultado<void> ComprobarEscribibles(const std::vector<std::string>& rutas) {
  for (const std::string& ruta : rutas) {
    struct stat st;
    if (::lstat(ruta.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::unexpected(NoEsArchivo(ruta));
  }
  return {};
}

comun::Error Error(const comun::Clase& clase) { return comun::Error(clase.nombre, &clase); }

comun::tiempo::Instante Nunca() { return comun::tiempo::DesdePartes(1, 1, 1, 0, 0, 0, 0); }

bool EsNunca(const comun::tiempo::Instante& i) { return i == Nunca(); }

void escribirTextos(comun::json::Escritor& e, const std::vector<std::string>& textos) {
  if (textos.empty()) {
    e.Nulo();
    return;
  }
  e.Lista();
  for (const std::string& t : textos) e.Texto(t);
  e.FinLista();
}

namespace {

namespace json = comun::json;

// A state of 10,000 paths is a few MiB; anything past this is not one.
constexpr std::size_t kTamanoMaximo = std::size_t{1} << 30;

// A map from object name to the moment it was met, left out when empty.
void EscribirMomentos(json::Escritor& e, const char* clave, const std::map<std::string, comun::tiempo::Instante>& m) {
  if (m.empty()) return;
  e.Clave(clave).Objeto();
  for (const auto& [nombre, hora] : m) e.Clave(nombre).Texto(comun::tiempo::RFC3339Nano(hora));
  e.FinObjeto();
}

void LeerMomentos(Lector& l, const Lector::Valor& v, const char* clave,
                  std::map<std::string, comun::tiempo::Instante>& m) {
  const Lector::Valor* o = l.Objeto(v, clave);
  if (o == nullptr) return;
  for (const auto& [nombre, e] : o->items()) {
    comun::tiempo::Instante i = Nunca();
    if (e.is_null() || l.InstanteDe(e, nombre, i)) m[nombre] = i;
  }
}

// A map from object name to object name, left out when empty.
void EscribirNombres(json::Escritor& e, const char* clave, const std::map<std::string, std::string>& m) {
  if (m.empty()) return;
  e.Clave(clave).Objeto();
  for (const auto& [nombre, sobre] : m) e.Clave(nombre).Texto(sobre);
  e.FinObjeto();
}

void LeerNombres(Lector& l, const Lector::Valor& v, const char* clave, std::map<std::string, std::string>& m) {
  const Lector::Valor* o = l.Objeto(v, clave);
  if (o == nullptr) return;
  for (const auto& [nombre, e] : o->items()) {
    std::string sobre;
    if (l.TextoDe(e, nombre, sobre)) m.emplace_hint(m.end(), nombre, std::move(sobre));
  }
}

// What a state must say to be one: its vault, its folder, and this device's
// id as a name part its objects can take ("cambios/<id>/…").
comun::Resultado<void> Completo(const Estado& s) {
  if (s.Boveda.empty()) return comun::Falla("no dice de qué bóveda es");
  if (s.Carpeta.empty()) return comun::Falla("no dice qué carpeta sincroniza");
  if (s.Dispositivo.empty()) return comun::Falla("no dice qué dispositivo es este");
  if (s.Dispositivo.find('/') != std::string::npos || !almacen::NombreValido(nombreDeCambio(s.Dispositivo, 1))) {
    return comun::Falla("«" + s.Dispositivo + "» no vale como nombre de un dispositivo");
  }
  return {};
}

}  // namespace

int SegundoNombre(const std::string& ruta, const std::string& destino) {
  const std::string nuevo = destino + ".nuevo";
  ::unlink(nuevo.c_str());
  if (::link(ruta.c_str(), nuevo.c_str()) != 0) {
    const int e = errno;
    if (e == ENOENT) return e;
    auto datos = comun::archivos::Leer(ruta, kTamanoMaximo, O_NOFOLLOW);
    if (!datos || !comun::archivos::EscribirNormal(nuevo, *datos, 0600)) {
      ::unlink(nuevo.c_str());
      return e;
    }
  }
  if (::rename(nuevo.c_str(), destino.c_str()) != 0) {
    const int e = errno;
    ::unlink(nuevo.c_str());
    return e;
  }
  return 0;
}

namespace {

comun::Error Danado(const comun::Error& causa) {
  return comun::Error::Envolver(std::string(ErrEstadoDanado.nombre) + ": " + causa.Texto(), causa, &ErrEstadoDanado);
}

// Keeps the state file `ruta` about to be replaced as its previous one:
// a second name of the same file, put in place by a rename, or a copy where
// the disk takes no second name. Best effort: a save is never refused for
// it, and a previous one that cannot be read is never gone on from.
void ConservarAnterior(const std::string& ruta) {
  (void)SegundoNombre(ruta, ruta + kEstadoAnterior);
}

// The records of a state file damaged after them: every key before the
// fingerprint cache (the changes this device stored among them, where a
// save wrote them ahead of it), which a save writes at the start of its own
// line after the records (no text of the file holds a line break), or, with
// `antesDePropios`, before the record of the numbers stored at too, wherever
// a save writes it, and then whether or not they still say which vault,
// folder and device they are of (only read, never gone on from). Nothing
// when that part is not a whole state.
std::optional<Estado> ParteLegible(const std::string& ruta, bool antesDePropios = false) {
  auto datos = comun::archivos::Leer(ruta, kTamanoMaximo, O_NOFOLLOW);
  if (!datos) return std::nullopt;
  std::size_t corte = datos->find("\n \"huellas\":");
  if (antesDePropios) corte = std::min(corte, datos->find("\n \"propios\":"));
  if (corte == std::string::npos) return std::nullopt;
  std::string parte = datos->substr(0, corte);
  if (!parte.ends_with(',')) return std::nullopt;
  parte.back() = '\n';
  parte += '}';
  auto s = DecodificarEstado(parte);
  if (!s || (!antesDePropios && !Completo(*s))) return std::nullopt;
  return std::move(*s);
}

}  // namespace

std::optional<comun::tiempo::Instante> LeerEtiqueta(const std::string& etiqueta) {
  auto t = comun::tiempo::LeerRFC3339(etiqueta);
  if (!t) return std::nullopt;
  return *t;
}

std::string CodificarEstado(const Estado& s) {
  json::Escritor e(json::Formato{.escaparHTML = true, .sangria = " "});
  // Room for the whole text at once (an entry of the records or the cache
  // is about 200 bytes): a state of thousands of paths is not copied as it
  // grows, at every save.
  e.Reservar(256 * (s.Archivos.size() + s.Propios.size() + s.Huellas.size() + s.Leidos.size() + s.LeidosDeFoto.size()) + 4096);
  e.Objeto();
  e.Clave("boveda").Texto(s.Boveda);
  e.Clave("carpeta").Texto(s.Carpeta);
  e.Clave("dispositivo").Texto(s.Dispositivo);
  if (s.Anunciado) e.Clave("anunciado").Bool(true);
  if (s.Arrancado) e.Clave("arrancado").Bool(true);
  if (s.Rehecho) e.Clave("rehecho").Bool(true);
  if (s.Rescatado) e.Clave("rescatado").Bool(true);
  e.Clave("siguienteCambio").Entero(s.SiguienteCambio);
  e.Clave("siguienteFoto").Entero(s.SiguienteFoto);
  e.Clave("vistos").Objeto();
  for (const auto& [id, n] : s.Vistos) e.Clave(id).Entero(n);
  e.FinObjeto();
  e.Clave("archivos").Objeto();
  for (const auto& [ruta, r] : s.Archivos) {
    e.Clave(ruta).Objeto();
    e.Clave("bases");
    escribirTextos(e, r.Bases);
    e.Clave("huella").Texto(r.Huella);
    e.FinObjeto();
  }
  e.FinObjeto();
  // What tells this device's changes from another writer's objects at its
  // numbers goes with the records, ahead of the fingerprint cache: a state
  // damaged past its records keeps it (ParteLegible). Without it, an object
  // a file-sync program put in place of one of this device's changes would
  // be taken for that change, and what it holds would reach no device that
  // read this device's change there.
  if (!s.Propios.empty()) {
    e.Clave("propios").Objeto();
    for (const auto& [n, p] : s.Propios) {
      e.Clave(numeroDeNombre(n)).Objeto();
      e.Clave("tamaño").Entero(p.Tamano);
      e.Clave("huella").Texto(p.Huella);
      e.Clave("etiqueta").Texto(p.Etiqueta);
      e.Clave("ruta").Texto(p.Ruta);
      e.Clave("bases");
      escribirTextos(e, p.Bases);
      e.Clave("antes").Texto(p.Antes);
      if (!p.Contenido.empty()) e.Clave("contenido").Texto(p.Contenido);
      e.FinObjeto();
    }
    e.FinObjeto();
  }
  e.Clave("huellas").Objeto();
  for (const auto& [ruta, h] : s.Huellas) {
    e.Clave(ruta).Objeto();
    e.Clave("tamaño").Entero(h.Tamano);
    e.Clave("mod").Entero(h.Mod);
    e.Clave("huella").Texto(h.Huella);
    e.FinObjeto();
  }
  e.FinObjeto();
  e.Clave("cambiosDesdeFoto").Entero(s.CambiosDesdeFoto);
  e.Clave("ultimaFoto").Texto(comun::tiempo::RFC3339Nano(s.UltimaFoto));
  EscribirMomentos(e, "saltados", s.Saltados);
  EscribirMomentos(e, "rechazados", s.Rechazados);
  EscribirMomentos(e, "esperando", s.Esperando);
  if (!s.Adelantados.empty()) {
    e.Clave("adelantados").Objeto();
    for (const auto& [nombre, n] : s.Adelantados) e.Clave(nombre).Entero(n);
    e.FinObjeto();
  }
  EscribirMomentos(e, "ajenos", s.Ajenos);
  if (!EsNunca(s.Revisado)) e.Clave("revisado").Texto(comun::tiempo::RFC3339Nano(s.Revisado));
  EscribirNombres(e, "retenidos", s.Retenidos);
  EscribirNombres(e, "retenidosEnHueco", s.RetenidosEnHueco);
  escribirLeidos(e, "leidos", s.Leidos);
  escribirLeidos(e, "leidosDeFoto", s.LeidosDeFoto);
  e.FinObjeto();
  return e.Tomar();
}

void escribirLeidos(json::Escritor& e, std::string_view clave, const std::map<std::string, leido>& leidos) {
  if (leidos.empty()) return;
  e.Clave(clave).Objeto();
  for (const auto& [nombre, q] : leidos) {
    e.Clave(nombre).Objeto();
    e.Clave("tamaño").Entero(q.Tamano);
    e.Clave("etiqueta").Texto(q.Etiqueta);
    e.Clave("ruta").Texto(q.Ruta);
    e.Clave("huella").Texto(q.Huella);
    e.Clave("bases");
    escribirTextos(e, q.Bases);
    if (q.Ocupado) e.Clave("ocupado").Bool(true);
    e.FinObjeto();
  }
  e.FinObjeto();
}

void leerLeidos(Lector& l, const Lector::Valor& v, std::string_view clave, std::map<std::string, leido>& leidos) {
  const Lector::Valor* p = l.Objeto(v, clave);
  if (p == nullptr) return;
  for (const auto& [nombre, e] : p->items()) {
    // An entry that is no object tells nothing of what was read.
    if (!e.is_object()) continue;
    leido& q = leidos.emplace_hint(leidos.end(), nombre, leido{})->second;
    l.Entero(e, "tamaño", q.Tamano);
    l.Texto(e, "etiqueta", q.Etiqueta);
    l.Texto(e, "ruta", q.Ruta);
    l.Texto(e, "huella", q.Huella);
    l.Textos(e, "bases", q.Bases);
    l.Bool(e, "ocupado", q.Ocupado);
  }
}

comun::Resultado<Estado> DecodificarEstado(std::string_view texto) {
  Estado s;
  bool objeto = false;
  auto r = Decodificar(texto, [&](Lector& l, const Lector::Valor& v) {
    objeto = true;
    l.Texto(v, "boveda", s.Boveda);
    l.Texto(v, "carpeta", s.Carpeta);
    l.Texto(v, "dispositivo", s.Dispositivo);
    l.Bool(v, "anunciado", s.Anunciado);
    l.Bool(v, "arrancado", s.Arrancado);
    l.Bool(v, "rehecho", s.Rehecho);
    l.Bool(v, "rescatado", s.Rescatado);
    l.Entero(v, "siguienteCambio", s.SiguienteCambio);
    l.Entero(v, "siguienteFoto", s.SiguienteFoto);
    l.Enteros(v, "vistos", s.Vistos);
    if (const Lector::Valor* a = l.Objeto(v, "archivos")) {
      // The reader's objects iterate in key order: each path goes in at the end.
      for (const auto& [ruta, e] : a->items()) {
        Registro& reg = s.Archivos.emplace_hint(s.Archivos.end(), ruta, Registro{})->second;
        if (e.is_null()) continue;
        if (!e.is_object()) {
          l.Desajuste(ruta, e, "un objeto");
          continue;
        }
        l.Textos(e, "bases", reg.Bases);
        l.Texto(e, "huella", reg.Huella);
      }
    }
    if (const Lector::Valor* h = l.Objeto(v, "huellas")) {
      for (const auto& [ruta, e] : h->items()) {
        huellaVista& hv = s.Huellas.emplace_hint(s.Huellas.end(), ruta, huellaVista{})->second;
        if (e.is_null()) continue;
        if (!e.is_object()) {
          l.Desajuste(ruta, e, "un objeto");
          continue;
        }
        l.Entero(e, "tamaño", hv.Tamano);
        l.Entero(e, "mod", hv.Mod);
        l.Texto(e, "huella", hv.Huella);
      }
    }
    l.Entero(v, "cambiosDesdeFoto", s.CambiosDesdeFoto);
    l.Instante(v, "ultimaFoto", s.UltimaFoto);
    LeerMomentos(l, v, "saltados", s.Saltados);
    LeerMomentos(l, v, "rechazados", s.Rechazados);
    LeerMomentos(l, v, "esperando", s.Esperando);
    if (const Lector::Valor* p = l.Objeto(v, "propios")) {
      for (const auto& [clave, e] : p->items()) {
        std::int64_t n = 0;
        const auto [fin, ec] = std::from_chars(clave.data(), clave.data() + clave.size(), n);
        // A key that is no number is no change of this device: only what
        // tells its own objects apart is lost with it.
        if (ec != std::errc() || fin != clave.data() + clave.size() || n < 1 || !e.is_object()) continue;
        propio& q = s.Propios[n];
        l.Entero(e, "tamaño", q.Tamano);
        l.Texto(e, "huella", q.Huella);
        l.Texto(e, "etiqueta", q.Etiqueta);
        l.Texto(e, "ruta", q.Ruta);
        l.Textos(e, "bases", q.Bases);
        l.Texto(e, "antes", q.Antes);
        l.Texto(e, "contenido", q.Contenido);
      }
    }
    l.Enteros(v, "adelantados", s.Adelantados);
    LeerMomentos(l, v, "ajenos", s.Ajenos);
    l.Instante(v, "revisado", s.Revisado);
    LeerNombres(l, v, "retenidos", s.Retenidos);
    LeerNombres(l, v, "retenidosEnHueco", s.RetenidosEnHueco);
    leerLeidos(l, v, "leidos", s.Leidos);
    leerLeidos(l, v, "leidosDeFoto", s.LeidosDeFoto);
  });
  if (!r) return std::unexpected(r.error());
  // A state is always written whole: a file that holds null is no state.
  if (!objeto) return comun::Falla("el contenido es null y debería ser un objeto");
  return s;
}

std::string NuevoDispositivo() { return comun::base32::Minusculas(boveda::cripto::Azar(8)); }

namespace {

// Writes the state file `ruta` whole from `datos`, through `ruta` + ".nuevo",
// on the disk before it replaces what was there; the file it replaces kept
// as the previous state when `conservar`.
comun::Resultado<void> EscribirEntero(const std::string& ruta, std::string_view datos, bool conservar) {
  const std::string carpeta = comun::rutas::Dir(ruta);
  if (auto r = comun::archivos::CrearCarpetas(carpeta, 0755); !r) return r;
  const std::string nuevo = ruta + ".nuevo";
  // Only the person reads it, like the rest of the device folder; a file
  // left readable by others by an earlier version is made private too.
  auto abierto = comun::archivos::AbrirParaEscribir(nuevo, 0600, false);
  if (!abierto) {
    if (abierto.error().Es(comun::archivos::ErrNoEsArchivo)) return std::unexpected(NoEsArchivo(nuevo));
    return std::unexpected(abierto.error());
  }
  comun::Descriptor guardia = std::move(*abierto);
  const int fd = guardia.get();
  if (::fchmod(fd, 0600) != 0) return std::unexpected(comun::ErrorDeRuta("chmod", nuevo, errno));
  if (auto r = comun::archivos::EscribirTodo(fd, datos, nuevo); !r) return r;
  // On the disk before it replaces the old state, so a crash never leaves
  // an empty "estado.json".
  if (auto r = comun::temporal::AlDisco(fd, nuevo); !r) return r;
  guardia.Cerrar();
  if (conservar) ConservarAnterior(ruta);
  if (::rename(nuevo.c_str(), ruta.c_str()) != 0) {
    const int e = errno;
    return std::unexpected(
        comun::ErrorAlMover(nuevo, ruta, e));
  }
  // The rename itself survives a crash once the folder is on the disk.
  if (const int dir = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

comun::Resultado<void> Estado::Guardar(const std::string& ruta, bool conservar) const {
  return EscribirEntero(ruta, CodificarEstado(*this), conservar);
}

comun::Resultado<void> Estado::GuardarConAnterior(const std::string& ruta) const {
  const std::string datos = CodificarEstado(*this);
  if (auto r = EscribirEntero(ruta, datos, true); !r) return r;
  // A file of its own, never a second name of the saved one: whatever
  // damages one of the two leaves the other whole.
  (void)EscribirEntero(ruta + kEstadoAnterior, datos, false);
  return {};
}

comun::Resultado<Estado> Preparar(const std::string& ruta, const std::string& boveda, const std::string& carpeta) {
  Estado s;
  s.Boveda = boveda;
  s.Carpeta = carpeta;
  s.Dispositivo = NuevoDispositivo();
  s.SiguienteCambio = 1;
  s.SiguienteFoto = 1;
  if (auto r = s.Guardar(ruta, false); !r) return std::unexpected(r.error());
  // A new device id: nothing of an earlier one is taken back, nor gone on
  // from.
  ::unlink((ruta + ".subiendo").c_str());
  ::unlink((ruta + kEstadoAnterior).c_str());
  return s;
}

comun::Resultado<bool> Rehacer(const std::string& ruta, const std::string& boveda, const std::string& carpeta) {
  const std::string aparte = ruta + kEstadoDanado;
  const bool apartado = ::rename(ruta.c_str(), aparte.c_str()) == 0;
  if (!apartado && errno != ENOENT) return std::unexpected(comun::ErrorAlMover(ruta, aparte, errno));
  auto s = Preparar(ruta, boveda, carpeta);
  if (!s) return std::unexpected(s.error());
  s->Rehecho = true;
  if (auto r = s->Guardar(ruta); !r) return std::unexpected(r.error());
  return apartado;
}

comun::Resultado<Estado> LeerEstado(const std::string& ruta) {
  auto datos = comun::archivos::Leer(ruta, kTamanoMaximo, O_NOFOLLOW);
  if (!datos) {
    if (datos.error().Numero() == ENOENT) return std::unexpected(Error(ErrNoSincroniza));
    // A link, a pipe, a device or a folder in its place holds no state:
    // it is made again, the thing that was there kept aside.
    const int e = datos.error().Numero();
    if (datos.error().Es(comun::archivos::ErrNoEsArchivo) || e == ELOOP || e == EISDIR || e == EFBIG) {
      return std::unexpected(Danado(datos.error()));
    }
    return std::unexpected(datos.error());
  }
  auto s = DecodificarEstado(*datos);
  if (!s) return std::unexpected(Danado(s.error()));
  if (auto completo = Completo(*s); !completo) return std::unexpected(Danado(completo.error()));
  return s;
}

comun::Resultado<EstadoLeido> LeerConRescate(const std::string& ruta) {
  auto s = LeerEstado(ruta);
  if (s) return EstadoLeido{std::move(*s)};
  const bool falta = s.error().Es(ErrNoSincroniza);
  if (!falta && !s.error().Es(ErrEstadoDanado)) return std::unexpected(s.error());
  // The file's records when they read whole, unless they lost the numbers
  // this device stored at since the previous state was saved (its record of
  // them follows the fingerprint cache): without them another writer's
  // object at one of those numbers would be taken for this device's own
  // change, and the previous state, gone on from under the mark, loses
  // nothing the store holds. Gone on from the previous state, those records
  // (read up to the record of the numbers stored at, wherever a save puts
  // it) still tell which numbers the lost state stored at and saved, and
  // what each path agreed, even where they lost which device they are of
  // (the previous state says that).
  auto parte = falta ? std::nullopt : ParteLegible(ruta);
  auto anterior = LeerEstado(ruta + kEstadoAnterior);
  const bool sinPropios = parte && anterior && parte->Propios.empty() &&
                          parte->SiguienteCambio > anterior->SiguienteCambio;
  if (parte && !sinPropios) return EstadoLeido{std::move(*parte), Rescate::kParte, s.error().Texto()};
  if (anterior) {
    EstadoLeido leido{std::move(*anterior), Rescate::kAnterior, s.error().Texto()};
    if (!parte && !falta) parte = ParteLegible(ruta, true);
    if (parte) {
      leido.guardadoHasta = parte->SiguienteCambio;
      leido.guardados = std::move(parte->Archivos);
    }
    return leido;
  }
  return std::unexpected(s.error());
}

comun::Resultado<void> ComprobarNumeros(Estado& e) {
  const auto danado = [](const std::string& que, std::int64_t n) -> comun::Resultado<void> {
    return comun::Falla(comun::Formato(
                            "el estado de la sincronización está dañado: %s vale %lld, y ningún dispositivo llega a "
                            "tanto. Deja de sincronizar en este dispositivo y vuelve a unirlo a tu memoria",
                            que.c_str(), static_cast<long long>(n)),
                        &ErrEstadoDanado);
  };
  // The next number may be one past the last that fits: nothing more goes up.
  if (e.SiguienteCambio > kMaximoNumero + 1) return danado("«siguienteCambio»", e.SiguienteCambio);
  if (e.SiguienteFoto > kMaximoNumero + 1) return danado("«siguienteFoto»", e.SiguienteFoto);
  for (const auto& [id, n] : e.Vistos) {
    if (n > kMaximoNumero) return danado("lo visto de " + id, n);
  }
  e.SiguienteCambio = std::max<std::int64_t>(e.SiguienteCambio, 1);
  e.SiguienteFoto = std::max<std::int64_t>(e.SiguienteFoto, 1);
  std::erase_if(e.Vistos, [](const auto& par) { return par.second < 0; });
  e.CambiosDesdeFoto = std::clamp<std::int64_t>(e.CambiosDesdeFoto, 0, kMaximoNumero);
  return {};
}

comun::Resultado<void> Seguir(const std::string& ruta, const std::string& boveda) {
  const auto seguir = [&](const std::string& donde) -> comun::Resultado<void> {
    auto s = LeerEstado(donde);
    if (!s) return std::unexpected(s.error());
    s->Boveda = boveda;
    s->Anunciado = false;
    s->Revisado = Nunca();
    return s->Guardar(donde, false);
  };
  // The state the last save replaced follows too: a pass that must go on
  // from it finds it in the new vault. A state that cannot be read is then
  // gone on from that one by the next pass.
  const bool anterior = seguir(ruta + kEstadoAnterior).has_value();
  auto r = seguir(ruta);
  if (!r && anterior && (r.error().Es(ErrEstadoDanado) || r.error().Es(ErrNoSincroniza))) return {};
  return r;
}

}  // namespace sincronizar
