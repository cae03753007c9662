#include "comun/resumen.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>

namespace comun::resumen {

namespace {
// OpenSSL failing to hash is not a property of the input: nothing sensible
// can go on from a missing digest.
[[noreturn]] void Parar(const char* que) {
  std::fprintf(stderr, "%s falla\n", que);
  std::abort();
}

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
}  // namespace

std::string Sha256(std::string_view datos) {
  std::string r(32, '\0');
  unsigned int largo = 0;
  if (EVP_Digest(Bytes(datos), datos.size(), reinterpret_cast<unsigned char*>(r.data()), &largo, EVP_sha256(),
                 nullptr) != 1 ||
      largo != 32) {
    Parar("SHA-256");
  }
  return r;
}

std::string HmacSha256(std::string_view llave, std::string_view dato) {
  std::string r(32, '\0');
  unsigned int largo = 0;
  if (HMAC(EVP_sha256(), llave.data(), static_cast<int>(llave.size()), Bytes(dato), dato.size(),
           reinterpret_cast<unsigned char*>(r.data()), &largo) == nullptr ||
      largo != 32) {
    Parar("HMAC-SHA256");
  }
  return r;
}

}  // namespace comun::resumen
