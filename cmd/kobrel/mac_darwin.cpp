// What every role does first on macOS: the program's own path is read once,
// before anything can move the file, and development builds take the system
// programs from the folder of stand-ins named by KOBREL_HERRAMIENTAS and let
// the windows' test hooks through.
#include <cstdlib>

#include "actualizar/numeros.h"
#include "cmd/kobrel/kobrel.h"
#include "comun/proceso.h"
#include "mac/herramientas.h"
#include "ventanas/guion.h"

namespace kobrel {

void alArrancar() {
  (void)comun::proceso::EsteEjecutable();
  if (!actualizar::numeros(version).publicada) {
    const char* h = std::getenv("KOBREL_HERRAMIENTAS");
    if (h && *h) mac::Usar(mac::Herramientas::En(h));
    ventanas::UsarGanchosDePrueba(true);
  }
}

}  // namespace kobrel
