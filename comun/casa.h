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

// The home folder as Casa gives it, which must already be a folder: what the
// program makes goes inside it, never the home itself nor the path to it.
// Otherwise an error "tu carpeta de inicio, <path>, no existe" (or the
// system's reason, or "no es una carpeta").
Resultado<std::string> CasaQueHay();

}  // namespace comun

#endif  // KOBREL_COMUN_CASA_H_
