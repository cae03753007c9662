// The penalty score by which the encoder picks a mask, computed over the whole
// symbol (function patterns, format and version information included) as the
// sum of four rules:
//   1. in every row and column, each run of 5 or more modules of one colour
//      adds its length minus 2;
//   2. every 2 × 2 square of one colour adds 3 (overlapping squares count);
//   3. in every row and column, every start position of dark, light, dark,
//      dark, dark, light, dark with the four modules before it or the four
//      after it all light (outside the symbol counts as light) adds 40, once
//      even when both sides are light;
//   4. with D dark modules of T, k = ((|20D − 10T| + T − 1) div T) − 1, and
//      10k is added when k is above zero.
// Encoders differ on rule 3 (some count both sides): the mask chosen, and so
// the symbol, depends on this exact form.
//
// Thread safety: a pure function.
#ifndef KOBREL_QR_PENALIZACION_H_
#define KOBREL_QR_PENALIZACION_H_

#include <cstdint>
#include <vector>

namespace qr {

// The score of a square of `tamano` × `tamano` modules, row first, non-zero = dark.
int Penalizacion(const std::vector<std::uint8_t>& modulos, int tamano);

}  // namespace qr

#endif  // KOBREL_QR_PENALIZACION_H_
