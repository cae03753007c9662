// The vault's 12 words as a person types them: anything that reads as a code
// reads the same from its own words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "boveda/codigo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const std::string_view t(reinterpret_cast<const char*>(datos), n);
  auto c = boveda::DesdePalabras(t);
  if (!c) return 0;
  for (const char* idioma : {"es", "en"}) {
    std::string palabras;
    for (const std::string& p : c->Palabras(idioma)) palabras += p + " ";
    auto otra = boveda::DesdePalabras(palabras);
    if (!otra || *otra != *c) std::abort();
  }
  return 0;
}
