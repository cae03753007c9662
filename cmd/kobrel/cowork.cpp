// `kobrel cowork <archivo.zip>`: the Cowork plugin archive for uploading by
// hand in Claude Desktop.
#include <cerrno>
#include <ostream>

#include "cmd/kobrel/kobrel.h"
#include "cmd/kobrel/programas.h"
#include "comun/archivos.h"
#include "comun/palabras.h"
#include "comun/rutas.h"
#include "conectar/cowork.h"
#include "instalar/instalar.h"

namespace kobrel {

namespace {

// Why the archive could not be written where the person said.
std::string AlEscribir(const std::string& archivo, const comun::Error& e) {
  if (e.Numero() == ENOENT) return "la carpeta " + comun::rutas::Dir(archivo) + " no existe";
  if (e.Numero() == EISDIR) return archivo + " es una carpeta";
  return "no se puede escribir en " + archivo + ": " + comun::Causa(e);
}

}  // namespace

int pluginDeCowork(const std::string& archivo, std::ostream& salida, std::ostream& errores) {
  const auto fallo = [&](const std::string& porque) {
    errores << comun::Oracion("No he podido hacer el plugin: " + porque) << '\n';
    return 1;
  };
  auto e = entornoReal();
  if (!e) return fallo(e.error().Texto());
  auto zip = conectar::PluginDeCowork(*e, idioma(), version);
  if (!zip) return fallo(zip.error().Texto());
  if (auto r = comun::archivos::Escribir(archivo, *zip, 0644); !r) return fallo(AlEscribir(archivo, r.error()));
  // The plugin starts the program by its path: a copy that is not the
  // installed one serves only while it stays where it is.
  salida << "El plugin de Kobrel para Cowork está en " << archivo
         << ". Súbelo en Claude Desktop, en Personalización › Plugins › Agregar › Subir plugin. El plugin arranca "
         << e->Programa
         << (instalar::Instalada(e->Programa)
                 ? "."
                 : ", que no es el Kobrel instalado: si mueves o borras ese archivo, el plugin deja de funcionar.")
         << "\n";
  return 0;
}

}  // namespace kobrel
