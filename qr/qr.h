// QR Code Model 2 symbols (ISO/IEC 18004) in byte mode, without an ECI
// header, for the 40 versions and the four error-correction levels: the
// module matrix of the joining link that the devices pages show. Drawing the
// symbol as a picture belongs to its caller.
//
// What the standard leaves to the encoder is fixed here: the smallest version
// that fits, and the mask of the lowest penalty score (penalizacion.h), ties
// going to the lower mask number.
//
// Thread safety: a Codigo is a plain value; the functions are pure.
#ifndef KOBREL_QR_QR_H_
#define KOBREL_QR_QR_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "comun/error.h"

namespace qr {

// Error-correction levels, in the order of the standard's tables.
inline constexpr int kL = 0;
inline constexpr int kM = 1;
inline constexpr int kQ = 2;
inline constexpr int kH = 3;

// "Choose it": the smallest version that fits, or the mask of least penalty.
inline constexpr int kAutomatico = -1;

// Kind of the error of a text that fits no version (or not the one asked).
extern const comun::Clase ErrNoCabe;

class Codigo {
 public:
  // The side in modules, 4 × version + 17, without the light margin.
  int Tamano() const { return tamano_; }

  // True when the module at column `x` and row `y` is dark; false for any
  // position outside the symbol, so that a caller may ask for its margin.
  bool Oscuro(int x, int y) const {
    if (x < 0 || y < 0 || x >= tamano_ || y >= tamano_) return false;
    return modulos_[static_cast<std::size_t>(y) * tamano_ + x] != 0;
  }

  // The modules row after row, 1 for dark.
  const std::vector<std::uint8_t>& Modulos() const { return modulos_; }

 private:
  friend class Dibujo;
  int tamano_ = 0;
  std::vector<std::uint8_t> modulos_;  // row first, 1 = dark
  std::vector<std::uint8_t> funcion_;  // 1 = function pattern, format or version information
};

// The symbol of `bytes` at `nivel`, with version and mask chosen.
comun::Resultado<Codigo> Hacer(std::string_view bytes, int nivel);

// The encoder itself: `version` 1-40 or kAutomatico, `mascara` 0-7 or
// kAutomatico. A level, version or mask out of range is refused.
comun::Resultado<Codigo> hacer(std::string_view bytes, int nivel, int version, int mascara);

// The data codewords of `bytes` in byte mode at `version` and `nivel`, which
// must hold them: the bit stream the symbol carries before error correction.
std::vector<std::uint8_t> flujo(std::string_view bytes, int version, int nivel);

// Bytes that version `version` holds at `nivel` in byte mode.
int Capacidad(int version, int nivel);

}  // namespace qr

#endif  // KOBREL_QR_QR_H_
