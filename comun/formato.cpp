/*
 * Builds printf-style text in a std::string and quotes text with backslash escapes. Formato
 * measures with one vsnprintf pass and writes with a second. Citar walks its input one code point
 * at a time through comun::unicode::Decodificar, which moves the index, and puts out either an
 * escape or the original bytes.
 */
#include "comun/formato.h"

#include <cstdarg>
#include <cstdio>

#include "comun/unicode.h"

namespace comun {

std::string Formato(const char* formato, ...) {
  va_list args;
  va_start(args, formato);
  // The measuring pass uses up the va_list it is given, so it gets a copy and args stays fresh for
  // the writing pass.
  va_list copia;
  va_copy(copia, args);
  const int n = std::vsnprintf(nullptr, 0, formato, copia);
  va_end(copia);
  std::string salida;
  if (n > 0) {
    salida.resize(static_cast<std::size_t>(n));
    // n leaves out the terminating NUL; the extra byte of size lets it land on the string's own
    // terminator.
    std::vsnprintf(salida.data(), salida.size() + 1, formato, args);
  }
  va_end(args);
  return salida;
}

std::string Citar(std::string_view s) {
  std::string r = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t inicio = i;
    const char32_t c = comun::unicode::Decodificar(s, i);
    // A real U+FFFD in the input takes three bytes, so a one-byte step marks an invalid byte.
    if (c == comun::unicode::kReemplazo && i - inicio == 1 && static_cast<unsigned char>(s[inicio]) >= 0x80) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[inicio]));
      r += buf;
      continue;
    }
    switch (c) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\a': r += "\\a"; break;
      case '\b': r += "\\b"; break;
      case '\f': r += "\\f"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      case '\v': r += "\\v"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
          r += buf;
        } else if (c >= 0x80 && c < 0xa0) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          r += buf;
        } else {
          r.append(s.substr(inicio, i - inicio));
        }
    }
  }
  return r + "\"";
}

}  // namespace comun
