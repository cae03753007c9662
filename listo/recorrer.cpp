#include "listo/recorrer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "comun/descriptor.h"
#include "comun/rutas.h"

namespace listo {

namespace {

Tipo TipoDeModo(mode_t m) {
  if (S_ISDIR(m)) return Tipo::Carpeta;
  if (S_ISREG(m)) return Tipo::Archivo;
  return Tipo::Otro;
}

struct Hijo {
  std::string nombre;
  Tipo tipo;
};

// The entries of the folder, sorted by name; those read before a failure
// come back beside it.
std::vector<Hijo> Listar(const std::string& ruta, std::optional<comun::Error>& fallo) {
  std::vector<Hijo> hijos;
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    fallo = comun::ErrorDeRuta("open", ruta, errno);
    return hijos;
  }
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    fallo = comun::ErrorDeRuta("fdopendir", ruta, errno);
    ::close(fd);
    return hijos;
  }
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) fallo = comun::ErrorDeRuta("readdirent", ruta, errno);
      break;
    }
    const std::string nombre = e->d_name;
    if (nombre == "." || nombre == "..") continue;
    Tipo tipo;
    switch (e->d_type) {
      case DT_DIR: tipo = Tipo::Carpeta; break;
      case DT_REG: tipo = Tipo::Archivo; break;
      case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        tipo = TipoDeModo(st.st_mode);
        break;
      }
      default: tipo = Tipo::Otro;
    }
    hijos.push_back({nombre, tipo});
  }
  ::closedir(d);
  std::sort(hijos.begin(), hijos.end(), [](const Hijo& a, const Hijo& b) { return a.nombre < b.nombre; });
  return hijos;
}

// Visits the folder's entries; true when the walk is to end (stopped or failed).
bool Bajar(const Entrada& carpeta, const Visita& visita, comun::Resultado<void>& fin) {
  std::optional<comun::Error> fallo;
  const std::vector<Hijo> hijos = Listar(carpeta.ruta, fallo);
  if (fallo) {
    auto r = visita(carpeta, &*fallo);
    if (!r) {
      fin = std::unexpected(r.error());
      return true;
    }
    if (*r == Paso::Parar) return true;
    if (*r == Paso::NoEntrar) return false;
  }
  for (const Hijo& h : hijos) {
    Entrada e;
    e.ruta = comun::rutas::Unir(carpeta.ruta, h.nombre);
    e.relativa = carpeta.EsRaiz() ? h.nombre : carpeta.relativa + "/" + h.nombre;
    e.nombre = h.nombre;
    e.tipo = h.tipo;
    e.profundidad = carpeta.profundidad + 1;
    auto r = visita(e, nullptr);
    if (!r) {
      fin = std::unexpected(r.error());
      return true;
    }
    if (*r == Paso::Parar) return true;
    if (*r == Paso::Seguir && e.tipo == Tipo::Carpeta && Bajar(e, visita, fin)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::int64_t> Entrada::Tamano() const {
  struct stat st;
  if (::lstat(ruta.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

comun::Resultado<void> Recorrer(const std::string& raiz, const Visita& visita) {
  Entrada e{.ruta = raiz, .relativa = std::string(1, '.'), .nombre = comun::rutas::Base(raiz)};
  struct stat st;
  if (::lstat(raiz.c_str(), &st) != 0) {
    const comun::Error fallo = comun::ErrorDeRuta("lstat", raiz, errno);
    auto r = visita(e, &fallo);
    if (!r) return std::unexpected(r.error());
    return {};
  }
  e.tipo = TipoDeModo(st.st_mode);
  auto r = visita(e, nullptr);
  if (!r) return std::unexpected(r.error());
  if (*r != Paso::Seguir || e.tipo != Tipo::Carpeta) return {};
  comun::Resultado<void> fin;
  Bajar(e, visita, fin);
  return fin;
}

}  // namespace listo
