#include "cmd/kobrel/pagina.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "marca/marca.h"

namespace kobrel {

namespace {

constexpr std::string_view kExtension = "extension/";
constexpr std::string_view kHerramientas = "herramientas/";

// Whether the regular file at `ruta` (not a link) holds exactly `datos`.
bool Igual(const std::string& ruta, std::string_view datos) {
  const auto leido = comun::archivos::Leer(ruta, datos.size(), O_NOFOLLOW);
  return leido && *leido == datos;
}

// Makes `dir`/`relativa`'s folders, each a real folder: a link or a file in
// the way of one is removed first, so nothing is written through a link.
comun::Resultado<void> CrearCarpetasDe(const std::string& dir, std::string_view relativa) {
  std::string ruta = dir;
  for (std::size_t i = relativa.find('/'); i != std::string_view::npos; i = relativa.find('/', i + 1)) {
    ruta = dir + "/" + std::string(relativa.substr(0, i));
    struct stat st;
    if (::lstat(ruta.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      ::unlink(ruta.c_str());
    }
    if (::mkdir(ruta.c_str(), 0755) != 0 && errno != EEXIST) {
      return std::unexpected(comun::ErrorDeRuta("mkdir", ruta, errno));
    }
  }
  return {};
}

// Writes `datos` to the regular file `ruta`, never through a link.
comun::Resultado<void> Escribir(const std::string& ruta, std::string_view datos) {
  struct stat st;
  if (::lstat(ruta.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) ::unlink(ruta.c_str());
  comun::Descriptor fd(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valido()) return std::unexpected(comun::ErrorDeRuta("open", ruta, errno));
  auto escrito = comun::archivos::EscribirTodo(fd.get(), datos, ruta);
  if (!escrito) return escrito;
  if (::close(fd.Soltar()) != 0) return std::unexpected(comun::ErrorDeRuta("close", ruta, errno));
  return {};
}

// Removes every file or link under `dir` (relative path `prefijo`) that is
// not in `contenido`; folders are walked, never removed or followed.
void Podar(const std::string& dir, const std::string& prefijo,
           const std::map<std::string, std::string_view>& contenido) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    std::string nombre = e->d_name;
    if (nombre == "." || nombre == "..") continue;
    std::string ruta = dir + "/" + nombre;
    struct stat st;
    if (::lstat(ruta.c_str(), &st) != 0) continue;
    std::string relativa = prefijo + nombre;
    if (S_ISDIR(st.st_mode)) {
      Podar(ruta, relativa + "/", contenido);
    } else if (!contenido.contains(relativa)) {
      ::unlink(ruta.c_str());
    }
  }
  ::closedir(d);
}

}  // namespace

std::map<std::string, std::string_view> contenidoDeLaPagina(std::span<const comun::Incrustado> conjunto) {
  std::map<std::string, std::string_view> contenido;
  for (const comun::Incrustado& i : conjunto) {
    if (i.nombre.starts_with(kHerramientas)) continue;
    std::string_view ruta = i.nombre.starts_with(kExtension) ? i.nombre.substr(kExtension.size()) : i.nombre;
    contenido[std::string(ruta)] = i.contenido;
  }
  return contenido;
}

comun::Resultado<void> escribirPaginaCon(const std::string& dir,
                                         const std::map<std::string, std::string_view>& contenido) {
  if (auto hecha = comun::archivos::CrearCarpetas(dir, 0755); !hecha) return hecha;
  for (const auto& [relativa, datos] : contenido) {
    const std::string ruta = dir + "/" + relativa;
    if (Igual(ruta, datos)) continue;
    if (auto carpetas = CrearCarpetasDe(dir, relativa); !carpetas) return carpetas;
    if (auto escrito = Escribir(ruta, datos); !escrito) return escrito;
  }
  Podar(dir, "", contenido);
  return {};
}

comun::Resultado<void> escribirPagina(const std::string& dir) {
  auto contenido = contenidoDeLaPagina(kPagina);
  // The look's files: its style sheet, its palettes, the logo made from the
  // icon drawing, and each font with its licence (one entry for a licence
  // that two fonts share).
  const marca::Aspecto aspecto = marca::Leer();
  const std::string css = aspecto.CSS();
  const std::string paletas = aspecto.PaletasJSON();
  auto icono = comun::BuscarIncrustado(kPagina, "herramientas/icono/kobrel.svg");
  if (!icono) return comun::Falla("falta herramientas/icono/kobrel.svg entre las páginas");
  auto svg = aspecto.SVGDeLaK(*icono);
  if (!svg) return std::unexpected(svg.error());
  contenido["aspecto.css"] = css;
  contenido["aspecto.json"] = paletas;
  contenido["marca.svg"] = *svg;
  for (const marca::Letra& letra : aspecto.Letras) {
    for (const std::string& nombre : {letra.Archivo, letra.Licencia}) {
      auto datos = marca::ArchivoDeLetras(nombre);
      if (!datos) return std::unexpected(datos.error());
      contenido["letras/" + nombre] = *datos;
    }
  }
  return escribirPaginaCon(dir, contenido);
}

}  // namespace kobrel
