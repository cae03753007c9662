// The bridge: frames read from a byte stream, each body answered by a
// session with no memory folder; every reply is one UTF-8 JSON object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "comun/json_lector.h"
#include "comun/unicode.h"
#include "puente/mensaje.h"
#include "puente/sesion.h"

namespace {

class Bytes : public puente::FlujoDeEntrada {
 public:
  explicit Bytes(std::string_view b) : b_(b) {}
  comun::Resultado<std::size_t> Leer(char* destino, std::size_t cuantos) override {
    const std::size_t n = std::min(cuantos, b_.size());
    std::memcpy(destino, b_.data(), n);
    b_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view b_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No settings file: no memory folder, nothing on the disk is touched.
  ::setenv("KOBREL_AJUSTES", "/nonexistent/kobrel-fuzz/ajustes.json", 1);
  ::setenv("KOBREL_SIN_ACTUALIZAR", "1", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  Bytes entrada(std::string_view(reinterpret_cast<const char*>(datos), n));
  puente::Opciones o;
  o.Version = "9.9.9";
  puente::Sesion s = puente::NuevaSesion(o);
  for (int k = 0; k < 16; ++k) {
    auto cuerpo = puente::Leer(entrada);
    if (!cuerpo) break;
    const std::string r = s.Atender(*cuerpo);
    if (!comun::unicode::EsValido(r) || !r.starts_with('{') || !comun::json::Validar(r)) std::abort();
  }
  return 0;
}
