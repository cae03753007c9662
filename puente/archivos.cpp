#include "puente/archivos.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "carpeta/archivo.h"
#include "carpeta/candado.h"
#include "carpeta/fundir.h"
#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "comun/rutas.h"
#include "puente/fallo.h"
#include "puente/fundido.h"

namespace puente {
namespace {

using comun::Descriptor;
using comun::Error;
using comun::ErrorDeRuta;

Error NoEsRuta(const std::string& ruta) {
  return fallo(RutaMala, "«" + ruta + "» no es una ruta dentro de tu carpeta.");
}
// The empty path names the folder itself: said as such, not as a blank name.
Error SinRuta() { return fallo(TypeMismatchError, "Falta la ruta del archivo: sin ella es tu carpeta, no un archivo."); }
Error EsCarpeta(const std::string& ruta) {
  if (ruta.empty()) return SinRuta();
  return fallo(TypeMismatchError, ruta + " es una carpeta, no un archivo.");
}
Error NoEsArchivo(const std::string& ruta) {
  if (ruta.empty()) return SinRuta();
  return fallo(TypeMismatchError, ruta + " no es un archivo.");
}

bool EsEnlace(int carpeta, const std::string& nombre) {
  struct stat st;
  return fstatat(carpeta, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

using Lugar = carpeta::Sitio;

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
// part at a time and never through a link (carpeta::Situar). A missing or
// unusable folder on the way is the system's error (callers pass it through
// noEsta); a link on the way is a path outside the folder.
comun::Resultado<Lugar> situar(const std::string& raiz, const std::string& ruta) {
  if (auto absoluta = dentro(raiz, ruta); !absoluta) return std::unexpected(absoluta.error());
  auto l = carpeta::Situar(raiz, ruta);
  if (!l && l.error().Es(carpeta::ErrPorEnlace)) return std::unexpected(NoEsRuta(ruta));
  return l;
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
    if (nombre == "." || nombre == ".." || carpeta::EsTemporal(nombre)) continue;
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

namespace {
constexpr std::int64_t kReservaDeLectura = 16 * kTrozoDeLectura;
constexpr std::int64_t kSiempreComparado = 16 * kTrozoDeLectura;
}  // namespace

namespace {

Sello SelloDe(const struct stat& st) {
  return Sello{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
               static_cast<std::int64_t>(st.st_size),
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
               static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// Reads up to n bytes at `en` into `destino`: how many, fewer where the file
// ends.
comun::Resultado<std::size_t> LeerEn(int fd, char* destino, std::size_t n, std::int64_t en, const std::string& absoluta) {
  std::size_t hay = 0;
  while (hay < n) {
    const ssize_t r = ::pread(fd, destino + hay, n - hay, static_cast<off_t>(en) + static_cast<off_t>(hay));
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrorDeRuta("read", absoluta, errno));
    }
    if (r == 0) break;  // the file shrank since its size was taken
    hay += static_cast<std::size_t>(r);
  }
  return hay;
}

// Whether the open file still starts with `previo`.
comun::Resultado<bool> EmpiezaCon(int fd, std::string_view previo, const std::string& absoluta) {
  constexpr std::size_t kPaso = 1 << 16;
  std::string trozo(std::min(previo.size(), kPaso), '\0');
  for (std::size_t en = 0; en < previo.size(); en += kPaso) {
    const std::size_t n = std::min(previo.size() - en, kPaso);
    auto hay = LeerEn(fd, trozo.data(), n, static_cast<std::int64_t>(en), absoluta);
    if (!hay) return std::unexpected(hay.error());
    if (*hay != n || std::string_view(trozo.data(), n) != previo.substr(en, n)) return false;
  }
  return true;
}

}  // namespace

comun::Resultado<Leido> leer(const std::string& raiz, const std::string& ruta, std::int64_t desde,
                             const Previo* previo) {
  auto lugar = situar(raiz, ruta);
  if (!lugar) return std::unexpected(noEsta(ruta, lugar.error()));
  // Non-blocking, so that a pipe put in the folder cannot hold the bridge.
  const int crudo = ::openat(lugar->carpeta.get(), lugar->nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (crudo < 0) {
    const int e = errno;
    // A link, a socket or a device with nothing behind it: no file to read.
    if (struct stat st; fstatat(lugar->carpeta.get(), lugar->nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      return std::unexpected(NoEsArchivo(ruta));
    }
    return std::unexpected(noEsta(ruta, ErrorDeRuta("open", lugar->absoluta, e)));
  }
  Descriptor fd(crudo);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return std::unexpected(ErrorDeRuta("stat", lugar->absoluta, errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(EsCarpeta(ruta));
  if (!S_ISREG(st.st_mode)) return std::unexpected(NoEsArchivo(ruta));
  Leido r;
  r.total = st.st_size;
  r.sello = SelloDe(st);
  // A chunk that continues what the client read must come from a file that
  // still starts with it. File times are coarse (a few milliseconds), so a
  // state that looks unchanged is trusted only past kSiempreComparado bytes,
  // where comparing before every chunk would cost time quadratic in the size.
  if (previo != nullptr && desde > 0 && static_cast<std::int64_t>(previo->datos.size()) == desde) {
    r.empiezaIgual = desde > kSiempreComparado && previo->sello == r.sello;
    if (!r.empiezaIgual && desde <= r.total) {
      auto igual = EmpiezaCon(fd.get(), previo->datos, lugar->absoluta);
      if (!igual) return std::unexpected(igual.error());
      r.empiezaIgual = *igual;
    }
    if (!r.empiezaIgual) {
      return std::unexpected(
          fallo(ArchivoCambiado, ruta + " ha cambiado mientras lo leías: léelo otra vez desde el principio."));
    }
  }
  if (desde < 0) {
    return std::unexpected(fallo(RutaMala, ruta + " no se lee desde " + std::to_string(desde) +
                                               ": los bytes se cuentan desde 0."));
  }
  if (desde > r.total) {
    return std::unexpected(fallo(RutaMala, ruta + " no llega a " + std::to_string(desde) + " bytes."));
  }
  const auto cuanto = static_cast<std::size_t>(std::min(r.total - desde, kTrozoDeLectura));
  // A file read from its start is kept whole by the session, which adds the
  // next chunks to this string: room for them is made now, up to a bound.
  if (desde == 0) r.datos.reserve(static_cast<std::size_t>(std::min(r.total, kReservaDeLectura)));
  // Read into the string as it is made, not filled first.
  r.datos.resize_and_overwrite(cuanto, [cuanto](char*, std::size_t) { return cuanto; });
  auto hay = LeerEn(fd.get(), r.datos.data(), cuanto, desde, lugar->absoluta);
  if (!hay) return std::unexpected(hay.error());
  r.datos.resize(*hay);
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
  if (carpeta::Crece(ruta)) {
    // A file that only grows is never replaced blindly: what others appended
    // since the client's base (or, with no base known, every line of the file
    // now) is merged in. Without a base the merge keeps every line of both.
    if (auto fd = carpeta::AbrirDentro(*lugar, O_RDONLY | O_NONBLOCK)) {
      struct stat sa;
      if (fstat(fd->get(), &sa) == 0 && S_ISREG(sa.st_mode)) {
        auto ahora = comun::archivos::LeerResto(fd->get(), lugar->absoluta);
        if (!ahora) return std::unexpected(carpeta::NoSeGuarda(ruta, ahora.error()));
        const std::string_view desde = base ? std::string_view(*base) : std::string_view();
        if (*ahora != desde && *ahora != contenido) {
          contenido = ahoraPrimero(*ahora, contenido, carpeta::FundirLineas(desde, *ahora, contenido));
        }
      }
    }
  }
  if (auto r = carpeta::ReemplazarDentro(*lugar, contenido, 0644); !r) {
    return std::unexpected(carpeta::NoSeGuarda(ruta, r.error()));
  }
  return contenido;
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
    return std::unexpected(noEsta(ruta, ErrorDeRuta("create", lugar->absoluta, e)));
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
