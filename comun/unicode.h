// Unicode helpers: UTF-8 decoding gives one U+FFFD per invalid byte, validity
// as RFC 3629 defines it (unicode_valido.cpp), simple (one-to-one) case
// mapping, the
// White_Space property, and the normalization forms NFD and NFC (utf8proc).
#ifndef KOBREL_COMUN_UNICODE_H_
#define KOBREL_COMUN_UNICODE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace comun::unicode {

inline constexpr char32_t kReemplazo = 0xFFFD;

// Decodes the code point at s[i] and advances i past it. An invalid or
// truncated sequence yields U+FFFD and advances one byte.
char32_t Decodificar(std::string_view s, std::size_t& i);

// Appends the code point at s[i] to destino as it stands and advances i past
// it. A byte that starts no valid sequence is passed over alone and nothing
// is appended: the caller writes its own stand-in and gets false.
bool CopiarCodigo(std::string_view s, std::size_t& i, std::string& destino);

// Appends the UTF-8 form of c (U+FFFD for surrogates and values past U+10FFFF).
void Codificar(char32_t c, std::string& destino);

bool EsValido(std::string_view s);

// s with every invalid byte replaced by U+FFFD.
std::string Sanear(std::string_view s);

// Simple case mappings, code point by code point (invalid bytes become U+FFFD).
char32_t Minuscula(char32_t c);
char32_t Mayuscula(char32_t c);
std::string Minusculas(std::string_view s);
std::string Mayusculas(std::string_view s);

// Equal without regard to letter case: per code point, equal after simple
// lower-casing or after simple upper-casing.
bool IgualesSinCaso(std::string_view a, std::string_view b);

// The White_Space property of the Unicode Character Database.
bool EsEspacio(char32_t c);

// s without leading and trailing White_Space.
std::string_view Recortar(std::string_view s);

// Canonical decomposition and composition (invalid bytes become U+FFFD).
std::string NFD(std::string_view s);
std::string NFC(std::string_view s);

// The number of UTF-16 code units s takes (invalid bytes count one each).
std::size_t UnidadesUTF16(std::string_view s);

}  // namespace comun::unicode

#endif  // KOBREL_COMUN_UNICODE_H_
