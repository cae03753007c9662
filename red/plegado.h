// How the cover compares letters: each code point case-folded and decomposed
// to its compatibility form, white space and default-ignorable characters (a
// zero-width space, a soft hyphen) giving none, so a secret reads the same
// with them between its characters. Each letter says whether it is a sign
// (punctuation or a symbol): a second comparison leaves signs out, so
// groups of a secret's characters joined by any of them (":", "_", "/",
// ", ", "·") read as the secret, and a secret that holds signs is still
// found as written by the first.
//
// Thread safety: pure functions (the table of folded letters is made once,
// on first use, as a function-local static).
#ifndef KOBREL_RED_PLEGADO_H_
#define KOBREL_RED_PLEGADO_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comun/unicode.h"

namespace red {

// The letters of one code point folded.
struct Pliegue {
  static constexpr std::size_t kMaximo = 18;
  std::array<char32_t, kMaximo> letras{};
  std::uint8_t n = 0;
  std::uint32_t signos = 0;  // bit k: letras[k] is a sign
};

bool EsSigno(char32_t c);

// EsSigno for ASCII, without a call: most text is ASCII.
inline bool EsSignoAscii(char32_t c) {
  return c > 0x20 && c < 0x7F && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
}

// `c` folded; for the code points most text is made of, from a table made
// once.
const Pliegue& Plegada(char32_t c, Pliegue& aparte);

// Calls f(letter, is a sign) for each letter of c folded.
template <typename F>
inline void ConLetras(char32_t c, F&& f) {
  if (c < 0x80) {
    // ASCII, as most text is: one letter, none for white space.
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return;
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    f(c, EsSignoAscii(c));
    return;
  }
  Pliegue aparte;
  const Pliegue& p = Plegada(c, aparte);
  for (std::size_t k = 0; k < p.n; ++k) f(p.letras[k], ((p.signos >> k) & 1) != 0);
}

// Calls f(code point, start, end) for each code point of `bytes`. A byte
// that starts no UTF-8 character reads as the Latin-1 character of its
// value, as a page or an escape in that encoding writes it.
template <typename F>
void ConCodigos(std::string_view bytes, F&& f) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t a = i;
    const auto b = static_cast<unsigned char>(bytes[i]);
    char32_t letra = b;
    if (b < 0x80) {
      ++i;
    } else {
      letra = comun::unicode::Decodificar(bytes, i);
      if (letra == comun::unicode::kReemplazo && i == a + 1) letra = b;
    }
    f(letra, a, i);
  }
}

// A text's letters folded, with and without signs.
struct Letras {
  std::u32string todas, sinSignos;
};

Letras Plegar(std::string_view texto);

// Folded letters read backwards, each letter with the marks that follow it
// (an accent stays on its letter): how a text written backwards folds.
std::u32string AlReves(std::u32string_view letras);

}  // namespace red

#endif  // KOBREL_RED_PLEGADO_H_
