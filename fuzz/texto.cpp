// The folder check's text rules on any file content.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "carpeta/texto.h"

// Runs each rule over the same bytes and drops the results: only a crash, a hang or a sanitizer
// report counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const std::string_view t(reinterpret_cast<const char*>(datos), n);
  (void)carpeta::revisarPerfil(t);
  (void)carpeta::revisarQuienSoy(t);
  (void)carpeta::revisarAprendizajes(t);
  (void)carpeta::revisarOpcional(t);
  (void)carpeta::mayuscula(t);
  (void)carpeta::palabras(t);
  return 0;
}
