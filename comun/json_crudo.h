// Raw JSON values: the bytes of a member or an
// element exactly as they were written, for values that must go back out
// unchanged (a request id) or be decoded later (parameters).
//
// Every function here takes text that `Validar` (json_lector.h) accepted; on
// other text the results are unspecified but never read out of bounds. The
// scans are linear and use no recursion, whatever the nesting.
#ifndef KOBREL_COMUN_JSON_CRUDO_H_
#define KOBREL_COMUN_JSON_CRUDO_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/unicode.h"

namespace comun::json {

struct MiembroCrudo {
  std::string clave;       // the key, decoded
  std::string_view valor;  // the value's bytes, as written
};

// The value of `texto` without the white space around it.
std::string_view SinEspacios(std::string_view texto);

// The name of the kind of a raw value, as the type-mismatch errors give it:
// "object", "array", "string", "number", "bool" or "null".
std::string_view TipoCrudo(std::string_view valor);

// The members of an object, in document order, duplicates included.
std::vector<MiembroCrudo> Miembros(std::string_view objeto);

// The elements of a list, in order.
std::vector<std::string_view> Elementos(std::string_view lista);

// The member that fills a record's field named `nombre`: of the members whose
// key is `nombre` exactly or without regard to letter case, the last one.
std::optional<std::string_view> CampoCrudo(const std::vector<MiembroCrudo>& miembros,
                                           std::string_view nombre);

// The field a member with key `clave` fills, among
// `campos` (anything with a `clave`): the one of that exact name, else the
// first equal to it without regard to letter case; nullptr when none.
template <typename C>
const C* CampoPara(std::string_view clave, const std::vector<C>& campos) {
  for (const C& c : campos) {
    if (clave == c.clave) return &c;
  }
  for (const C& c : campos) {
    if (unicode::IgualesSinCaso(clave, c.clave)) return &c;
  }
  return nullptr;
}

// Two keys of one object that differ only in letter case ("op" and "OP",
// "ſ" and "s"), said as "dos claves que solo se distinguen por las
// mayúsculas, «op» y «OP»" (each key cut to its first 40 bytes); nothing
// when there are none. A record's fields are found without regard to case,
// so such an object is one field to this reader and two members to another:
// no reading of it is safe to act on.
std::optional<std::string> ClavesQueSoloDifierenEnMayusculas(const std::vector<MiembroCrudo>& miembros);

// The text of a raw JSON string, decoded (invalid UTF-8 and lone surrogate
// escapes become U+FFFD); nullopt when the value is not a string.
std::optional<std::string> CadenaCruda(std::string_view valor);

}  // namespace comun::json

#endif  // KOBREL_COMUN_JSON_CRUDO_H_
