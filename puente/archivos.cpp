#include "puente/archivos.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "carpeta/archivo.h"
#include "carpeta/candado.h"
#include "carpeta/fundir.h"
#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "comun/hex.h"
#include "comun/rutas.h"
#include "puente/fallo.h"

namespace puente {
namespace {

using comun::Descriptor;
using comun::Error;
using comun::ErrorDeRuta;

constexpr int kIntentosDeRenombrar = 21;
constexpr auto kPausaDeRenombrar = std::chrono::milliseconds(50);

Error NoEsRuta(const std::string& ruta) {
  return fallo(RutaMala, "«" + ruta + "» no es una ruta dentro de tu carpeta.");
}
Error EsCarpeta(const std::string& ruta) {
  return fallo(TypeMismatchError, ruta + " es una carpeta, no un archivo.");
}
Error NoEsArchivo(const std::string& ruta) { return fallo(TypeMismatchError, ruta + " no es un archivo."); }

bool EsEnlace(int carpeta, const std::string& nombre) {
  struct stat st;
  return fstatat(carpeta, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Where a path leads: its folder, open, and its last part ("." for the
// memory folder itself).
struct Lugar {
  Descriptor carpeta;
  std::string nombre;
  std::string absoluta;  // root joined with ruta, for the system's errors
};

std::vector<std::string> Partes(const std::string& ruta) {
  std::vector<std::string> partes;
  std::size_t i = 0;
  while (true) {
    std::size_t fin = ruta.find('/', i);
    partes.push_back(ruta.substr(i, fin == std::string::npos ? std::string::npos : fin - i));
    if (fin == std::string::npos) break;
    i = fin + 1;
  }
  return partes;
}

// Opens the folder that holds ruta's last part, walking from the root one
// part at a time and never through a link. A missing or unusable folder on
// the way is the system's error (callers pass it through noEsta).
comun::Resultado<Lugar> situar(const std::string& raiz, const std::string& ruta) {
  auto absoluta = dentro(raiz, ruta);
  if (!absoluta) return std::unexpected(absoluta.error());
  Lugar l;
  l.absoluta = *absoluta;
  int fd = ::open(raiz.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ErrorDeRuta("open", raiz, errno));
  l.carpeta = Descriptor(fd);
  if (ruta.empty()) {
    l.nombre = ".";
    return l;
  }
  std::vector<std::string> partes = Partes(ruta);
  std::string hasta = raiz;
  for (std::size_t k = 0; k + 1 < partes.size(); ++k) {
    hasta = comun::rutas::Unir(hasta, partes[k]);
    int siguiente = ::openat(l.carpeta.get(), partes[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (siguiente < 0) {
      const int e = errno;
      if (EsEnlace(l.carpeta.get(), partes[k])) return std::unexpected(NoEsRuta(ruta));
      return std::unexpected(ErrorDeRuta("open", hasta, e));
    }
    l.carpeta = Descriptor(siguiente);
  }
  l.nombre = partes.back();
  return l;
}

// The whole content of an open file.
comun::Resultado<std::string> LeerTodo(int fd, const std::string& absoluta) {
  std::string r;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrorDeRuta("read", absoluta, errno));
    }
    if (n == 0) return r;
    r.append(buf, static_cast<std::size_t>(n));
  }
}

std::string NombreTemporal(const std::string& nombre) {
  unsigned char azar[4] = {0, 0, 0, 0};
  if (getentropy(azar, sizeof azar) != 0) {
    // The random source is always there; should it fail, the clock still
    // makes a name that O_TRUNC below can safely reuse.
    auto t = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int i = 0; i < 4; ++i) azar[i] = static_cast<unsigned char>(t >> (8 * i));
  }
  return "." + nombre + ".kobrel-" + comun::hex::Codificar(std::string_view(reinterpret_cast<char*>(azar), 4));
}

}  // namespace

comun::Resultado<std::string> dentro(const std::string& raiz, const std::string& ruta) {
  if (ruta.empty()) return raiz;
  for (const std::string& parte : Partes(ruta)) {
    if (parte.empty() || parte == "." || parte == ".." || parte.find('\0') != std::string::npos) {
      return std::unexpected(NoEsRuta(ruta));
    }
  }
  return comun::rutas::Unir(raiz, ruta);
}

Error noEsta(const std::string& ruta, const Error& error) {
  if (error.Numero() == ENOENT) return fallo(NotFoundError, ruta + " no está en tu carpeta.");
  return error;
}

comun::Resultado<std::vector<Entrada>> listar(const std::string& raiz, const std::string& ruta) {
  auto lugar = situar(raiz, ruta);
  if (!lugar) return std::unexpected(noEsta(ruta, lugar.error()));
  const int fd = ::openat(lugar->carpeta.get(), lugar->nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (EsEnlace(lugar->carpeta.get(), lugar->nombre)) return std::unexpected(NoEsRuta(ruta));
    return std::unexpected(noEsta(ruta, ErrorDeRuta("open", lugar->absoluta, e)));
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(ErrorDeRuta("fdopendir", lugar->absoluta, e));
  }
  std::vector<Entrada> entradas;
  while (true) {
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (d == nullptr) {
      const int e = errno;
      if (e != 0) {
        ::closedir(dir);
        return std::unexpected(ErrorDeRuta("readdirent", lugar->absoluta, e));
      }
      break;
    }
    const std::string nombre = d->d_name;
    if (nombre == "." || nombre == "..") continue;
    unsigned char tipo = d->d_type;
    if (tipo == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      tipo = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (tipo == DT_REG || tipo == DT_DIR) entradas.push_back({nombre, tipo == DT_DIR});
  }
  ::closedir(dir);
  std::sort(entradas.begin(), entradas.end(), [](const Entrada& a, const Entrada& b) { return a.nombre < b.nombre; });
  return entradas;
}

comun::Resultado<Leido> leer(const std::string& raiz, const std::string& ruta, std::int64_t desde) {
  auto lugar = situar(raiz, ruta);
  if (!lugar) return std::unexpected(noEsta(ruta, lugar.error()));
  // Non-blocking, so that a pipe put in the folder cannot hold the bridge.
  const int crudo = ::openat(lugar->carpeta.get(), lugar->nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (crudo < 0) {
    const int e = errno;
    if (EsEnlace(lugar->carpeta.get(), lugar->nombre)) return std::unexpected(NoEsArchivo(ruta));
    return std::unexpected(noEsta(ruta, ErrorDeRuta("open", lugar->absoluta, e)));
  }
  Descriptor fd(crudo);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return std::unexpected(ErrorDeRuta("stat", lugar->absoluta, errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(EsCarpeta(ruta));
  if (!S_ISREG(st.st_mode)) return std::unexpected(NoEsArchivo(ruta));
  const std::int64_t total = st.st_size;
  if (desde < 0 || desde > total) {
    return std::unexpected(fallo(RutaMala, ruta + " no llega a " + std::to_string(desde) + " bytes."));
  }
  Leido r;
  r.total = total;
  const auto cuanto = static_cast<std::size_t>(std::min(total - desde, kTrozoDeLectura));
  r.datos.resize(cuanto);
  std::size_t hay = 0;
  while (hay < cuanto) {
    const ssize_t n = ::pread(fd.get(), r.datos.data() + hay, cuanto - hay, static_cast<off_t>(desde) + static_cast<off_t>(hay));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrorDeRuta("read", lugar->absoluta, errno));
    }
    if (n == 0) break;  // the file shrank since its size was taken
    hay += static_cast<std::size_t>(n);
  }
  r.datos.resize(hay);
  return r;
}

comun::Resultado<std::string> escribir(const std::string& raiz, const std::string& ruta, std::string datos,
                                       const std::optional<std::string>& base) {
  auto lugar = situar(raiz, ruta);
  if (!lugar) return std::unexpected(noEsta(ruta, lugar.error()));
  const int dir = lugar->carpeta.get();
  struct stat st;
  if (fstatat(dir, lugar->nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return std::unexpected(EsCarpeta(ruta));
    if (S_ISLNK(st.st_mode)) return std::unexpected(NoEsArchivo(ruta));
  }

  carpeta::Soltar soltar = carpeta::Candado(raiz);
  std::string contenido = std::move(datos);
  if (base && carpeta::Crece(ruta)) {
    const int fd = ::openat(dir, lugar->nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      Descriptor actual(fd);
      struct stat sa;
      if (fstat(fd, &sa) == 0 && S_ISREG(sa.st_mode)) {
        auto ahora = LeerTodo(fd, lugar->absoluta);
        if (ahora && *ahora != *base) contenido = carpeta::FundirLineas(*base, *ahora, contenido);
      }
    }
  }

  const std::string temporal = NombreTemporal(lugar->nombre);
  const std::string temporalAbs = comun::rutas::Unir(comun::rutas::Dir(lugar->absoluta), temporal);
  auto fallar = [&](const Error& e) {
    ::unlinkat(dir, temporal.c_str(), 0);
    return std::unexpected(carpeta::NoSeGuarda(ruta, e));
  };
  const int fd = ::openat(dir, temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(carpeta::NoSeGuarda(ruta, ErrorDeRuta("open", temporalAbs, errno)));
  {
    Descriptor t(fd);
    if (auto w = comun::archivos::EscribirTodo(fd, contenido, temporalAbs); !w) return fallar(w.error());
    if (::fsync(fd) != 0) return fallar(ErrorDeRuta("sync", temporalAbs, errno));
    if (::close(t.Soltar()) != 0) return fallar(ErrorDeRuta("close", temporalAbs, errno));
  }
  int error = 0;
  for (int intento = 1; intento <= kIntentosDeRenombrar; ++intento) {
    if (::renameat(dir, temporal.c_str(), dir, lugar->nombre.c_str()) == 0) return contenido;
    error = errno;
    if (intento < kIntentosDeRenombrar) std::this_thread::sleep_for(kPausaDeRenombrar);
  }
  return fallar(ErrorDeRuta("rename", temporalAbs + " " + lugar->absoluta, error));
}

comun::Resultado<bool> crear(const std::string& raiz, const std::string& ruta) {
  auto lugar = situar(raiz, ruta);
  if (!lugar) return std::unexpected(noEsta(ruta, lugar.error()));
  const int fd = ::openat(lugar->carpeta.get(), lugar->nombre.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int e = errno;
    if (e == EEXIST || e == EISDIR) {
      if (auto r = existe(raiz, ruta); !r) return std::unexpected(r.error());
      return false;
    }
    return std::unexpected(noEsta(ruta, ErrorDeRuta("open", lugar->absoluta, e)));
  }
  if (::close(fd) != 0) return std::unexpected(ErrorDeRuta("close", lugar->absoluta, errno));
  return true;
}

comun::Resultado<void> existe(const std::string& raiz, const std::string& ruta) {
  auto lugar = situar(raiz, ruta);
  if (!lugar) return std::unexpected(noEsta(ruta, lugar.error()));
  struct stat st;
  if (fstatat(lugar->carpeta.get(), lugar->nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(noEsta(ruta, ErrorDeRuta("lstat", lugar->absoluta, errno)));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(NoEsArchivo(ruta));
  return {};
}

comun::Resultado<void> borrar(const std::string& raiz, const std::string& ruta) {
  if (auto r = existe(raiz, ruta); !r) return r;
  auto lugar = situar(raiz, ruta);
  if (!lugar) return std::unexpected(noEsta(ruta, lugar.error()));
  carpeta::Soltar soltar = carpeta::Candado(raiz);
  if (::unlinkat(lugar->carpeta.get(), lugar->nombre.c_str(), 0) != 0) {
    return std::unexpected(ErrorDeRuta("remove", lugar->absoluta, errno));
  }
  return {};
}

}  // namespace puente
