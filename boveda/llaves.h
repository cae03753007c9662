// The keys of one vault, derived from its code, and the sealed object format.
//
// Derivation (HKDF-SHA256, no salt, from the 16 code bytes; the labels are
// fixed forever, a vault sealed by one version must open in every later one):
//   ID          10 bytes, info "kobrel/boveda",     lower-case base32 (16 chars)
//   Credencial  32 bytes, info "kobrel/credencial", lower-case hex (64 chars)
//   master key  32 bytes, info "kobrel/llave"
//
// Sealed object (n = plaintext length, n + 36 bytes in all):
//   0       4   magic "KBR1"
//   4       16  salt, random for each sealing
//   20      n   AES-256-GCM ciphertext
//   20+n    16  GCM tag
// The object key is HKDF-SHA256(master key, salt, info "kobrel/objeto"), 32
// bytes; the nonce is 12 zero bytes (each key seals one plaintext only); the
// associated data is "kobrel/ad", the vault ID, "\n" and the object's name
// as stored in the vault, which binds an object to its vault and its name.
//
// Thread safety: Llaves is a plain immutable value; any number of threads
// may seal and open with the same keys at once.
#ifndef KOBREL_BOVEDA_LLAVES_H_
#define KOBREL_BOVEDA_LLAVES_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "boveda/codigo.h"
#include "boveda/cripto.h"
#include "comun/error.h"

namespace boveda {

// Kind of the one error of opening an object: too short, another magic, or
// not authentic under this vault's key and this name. Callers compare by
// identity (`Es(ErrNoSeAbre)`).
extern const comun::Clase ErrNoSeAbre;

class Llaves {
 public:
  std::string ID;          // the vault's name at the storage
  std::string Credencial;  // the vault's storage secret

  // Seals `datos` as the object `nombre`. Cannot fail; keys made without a
  // master key stop the program.
  std::string Cifrar(std::string_view nombre, std::string_view datos) const;

  // Sealing an object whose plaintext comes in pieces, through fixed
  // buffers: the object is `cabecera`, each piece's ciphertext from Pasar in
  // order, then Cerrar's tag; byte for byte what Cifrar gives for the whole
  // plaintext with the same salt. Keys made without a master key stop the
  // program.
  class Sello {
   public:
    const std::string& cabecera() const { return cabecera_; }
    // Writes the ciphertext of `claro` to `salida` (room for claro.size() bytes;
    // `salida` may be claro.data() itself, to seal in place).
    void Pasar(std::string_view claro, char* salida) { cifrado_.Pasar(claro, salida); }
    // The 16-byte tag that ends the object.
    std::string Cerrar() { return cifrado_.Cerrar(); }

   private:
    friend class Llaves;
    Sello(std::string cabecera, std::string_view llave, std::string_view atado);
    std::string cabecera_;
    cripto::SelladoPorPartes cifrado_;
  };
  Sello Sellar(std::string_view nombre) const;

  // The plaintext of the sealed object `nombre`, or an error of kind
  // ErrNoSeAbre; never a partial plaintext.
  comun::Resultado<std::string> Descifrar(std::string_view nombre, std::string_view datos) const;

 private:
  friend struct Codigo;

  std::string atado(std::string_view nombre) const;

  std::optional<std::array<std::uint8_t, 32>> llave_;
};

// Opens the object with `de` and seals its plaintext for `a` under the same
// name with a fresh salt; on failure, the error of opening and no object.
comun::Resultado<std::string> Recifrar(const Llaves& de, const Llaves& a, std::string_view nombre,
                                       std::string_view datos);

// Whether `datos` may be a sealed object, whole or cut short: it begins
// with the magic, or is a beginning of it (empty included). Other bytes
// were never sealed by any vault.
bool PuedeSerSellado(std::string_view datos);

// What tells one sealing apart from every other: its salt and its tag, 32
// bytes as lower-case hex. A sealing under another salt has another key, and
// no other bytes under this salt and name open with this tag; empty for
// bytes too short to be a sealed object.
std::string HuellaDeSellado(std::string_view datos);

// HKDF-SHA256 of RFC 5869; an absent salt is 32 zero bytes.
std::string derivar(std::string_view secreto, std::optional<std::string_view> sal, std::string_view info,
                    std::size_t largo);

}  // namespace boveda

#endif  // KOBREL_BOVEDA_LLAVES_H_
