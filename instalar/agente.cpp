// The per-user launch agent of the background sync: a property list in
// ~/Library/LaunchAgents that launchd reads at every login. The system is not
// asked to load it when it is written; it takes effect at the next login.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "comun/archivos.h"
#include "comun/proceso.h"
#include "comun/rutas.h"
#include "instalar/instalar.h"
#include "instalar/interno.h"
#include "mac/herramientas.h"

namespace instalar {

comun::Resultado<std::string> rutaDelAgente() {
  auto h = casa();
  if (!h) return std::unexpected(h.error());
  return comun::rutas::Unir(*h, "Library", "LaunchAgents", std::string(kEtiquetaDelAgente) + ".plist");
}

std::string textoDelAgente(std::string_view programa) {
  std::string t = kAperturaDePlist;
  t += "\t<key>Label</key>\n"
      "\t<string>";
  t += kEtiquetaDelAgente;
  t += "</string>\n"
       "\t<key>ProgramArguments</key>\n"
       "\t<array>\n"
       "\t\t<string>";
  t += escapar(programa);
  t += "</string>\n"
       "\t\t<string>sincronizar</string>\n"
       "\t\t<string>--aparte</string>\n"
       "\t</array>\n"
       "\t<key>RunAtLoad</key>\n"
       "\t<true/>\n"
       "\t<key>AbandonProcessGroup</key>\n"
       "\t<true/>\n"
       "\t<key>AssociatedBundleIdentifiers</key>\n"
       "\t<string>com.torvanek.kobrel</string>\n"
       "</dict>\n"
       "</plist>\n";
  return t;
}

comun::Resultado<void> ArrancarConLaSesion(Registro*, std::string_view programa) {
  auto ruta = rutaDelAgente();
  if (!ruta) return std::unexpected(ruta.error());
  if (auto r = comun::archivos::CrearCarpetas(comun::rutas::Dir(*ruta), 0755); !r) return r;
  return comun::archivos::Escribir(*ruta, textoDelAgente(programa), 0644);
}

comun::Resultado<void> NoArrancarConLaSesion(Registro*) {
  auto ruta = rutaDelAgente();
  if (!ruta) return std::unexpected(ruta.error());
  // An agent that is not loaded makes launchctl fail: that is no failure here.
  (void)comun::proceso::Ejecutar(
      {.programa = mac::Actuales().launchctl,
       .argumentos = {"bootout", "gui/" + std::to_string(::getuid()) + "/" + std::string(kEtiquetaDelAgente)}});
  if (std::remove(ruta->c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(comun::ErrorDeRuta("remove", *ruta, errno));
  }
  return {};
}

}  // namespace instalar
