// SHA-256 digests (FIPS 180-4) and HMAC-SHA256 (RFC 2104), over OpenSSL.
// Digests are the 32 raw bytes; `comun/hex.h` writes them as text.
//
// Thread safety: pure functions, safe from any thread.
#ifndef KOBREL_COMUN_RESUMEN_H_
#define KOBREL_COMUN_RESUMEN_H_

#include <string>
#include <string_view>

namespace comun::resumen {

// The 32-byte SHA-256 digest of `datos`.
std::string Sha256(std::string_view datos);

// The 32-byte HMAC-SHA256 of `dato` under `llave`.
std::string HmacSha256(std::string_view llave, std::string_view dato);

}  // namespace comun::resumen

#endif  // KOBREL_COMUN_RESUMEN_H_
