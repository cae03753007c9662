// The date of a code change as the pages and the summary word it.
#include "cmd/kobrel/dispositivos.h"
#include "comun/formato.h"

namespace kobrel {

std::string cuandoCambio(const comun::tiempo::Instante& hora) {
  const comun::tiempo::Fecha f = comun::tiempo::Partes(comun::tiempo::EnLocal(hora));
  return comun::Formato("el %02d/%02d a las %02d:%02d", f.dia, f.mes, f.hora, f.minuto);
}

}  // namespace kobrel
