// Freezing and moving a vault kept in a folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "almacen/carpeta.h"
#include "comun/rutas.h"
#include "red/explicado.h"

namespace almacen {
namespace {

// Removes `ruta` and everything below it without following links: a link is
// removed as a file, never entered; a missing path is no error.
comun::Resultado<void> Borrar(const std::string& ruta) {
  struct stat st {};
  if (::lstat(ruta.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(comun::ErrorDeRuta("lstat", ruta, errno));
  }
  if (S_ISDIR(st.st_mode)) {
    DIR* d = ::opendir(ruta.c_str());
    if (d == nullptr) return std::unexpected(comun::ErrorDeRuta("open", ruta, errno));
    std::vector<std::string> nombres;
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") nombres.push_back(n);
    }
    ::closedir(d);
    for (const std::string& n : nombres) {
      if (auto r = Borrar(ruta + "/" + n); !r) return r;
    }
    if (::rmdir(ruta.c_str()) != 0 && errno != ENOENT) return std::unexpected(comun::ErrorDeRuta("unlinkat", ruta, errno));
    return {};
  }
  if (::unlink(ruta.c_str()) != 0 && errno != ENOENT) return std::unexpected(comun::ErrorDeRuta("unlinkat", ruta, errno));
  return {};
}

}  // namespace

comun::Resultado<void> Carpeta::Congelar(const comun::Contexto&, std::string_view a) const {
  auto mudanza = leerNota(".mudada");
  if (!mudanza) return std::unexpected(mudanza.error());
  if (*mudanza) {
    if ((*mudanza)->A == a) return {};
    return std::unexpected(Mudada((*mudanza)->Hora));
  }
  auto congelada = leerNota(".congelada");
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
  return escribirNota(".congelada", a);
}

comun::Resultado<void> Carpeta::Mudar(const comun::Contexto&, std::string_view a) const {
  auto mudanza = leerNota(".mudada");
  if (!mudanza) return std::unexpected(mudanza.error());
  if (*mudanza && (*mudanza)->A != a) return std::unexpected(Mudada((*mudanza)->Hora));
  if (!*mudanza) {
    if (auto r = escribirNota(".mudada", a); !r) return r;
  }
  DIR* d = ::opendir(Raiz.c_str());
  if (d == nullptr) return std::unexpected(comun::ErrorDeRuta("open", Raiz, errno));
  std::vector<std::string> nombres;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != ".." && n != ".mudada") nombres.push_back(n);
  }
  ::closedir(d);
  for (const std::string& n : nombres) {
    if (auto r = Borrar(comun::rutas::Unir(Raiz, n)); !r) return r;
  }
  return {};
}

}  // namespace almacen
