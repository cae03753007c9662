/*
 * Both public functions run the same bit-accumulator encoder and differ only in the alphabet they
 * pass.
 */
#include "comun/base32.h"

#include <cstdint>

namespace comun::base32 {

namespace {
std::string Codificar(std::string_view datos, const char* alfabeto) {
  std::string texto;
  texto.reserve((datos.size() * 8 + 4) / 5);
  std::uint32_t bits = 0;
  int cuantos = 0;
  for (unsigned char b : datos) {
    bits = (bits << 8) | b;
    cuantos += 8;
    while (cuantos >= 5) {
      cuantos -= 5;
      texto.push_back(alfabeto[(bits >> cuantos) & 0x1f]);
    }
    // Drops the bits already written, so at most 4 stay and the next shift by 8 never needs more
    // than 12.
    bits &= (1u << cuantos) - 1;
  }
  // Zeros fill the last group on the right: "f" leaves 110, which becomes 11000, 24, 'Y'.
  if (cuantos > 0) texto.push_back(alfabeto[(bits << (5 - cuantos)) & 0x1f]);
  return texto;
}
}  // namespace

std::string Mayusculas(std::string_view datos) { return Codificar(datos, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"); }

std::string Minusculas(std::string_view datos) { return Codificar(datos, "abcdefghijklmnopqrstuvwxyz234567"); }

}  // namespace comun::base32
