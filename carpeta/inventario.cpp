// The walk of the memory folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "carpeta/carpeta.h"

namespace carpeta {

namespace {

enum class Clase { kCarpeta, kArchivo, kOtra };

struct Entrada {
  std::string nombre;
  Clase clase;
};

Clase DeModo(mode_t modo) {
  if (S_ISDIR(modo)) return Clase::kCarpeta;
  if (S_ISREG(modo)) return Clase::kArchivo;
  return Clase::kOtra;
}

// Reads the folder `ruta`, without following a link at `ruta` itself, and
// gives `ver` the name and kind of every entry but "." and "..", in the
// folder's own order; an entry gone since the listing is left out. Any
// failure, even after some entries were read, is the folder's error
// ("no he podido abrir <ruta>: ...").
template <typename Ver>
comun::Resultado<void> Leer(const std::string& ruta, Ver&& ver) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(comun::ErrorDeRuta("open", ruta, errno));
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(comun::ErrorDeRuta("open", ruta, e));
  }
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (d == nullptr) {
      const int e = errno;
      ::closedir(dir);
      if (e != 0) return std::unexpected(comun::ErrorDeRuta("readdirent", ruta, e));
      return {};
    }
    const std::string_view nombre = d->d_name;
    if (nombre == "." || nombre == "..") continue;
    Clase clase;
    switch (d->d_type) {
      case DT_DIR: clase = Clase::kCarpeta; break;
      case DT_REG: clase = Clase::kArchivo; break;
      case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        clase = DeModo(st.st_mode);
        break;
      }
      default: clase = Clase::kOtra;
    }
    ver(nombre, clase);
  }
}

// The entries of the folder `ruta` in byte order of their names.
comun::Resultado<std::vector<Entrada>> Listar(const std::string& ruta) {
  std::vector<Entrada> entradas;
  auto r = Leer(ruta, [&](std::string_view nombre, Clase clase) {
    entradas.push_back(Entrada{std::string(nombre), clase});
  });
  if (!r) return std::unexpected(r.error());
  std::sort(entradas.begin(), entradas.end(),
            [](const Entrada& a, const Entrada& b) { return a.nombre < b.nombre; });
  return entradas;
}

// The kind of the entry `nombre` of the folder `ruta`, as Listar would give
// it, or nothing when Listar would not list it; found without keeping or
// sorting the other entries. The folder is still read to its end, so that
// it fails where Listar fails, with the same error.
comun::Resultado<std::optional<Clase>> Buscar(const std::string& ruta, std::string_view nombre) {
  std::optional<Clase> hallada;
  auto r = Leer(ruta, [&](std::string_view n, Clase clase) {
    if (n == nombre) hallada = clase;
  });
  if (!r) return std::unexpected(r.error());
  return hallada;
}

void Recorrer(const std::vector<Entrada>& entradas, const std::string& relativa, const std::string& absoluta,
              inventario& inv) {
  for (const Entrada& e : entradas) {
    if (e.nombre.starts_with('.')) continue;
    const std::string rel = relativa.empty() ? e.nombre : relativa + "/" + e.nombre;
    switch (e.clase) {
      case Clase::kArchivo: inv.archivos.push_back(rel); break;
      case Clase::kCarpeta: {
        inv.carpetas.push_back(rel);
        const std::string abs = absoluta + "/" + e.nombre;
        auto dentro = Listar(abs);
        if (!dentro) {
          inv.ilegibles.push_back(rel);
          break;
        }
        Recorrer(*dentro, rel, abs, inv);
        break;
      }
      case Clase::kOtra: break;
    }
  }
}

// The root's entries, the root itself resolved once when it is a link, and
// the path the walk goes on from; nothing (and no error) when the root is
// not a folder.
struct Raiz {
  std::string real;
  std::vector<Entrada> entradas;
};
// The root itself, resolved once when it is a link; nothing (and no error)
// when it is not a folder.
comun::Resultado<std::optional<std::string>> RaizReal(const std::string& raiz) {
  std::string real = raiz;
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0) return std::unexpected(comun::ErrorDeRuta("lstat", raiz, errno));
  if (S_ISLNK(st.st_mode)) {
    // A memory folder kept behind a link: resolve the root once, never below.
    char resuelta[PATH_MAX];
    if (::realpath(raiz.c_str(), resuelta) == nullptr || ::lstat(resuelta, &st) != 0) return std::nullopt;
    real = resuelta;
  }
  if (!S_ISDIR(st.st_mode)) return std::nullopt;
  return real;
}

// A failure to list the root, named by the root as given.
comun::Error DeLaRaiz(const std::string& raiz, const comun::Error& e) {
  return comun::ErrorDeRuta("open", raiz, e.Numero());
}

comun::Resultado<std::optional<Raiz>> ListarRaiz(const std::string& raiz) {
  auto real = RaizReal(raiz);
  if (!real) return std::unexpected(real.error());
  if (!*real) return std::nullopt;
  auto entradas = Listar(**real);
  if (!entradas) return std::unexpected(DeLaRaiz(raiz, entradas.error()));
  return Raiz{**real == "/" ? "" : **real, std::move(*entradas)};
}

}  // namespace

comun::Resultado<inventario> inventariar(const std::string& raiz) {
  auto r = ListarRaiz(raiz);
  if (!r) return std::unexpected(r.error());
  inventario inv;
  if (*r) Recorrer((*r)->entradas, "", (*r)->real, inv);
  return inv;
}

comun::Resultado<std::vector<std::string>> archivosDeLaRaiz(const std::string& raiz) {
  auto r = ListarRaiz(raiz);
  if (!r) return std::unexpected(r.error());
  std::vector<std::string> archivos;
  if (!*r) return archivos;
  for (Entrada& e : (*r)->entradas) {
    if (e.clase == Clase::kArchivo && !e.nombre.starts_with('.')) archivos.push_back(std::move(e.nombre));
  }
  return archivos;
}

comun::Resultado<bool> estaEnLaLista(const std::string& raiz, std::string_view ruta) {
  auto real = RaizReal(raiz);
  if (!real) return std::unexpected(real.error());
  if (!*real) return false;
  // The walk restricted to the folders on the way: each must be listed, not
  // hidden, a real folder and listable; the last part a regular file. Each
  // folder is looked up, not listed: a root of 30,000 notes costs one read
  // of the folder, nothing kept or sorted.
  std::string absoluta = **real;
  for (std::size_t i = 0;;) {
    const std::size_t barra = ruta.find('/', i);
    const std::string_view parte = ruta.substr(i, barra == std::string_view::npos ? std::string_view::npos : barra - i);
    auto clase = Buscar(absoluta, parte);
    if (!clase) {
      if (i == 0) return std::unexpected(DeLaRaiz(raiz, clase.error()));
      return false;  // a folder that cannot be listed is not walked into
    }
    if (parte.empty() || parte.starts_with('.') || !*clase) return false;
    if (barra == std::string_view::npos) return **clase == Clase::kArchivo;
    if (**clase != Clase::kCarpeta) return false;
    if (absoluta != "/") absoluta += '/';
    absoluta += parte;
    i = barra + 1;
  }
}

}  // namespace carpeta
