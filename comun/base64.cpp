#include "comun/base64.h"

#include <array>
#include <cstdint>

namespace comun::base64 {
namespace {

constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNo = 0xFF;

constexpr std::array<std::uint8_t, 256> Mapa() {
  std::array<std::uint8_t, 256> m{};
  for (auto& v : m) v = kNo;
  for (std::uint8_t i = 0; i < 64; ++i) m[static_cast<unsigned char>(kAlfabeto[i])] = i;
  return m;
}
constexpr std::array<std::uint8_t, 256> kMapa = Mapa();

Error Corrupto(std::size_t posicion) {
  return Error("illegal base64 data at input byte " + std::to_string(posicion));
}

bool EsSalto(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::string Codificar(std::string_view datos) {
  std::string r;
  r.reserve((datos.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= datos.size(); i += 3) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(datos[i])) << 16 |
                      static_cast<std::uint32_t>(static_cast<unsigned char>(datos[i + 1])) << 8 |
                      static_cast<unsigned char>(datos[i + 2]);
    r += kAlfabeto[v >> 18];
    r += kAlfabeto[(v >> 12) & 63];
    r += kAlfabeto[(v >> 6) & 63];
    r += kAlfabeto[v & 63];
  }
  const std::size_t resto = datos.size() - i;
  if (resto > 0) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(datos[i])) << 16;
    if (resto == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(datos[i + 1])) << 8;
    r += kAlfabeto[v >> 18];
    r += kAlfabeto[(v >> 12) & 63];
    r += resto == 2 ? kAlfabeto[(v >> 6) & 63] : '=';
    r += '=';
  }
  return r;
}

// Quantum by quantum, as Go's decoder: the error offsets are Go's.
Resultado<std::string> Decodificar(std::string_view src) {
  std::string r;
  r.reserve(src.size() / 4 * 3);
  std::size_t si = 0;
  while (true) {
    std::uint8_t d[4] = {0, 0, 0, 0};
    std::size_t largo = 4;
    bool fin = false;
    for (std::size_t j = 0; j < 4; ++j) {
      if (si == src.size()) {
        if (j == 0) return r;
        return std::unexpected(Corrupto(si - j));
      }
      const char c = src[si++];
      const std::uint8_t v = kMapa[static_cast<unsigned char>(c)];
      if (v != kNo) {
        d[j] = v;
        continue;
      }
      if (EsSalto(c)) {
        --j;
        continue;
      }
      if (c != '=' || j < 2) return std::unexpected(Corrupto(si - 1));
      if (j == 2) {
        while (si < src.size() && EsSalto(src[si])) ++si;
        if (si == src.size()) return std::unexpected(Corrupto(src.size()));
        if (src[si] != '=') return std::unexpected(Corrupto(si - 1));
        ++si;
      }
      while (si < src.size() && EsSalto(src[si])) ++si;
      if (si < src.size()) return std::unexpected(Corrupto(si));
      largo = j;
      fin = true;
      break;
    }
    const std::uint32_t v = std::uint32_t{d[0]} << 18 | std::uint32_t{d[1]} << 12 | std::uint32_t{d[2]} << 6 | d[3];
    r += static_cast<char>(v >> 16);
    if (largo >= 3) r += static_cast<char>((v >> 8) & 0xFF);
    if (largo == 4) r += static_cast<char>(v & 0xFF);
    if (fin) return r;
  }
}

}  // namespace comun::base64
