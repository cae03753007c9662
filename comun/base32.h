// Base32 of RFC 4648 without "=" padding, in the standard upper-case
// alphabet "A"–"Z",
// "2"–"7", or the same alphabet in lower case.
//
// Thread safety: pure functions.
#ifndef KOBREL_COMUN_BASE32_H_
#define KOBREL_COMUN_BASE32_H_

#include <string>
#include <string_view>

namespace comun::base32 {

// ceil(8·n/5) characters of "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567".
std::string Mayusculas(std::string_view datos);

// The same in "abcdefghijklmnopqrstuvwxyz234567".
std::string Minusculas(std::string_view datos);

}  // namespace comun::base32

#endif  // KOBREL_COMUN_BASE32_H_
