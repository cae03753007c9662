#include "almacen/dentro.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "comun/archivos.h"

namespace almacen::dentro {
namespace {

constexpr int kCarpeta = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One part below `dir`, not through a link. A link fails with ELOOP, another
// entry that is not a folder with ENOTDIR.
Abierto Parte(int dir, const std::string& parte) {
  const int fd = ::openat(dir, parte.c_str(), kCarpeta);
  if (fd >= 0) return comun::Descriptor(fd);
  const int e = errno;
  if (e == ENOTDIR || e == ELOOP) {
    // Which of the two: the system may say either for a link.
    struct stat st {};
    if (::fstatat(dir, parte.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return std::unexpected(ELOOP);
    }
    return std::unexpected(ENOTDIR);
  }
  return std::unexpected(e);
}

Abierto Recorrer(int dir, std::string_view camino, const mode_t* modo) {
  const int propio = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (propio < 0) return std::unexpected(errno);
  comun::Descriptor actual(propio);
  std::size_t inicio = 0;
  while (inicio < camino.size()) {
    std::size_t fin = camino.find('/', inicio);
    if (fin == std::string_view::npos) fin = camino.size();
    const std::string parte(camino.substr(inicio, fin - inicio));
    inicio = fin + 1;
    if (parte.empty()) continue;
    auto siguiente = Parte(actual.get(), parte);
    if (!siguiente && siguiente.error() == ENOENT && modo != nullptr) {
      if (::mkdirat(actual.get(), parte.c_str(), *modo) != 0 && errno != EEXIST) return std::unexpected(errno);
      siguiente = Parte(actual.get(), parte);
    }
    if (!siguiente) return std::unexpected(siguiente.error());
    actual = std::move(*siguiente);
  }
  return actual;
}

}  // namespace

int NoNormal(mode_t modo) {
  if (S_ISDIR(modo)) return EISDIR;
  if (S_ISLNK(modo)) return ELOOP;
  return kNoNormal;
}

Abierto Raiz(const std::string& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return comun::Descriptor(fd);
}

Abierto Camino(int dir, std::string_view camino) { return Recorrer(dir, camino, nullptr); }

Abierto CaminoCreando(int dir, std::string_view camino, mode_t modo) { return Recorrer(dir, camino, &modo); }

std::expected<std::string, int> Leer(int dir, const std::string& nombre, std::size_t maximo) {
  // A special file is never opened: opening some devices already does
  // something.
  struct stat antes {};
  if (::fstatat(dir, nombre.c_str(), &antes, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  if (!S_ISREG(antes.st_mode)) return std::unexpected(NoNormal(antes.st_mode));
  if (antes.st_size > 0 && static_cast<std::uintmax_t>(antes.st_size) > maximo) return std::unexpected(EFBIG);
  comun::Descriptor fd(::openat(dir, nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valido()) return std::unexpected(errno);
  // Swapped for something else between the two looks.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(NoNormal(st.st_mode));
  if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > maximo) return std::unexpected(EFBIG);
  // The one whole-file reader; its errors keep the system's number.
  auto datos = comun::archivos::LeerResto(fd.get(), nombre, maximo);
  if (!datos) return std::unexpected(datos.error().Numero() != 0 ? datos.error().Numero() : EIO);
  return std::move(*datos);
}

}  // namespace almacen::dentro
