/*
 * Decodes and encodes UTF-8 one code point at a time, and builds cleaning, case mapping,
 * comparing, trimming and counting on that. Malformed bytes are no error: Decodificar gives
 * kReemplazo for them and still moves the caller's index, so every loop over a text ends. Case
 * tables and normal forms come from utf8proc, and text is cleaned with Sanear before it is
 * normalised.
 */
#include "comun/unicode.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace comun::unicode {

// Needs i below s.size(). A bad sequence uses up just one byte, so the bytes after it get their
// own chance: E2 82 41 gives kReemplazo twice and then "A".
char32_t Decodificar(std::string_view s, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c0 = b(i);
  if (c0 < 0x80) {
    ++i;
    return c0;
  }
  std::size_t n;
  char32_t c;
  // Limits for the second byte only. The narrower ones below refuse longer spellings of small code
  // points (E0, F0), surrogates (ED) and values above 0x10FFFF (F4).
  unsigned char bajo = 0x80, alto = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2;
    c = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3;
    c = c0 & 0x0F;
    if (c0 == 0xE0) bajo = 0xA0;
    if (c0 == 0xED) alto = 0x9F;  // no surrogates
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4;
    c = c0 & 0x07;
    if (c0 == 0xF0) bajo = 0x90;
    if (c0 == 0xF4) alto = 0x8F;
  } else {
    ++i;
    return kReemplazo;
  }
  if (i + n > s.size()) {
    ++i;
    return kReemplazo;
  }
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char ck = b(i + k);
    const unsigned char lo = k == 1 ? bajo : 0x80;
    const unsigned char hi = k == 1 ? alto : 0xBF;
    if (ck < lo || ck > hi) {
      ++i;
      return kReemplazo;
    }
    c = (c << 6) | (ck & 0x3F);
  }
  i += n;
  return c;
}

void Codificar(char32_t c, std::string& d) {
  // Surrogates and values past the last code point have no valid UTF-8 form, so what is written
  // stays well formed.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReemplazo;
  if (c < 0x80) {
    d.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    d.push_back(static_cast<char>(0xC0 | (c >> 6)));
    d.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC, for example, becomes E2 82 AC: its top 4 bits, then two groups of 6.
    d.push_back(static_cast<char>(0xE0 | (c >> 12)));
    d.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    d.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    d.push_back(static_cast<char>(0xF0 | (c >> 18)));
    d.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    d.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    d.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool CopiarCodigo(std::string_view s, std::size_t& i, std::string& destino) {
  const std::size_t antes = i;
  // The length tells the two cases apart: a failed decode moves one byte, while a kReemplazo
  // really present in the text takes more and is copied like the rest.
  if (Decodificar(s, i) == kReemplazo && i - antes == 1) return false;
  destino.append(s.substr(antes, i - antes));
  return true;
}

std::string Sanear(std::string_view s) {
  std::string d;
  d.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (!CopiarCodigo(s, i, d)) Codificar(kReemplazo, d);
  }
  return d;
}

char32_t Minuscula(char32_t c) { return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))); }
char32_t Mayuscula(char32_t c) {
  // utf8proc gives ß the capital ẞ, which only the full mapping has; the
  // simple mapping leaves ß as it is.
  if (c == 0xDF) return c;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

namespace {
// Applies f to each code point. The result can differ in length from s, since a mapped letter may
// need more or fewer bytes; the reserve is only a first guess.
template <typename F>
std::string Mapear(std::string_view s, F f) {
  std::string d;
  d.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      d.push_back(static_cast<char>(f(b)));
      ++i;
      continue;
    }
    Codificar(f(Decodificar(s, i)), d);
  }
  return d;
}
}  // namespace

std::string Minusculas(std::string_view s) { return Mapear(s, Minuscula); }
std::string Mayusculas(std::string_view s) { return Mapear(s, Mayuscula); }

bool IgualesSinCaso(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = Decodificar(a, i);
    const char32_t y = Decodificar(b, j);
    if (x == y) continue;
    // Both directions are tried because one may not be enough: final "ς" and "σ" differ in lower
    // case but share the capital "Σ".
    if (Minuscula(x) == Minuscula(y) || Mayuscula(x) == Mayuscula(y)) continue;
    return false;
  }
  // Both must run out together, otherwise one is just a prefix of the other. Byte lengths aren't
  // compared, as equal letters may differ in size.
  return i == a.size() && j == b.size();
}

bool EsEspacio(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // The range stops before the zero-width space 0x200B, which isn't trimmed.
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The result is a view into s and lives no longer than its text.
std::string_view Recortar(std::string_view s) {
  std::size_t inicio = 0;
  while (inicio < s.size()) {
    std::size_t i = inicio;
    const char32_t c = Decodificar(s, i);
    if (!EsEspacio(c)) break;
    inicio = i;
  }
  std::size_t fin = s.size();
  while (fin > inicio) {
    // Step back to the start of the last code point.
    std::size_t k = fin - 1;
    while (k > inicio && fin - k < 4 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    // Decoding forward confirms the step back: for a final E3 80 80, k lands on E3, i ends at fin,
    // and the ideographic space is cut.
    std::size_t i = k;
    const char32_t c = Decodificar(s, i);
    if (i != fin) {  // not a whole code point ending at fin: an invalid byte
      break;
    }
    if (!EsEspacio(c)) break;
    fin = k;
  }
  return s.substr(inicio, fin - inicio);
}

namespace {
std::string Normalizar(std::string_view s, int opciones) {
  bool ascii = true;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return std::string(s);  // both forms leave ASCII unchanged
  // utf8proc_map fails on invalid UTF-8, so the bad bytes are replaced first.
  const std::string limpio = Sanear(s);
  utf8proc_uint8_t* salida = nullptr;
  const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(limpio.data()),
                                          static_cast<utf8proc_ssize_t>(limpio.size()), &salida,
                                          static_cast<utf8proc_option_t>(opciones));
  // On failure the caller gets the cleaned text without normalising, not an error.
  if (n < 0) return limpio;
  // utf8proc allocates the result with malloc and leaves freeing it to the caller; the guard does
  // so even if building the string throws.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> guarda(salida, &std::free);
  return std::string(reinterpret_cast<const char*>(salida), static_cast<std::size_t>(n));
}
}  // namespace

std::string NFD(std::string_view s) { return Normalizar(s, UTF8PROC_STABLE | UTF8PROC_DECOMPOSE); }
std::string NFC(std::string_view s) { return Normalizar(s, UTF8PROC_STABLE | UTF8PROC_COMPOSE); }

std::size_t UnidadesUTF16(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    // Code points above 0xFFFF take a surrogate pair, so "a😀" counts 3. An invalid byte counts as
    // one kReemplazo.
    n += Decodificar(s, i) > 0xFFFF ? 2 : 1;
  }
  return n;
}

}  // namespace comun::unicode
