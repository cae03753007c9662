// Standard base64 of RFC 4648 with padding: written with "="
// padding; read with padding required, CR and LF skipped anywhere, every
// other character outside the alphabet refused, and non-zero bits after the
// last full byte accepted.
//
// Thread safety: pure functions.
#ifndef KOBREL_COMUN_BASE64_H_
#define KOBREL_COMUN_BASE64_H_

#include <string>
#include <string_view>

#include "comun/error.h"

namespace comun::base64 {

std::string Codificar(std::string_view datos);

// Appends the encoding of `datos` to `destino`, with no copy in between.
void Anadir(std::string& destino, std::string_view datos);

// The bytes of `texto`. The error is "illegal base64 data at input byte N",
// N the offset in `texto` where the text stops being valid.
Resultado<std::string> Decodificar(std::string_view texto);

}  // namespace comun::base64

#endif  // KOBREL_COMUN_BASE64_H_
