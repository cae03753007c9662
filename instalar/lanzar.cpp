// Detached starts of the program.
#include "comun/proceso.h"
#include "comun/rutas.h"
#include "instalar/instalar.h"

namespace instalar {

// comun::proceso::Lanzar gives the child its own session and /dev/null, and
// reaps it when it ends, so no zombie stays behind in a long-lived process.
comun::Resultado<void> Lanzar(const std::string& programa, const std::vector<std::string>& argumentos) {
  return comun::proceso::Lanzar(programa, argumentos, comun::rutas::Dir(programa));
}

}  // namespace instalar
