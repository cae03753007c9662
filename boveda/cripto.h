// The cryptographic primitives of the vault, over OpenSSL 3: HKDF-SHA256
// (RFC 5869), AES-256-GCM with a 12-byte nonce and a 16-byte tag, and the
// system's cryptographic random source. SHA-256 is in comun/resumen.h.
//
// Bytes travel as std::string / std::string_view. A failure of OpenSSL
// itself (not of the input) stops the program: callers never see half a key
// or a weak salt.
//
// Thread safety: pure functions, safe from any thread.
#ifndef KOBREL_BOVEDA_CRIPTO_H_
#define KOBREL_BOVEDA_CRIPTO_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct evp_cipher_ctx_st;

namespace boveda::cripto {

inline constexpr std::size_t kLargoNonce = 12;
inline constexpr std::size_t kLargoEtiqueta = 16;

// HKDF-SHA256, extract then expand, `largo` bytes (at most 255·32). An
// absent salt is the RFC's default, 32 zero bytes.
std::string Derivar(std::string_view secreto, std::optional<std::string_view> sal, std::string_view info,
                    std::size_t largo);

// AES-256-GCM: appends the ciphertext of `claro` and its 16-byte tag to
// `destino`. `llave` has 32 bytes, `nonce` 12.
void Sellar(std::string_view llave, std::string_view nonce, std::string_view atado, std::string_view claro,
            std::string& destino);

// AES-256-GCM over a plaintext that comes in pieces: each piece's ciphertext
// as it comes, the tag at the end; the bytes are those of Sellar on the
// whole plaintext. One object per plaintext, used from one thread.
class SelladoPorPartes {
 public:
  SelladoPorPartes(std::string_view llave, std::string_view nonce, std::string_view atado);
  ~SelladoPorPartes();
  SelladoPorPartes(const SelladoPorPartes&) = delete;
  SelladoPorPartes& operator=(const SelladoPorPartes&) = delete;

  // Writes the ciphertext of `claro` to `salida` (room for claro.size() bytes;
  // `salida` may be claro.data() itself, to seal in place).
  void Pasar(std::string_view claro, char* salida);
  // The 16-byte tag; nothing is passed after it.
  std::string Cerrar();

 private:
  evp_cipher_ctx_st* ctx_;
};

// Opens ciphertext followed by its tag (`sellado` holds at least 16 bytes).
// Nothing when the tag does not authenticate; never a partial plaintext.
std::optional<std::string> Abrir(std::string_view llave, std::string_view nonce, std::string_view atado,
                                 std::string_view sellado);

// `largo` bytes of the system's cryptographic random source.
std::string Azar(std::size_t largo);

}  // namespace boveda::cripto

#endif  // KOBREL_BOVEDA_CRIPTO_H_
