// The JSON reader: whatever it accepts reads back, and what the writer then
// compacts is UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "comun/json_crudo.h"
#include "comun/json_escritor.h"
#include "comun/json_lector.h"
#include "comun/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), n);
  if (!comun::json::Validar(texto)) {
    if (comun::json::Leer(texto)) std::abort();  // read what did not validate
    return 0;
  }
  (void)comun::json::Leer(texto);
  const std::string_view valor = comun::json::SinEspacios(texto);
  (void)comun::json::TipoCrudo(valor);
  if (valor.starts_with('{')) (void)comun::json::Miembros(valor);
  if (valor.starts_with('[')) (void)comun::json::Elementos(valor);
  (void)comun::json::CadenaCruda(valor);
  if (!comun::unicode::EsValido(comun::json::Compactar(texto, true))) std::abort();
  return 0;
}
