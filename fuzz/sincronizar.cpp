// What the sync engine reads from the storage and from its own state: sealed
// objects (the envelope, the gzip inside, the records), object names and
// "estado.json".
//
// Every input is also sealed here with a vault's keys, so that the gzip and
// record readers behind the decryption see it; a record that reads, written
// back, reads the same, and so does a state file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "boveda/codigo.h"
#include "boveda/llaves.h"
#include "sincronizar/estado.h"
#include "sincronizar/objetos.h"

namespace {

// Larger inputs only make the records longer.
constexpr std::size_t kMaximo = std::size_t{1} << 20;

// The vault of the code 5, 18, 31, ...: the seeds "sellado_*" are objects of
// this vault, sealed under kNombre.
const boveda::Llaves& Llaves() {
  static const boveda::Llaves llaves = [] {
    boveda::Codigo c;
    for (std::size_t i = 0; i < c.bytes.size(); ++i) c.bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return c.Llaves();
  }();
  return llaves;
}

constexpr std::string_view kNombre = "cambios/k3v7q2mxa4bzd/000000000001";

// Opens the input sealed as kNombre into a record R; when it reads, its own
// JSON reads back to the same JSON.
template <typename R>
void Registro(std::string_view sellado) {
  R r;
  if (!sincronizar::abrir(Llaves(), kNombre, sellado, r)) return;
  const std::string json = sincronizar::codificar(r);
  R otra;
  if (!sincronizar::decodificar(json, otra) || sincronizar::codificar(otra) != json) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t n) {
  if (n > kMaximo) return 0;
  const std::string_view datos(reinterpret_cast<const char*>(bytes), n);

  // The input as an object of the storage, and as a name listed there.
  (void)sincronizar::abrirJSON(Llaves(), kNombre, datos);
  // A small limit: the gzip trailer sizes the buffers, up to the limit.
  (void)sincronizar::descomprimir(datos, std::size_t{1} << 16);
  (void)sincronizar::deCambio(datos);
  (void)sincronizar::CubreDeFoto(datos);

  // The input as the plain JSON of a sealed object of each kind.
  auto gz = sincronizar::comprimir(datos);
  if (!gz) std::abort();
  const std::string sellado = Llaves().Cifrar(kNombre, *gz);
  auto claro = sincronizar::abrirJSON(Llaves(), kNombre, sellado, kMaximo);
  if (!claro || *claro != datos) std::abort();
  Registro<sincronizar::dispositivo>(sellado);
  Registro<sincronizar::cambio>(sellado);
  Registro<sincronizar::foto>(sellado);
  Registro<sincronizar::Mudanza>(sellado);

  // The input as "estado.json".
  if (auto e = sincronizar::DecodificarEstado(datos)) {
    const std::string escrito = sincronizar::CodificarEstado(*e);
    auto otra = sincronizar::DecodificarEstado(escrito);
    if (!otra || sincronizar::CodificarEstado(*otra) != escrito) std::abort();
  }
  return 0;
}
