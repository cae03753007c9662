/*
 * Turns bytes into hexadecimal digits and back; a -1 from Valor makes the decoder refuse the whole
 * text.
 */
#include "comun/hex.h"

namespace comun::hex {

namespace {
int Valor(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string Codificar(std::string_view datos) {
  static constexpr char kCifras[] = "0123456789abcdef";
  std::string texto;
  texto.reserve(datos.size() * 2);
  for (unsigned char b : datos) {
    // b is unsigned, so the shift brings in no sign bits: 0xa5 gives indices 10 and 5, written
    // "a5".
    texto.push_back(kCifras[b >> 4]);
    texto.push_back(kCifras[b & 0x0f]);
  }
  return texto;
}

std::optional<std::string> Decodificar(std::string_view texto) {
  // An even length also keeps texto[i + 1] in range below.
  if (texto.size() % 2 != 0) return std::nullopt;
  std::string datos;
  datos.reserve(texto.size() / 2);
  for (std::size_t i = 0; i < texto.size(); i += 2) {
    int alto = Valor(texto[i]);
    int bajo = Valor(texto[i + 1]);
    if (alto < 0 || bajo < 0) return std::nullopt;
    datos.push_back(static_cast<char>(alto << 4 | bajo));
  }
  return datos;
}

}  // namespace comun::hex
