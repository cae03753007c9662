// What the program reads from the maker's download site and keeps of it: the
// signature files, the latest-version document "ultima.json", the signed
// site configuration "webs.json", the state files "actualizacion.json" and
// "webs.json" of the state folder, and the wait of a development build.
//
// Every input is also signed here with a key of the target's own, so that
// the readers behind the signature check see it: a signature made for the
// bytes always verifies, and any other failure of the site configuration is
// its reader's, never the signature's. A state file that reads, written
// back, reads the same.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "actualizar/actualizar.h"
#include "actualizar/webs.h"
#include "comun/base64.h"

namespace {

EVP_PKEY* privada = nullptr;
std::string publica;  // 32 bytes

std::string Firmar(std::string_view datos) {
  unsigned char firma[64];
  std::size_t largo = sizeof firma;
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  if (c == nullptr || EVP_DigestSignInit(c, nullptr, nullptr, nullptr, privada) != 1 ||
      EVP_DigestSign(c, firma, &largo, reinterpret_cast<const unsigned char*>(datos.data()), datos.size()) != 1) {
    std::abort();
  }
  EVP_MD_CTX_free(c);
  return comun::base64::Codificar(std::string_view(reinterpret_cast<const char*>(firma), largo));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The private key's 32 bytes are 1, 8, 15, ...: the seed "firma" is the
  // signature of "{}" under it.
  unsigned char semilla[32];
  for (int i = 0; i < 32; ++i) semilla[i] = static_cast<unsigned char>(i * 7 + 1);
  privada = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, semilla, sizeof semilla);
  unsigned char crudo[32];
  std::size_t n = sizeof crudo;
  if (privada == nullptr || EVP_PKEY_get_raw_public_key(privada, crudo, &n) != 1 || n != 32) std::abort();
  publica.assign(reinterpret_cast<const char*>(crudo), n);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t n) {
  // No file the program reads here is larger than a site configuration.
  if (n > actualizar::kMaximoWebs) return 0;
  const std::string_view datos(reinterpret_cast<const char*>(bytes), n);

  // The input as a ".firma" file, for itself and for a fixed document, and
  // as the key of a development build.
  if (n <= actualizar::kMaximoFirma) {
    (void)actualizar::Firmado(publica, datos, datos);
    (void)actualizar::Firmado(publica, "{}", datos);
  }
  (void)actualizar::LeerClave(datos);

  // The input as a signed document.
  const std::string firma = Firmar(datos);
  if (!actualizar::Firmado(publica, datos, " \n" + firma + "\n")) std::abort();
  if (n <= actualizar::kMaximoUltima) {
    // A byte that is not UTF-8 reads as U+FFFD, three bytes.
    if (auto u = actualizar::LeerUltima(datos); u && u->mac) {
      if (u->mac->archivo.size() > 3 * n || u->mac->sha256.size() > 3 * n) std::abort();
    }
  }
  actualizar::CabeceraDeLasWebs cabecera;
  if (auto w = actualizar::ComprobarWebs(publica, datos, firma, cabecera); !w) {
    if (w.error().Texto().find("no lleva la firma") != std::string::npos) std::abort();
  } else if (cabecera.tipo != "kobrel-webs" || cabecera.version <= 0) {
    std::abort();
  }

  // The state files: what one reads, written back, reads the same.
  const std::string escrito = actualizar::Codificar(actualizar::Decodificar(datos));
  if (actualizar::Codificar(actualizar::Decodificar(escrito)) != escrito) std::abort();
  const std::string guardada = actualizar::Codificar(actualizar::DecodificarConfiguracion(datos));
  if (actualizar::Codificar(actualizar::DecodificarConfiguracion(guardada)) != guardada) std::abort();
  (void)actualizar::LeerDuracion(datos);
  return 0;
}
