// The detached start of `sincronizar` and `dispositivos`.
#include "cmd/kobrel/kobrel.h"
#include "comun/proceso.h"
#include "comun/rutas.h"

namespace kobrel {

bool aparte(const Argumentos& args) {
  if (args.size() > 1 && args.back() == "--aparte") return false;
  auto programa = comun::proceso::EsteEjecutable();
  if (!programa) return false;
  Argumentos conAparte = args;
  conAparte.push_back("--aparte");
  return comun::proceso::Lanzar(*programa, conAparte, comun::rutas::Dir(*programa)).has_value();
}

}  // namespace kobrel
