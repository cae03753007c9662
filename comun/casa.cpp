#include "comun/casa.h"

#include <cstdlib>

namespace comun {

Resultado<std::string> Casa() {
  const char* casa = std::getenv("HOME");
  if (casa == nullptr || *casa == '\0') {
    return Falla("no sé cuál es tu carpeta de inicio: falta la variable HOME");
  }
  return std::string(casa);
}

}  // namespace comun
