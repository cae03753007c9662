#include "llavero/llavero.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "comun/hex.h"
#include "comun/rutas.h"
#include "comun/temporal.h"
#include "comun/unicode.h"
#include "llavero/llavero_darwin.h"
#include "mac/herramientas.h"

namespace llavero {

const comun::Clase ErrNoHay{"no hay ningún código guardado en este ordenador"};

namespace {

// A stored code is 32 or 64 characters; anything far larger is not ours.
constexpr std::size_t kMaximo = 64 * 1024;

// The stored text as bytes; what does not decode is worded for the person,
// naming the file.
comun::Resultado<std::string> decodificar(std::string_view texto, const std::string& ruta) {
  if (auto bytes = comun::hex::Decodificar(texto)) return *bytes;
  const std::string inicio = "el código guardado en " + ruta + " no se entiende: ";
  for (std::size_t i = 0; i < texto.size();) {
    const char32_t c = comun::unicode::Decodificar(texto, i);
    if (c >= 0x80 || std::isxdigit(static_cast<int>(c)) == 0) {
      std::string caracter;
      comun::unicode::Codificar(c, caracter);
      return comun::Falla(inicio + "«" + caracter + "» no es una cifra hexadecimal");
    }
  }
  return comun::Falla(inicio + "tiene un número impar de cifras");
}

const char* Variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

}  // namespace

comun::Resultado<std::string> Archivo::Leer() {
  auto texto = comun::archivos::Leer(ruta_, kMaximo);
  if (!texto) {
    if (texto.error().Numero() == ENOENT) return std::unexpected(comun::Error(ErrNoHay.nombre, &ErrNoHay));
    return std::unexpected(texto.error());
  }
  return decodificar(comun::unicode::Recortar(*texto), ruta_);
}

comun::Resultado<void> Archivo::Guardar(const std::string& datos) {
  const std::string carpeta = comun::rutas::Dir(ruta_);
  if (auto r = comun::archivos::CrearCarpetas(carpeta, 0755); !r) return r;
  // A new file with mode 0600 from its first byte, forced to the disk and
  // renamed over the old one: never an empty or half-written code, never a
  // looser mode than the owner's.
  auto temporal = comun::temporal::Crear(carpeta, "." + comun::rutas::Base(ruta_) + ".nuevo-*");
  if (!temporal) return std::unexpected(comun::temporal::AlGuardar(ruta_, temporal.error()));
  const std::string texto = comun::hex::Codificar(datos) + "\n";
  auto escrito = comun::archivos::EscribirTodo(temporal->fd.get(), texto, temporal->ruta);
  if (escrito && ::fchmod(temporal->fd.get(), 0600) != 0) {
    escrito = std::unexpected(comun::ErrorDeRuta("chmod", temporal->ruta, errno));
  }
  if (escrito) escrito = comun::temporal::AlDisco(temporal->fd.get(), temporal->ruta);
  temporal->fd.Cerrar();
  if (escrito) escrito = comun::temporal::Renombrar(temporal->ruta, ruta_, 1, {});
  if (!escrito) {
    ::unlink(temporal->ruta.c_str());
    return std::unexpected(comun::temporal::AlGuardar(ruta_, escrito.error()));
  }
  // The rename itself reaches the disk with its folder.
  comun::Descriptor dir(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valido()) (void)comun::temporal::AlDisco(dir.get(), carpeta);
  return {};
}

comun::Resultado<void> Archivo::Borrar() {
  if (::unlink(ruta_.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(comun::ErrorDeRuta("remove", ruta_, errno));
  }
  return {};
}

std::unique_ptr<Llavero> DelSistema() {
  if (const char* archivo = Variable("KOBREL_LLAVERO")) return std::make_unique<Archivo>(archivo);
  if (const char* ajustes = Variable("KOBREL_AJUSTES")) {
    return std::make_unique<Archivo>(comun::rutas::Unir(comun::rutas::Dir(ajustes), "llavero-de-prueba.txt"));
  }
  return std::make_unique<sistema>(mac::Actuales().security);
}

}  // namespace llavero
