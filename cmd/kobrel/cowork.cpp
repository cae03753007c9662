// `kobrel cowork <archivo.zip>`: the Cowork plugin archive for uploading by
// hand in Claude Desktop.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

#include "cmd/kobrel/kobrel.h"
#include "cmd/kobrel/programas.h"
#include "comun/archivos.h"
#include "conectar/cowork.h"

namespace kobrel {

int pluginDeCowork(const std::string& archivo, std::ostream& salida, std::ostream& errores) {
  const auto fallo = [&](const comun::Error& e) {
    errores << "No he podido hacer el plugin: " << e.Texto() << '\n';
    return 1;
  };
  auto e = entornoReal();
  if (!e) return fallo(e.error());
  auto zip = conectar::PluginDeCowork(*e, idioma(), version);
  if (!zip) return fallo(zip.error());
  if (auto r = comun::archivos::Escribir(archivo, *zip, 0644); !r) return fallo(r.error());
  salida << "El plugin de Kobrel para Cowork está en " << archivo
         << ". Súbelo en Claude Desktop, en Personalización › Plugins › Agregar › Subir plugin. Arranca "
         << e->Programa << ".\n";
  return 0;
}

}  // namespace kobrel
