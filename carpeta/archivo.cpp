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
  auto r = comun::temporal::Reemplazar(ruta, "." + base + ".kobrel-*", datos, kIntentosDeRenombrar, kPausaDeRenombrar);
  if (!r && r.error().Es(comun::temporal::ErrAlRenombrar)) {
    return std::unexpected(comun::Error::Envolver("no he podido guardar " + base + ": " + r.error().Texto(), r.error()));
  }
  return r;
}

}  // namespace carpeta
