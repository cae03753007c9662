#include "comun/formato.h"

#include <cstdarg>
#include <cstdio>

namespace comun {

std::string Formato(const char* formato, ...) {
  va_list args;
  va_start(args, formato);
  va_list copia;
  va_copy(copia, args);
  const int n = std::vsnprintf(nullptr, 0, formato, copia);
  va_end(copia);
  std::string salida;
  if (n > 0) {
    salida.resize(static_cast<std::size_t>(n));
    std::vsnprintf(salida.data(), salida.size() + 1, formato, args);
  }
  va_end(args);
  return salida;
}

}  // namespace comun
