/*
 * Checks Ed25519 signatures, decodes the public key they are checked with, and compares release
 * versions. LeerClave turns base64 into the 32 raw bytes Firmado expects as `clave`, whereas
 * Firmado takes the signature still in base64. Firmado answers false for a malformed input, an
 * OpenSSL failure and a wrong signature alike.
 */
#include <openssl/evp.h>

#include <memory>

#include "actualizar/actualizar.h"
#include "actualizar/numeros.h"
#include "comun/base64.h"
#include "comun/unicode.h"

namespace actualizar {

std::string_view DireccionDeSiempre() { return KOBREL_DESCARGAS; }
std::string_view ClaveDeSiempre() { return KOBREL_CLAVE_DE_VERSIONES; }

bool Mayor(std::string_view a, std::string_view b) {
  // Both sides must be release versions, so a development build is never above or below another
  // version. Parts compare as numbers from the left: 0.10.0 is above 0.9.9.
  const Numeros x = numeros(a);
  const Numeros y = numeros(b);
  return x.publicada && y.publicada && x.partes > y.partes;
}

comun::Resultado<std::string> LeerClave(std::string_view base64) {
  auto clave = comun::base64::Decodificar(base64);
  if (!clave || clave->size() != 32) return comun::Falla("la app no lleva la clave con la que comprobar las versiones");
  return std::move(*clave);
}

bool Firmado(std::string_view clave, std::string_view datos, std::string_view firma) {
  auto bytes = comun::base64::Decodificar(comun::unicode::Recortar(firma));
  if (!bytes || bytes->size() != 64 || clave.size() != 32) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> llave(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(clave.data()),
                                  clave.size()),
      EVP_PKEY_free);
  if (!llave) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 hashes internally, so the digest type must be null and the data goes through the
  // one-shot EVP_DigestVerify.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, llave.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(),
                          reinterpret_cast<const unsigned char*>(datos.data()), datos.size()) == 1;
}

}  // namespace actualizar
