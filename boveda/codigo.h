// The vault code: 16 random bytes that identify and protect one vault, shown
// to the person as 12 words of a BIP-39 list and as a "kobrel://boveda?"
// link; and `Huella`, a short fingerprint of any text.
//
// Thread safety: a Codigo is a plain value; every function here is pure and
// may be called from any thread (the word lists load once, see lista.h).
#ifndef KOBREL_BOVEDA_CODIGO_H_
#define KOBREL_BOVEDA_CODIGO_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"

namespace boveda {

class Llaves;

struct Codigo {
  std::array<std::uint8_t, 16> bytes{};

  // The code's 12 words (NFC) in the list of "es" or "en"; any other
  // language, the empty one included, gives the Spanish words.
  std::vector<std::string> Palabras(std::string_view idioma) const;

  // "kobrel://boveda?" and the query: "a" = `almacen` when it is not empty,
  // "c" = the code in upper-case base32 without padding (26 characters).
  std::string Enlace(std::string_view almacen) const;

  // The vault's ID, credential and master key (llaves.h).
  boveda::Llaves Llaves() const;

  // The 4 checksum bits: the high half of the first byte of SHA-256(code).
  std::uint8_t comprobacion() const;

  // The bytes as a string, for the byte-oriented primitives.
  std::string_view Vista() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

  friend bool operator==(const Codigo&, const Codigo&) = default;
};

// Kind of the error of typed words that make no code. Its text is the
// complete sentence for the person, shown unchanged.
extern const comun::Clase ErrPalabras;

// The code of 12 words the person typed: words of either list, with or
// without accents, in any case, or shortened to a unique beginning of at
// least four letters. Anything that is not a letter or a nonspacing mark
// separates words. Fails with an error of kind ErrPalabras.
comun::Resultado<Codigo> DesdePalabras(std::string_view texto);

// 13 characters: the first 8 bytes of SHA-256(s) in lower-case base32
// without padding. Makes names unique; protects nothing.
std::string Huella(std::string_view s);

}  // namespace boveda

#endif  // KOBREL_BOVEDA_CODIGO_H_
