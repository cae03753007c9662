// The format-preserving JSON editor: a file it reads is written back in the
// file's own conventions, and that text reads again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conectar/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const std::string_view bytes(reinterpret_cast<const char*>(datos), n);
  auto leido = conectar::leerJSON(bytes);
  if (!leido) return 0;
  const std::string escrito = conectar::escribirJSON(leido->raiz, leido->estilo);
  auto otra = conectar::leerJSON(escrito);
  if (!otra) std::abort();  // what we write must read
  if (conectar::escribirJSON(otra->raiz, otra->estilo) != escrito) std::abort();
  return 0;
}
