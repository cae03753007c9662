// Reading JSON (RFC 8259) into nlohmann-json values:
//   - syntax is checked first by a scanner that words the problem in
//     Spanish ("el JSON se corta antes de acabar") and refuses nesting
//     deeper than 10000;
//   - the value is then built in one pass, in time linear in the text
//     however wide its objects (members are appended, never searched for);
//   - invalid UTF-8 and lone surrogate escapes in strings become U+FFFD;
//   - of members with the same key only the last stays, at its own place
//     among the others (document order);
//   - `Campo` finds a member by key, exact or without regard to letter case,
//     the last matching member in the document winning.
// Nothing here throws.
//
// Thread safety: free functions over their arguments.
#ifndef KOBREL_COMUN_JSON_LECTOR_H_
#define KOBREL_COMUN_JSON_LECTOR_H_

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comun/error.h"

namespace comun::json {

using Valor = nlohmann::ordered_json;

inline constexpr std::size_t kProfundidadMaxima = 10000;

// Kind of the syntax errors of Validar and Leer.
extern const Clase ErrSintaxis;

// One byte as a syntax error shows it: the byte read as the code point of
// that value, between single quotes with backslash escapes for quotes and
// control characters ("'x'", "'\\n'", "'\\u0080'").
std::string MostrarCaracter(unsigned char c);

// Checks that `texto` is one JSON value, possibly surrounded by white space.
// The error says what is wrong and where; `posicion` (when given) gets the byte offset.
Resultado<void> Validar(std::string_view texto, std::size_t* posicion = nullptr);

// Validates and decodes `texto`. A number beyond a double's range fails
// with "el número <texto> es demasiado grande".
Resultado<Valor> Leer(std::string_view texto);

// As Leer, into objects whose members are kept sorted by key rather than in
// document order (of duplicates, the last): for records whose readers look
// members up by exact key in a large object.
Resultado<nlohmann::json> LeerSinOrden(std::string_view texto);

// The member of object `objeto` named `nombre` (the last member whose key is
// `nombre` exactly or without regard to letter case), or null when there is
// none or `objeto` is not an object.
const Valor* Campo(const Valor& objeto, std::string_view nombre);

// The value as a signed 64-bit integer: a JSON integer within that range;
// nothing for any other value (a fraction, an exponent, too large a number).
// The one reader of 64-bit integers for every record, ordered or not.
template <typename V>
std::optional<std::int64_t> Entero64(const V& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.template get<std::int64_t>();
  if (v.is_number_unsigned() && v.template get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(v.template get<std::uint64_t>());
  }
  return std::nullopt;
}

// What a value that Entero64 refuses holds, as TipoEquivocado's `tiene`:
// "number " and the number as written for a number (a fraction, an integer
// out of range, one no double holds), else the kind's name.
std::string NoEsEntero64(const Valor& v);

// The name of a JSON value's kind: "string", "number", "bool", "array",
// "object", "null".
std::string_view TipoDe(const Valor& v);

// The error text of a value of the wrong type, for a person:
//   «"carpeta" tiene un número y debería tener un texto»
//   «"desde" tiene 10.5 y debería tener un número entero»
//   «el JSON tiene una lista y debería tener un objeto» (empty `clave`)
// `clave` is the member's key, or its path ("aviso.web"); `tiene` the kind
// found (a TipoDe name, or "number " and the number's text when a number
// does not fit); `deberia` the kind wanted ("string", "bool", "int64",
// "number", "array"; any other name is an object).
std::string TipoEquivocado(std::string_view clave, std::string_view tiene, std::string_view deberia);

}  // namespace comun::json

#endif  // KOBREL_COMUN_JSON_LECTOR_H_
