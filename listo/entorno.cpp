#include "listo/entorno.h"

namespace listo {

std::chrono::milliseconds pausaTrasReiniciar{6000};

comun::tiempo::Instante Entorno::ahora() const {
  if (Ahora) return Ahora();
  return comun::tiempo::Ahora();
}

}  // namespace listo
