// Helpers shared by the package's files.
#ifndef KOBREL_INSTALAR_INTERNO_H_
#define KOBREL_INSTALAR_INTERNO_H_

#include <string>

#include "comun/error.h"

namespace instalar {

// $HOME; an empty one is an error.
comun::Resultado<std::string> casa();
// $TMPDIR, or "/tmp" when it is empty.
std::string temporal();

}  // namespace instalar

#endif  // KOBREL_INSTALAR_INTERNO_H_
