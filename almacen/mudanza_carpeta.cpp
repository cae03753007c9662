// Freezing and moving a vault kept in a folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "almacen/carpeta.h"
#include "red/explicado.h"

namespace almacen {
namespace {

// Removes the entry `nombre` of the open folder `dir` and everything below
// it without following links: a link is removed as a file, never entered; a
// missing entry is no error. The error is the system's number.
int Borrar(int dir, const char* nombre) {
  if (::unlinkat(dir, nombre, 0) == 0 || errno == ENOENT) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  const int sub = ::openat(dir, nombre, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) return errno == ENOENT ? 0 : errno;
  DIR* d = ::fdopendir(sub);
  if (d == nullptr) {
    const int e = errno;
    ::close(sub);
    return e;
  }
  std::vector<std::string> nombres;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") nombres.push_back(n);
  }
  int fallo = 0;
  for (const std::string& n : nombres) {
    fallo = Borrar(::dirfd(d), n.c_str());
    if (fallo != 0) break;
  }
  ::closedir(d);
  if (fallo != 0) return fallo;
  if (::unlinkat(dir, nombre, AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
  return 0;
}

}  // namespace

comun::Resultado<void> Carpeta::Congelar(const comun::Contexto&, std::string_view a) const {
  auto raiz = abrir();
  if (!raiz) return std::unexpected(raiz.error());
  auto mudanza = mudanzaLeida(raiz->get());
  if (!mudanza) return std::unexpected(mudanza.error());
  if (*mudanza) {
    if ((*mudanza)->A == a) return {};
    return std::unexpected(Mudada((*mudanza)->Hora));
  }
  auto congelada = leerNota(raiz->get(), ".congelada");
  if (!congelada) return std::unexpected(congelada.error());
  if (*congelada && (*congelada)->A != a && (*congelada)->Hora) {
    const comun::tiempo::Instante hora = *(*congelada)->Hora;
    const comun::tiempo::Instante limite{hora.segundos + 24 * 3600, hora.nanos, 0};
    if (comun::tiempo::Ahora() < limite) {
      return std::unexpected(red::Explicado(
          "tu almacén no deja cambiar el código: otro dispositivo lo está cambiando, espera a que acabe o vuelve a "
          "intentarlo mañana",
          comun::Error("congelada para otra")));
    }
  }
  return escribirNota(raiz->get(), ".congelada", a);
}

comun::Resultado<void> Carpeta::Mudar(const comun::Contexto&, std::string_view a) const {
  auto raiz = abrir();
  if (!raiz) return std::unexpected(raiz.error());
  auto mudanza = mudanzaLeida(raiz->get());
  if (!mudanza) return std::unexpected(mudanza.error());
  if (*mudanza && (*mudanza)->A != a) return std::unexpected(Mudada((*mudanza)->Hora));
  if (!*mudanza) {
    if (auto r = escribirNota(raiz->get(), ".mudada", a); !r) return r;
  }
  const int propio = ::fcntl(raiz->get(), F_DUPFD_CLOEXEC, 0);
  DIR* d = propio < 0 ? nullptr : ::fdopendir(propio);
  if (d == nullptr) {
    const int e = errno;
    if (propio >= 0) ::close(propio);
    return std::unexpected(comun::ErrorDeRuta("open", Raiz, e));
  }
  std::vector<std::string> nombres;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != ".." && n != ".mudada") nombres.push_back(n);
  }
  int fallo = 0;
  for (const std::string& n : nombres) {
    fallo = Borrar(::dirfd(d), n.c_str());
    if (fallo != 0) break;
  }
  ::closedir(d);
  // Worded by the vault, never by the files the store was placing there.
  if (fallo != 0) return std::unexpected(comun::ErrorDeRuta("remove", "lo que había en " + Raiz, fallo));
  return {};
}

}  // namespace almacen
