// The detached start of `sincronizar` and `dispositivos`.
#include "cmd/kobrel/kobrel.h"
#include "comun/proceso.h"
#include "instalar/instalar.h"

namespace kobrel {

bool aparte(const Argumentos& args) {
  if (args.size() > 1 && args.back() == "--aparte") return false;
  auto programa = comun::proceso::EsteEjecutable();
  if (!programa) return false;
  Argumentos conAparte = args;
  conAparte.push_back("--aparte");
  return instalar::Lanzar(*programa, conAparte).has_value();
}

}  // namespace kobrel
