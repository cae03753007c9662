/*
 * Keeps one table of program paths for the whole process, which `Actuales` hands out by reference
 * and `Usar` overwrites in place.
 */
#include "mac/herramientas.h"

#include <utility>

namespace mac {

namespace {
Herramientas& Tabla() {
  // Built on first use, so it is ready even for code that runs during static initialisation.
  static Herramientas tabla = Herramientas::DelSistema();
  return tabla;
}
}  // namespace

Herramientas Herramientas::DelSistema() {
  return {.launchctl = "/bin/launchctl",
          .open = "/usr/bin/open",
          .plutil = "/usr/bin/plutil",
          .ps = "/bin/ps",
          .osascript = "/usr/bin/osascript",
          .security = "/usr/bin/security"};
}

Herramientas Herramientas::En(const std::string& carpeta) {
  if (carpeta.empty()) return DelSistema();
  // "/t" and "/t/" both give "/t/ps".
  const std::string d = carpeta.back() == '/' ? carpeta : carpeta + "/";
  return {.launchctl = d + "launchctl",
          .open = d + "open",
          .plutil = d + "plutil",
          .ps = d + "ps",
          .osascript = d + "osascript",
          .security = d + "security"};
}

const Herramientas& Actuales() { return Tabla(); }

void Usar(Herramientas h) { Tabla() = std::move(h); }

}  // namespace mac
