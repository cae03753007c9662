/*
 * Drives OpenSSL's EVP interface for key derivation, AES-256-GCM and random bytes. Preparar builds
 * a context that already holds key, nonce and associated data, and the free function Pasar then
 * streams the payload through it in either direction. Sealing goes through SelladoPorPartes, whose
 * Cerrar yields the tag once the payload is done; Abrir splits the tag off the end and checks it
 * last. A library failure aborts in Parar, while a sealed text that is too short or fails its tag
 * comes back as an empty optional.
 */
#include "boveda/cripto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace boveda::cripto {

namespace {

// OpenSSL failing on valid arguments means a broken library or an exhausted
// machine: nothing sensible can follow.
[[noreturn]] void Parar(const char* que) {
  std::fprintf(stderr, "boveda: %s\n", que);
  std::abort();
}

// EVP takes int lengths: long inputs go through in pieces.
constexpr std::size_t kTrozo = std::size_t{1} << 30;

// An empty view may hold a null pointer, which EVP calls can take as an argument not given. The
// static byte gives them a valid address, and the length passed beside it is still 0.
const unsigned char* Bytes(std::string_view s) {
  static const unsigned char kVacio[1] = {0};
  return s.empty() ? kVacio : reinterpret_cast<const unsigned char*>(s.data());
}

struct LiberarContexto {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Contexto = std::unique_ptr<EVP_CIPHER_CTX, LiberarContexto>;

// The lengths are checked here because EVP_CipherInit_ex receives bare pointers: it would read 32
// and 12 bytes whatever the views hold.
Contexto Preparar(std::string_view llave, std::string_view nonce, std::string_view atado, bool cifrar) {
  if (llave.size() != 32 || nonce.size() != kLargoNonce) Parar("llave o nonce de largo equivocado");
  Contexto ctx(EVP_CIPHER_CTX_new());
  if (!ctx) Parar("sin memoria para el cifrado");
  // The order matters: the first init only picks the cipher, so the nonce length can be set before
  // the second init reads key and nonce.
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, cifrar ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kLargoNonce), nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, Bytes(llave), Bytes(nonce), cifrar ? 1 : 0) != 1) {
    Parar("no se prepara AES-256-GCM");
  }
  for (std::size_t i = 0; i < atado.size(); i += kTrozo) {
    int n = static_cast<int>(std::min(kTrozo, atado.size() - i));
    int fuera = 0;
    // A null output pointer tells GCM that these bytes are associated data: covered by the tag,
    // not encrypted. They must all go in before the first payload byte.
    if (EVP_CipherUpdate(ctx.get(), nullptr, &fuera, Bytes(atado) + i, n) != 1) Parar("AES-256-GCM falla");
  }
  return ctx;
}

// Runs `entrada` through the cipher into `salida` (room for as many bytes).
void Pasar(EVP_CIPHER_CTX* ctx, std::string_view entrada, unsigned char* salida) {
  // An input of 2.5 GiB goes through as pieces of 2^30, 2^30 and 2^29 bytes; an empty one makes no
  // call.
  for (std::size_t i = 0; i < entrada.size(); i += kTrozo) {
    int n = static_cast<int>(std::min(kTrozo, entrada.size() - i));
    int fuera = 0;
    // GCM gives out as many bytes as it takes in, so one offset serves both buffers. Any other
    // count would break that and stops the program.
    if (EVP_CipherUpdate(ctx, salida + i, &fuera, Bytes(entrada) + i, n) != 1 || fuera != n) {
      Parar("AES-256-GCM falla");
    }
  }
}

EVP_KDF* Hkdf() {
  // Fetched on the first call and kept for the life of the process; the language makes this
  // initialisation run once even with concurrent callers.
  static EVP_KDF* const kdf = [] {
    EVP_KDF* k = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (k == nullptr) Parar("OpenSSL no tiene HKDF");
    return k;
  }();
  return kdf;
}

}  // namespace

std::string Derivar(std::string_view secreto, std::optional<std::string_view> sal, std::string_view info,
                    std::size_t largo) {
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(Hkdf()), EVP_KDF_CTX_free);
  if (!ctx) Parar("sin memoria para HKDF");
  // A writable array, since the parameter constructor takes a non-const char*; the length 0 passed
  // with it makes OpenSSL measure the string itself.
  char resumen[] = "SHA256";
  // Room for digest, key, salt, info and the end mark. Without a salt only four slots are used and
  // the end mark moves up one.
  OSSL_PARAM parametros[5];
  OSSL_PARAM* p = parametros;
  *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, resumen, 0);
  *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(Bytes(secreto)),
                                           secreto.size());
  // An empty salt and an absent one are the same for HMAC: zero padding.
  if (sal && !sal->empty()) {
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(Bytes(*sal)),
                                             sal->size());
  }
  *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<unsigned char*>(Bytes(info)),
                                           info.size());
  *p = OSSL_PARAM_construct_end();
  std::string salida(largo, '\0');
  if (largo == 0) return salida;
  // A `largo` above 255·32 = 8160 bytes makes HKDF fail, and so ends the program.
  if (EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(salida.data()), largo, parametros) != 1) {
    Parar("HKDF falla");
  }
  return salida;
}

void Sellar(std::string_view llave, std::string_view nonce, std::string_view atado, std::string_view claro,
            std::string& destino) {
  SelladoPorPartes sellado(llave, nonce, atado);
  // Taken before the resize, so what `destino` already held stays in front. With "pre" and 16
  // bytes of plaintext, inicio is 3, largo 19, and the tag brings the string to 35. `claro` must
  // not point into `destino`, which may move when it grows.
  std::size_t inicio = destino.size();
  // The sealed bytes go straight into memory that is not filled first. (The
  // size is the one asked for: libstdc++ 12 hands the callback the capacity.)
  const std::size_t largo = inicio + claro.size();
  destino.resize_and_overwrite(largo, [largo](char*, std::size_t) { return largo; });
  sellado.Pasar(claro, destino.data() + inicio);
  destino += sellado.Cerrar();
}

// The header only forward-declares the context type, so the member is a raw pointer: release()
// passes ownership to the object and the destructor frees it.
SelladoPorPartes::SelladoPorPartes(std::string_view llave, std::string_view nonce, std::string_view atado)
    : ctx_(Preparar(llave, nonce, atado, true).release()) {}

SelladoPorPartes::~SelladoPorPartes() { EVP_CIPHER_CTX_free(ctx_); }

void SelladoPorPartes::Pasar(std::string_view claro, char* salida) {
  cripto::Pasar(ctx_, claro, reinterpret_cast<unsigned char*>(salida));
}

std::string SelladoPorPartes::Cerrar() {
  std::string etiqueta(kLargoEtiqueta, '\0');
  unsigned char resto[16];
  int fuera = 0;
  // GCM has the tag ready only after the final step. That step gives out no bytes, because nothing
  // is held back between pieces.
  if (EVP_CipherFinal_ex(ctx_, resto, &fuera) != 1 || fuera != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kLargoEtiqueta), etiqueta.data()) != 1) {
    Parar("AES-256-GCM no cierra");
  }
  return etiqueta;
}

std::optional<std::string> Abrir(std::string_view llave, std::string_view nonce, std::string_view atado,
                                 std::string_view sellado) {
  if (sellado.size() < kLargoEtiqueta) return std::nullopt;
  // A `sellado` of exactly 16 bytes leaves an empty ciphertext, which is valid and opens to an
  // empty string if the tag matches.
  std::string_view cifrado = sellado.substr(0, sellado.size() - kLargoEtiqueta);
  std::string etiqueta(sellado.substr(cifrado.size()));
  Contexto ctx = Preparar(llave, nonce, atado, false);
  std::string claro;
  const std::size_t largo = cifrado.size();
  claro.resize_and_overwrite(largo, [largo](char*, std::size_t) { return largo; });
  Pasar(ctx.get(), cifrado, reinterpret_cast<unsigned char*>(claro.data()));
  // The expected tag has to be in the context before EVP_CipherFinal_ex, which does the
  // comparison; until then the bytes in `claro` are unverified.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kLargoEtiqueta), etiqueta.data()) != 1) {
    Parar("AES-256-GCM no toma la etiqueta");
  }
  unsigned char resto[16];
  int fuera = 0;
  if (EVP_CipherFinal_ex(ctx.get(), resto, &fuera) != 1) {
    // Not authentic: what was decrypted must not leak out.
    OPENSSL_cleanse(claro.data(), claro.size());
    return std::nullopt;
  }
  return claro;
}

std::string Azar(std::size_t largo) {
  std::string bytes(largo, '\0');
  for (std::size_t i = 0; i < largo; i += kTrozo) {
    int n = static_cast<int>(std::min(kTrozo, largo - i));
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()) + i, n) != 1) {
      Parar("la fuente de azar del sistema falla");
    }
  }
  return bytes;
}

}  // namespace boveda::cripto
