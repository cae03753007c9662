/*
 * Finds out whether a window is open by trying to take its lock without waiting. CerrarAbierta
 * asks that first, so no close request is left for a window that is not there.
 */
#include "ventanas/abierta.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "comun/descriptor.h"
#include "comun/rutas.h"
#include "instalar/instalar.h"

namespace ventanas {

Abierta abierta(std::string_view nombre) {
  Abierta a{.carpeta = instalar::CarpetaDeCerrojos()};
  comun::Descriptor fd(::open(instalar::rutaDelCerrojo(nombre).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valido()) return a;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd.get(), LOCK_UN);
    return a;
  }
  // Only a lock held elsewhere counts as open; any other flock error reads as closed.
  a.abierta = errno == EWOULDBLOCK;
  return a;
}

void CerrarAbierta(std::string_view nombre) {
  const Abierta a = abierta(nombre);
  if (!a.abierta) return;
  const std::string ruta = comun::rutas::Unir(a.carpeta, std::string(nombre) + "-cerrar");
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

}  // namespace ventanas
