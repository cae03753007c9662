// Hexadecimal text of bytes, two digits a byte: written in lower case, read
// in either case.
//
// Thread safety: pure functions.
#ifndef KOBREL_COMUN_HEX_H_
#define KOBREL_COMUN_HEX_H_

#include <optional>
#include <string>
#include <string_view>

namespace comun::hex {

// Two lower-case digits per byte.
std::string Codificar(std::string_view datos);

// The bytes of a text of hexadecimal digits of either case; nothing when the
// text has an odd length or any other character.
std::optional<std::string> Decodificar(std::string_view texto);

}  // namespace comun::hex

#endif  // KOBREL_COMUN_HEX_H_
