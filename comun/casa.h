// The person's home folder, as the environment names it.
//
// Thread safety: reads the environment; safe while nobody changes it.
#ifndef KOBREL_COMUN_CASA_H_
#define KOBREL_COMUN_CASA_H_

#include <string>

#include "comun/error.h"

namespace comun {

// The value of HOME, unchanged. Unset or empty, it is an error whose text
// tells the person, in Spanish, that the home folder is unknown.
Resultado<std::string> Casa();

}  // namespace comun

#endif  // KOBREL_COMUN_CASA_H_
