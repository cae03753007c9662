/*
 * Reads the time from the environment's clock, or the system's.
 */
#include "listo/entorno.h"

namespace listo {

comun::tiempo::Instante Entorno::ahora() const {
  if (Ahora) return Ahora();
  return comun::tiempo::Ahora();
}

}  // namespace listo
