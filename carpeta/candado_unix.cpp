// The lock and error-code primitives over flock(2) and errno.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "carpeta/candado.h"

namespace carpeta {

comun::Resultado<comun::Descriptor> abrirCandado(const std::string& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(comun::ErrorDeRuta("open", ruta, errno));
  return comun::Descriptor(fd);
}

comun::Resultado<void> cerrar(int fd) {
  // flock, not fcntl locks: those never conflict within one process and
  // vanish on any close of the file.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::unexpected(comun::ErrorDeLlamada("flock", errno));
  return {};
}

comun::Resultado<void> abrir(int fd) {
  if (::flock(fd, LOCK_UN) != 0) return std::unexpected(comun::ErrorDeLlamada("flock", errno));
  return {};
}

bool sinSitio(const comun::Error& error) {
  const int n = error.Numero();
  return n == ENOSPC || n == EDQUOT;
}

bool sinPermiso(const comun::Error& error) {
  const int n = error.Numero();
  return n == EACCES || n == EPERM || n == EROFS;
}

}  // namespace carpeta
