#include "comun/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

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
  return Error("no vale lo que hay en el byte " + std::to_string(posicion));
}

bool EsSalto(char c) { return c == '\n' || c == '\r'; }

using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Palabras4 = std::uint32_t __attribute__((vector_size(16)));

// Twelve bytes from `d` (sixteen readable) into sixteen characters at `o`,
// with the compiler's vector types: each three bytes go into a 32-bit lane
// (the first byte highest), its four 6-bit values are cut out by shifts, and
// each value becomes its character by the offsets of the alphabet's runs.
void Doce(const unsigned char* d, char* o) {
  Bytes16 v;
  std::memcpy(&v, d, sizeof v);
  const auto w = (Palabras4)__builtin_shufflevector(v, v, 2, 1, 0, 0, 5, 4, 3, 3, 8, 7, 6, 6, 11, 10, 9, 9);
  const Palabras4 seis = {63, 63, 63, 63};
  const Palabras4 indices = ((w >> 18) & seis) | (((w >> 12) & seis) << 8) | (((w >> 6) & seis) << 16) |
                            ((w & seis) << 24);
  const auto i = (Bytes16)indices;
  auto todos = [](unsigned char c) { return Bytes16{c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c}; };
  // 'A' for 0..25, then 'a' - 26, '0' - 52, '+' - 62 and '/' - 63 (mod 256).
  Bytes16 desplazamiento = todos('A');
  desplazamiento += (Bytes16)(i > todos(25)) & todos(6);
  desplazamiento += (Bytes16)(i > todos(51)) & todos(static_cast<unsigned char>(-75));
  desplazamiento += (Bytes16)(i > todos(61)) & todos(static_cast<unsigned char>(-15));
  desplazamiento += (Bytes16)(i > todos(62)) & todos(3);
  const Bytes16 r = i + desplazamiento;
  std::memcpy(o, &r, sizeof r);
}

}  // namespace

void Anadir(std::string& destino, std::string_view datos) {
  const std::size_t antes = destino.size();
  const std::size_t largo = antes + (datos.size() + 2) / 3 * 4;
  // Written straight into the string, not filled first (the size asked for is
  // returned: libstdc++ 12 hands the callback the capacity).
  destino.resize_and_overwrite(largo, [&](char* r, std::size_t) {
    char* o = r + antes;
    const auto* d = reinterpret_cast<const unsigned char*>(datos.data());
    std::size_t i = 0;
    for (; i + 16 <= datos.size(); i += 12, o += 16) Doce(d + i, o);
    for (; i + 3 <= datos.size(); i += 3) {
      const std::uint32_t v = std::uint32_t{d[i]} << 16 | std::uint32_t{d[i + 1]} << 8 | d[i + 2];
      *o++ = kAlfabeto[v >> 18];
      *o++ = kAlfabeto[(v >> 12) & 63];
      *o++ = kAlfabeto[(v >> 6) & 63];
      *o++ = kAlfabeto[v & 63];
    }
    const std::size_t resto = datos.size() - i;
    if (resto > 0) {
      std::uint32_t v = std::uint32_t{d[i]} << 16;
      if (resto == 2) v |= std::uint32_t{d[i + 1]} << 8;
      *o++ = kAlfabeto[v >> 18];
      *o++ = kAlfabeto[(v >> 12) & 63];
      *o++ = resto == 2 ? kAlfabeto[(v >> 6) & 63] : '=';
      *o++ = '=';
    }
    return largo;
  });
}

std::string Codificar(std::string_view datos) {
  std::string r;
  Anadir(r, datos);
  return r;
}

// Quantum by quantum, past line breaks; an error names the offset where the
// text stops being valid, as base64.h says.
Resultado<std::string> Decodificar(std::string_view src) {
  std::string r(src.size() / 4 * 3 + 3, '\0');
  char* o = r.data();
  std::size_t si = 0;
  // Whole quanta without line breaks or padding go the short way.
  while (si + 4 < src.size()) {
    const std::uint8_t a = kMapa[static_cast<unsigned char>(src[si])];
    const std::uint8_t b = kMapa[static_cast<unsigned char>(src[si + 1])];
    const std::uint8_t c = kMapa[static_cast<unsigned char>(src[si + 2])];
    const std::uint8_t e = kMapa[static_cast<unsigned char>(src[si + 3])];
    if (((a | b | c | e) & 0xC0) != 0) break;
    const std::uint32_t v = std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{c} << 6 | e;
    *o++ = static_cast<char>(v >> 16);
    *o++ = static_cast<char>((v >> 8) & 0xFF);
    *o++ = static_cast<char>(v & 0xFF);
    si += 4;
  }
  while (true) {
    std::uint8_t d[4] = {0, 0, 0, 0};
    std::size_t largo = 4;
    bool fin = false;
    for (std::size_t j = 0; j < 4; ++j) {
      if (si == src.size()) {
        if (j == 0) {
          r.resize(static_cast<std::size_t>(o - r.data()));
          return r;
        }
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
    *o++ = static_cast<char>(v >> 16);
    if (largo >= 3) *o++ = static_cast<char>((v >> 8) & 0xFF);
    if (largo == 4) *o++ = static_cast<char>(v & 0xFF);
    if (fin) {
      r.resize(static_cast<std::size_t>(o - r.data()));
      return r;
    }
  }
}

}  // namespace comun::base64
