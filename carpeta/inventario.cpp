// The walk of the memory folder.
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
#include "carpeta/recorrido.h"

namespace carpeta {

namespace {

// The kind of the entry `nombre` of the folder `ruta`, as the walk would
// give it, or nothing when the walk would not list it; found without keeping or
// sorting the other entries. The folder is still read to its end, so that
// it fails where the walk fails, with the same error.
comun::Resultado<std::optional<Clase>> Buscar(const std::string& ruta, std::string_view nombre) {
  std::optional<Clase> hallada;
  auto r = Leer(ruta, [&](std::string_view n, Clase clase) {
    if (n == nombre) hallada = clase;
  });
  if (!r) return std::unexpected(r.error());
  return hallada;
}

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

// Walks the root `raiz` with `v`; nothing to walk (and no error) when the
// root is not a folder.
comun::Resultado<void> RecorrerLaRaiz(const std::string& raiz, const Visitante& v) {
  auto real = RaizReal(raiz);
  if (!real) return std::unexpected(real.error());
  if (!*real) return {};
  const int fd = ::open((*real)->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(comun::ErrorDeRuta("open", raiz, errno));
  if (auto r = Recorrer(fd, **real == "/" ? "" : **real, v); !r) return std::unexpected(DeLaRaiz(raiz, r.error()));
  return {};
}

}  // namespace

comun::Resultado<inventario> inventariar(const std::string& raiz) {
  inventario inv;
  Visitante v;
  v.ver = [&](const Hallada& h) {
    if (h.nombre.starts_with('.')) return false;
    switch (h.clase) {
      case Clase::kArchivo: inv.archivos.emplace_back(h.relativa); return false;
      case Clase::kCarpeta: inv.carpetas.emplace_back(h.relativa); return true;
      case Clase::kOtra: return false;
    }
    return false;
  };
  v.honda = [&](const Hallada& h) { inv.hondas.emplace_back(h.relativa); };
  v.ilegible = [&](const Hallada& h, const comun::Error&) -> comun::Resultado<void> {
    inv.ilegibles.emplace_back(h.relativa);
    return {};
  };
  if (auto r = RecorrerLaRaiz(raiz, v); !r) return std::unexpected(r.error());
  return inv;
}

comun::Resultado<std::vector<std::string>> archivosDeLaRaiz(const std::string& raiz) {
  std::vector<std::string> archivos;
  Visitante v;
  v.ver = [&](const Hallada& h) {
    if (h.clase == Clase::kArchivo && !h.nombre.starts_with('.')) archivos.emplace_back(h.nombre);
    return false;
  };
  if (auto r = RecorrerLaRaiz(raiz, v); !r) return std::unexpected(r.error());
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
  // Below kProfundidadMaxima folders the walk reads nothing.
  if (static_cast<std::size_t>(std::count(ruta.begin(), ruta.end(), '/')) > kProfundidadMaxima) return false;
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
