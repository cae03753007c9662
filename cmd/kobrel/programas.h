// The providers that `kobrel mcp` and `kobrel perfil` share: the memory
// folder and the language, both read from the settings at every call.
#ifndef KOBREL_CMD_KOBREL_PROGRAMAS_H_
#define KOBREL_CMD_KOBREL_PROGRAMAS_H_

#include <string>

#include "comun/error.h"

namespace kobrel {

// The memory folder named by the settings, or the sentence that tells the AI
// program why there is none.
comun::Resultado<std::string> carpetaDeLaMemoria();

// "en" when the settings read and say exactly "en"; "es" otherwise.
std::string idioma();

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_PROGRAMAS_H_
