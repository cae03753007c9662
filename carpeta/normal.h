// The search's normal form of a text (decomposition, combining marks
// U+0300–U+036F dropped except the tilde U+0303, composition, simple lower
// case), computed fast where the text allows it: ASCII needs only its letter
// case; a code point whose normal form does not depend on its neighbours (an
// "isolated" one) goes through a table; anything else goes the whole way.
//
// Thread safety: pure functions over tables built once; any thread.
#ifndef KOBREL_CARPETA_NORMAL_H_
#define KOBREL_CARPETA_NORMAL_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace carpeta::normal {

// The normal form of one isolated code point: at most as long as the code
// point's own UTF-8 bytes.
struct Forma {
  char bytes[4];
  unsigned char largo;
  std::string_view Vista() const { return std::string_view(bytes, largo); }
};

// The normal form of `c` when it is an isolated code point (no combining
// class, no part in a composition with its neighbours once its own marks are
// gone, a form no longer than itself); nullptr otherwise. For ASCII, its
// lower case.
const Forma* DeAislado(char32_t c);

// The normal form computed from scratch, the whole way.
std::string Despacio(std::string_view texto);

// The normal form of `texto` into `destino`, reusing its storage.
void En(std::string_view texto, std::string& destino);

// Eight ASCII bytes in lower case.
inline std::uint64_t MinusculasASCII(std::uint64_t x) {
  constexpr std::uint64_t kUnos = 0x0101010101010101ULL;
  const std::uint64_t mayorQueZ = x + kUnos * (0x7F - 'Z');  // high bit set above 'Z'
  const std::uint64_t desdeA = x + kUnos * (0x80 - 'A');     // high bit set from 'A'
  const std::uint64_t mayuscula = desdeA & ~mayorQueZ & (kUnos * 0x80);
  return x | (mayuscula >> 2);
}

inline char MinusculaASCII(char b) { return (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : b; }

}  // namespace carpeta::normal

#endif  // KOBREL_CARPETA_NORMAL_H_
