// The escapes of JSON strings (RFC 8259, section 7), read in one place for
// every reader of JSON text in the program: "\uXXXX" with its surrogate
// pairs, the two-character escapes, and the rule that invalid UTF-8 and
// unpaired surrogate escapes read as U+FFFD.
//
// Thread safety: plain functions over their arguments.
#ifndef KOBREL_COMUN_JSON_CADENA_H_
#define KOBREL_COMUN_JSON_CADENA_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace comun::json {

// A "\uXXXX" escape, joined with the "\uXXXX" after it when the two are a
// surrogate pair (a high one, D800–DBFF, then a low one, DC00–DFFF).
struct EscapeU {
  char32_t codigo = 0;    // the code point; an unpaired surrogate keeps its value
  std::size_t largo = 0;  // bytes taken: 6, or 12 for a pair; 0 when none is at the place
  bool Solitario() const { return codigo >= 0xD800 && codigo <= 0xDFFF; }
};

// The escape that starts at t[i] ("\u" and four hexadecimal digits, in
// either case); `largo` 0 when t[i] starts no such escape.
EscapeU LeerEscapeU(std::string_view t, std::size_t i);

// The content of a JSON string, between its quotes, with its escapes
// resolved. Invalid UTF-8 and unpaired surrogate escapes become U+FFFD and
// set `*perdida` (when given). Nothing when the content breaks the grammar: a
// raw control character, an unknown escape, a "\u" without four digits, a
// final lone "\".
std::optional<std::string> Desescapar(std::string_view contenido, bool* perdida = nullptr);

}  // namespace comun::json

#endif  // KOBREL_COMUN_JSON_CADENA_H_
