/*
 * Defines the kinds that mark bridge failures and maps an error back to the name of its kind.
 */
#include "puente/fallo.h"

namespace puente {

const comun::Clase NotFoundError{"NotFoundError"};
const comun::Clase TypeMismatchError{"TypeMismatchError"};
const comun::Clase SinCarpeta{"SinCarpeta"};
const comun::Clase RutaMala{"RutaMala"};
const comun::Clase ArchivoCambiado{"ArchivoCambiado"};

comun::Error fallo(const comun::Clase& clase, std::string texto) { return comun::Error(std::move(texto), &clase); }

std::optional<std::string_view> nombreDelFallo(const comun::Error& error) {
  // A kind missing from this list gets no name, even when fallo built the error with it.
  for (const comun::Clase* c : {&NotFoundError, &TypeMismatchError, &SinCarpeta, &RutaMala, &ArchivoCambiado}) {
    if (error.Es(*c)) return c->nombre;
  }
  return std::nullopt;
}

}  // namespace puente
