#include "carpeta/archivo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "comun/archivos.h"
#include "comun/rutas.h"
#include "comun/temporal.h"

namespace carpeta {

namespace {
constexpr int kIntentosDeRenombrar = 21;
constexpr std::chrono::milliseconds kPausaDeRenombrar{50};
}  // namespace

comun::Resultado<comun::Descriptor> Abrir(const std::string& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(comun::ErrorDeRuta("open", ruta, errno));
  return comun::Descriptor(fd);
}

comun::Resultado<std::string> LeerArchivo(const std::string& ruta) { return comun::archivos::Leer(ruta); }

comun::Resultado<void> EscribirDeUnaVez(const std::string& ruta, std::string_view datos) {
  const std::string base = comun::rutas::Base(ruta);
  auto temporal = comun::temporal::Crear(comun::rutas::Dir(ruta), "." + base + ".kobrel-*");
  if (!temporal) return std::unexpected(temporal.error());
  const std::string nuevo = temporal->ruta;
  const auto fallar = [&](comun::Error e) -> comun::Resultado<void> {
    ::unlink(nuevo.c_str());
    return std::unexpected(std::move(e));
  };
  if (auto r = comun::archivos::EscribirTodo(temporal->fd.get(), datos, nuevo); !r) return fallar(r.error());
  // On disk before it replaces the old file, so a crash never leaves it empty.
  if (auto r = comun::temporal::AlDisco(temporal->fd.get(), nuevo); !r) return fallar(r.error());
  if (::close(temporal->fd.Soltar()) != 0) return fallar(comun::ErrorDeRuta("close", nuevo, errno));
  if (auto r = comun::temporal::Renombrar(nuevo, ruta, kIntentosDeRenombrar, kPausaDeRenombrar); !r) {
    return fallar(comun::Error::Envolver("no he podido guardar " + base + ": " + r.error().Texto(), r.error()));
  }
  return {};
}

}  // namespace carpeta
