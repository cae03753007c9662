// What a person reads of a failure inside the memory folder: the folder's
// files named relative to it.
//
// Thread safety: a free function; any thread.
#ifndef KOBREL_CARPETA_TU_CARPETA_H_
#define KOBREL_CARPETA_TU_CARPETA_H_

#include <string>

#include "comun/error.h"

namespace carpeta {

// The error as a person reads it: every path inside the memory folder
// `carpeta` named relative to it ("perfil.md", not "/Users/…/Kobrel/perfil.md")
// and the folder itself as "tu carpeta". The error comes back as it was when
// it names no such path; otherwise it is wrapped, so its kind and number stay
// reachable.
comun::Error EnTuCarpeta(const comun::Error& error, const std::string& carpeta);

}  // namespace carpeta

#endif  // KOBREL_CARPETA_TU_CARPETA_H_
