// The walk of a folder tree, without recursion.
#include "carpeta/recorrido.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace carpeta {

namespace {

struct Entrada {
  std::string nombre;
  Clase clase;
};

Clase DeModo(mode_t modo) {
  if (S_ISDIR(modo)) return Clase::kCarpeta;
  if (S_ISREG(modo)) return Clase::kArchivo;
  return Clase::kOtra;
}

// One folder being walked: its entries, read whole and sorted when it was
// opened, and where the relative path stood before its own part.
struct Nivel {
  DIR* dir = nullptr;
  std::vector<Entrada> entradas;
  std::size_t siguiente = 0;
  std::size_t largo = 0;
};

// Reads the open folder `dir` to its end, giving `ver` every entry but "."
// and ".." in the folder's own order; an entry gone since the listing is
// left out. A failure of the reading is the folder's error.
comun::Resultado<void> LeerDir(DIR* dir, const std::string& ruta,
                               const std::function<void(std::string_view, Clase)>& ver) {
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (d == nullptr) {
      if (errno == 0) return {};
      return std::unexpected(comun::ErrorDeRuta("readdirent", ruta, errno));
    }
    const std::string_view nombre = d->d_name;
    if (nombre == "." || nombre == "..") continue;
    Clase clase;
    switch (d->d_type) {
      case DT_DIR: clase = Clase::kCarpeta; break;
      case DT_REG: clase = Clase::kArchivo; break;
      case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        clase = DeModo(st.st_mode);
        break;
      }
      default: clase = Clase::kOtra;
    }
    ver(nombre, clase);
  }
}

// Lists the folder open at `fd` (taken over). Any failure, even after some
// entries were read, is the folder's error, and nothing of it is kept.
comun::Resultado<Nivel> Abrir(int fd, const std::string& ruta) {
  Nivel n;
  n.dir = ::fdopendir(fd);
  if (n.dir == nullptr) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(comun::ErrorDeRuta("open", ruta, e));
  }
  auto r = LeerDir(n.dir, ruta, [&](std::string_view nombre, Clase clase) {
    n.entradas.push_back(Entrada{std::string(nombre), clase});
  });
  if (!r) {
    ::closedir(n.dir);
    return std::unexpected(r.error());
  }
  std::sort(n.entradas.begin(), n.entradas.end(),
            [](const Entrada& a, const Entrada& b) { return a.nombre < b.nombre; });
  return n;
}

}  // namespace

comun::Resultado<void> Leer(const std::string& ruta, const std::function<void(std::string_view, Clase)>& ver) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(comun::ErrorDeRuta("open", ruta, errno));
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(comun::ErrorDeRuta("open", ruta, e));
  }
  auto r = LeerDir(dir, ruta, ver);
  ::closedir(dir);
  return r;
}

comun::Resultado<void> Recorrer(int raiz, const std::string& ruta, const Visitante& visitante) {
  std::vector<Nivel> niveles;
  struct Cierre {
    std::vector<Nivel>& niveles;
    ~Cierre() {
      for (Nivel& n : niveles) ::closedir(n.dir);
    }
  } cierre{niveles};
  auto primero = Abrir(raiz, ruta);
  if (!primero) return std::unexpected(primero.error());
  niveles.push_back(std::move(*primero));
  std::string relativa;
  const auto absoluta = [&] { return ruta + "/" + relativa; };
  while (!niveles.empty()) {
    Nivel& n = niveles.back();
    if (n.siguiente == n.entradas.size()) {
      relativa.resize(n.largo);
      ::closedir(n.dir);
      niveles.pop_back();
      continue;
    }
    const Entrada& e = n.entradas[n.siguiente++];
    const std::size_t largo = relativa.size();
    if (!relativa.empty()) relativa += '/';
    relativa += e.nombre;
    const int dir = ::dirfd(n.dir);
    const Hallada h{dir, e.nombre, relativa, e.clase, niveles.size()};
    if (!visitante.ver(h)) {
      relativa.resize(largo);
      continue;
    }
    if (niveles.size() > kProfundidadMaxima) {
      if (visitante.honda) visitante.honda(h);
      relativa.resize(largo);
      continue;
    }
    const int sub = ::openat(dir, e.nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    comun::Resultado<Nivel> nivel =
        sub < 0 ? comun::Resultado<Nivel>(std::unexpected(comun::ErrorDeRuta("open", absoluta(), errno)))
                : Abrir(sub, absoluta());
    if (!nivel) {
      auto r = visitante.ilegible(h, nivel.error());
      relativa.resize(largo);
      if (!r) return r;
      continue;
    }
    nivel->largo = largo;
    niveles.push_back(std::move(*nivel));  // `n`, `e` and `h` are not used past here
  }
  return {};
}

}  // namespace carpeta
