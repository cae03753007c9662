// Freezing and moving a vault kept in a folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "almacen/carpeta.h"
#include "red/explicado.h"

namespace almacen {
namespace {

// The names under which a folder being taken apart moves its folders up into
// the vault's root, to be taken apart there in turn.
constexpr std::string_view kQuitando = ".quitando.";

// The names in the open folder `dir` but "." and "..", through a descriptor
// of its own; the error is the system's number.
int Nombres(int dir, std::vector<std::string>& nombres) {
  const int propio = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  DIR* d = propio < 0 ? nullptr : ::fdopendir(propio);
  if (d == nullptr) {
    const int e = errno;
    if (propio >= 0) ::close(propio);
    return e;
  }
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") nombres.emplace_back(n);
  }
  const int fallo = errno;
  ::closedir(d);
  return fallo;
}

// Removes every entry of the open folder `raiz` but `guardar`, without
// following links (a link is removed as a file, never entered). A folder has
// its files removed and its own folders moved up into `raiz` under a name of
// kQuitando before it goes, so the work never lies more than one folder
// deep: two descriptors and no recursion, however deep the folders inside
// folders go. A stop anywhere leaves only entries of `raiz`, which the next
// call takes apart as well. The error is the system's number.
int Vaciar(int raiz, std::string_view guardar) {
  std::vector<std::string> arriba;
  if (int e = Nombres(raiz, arriba); e != 0) return e;
  std::deque<std::string> pendientes;
  for (std::string& n : arriba) {
    if (n != guardar) pendientes.push_back(std::move(n));
  }
  unsigned long siguiente = 0;
  std::vector<std::string> dentro;
  while (!pendientes.empty()) {
    const std::string nombre = std::move(pendientes.front());
    pendientes.pop_front();
    if (::unlinkat(raiz, nombre.c_str(), 0) == 0 || errno == ENOENT) continue;
    const int comoArchivo = errno;
    if (comoArchivo != EISDIR && comoArchivo != EPERM) return comoArchivo;
    const int sub = ::openat(raiz, nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      if (errno == ENOENT) continue;
      return errno == ENOTDIR ? comoArchivo : errno;
    }
    dentro.clear();
    int fallo = Nombres(sub, dentro);
    for (const std::string& n : dentro) {
      if (fallo != 0) break;
      if (::unlinkat(sub, n.c_str(), 0) == 0 || errno == ENOENT) continue;
      if (errno != EISDIR && errno != EPERM) {
        fallo = errno;
        break;
      }
      // A folder: up beside the others, under a name no entry holds (a name
      // taken by a folder with something in it or by a file is passed by).
      for (;;) {
        const std::string nuevo = std::string(kQuitando) + std::to_string(siguiente++);
        if (::renameat(sub, n.c_str(), raiz, nuevo.c_str()) == 0) {
          pendientes.push_back(nuevo);
          break;
        }
        if (errno == ENOENT) break;
        if (errno != EEXIST && errno != ENOTEMPTY && errno != ENOTDIR) {
          fallo = errno;
          break;
        }
      }
    }
    ::close(sub);
    if (fallo != 0) return fallo;
    if (::unlinkat(raiz, nombre.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
  }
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
  // An earlier move that stopped half-way left only entries of the root:
  // this one takes them apart as well.
  const int fallo = Vaciar(raiz->get(), ".mudada");
  // Worded by the vault, never by the files the store was placing there.
  if (fallo != 0) return std::unexpected(comun::ErrorDeRuta("remove", "lo que había en " + Raiz, fallo));
  return {};
}

}  // namespace almacen
