// The engine's view of the memory folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <thread>

#include "carpeta/archivo.h"
#include "carpeta/candado.h"
#include "carpeta/recorrido.h"
#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "comun/hex.h"
#include "comun/palabras.h"
#include "comun/resumen.h"
#include "comun/rutas.h"
#include "comun/temporal.h"
#include "comun/unicode.h"
#include "sincronizar/motor.h"

namespace sincronizar {

const comun::Clase errRutaRechazada{"esa ruta no se puede escribir en esta carpeta"};

namespace {

constexpr std::chrono::seconds kQuietoPorDefecto{2};
constexpr std::int64_t kAdelantoEstable = 60;  // seconds ahead of the clock
constexpr int kIntentosDeRenombrar = 21;
constexpr std::chrono::milliseconds kPausaDeRenombrar{50};
// The part of a long name kept in its temporary file's name, so that the
// temporary name stays within the 255 bytes of a name.
constexpr std::size_t kNombreEnTemporal = 200;
constexpr std::size_t kMaximoNombre = 255;  // bytes of one name on the disk
constexpr std::size_t kMaximoLeido = std::size_t{1} << 30;  // a local file read whole

using comun::Descriptor;

__int128 Nanos(const comun::tiempo::Instante& i) { return static_cast<__int128>(i.segundos) * 1000000000 + i.nanos; }

comun::tiempo::Instante DeTimespec(const timespec& t) {
  return comun::tiempo::EnLocal(comun::tiempo::Instante{t.tv_sec, static_cast<std::int32_t>(t.tv_nsec), 0});
}

comun::Error Rechazada(const std::string& ruta) {
  return comun::Error::Envolver(std::string(errRutaRechazada.nombre) + ": " + ruta,
                                comun::Error(errRutaRechazada.nombre, &errRutaRechazada), &errRutaRechazada);
}

// A name the file system will not have here (too long, not in its
// encoding, a character it refuses): a refused path, never a failure of the
// pass.
bool NombreRechazado(int e) { return e == ENAMETOOLONG || e == EILSEQ || e == EINVAL; }

// The root of the memory folder: a root that is itself a link is resolved
// once, never anything below it.
std::string Raiz(const std::string& carpeta) {
  struct stat st;
  if (::lstat(carpeta.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resuelta[PATH_MAX];
    if (::realpath(carpeta.c_str(), resuelta) != nullptr) return resuelta;
  }
  return carpeta;
}

std::vector<std::string> Partes(const std::string& ruta) {
  std::vector<std::string> partes;
  std::size_t desde = 0;
  for (;;) {
    const auto k = ruta.find('/', desde);
    partes.push_back(ruta.substr(desde, k == std::string::npos ? std::string::npos : k - desde));
    if (k == std::string::npos) return partes;
    desde = k + 1;
  }
}

struct Padre {
  Descriptor fd;
  std::string nombre;  // the last part of the path
  bool falta = false;  // a folder on the way does not exist (and was not made)
};

// The folder that holds `ruta` (relative, "/" between parts), walked from
// the root one part at a time, never through a link; with `crear`, missing
// folders are made (0755). A link, a file or a special file on the way is a
// refused path.
comun::Resultado<Padre> AbrirPadre(const std::string& carpeta, const std::string& ruta, bool crear) {
  const std::string raiz = Raiz(carpeta);
  const int r = ::open(raiz.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (r < 0) return std::unexpected(comun::ErrorDeRuta("open", carpeta, errno));
  Padre p{Descriptor(r), {}, false};
  std::vector<std::string> partes = Partes(ruta);
  p.nombre = partes.back();
  partes.pop_back();
  std::string hecho = carpeta;
  for (const std::string& parte : partes) {
    if (parte.empty() || parte == "." || parte == "..") return std::unexpected(Rechazada(ruta));
    hecho += "/" + parte;
    int fd = ::openat(p.fd.get(), parte.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (!crear) {
        p.falta = true;
        return p;
      }
      if (::mkdirat(p.fd.get(), parte.c_str(), 0755) != 0 && errno != EEXIST) {
        if (NombreRechazado(errno)) return std::unexpected(Rechazada(ruta));
        return std::unexpected(comun::ErrorDeRuta("mkdir", hecho, errno));
      }
      fd = ::openat(p.fd.get(), parte.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      const int e = errno;
      if (e == ELOOP || e == ENOTDIR || NombreRechazado(e)) return std::unexpected(Rechazada(ruta));
      return std::unexpected(comun::ErrorDeRuta("open", hecho, e));
    }
    p.fd = Descriptor(fd);
  }
  return p;
}

// Reads the whole regular file `nombre` in `dir`, never through a link, and
// without blocking on a pipe put in its place.
comun::Resultado<std::string> LeerEn(int dir, const std::string& nombre, const std::string& ruta) {
  const int fd = ::openat(dir, nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(comun::ErrorDeRuta("open", ruta, errno));
  Descriptor guardia(fd);
  if (auto r = comun::archivos::ComprobarArchivo(fd, ruta, kMaximoLeido); !r) {
    // A folder, a pipe or a device is no file to sync.
    if (r.error().Es(comun::archivos::ErrNoEsArchivo) || r.error().Numero() == EISDIR) {
      return std::unexpected(Rechazada(ruta));
    }
    return std::unexpected(r.error());
  }
  return comun::archivos::LeerResto(fd, ruta, kMaximoLeido);
}

std::string Cifras() {
  thread_local std::mt19937 generador{std::random_device{}()};
  return std::to_string(static_cast<std::uint32_t>(generador()));
}

}  // namespace

std::string huellaDe(std::string_view datos) { return comun::hex::Codificar(comun::resumen::Sha256(datos)); }

comun::tiempo::Instante Motor::ahora() const { return Ahora ? Ahora() : comun::tiempo::Ahora(); }

bool Motor::escritoPorMi(const std::string& ruta, std::int64_t tamano, std::int64_t mod) const {
  const auto it = escritos_.find(ruta);
  return it != escritos_.end() && it->second == std::pair{tamano, mod};
}

namespace {

// What is known of one file from its metadata, and its fingerprint from the
// cache or from its content.
comun::Resultado<local> Conocer(Motor& m, Estado& estado, int dir, const std::string& nombre, const std::string& ruta,
                                const struct stat& st, bool forzar, int* leidos) {
  local l;
  l.existe = true;
  l.hora = DeTimespec(st.st_mtim);
  l.tamano = st.st_size;
  l.mod = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  const __int128 quieto = m.Quieto.count() > 0 ? m.Quieto.count()
                                               : std::chrono::nanoseconds(kQuietoPorDefecto).count();
  const __int128 pasado = Nanos(m.ahora()) - Nanos(l.hora);
  l.estable = pasado >= quieto || -pasado > static_cast<__int128>(kAdelantoEstable) * 1000000000 ||
              m.escritoPorMi(ruta, l.tamano, l.mod);
  if (!forzar) {
    const auto h = estado.Huellas.find(ruta);
    if (h != estado.Huellas.end() && h->second.Tamano == l.tamano && h->second.Mod == l.mod) {
      l.huella = h->second.Huella;
      return l;
    }
  }
  auto datos = LeerEn(dir, nombre, m.Carpeta + "/" + ruta);
  if (!datos) return std::unexpected(datos.error());
  if (leidos != nullptr) ++*leidos;
  l.huella = huellaDe(*datos);
  l.datos = std::move(*datos);
  estado.Huellas[ruta] = huellaVista{l.tamano, l.mod, l.huella};
  return l;
}

}  // namespace

comun::Resultado<local> Motor::leerLocal(sincronizar::Estado& estado, const std::string& ruta, bool forzar) {
  auto padre = AbrirPadre(Carpeta, ruta, false);
  if (!padre) return std::unexpected(padre.error());
  if (padre->falta) return local{};
  struct stat st;
  if (::fstatat(padre->fd.get(), padre->nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    const int e = errno;
    if (e == ENOENT) return local{};
    if (e == ENOTDIR || NombreRechazado(e)) return std::unexpected(Rechazada(ruta));
    return std::unexpected(comun::ErrorDeRuta("lstat", Carpeta + "/" + ruta, e));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(Rechazada(ruta));
  return Conocer(*this, estado, padre->fd.get(), padre->nombre, ruta, st, forzar, nullptr);
}

namespace {

// The scan of the memory folder, through the folder's one walk: hidden
// names and names that are not UTF-8 never take part (temporary files of
// writes are noted, to be removed), files too large are named, and a folder
// deeper than kProfundidadMaxima is not read, and said.
struct Recorrido {
  Motor& motor;
  Estado& estado;
  Motor::escaneo& resultado;

  bool Ver(const carpeta::Hallada& h) {
    const std::string nombre(h.nombre);
    if (nombre.starts_with('.')) {
      if (h.clase != carpeta::Clase::kCarpeta && carpeta::EsTemporal(nombre)) {
        resultado.restos.emplace_back(h.relativa);
      }
      return false;
    }
    if (!comun::unicode::EsValido(nombre)) return false;
    struct stat st;
    if (::fstatat(h.dir, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;  // gone meanwhile
    if (S_ISDIR(st.st_mode)) return true;
    if (!S_ISREG(st.st_mode)) return false;
    const std::string rel(h.relativa);
    if (st.st_size > kMaximoArchivo) {
      resultado.grandes.push_back(rel);
      return false;
    }
    auto l = Conocer(motor, estado, h.dir, nombre, rel, st, false, &resultado.leidos);
    if (l) resultado.archivos.emplace(rel, std::move(*l));
    return false;
  }

  comun::Resultado<void> Recorrer(int raiz) {
    carpeta::Visitante v;
    v.ver = [this](const carpeta::Hallada& h) { return Ver(h); };
    v.honda = [this](const carpeta::Hallada& h) { resultado.hondas.emplace_back(h.relativa); };
    // A folder gone since its parent was listed is no failure; any other is.
    v.ilegible = [](const carpeta::Hallada&, const comun::Error& e) -> comun::Resultado<void> {
      if (e.Numero() == ENOENT) return {};
      return std::unexpected(e);
    };
    return carpeta::Recorrer(raiz, motor.Carpeta, v);
  }
};

}  // namespace

comun::Resultado<Motor::escaneo> Motor::escanear(sincronizar::Estado& estado) {
  escaneo resultado;
  Recorrido recorrido{*this, estado, resultado};
  comun::Resultado<void> r;
  const std::string raiz = Raiz(Carpeta);
  const int fd = ::open(raiz.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    r = std::unexpected(comun::ErrorDeRuta("open", Carpeta, errno));
  } else {
    r = recorrido.Recorrer(fd);
  }
  // The cache keeps only what this scan saw, whether or not it finished.
  for (auto it = estado.Huellas.begin(); it != estado.Huellas.end();) {
    it = resultado.archivos.contains(it->first) ? std::next(it) : estado.Huellas.erase(it);
  }
  if (!r) return std::unexpected(r.error());
  return resultado;
}

namespace {

// A temporary file written beside `nombre` in `dir`.
struct Temporal {
  std::string nombre;
  struct stat st;
};

// A new hidden temporary file beside `nombre` in `dir` holding `datos`, dated
// `hora`, forced to the disk when `forzar`. On failure nothing is left.
comun::Resultado<Temporal> EscribirTemporal(int dir, const std::string& nombre, const std::string& ruta,
                                            const std::string& absoluta, std::string_view datos,
                                            const comun::tiempo::Instante& hora, bool forzar) {
  std::string temporal;
  int fd = -1;
  for (int intento = 0; fd < 0; ++intento) {
    temporal = "." + nombre.substr(0, kNombreEnTemporal) + ".kobrel-" + Cifras();
    fd = ::openat(dir, temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && NombreRechazado(errno)) return std::unexpected(Rechazada(ruta));
    if (fd < 0 && (errno != EEXIST || intento > 10000)) {
      return std::unexpected(comun::ErrorDeRuta("save", absoluta, errno));
    }
  }
  Descriptor guardia(fd);
  const std::string rutaTemporal = comun::rutas::Dir(absoluta) + "/" + temporal;
  const auto fallar = [&](comun::Error e) -> comun::Resultado<Temporal> {
    guardia.Cerrar();
    ::unlinkat(dir, temporal.c_str(), 0);
    return std::unexpected(comun::temporal::AlGuardar(absoluta, e));
  };
  if (auto r = comun::archivos::EscribirTodo(fd, datos, rutaTemporal); !r) return fallar(r.error());
  if (forzar) {
    if (auto r = comun::temporal::AlDisco(fd, rutaTemporal); !r) return fallar(r.error());
  }
  const timespec t{static_cast<time_t>(hora.segundos), hora.nanos};
  const timespec tiempos[2] = {t, t};
  if (::futimens(fd, tiempos) != 0) return fallar(comun::ErrorDeRuta("chtimes", rutaTemporal, errno));
  Temporal hecho{temporal, {}};
  if (::fstat(fd, &hecho.st) != 0) return fallar(comun::ErrorDeRuta("stat", rutaTemporal, errno));
  if (::close(guardia.Soltar()) != 0) return fallar(comun::ErrorDeRuta("close", rutaTemporal, errno));
  return hecho;
}

// Batches written ahead are forced to the disk with one flush of the whole
// file system; a batch this size pays it once for many files.
constexpr std::size_t kMaximoPreparados = 512;

}  // namespace

void Motor::preparar(const std::vector<aEscribir>& lote) {
  if (!preparados_.empty()) descartarPreparados();
  for (const aEscribir& a : lote) {
    if (preparados_.size() >= kMaximoPreparados) break;
    if (!rutaValida(a.ruta) || preparados_.contains(a.ruta)) continue;
    // The folders on the way are made as the write itself would make them:
    // a version whose path holds nothing is always written.
    auto padre = AbrirPadre(Carpeta, a.ruta, true);
    if (!padre) continue;
    struct stat st;
    if (::fstatat(padre->fd.get(), padre->nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
      continue;
    }
    auto t = EscribirTemporal(padre->fd.get(), padre->nombre, a.ruta, Carpeta + "/" + a.ruta, a.datos, a.hora, false);
    if (!t) continue;
    preparados_[a.ruta] = preparado{t->nombre, huellaDe(a.datos), a.hora, static_cast<std::uint64_t>(t->st.st_dev),
                                    static_cast<std::uint64_t>(t->st.st_ino)};
  }
  if (preparados_.empty()) return;
  // Every file of the batch reaches the disk before any is renamed into
  // place; without that, each write forces its own.
  const std::string raiz = Raiz(Carpeta);
  Descriptor fd(::open(raiz.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valido() || !comun::temporal::TodoAlDisco(fd.get(), raiz)) descartarPreparados();
}

void Motor::descartarPreparados() {
  for (const auto& [ruta, p] : preparados_) {
    auto padre = AbrirPadre(Carpeta, ruta, false);
    if (padre && !padre->falta) ::unlinkat(padre->fd.get(), p.temporal.c_str(), 0);
  }
  preparados_.clear();
}

comun::Resultado<void> Motor::escribirLocal(sincronizar::Estado& estado, const std::string& ruta,
                                            std::string_view datos, const local& antes,
                                            const comun::tiempo::Instante& hora,
                                            const std::string* hecha) {
  carpeta::Soltar soltar = carpeta::Candado(Carpeta, EsperaDelCandado);
  auto ahora = leerLocal(estado, ruta, false);
  if (!ahora) return std::unexpected(ahora.error());
  if (ahora->existe != antes.existe || ahora->huella != antes.huella) return std::unexpected(Error(ErrCambiando));
  auto padre = AbrirPadre(Carpeta, ruta, true);
  if (!padre) return std::unexpected(padre.error());
  const int dir = padre->fd.get();
  const std::string& nombre = padre->nombre;
  const std::string absoluta = Carpeta + "/" + ruta;
  const std::string huella = hecha != nullptr ? *hecha : huellaDe(datos);
  // Written ahead with this very content and time, and still the same file.
  std::string temporal;
  if (const auto p = preparados_.find(ruta); p != preparados_.end()) {
    const preparado listo = std::move(p->second);
    preparados_.erase(p);
    struct stat st;
    if (listo.huella == huella && listo.hora == hora &&
        ::fstatat(dir, listo.temporal.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_dev) == listo.dispositivo &&
        static_cast<std::uint64_t>(st.st_ino) == listo.nodo) {
      temporal = listo.temporal;
    } else {
      ::unlinkat(dir, listo.temporal.c_str(), 0);
    }
  }
  if (temporal.empty()) {
    auto t = EscribirTemporal(dir, nombre, ruta, absoluta, datos, hora, true);
    if (!t) return std::unexpected(t.error());
    temporal = t->nombre;
  }
  const auto fallar = [&](comun::Error e) -> comun::Resultado<void> {
    ::unlinkat(dir, temporal.c_str(), 0);
    return std::unexpected(std::move(e));
  };
  int e = 0;
  for (int i = 0; i < kIntentosDeRenombrar; ++i) {
    if (i > 0) std::this_thread::sleep_for(kPausaDeRenombrar);
    if (::renameat(dir, temporal.c_str(), dir, nombre.c_str()) == 0) {
      e = 0;
      break;
    }
    e = errno;
  }
  if (e != 0) {
    if (NombreRechazado(e)) return fallar(Rechazada(ruta));
    return fallar(comun::ErrorDeRuta("save", absoluta, e));
  }
  struct stat st;
  if (::fstatat(dir, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    const std::int64_t mod = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    estado.Huellas[ruta] = huellaVista{st.st_size, mod, huella};
    escritos_[ruta] = {st.st_size, mod};
  }
  return {};
}

comun::Resultado<void> Motor::borrarLocal(sincronizar::Estado& estado, const std::string& ruta, const local& antes) {
  carpeta::Soltar soltar = carpeta::Candado(Carpeta, EsperaDelCandado);
  auto ahora = leerLocal(estado, ruta, false);
  if (!ahora) return std::unexpected(ahora.error());
  if (!ahora->existe) return {};
  if (ahora->huella != antes.huella) return std::unexpected(Error(ErrCambiando));
  auto padre = AbrirPadre(Carpeta, ruta, false);
  if (!padre) return std::unexpected(padre.error());
  if (padre->falta) return {};
  estado.Huellas.erase(ruta);
  if (::unlinkat(padre->fd.get(), padre->nombre.c_str(), 0) != 0 && errno != ENOENT) {
    return std::unexpected(comun::ErrorDeRuta("remove", Carpeta + "/" + ruta, errno));
  }
  return {};
}

void Motor::quitarRestos(const std::vector<std::string>& restos) {
  if (restos.empty()) return;
  carpeta::Soltar soltar = carpeta::Candado(Carpeta, EsperaDelCandado);
  if (!soltar.Cerrado()) return;
  for (const std::string& ruta : restos) {
    auto padre = AbrirPadre(Carpeta, ruta, false);
    if (!padre || padre->falta) continue;
    struct stat st;
    if (::fstatat(padre->fd.get(), padre->nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    ::unlinkat(padre->fd.get(), padre->nombre.c_str(), 0);
  }
}

bool rutaValida(std::string_view ruta) {
  if (ruta.empty() || !comun::unicode::EsValido(ruta)) return false;
  // One pass over the bytes: `parte` is where the part being read began,
  // and the end closes the last part as a "/" would.
  std::size_t parte = 0;
  for (std::size_t i = 0; i <= ruta.size(); ++i) {
    const char c = i < ruta.size() ? ruta[i] : '/';
    if (c == '\\' || c == ':' || c == '\0') return false;
    if (c != '/') continue;
    // A part longer than a name may be on the disk could never be written.
    if (i == parte || ruta[parte] == '.' || i - parte > kMaximoNombre) return false;
    parte = i + 1;
  }
  return true;
}

bool mismaCarpeta(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return comun::unicode::IgualesSinCaso(comun::rutas::Limpiar(a), comun::rutas::Limpiar(b));
}

}  // namespace sincronizar
