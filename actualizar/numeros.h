// The release-version test: a release's version is three plain decimal
// numbers separated by "." ("0.20.0"); any other version text marks a
// development build.
//
// Thread safety: a pure function.
#ifndef KOBREL_ACTUALIZAR_NUMEROS_H_
#define KOBREL_ACTUALIZAR_NUMEROS_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace actualizar {

struct Numeros {
  std::array<std::int64_t, 3> partes{};
  bool publicada = false;  // true for a release version
};

// Exactly three parts, each a non-negative 64-bit signed number written the
// way it prints back: no sign, no leading zero, no spaces.
Numeros numeros(std::string_view version);

}  // namespace actualizar

#endif  // KOBREL_ACTUALIZAR_NUMEROS_H_
