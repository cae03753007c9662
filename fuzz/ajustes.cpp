// The settings file "ajustes.json" and the set-up assistant's state file
// "listo.json": whatever bytes either holds, the decoder answers without
// failing hard, and a record that reads, written back, reads the same and
// writes the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ajustes/ajustes.h"
#include "listo/estado.h"

namespace {

// Larger inputs only make the records longer.
constexpr std::size_t kMaximo = std::size_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t n) {
  if (n > kMaximo) return 0;
  const std::string_view datos(reinterpret_cast<const char*>(bytes), n);

  // Damaged settings still give the keys that could be read; written, they
  // read back whole.
  ajustes::Ajustes leidos;
  auto a = ajustes::Decodificar(datos, &leidos);
  if (!a && !a.error().Es(ajustes::ErrDanados)) std::abort();
  const std::string escritos = ajustes::Codificar(a ? *a : leidos);
  auto otra = ajustes::Decodificar(escritos);
  if (!otra || ajustes::Codificar(*otra) != escritos) std::abort();

  if (auto e = listo::DecodificarEstado(datos)) {
    const std::string escrito = listo::CodificarEstado(*e);
    auto otro = listo::DecodificarEstado(escrito);
    if (!otro || listo::CodificarEstado(*otro) != escrito) std::abort();
  }
  return 0;
}
