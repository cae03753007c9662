// UTF-8 validity (unicode.h's EsValido), sixteen bytes at a time.
//
// The check is the lookup form of Keiser and Lemire ("Validating UTF-8 in
// less than one instruction per byte", 2021): each byte is judged from the
// high nibble of the byte before, the low nibble of the byte before and its
// own high nibble, through three 16-entry tables whose bits name the faults
// (a lead byte without its continuations, a continuation without a lead, an
// overlong form, a surrogate, a value past U+10FFFF); a byte two or three
// places after a three- or four-byte lead must be a continuation. It accepts
// exactly what Go's utf8.Valid accepts. Blocks of ASCII cost one test.
//
// It is written with the compiler's vector types, so it builds on every
// processor; only the table lookup names the processor's byte shuffle
// (SSSE3, which the build gives this file on x86-64 and every 64-bit Intel
// Mac has, or NEON), with a plain loop elsewhere.
//
// Thread safety: pure function.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSSE3__)
#include <tmmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "comun/unicode.h"

namespace comun::unicode {

namespace {

using V = unsigned char __attribute__((vector_size(16)));

constexpr unsigned char kCorta = 1 << 0;        // a lead followed by ASCII or by another lead
constexpr unsigned char kLarga = 1 << 1;        // ASCII followed by a continuation
constexpr unsigned char kSobrelarga3 = 1 << 2;  // E0 80..9F
constexpr unsigned char kGrande = 1 << 3;       // F4 90..BF, F5..FF 90..BF
constexpr unsigned char kSustituto = 1 << 4;    // ED A0..BF
constexpr unsigned char kSobrelarga2 = 1 << 5;  // C0, C1
constexpr unsigned char kGrande1000 = 1 << 6;   // F5..FF 80..8F
constexpr unsigned char kSobrelarga4 = 1 << 6;  // F0 80..8F
constexpr unsigned char kDosSeguidas = 1 << 7;  // a continuation after a continuation
constexpr unsigned char kArrastre = kCorta | kLarga | kDosSeguidas;

// The faults the high nibble of the byte before allows.
constexpr V kAltoAntes = {kLarga, kLarga, kLarga, kLarga, kLarga, kLarga, kLarga, kLarga,
                          kDosSeguidas, kDosSeguidas, kDosSeguidas, kDosSeguidas,
                          kCorta | kSobrelarga2,
                          kCorta,
                          kCorta | kSobrelarga3 | kSustituto,
                          kCorta | kGrande | kGrande1000 | kSobrelarga4};
// The faults the low nibble of the byte before allows.
constexpr V kBajoAntes = {kArrastre | kSobrelarga3 | kSobrelarga2 | kSobrelarga4,
                          kArrastre | kSobrelarga2,
                          kArrastre,
                          kArrastre,
                          kArrastre | kGrande,
                          kArrastre | kGrande | kGrande1000,
                          kArrastre | kGrande | kGrande1000,
                          kArrastre | kGrande | kGrande1000,
                          kArrastre | kGrande | kGrande1000,
                          kArrastre | kGrande | kGrande1000,
                          kArrastre | kGrande | kGrande1000,
                          kArrastre | kGrande | kGrande1000,
                          kArrastre | kGrande | kGrande1000,
                          kArrastre | kGrande | kGrande1000 | kSustituto,
                          kArrastre | kGrande | kGrande1000,
                          kArrastre | kGrande | kGrande1000};
// The faults the high nibble of the byte itself allows.
constexpr V kAltoAhora = {kCorta, kCorta, kCorta, kCorta, kCorta, kCorta, kCorta, kCorta,
                          kLarga | kSobrelarga2 | kDosSeguidas | kSobrelarga3 | kGrande1000 | kSobrelarga4,
                          kLarga | kSobrelarga2 | kDosSeguidas | kSobrelarga3 | kGrande,
                          kLarga | kSobrelarga2 | kDosSeguidas | kSustituto | kGrande,
                          kLarga | kSobrelarga2 | kDosSeguidas | kSustituto | kGrande,
                          kCorta, kCorta, kCorta, kCorta};
// A block whose last bytes start a sequence that needs the next block.
constexpr V kMaximoAlFinal = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};

V Cargar(const char* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool Cero(V v) {
  std::uint64_t dos[2];
  std::memcpy(dos, &v, sizeof dos);
  return (dos[0] | dos[1]) == 0;
}

// tabla[indice[k]] for each k (every index below 16).
V Buscar(V tabla, V indice) {
#if defined(__SSSE3__)
  return (V)_mm_shuffle_epi8((__m128i)tabla, (__m128i)indice);
#elif defined(__ARM_NEON)
  return (V)vqtbl1q_u8((uint8x16_t)tabla, (uint8x16_t)indice);
#else
  V r;
  for (int k = 0; k < 16; ++k) r[k] = tabla[indice[k] & 15];
  return r;
#endif
}

// The block's bytes moved `n` places later, the previous block's last bytes
// coming in first.
template <int n, int... k>
V Antes(V antes, V ahora, std::integer_sequence<int, k...>) {
  return __builtin_shufflevector(antes, ahora, (16 - n + k)...);
}
template <int n>
V Antes(V antes, V ahora) {
  return Antes<n>(antes, ahora, std::make_integer_sequence<int, 16>{});
}

// The faults of block `ahora`, `antes` being the one before it.
V Faltas(V ahora, V antes) {
  const V previo1 = Antes<1>(antes, ahora);
  const V quince = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
  const V especiales = Buscar(kAltoAntes, previo1 >> 4) & Buscar(kBajoAntes, previo1 & quince) &
                       Buscar(kAltoAhora, ahora >> 4);
  // Where a continuation must stand: two after E0..FF or three after F0..FF.
  const V previo2 = Antes<2>(antes, ahora);
  const V previo3 = Antes<3>(antes, ahora);
  const V debeSeguir = (V)((previo2 >= 0xE0) | (previo3 >= 0xF0));
  const V ochenta = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                     0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  return (debeSeguir & ochenta) ^ especiales;
}

}  // namespace

bool EsValido(std::string_view s) {
  const char* p = s.data();
  const char* const fin = p + s.size();
  const V ochenta = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                     0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  V antes = {};
  V incompleto = {};
  V error = {};
  const auto bloque = [&](V ahora) {
    if (Cero(ahora & ochenta)) {
      error |= incompleto;
      incompleto = V{};
    } else {
      error |= Faltas(ahora, antes);
      incompleto = (V)(ahora > kMaximoAlFinal);
    }
    antes = ahora;
  };
  for (; fin - p >= 64; p += 64) {
    // Four blocks of ASCII at once, the common case.
    std::uint64_t ocho[8];
    std::memcpy(ocho, p, sizeof ocho);
    if (((ocho[0] | ocho[1] | ocho[2] | ocho[3] | ocho[4] | ocho[5] | ocho[6] | ocho[7]) &
         0x8080808080808080ULL) == 0) {
      error |= incompleto;
      incompleto = V{};
      antes = Cargar(p + 48);
      continue;
    }
    const V b0 = Cargar(p), b1 = Cargar(p + 16), b2 = Cargar(p + 32), b3 = Cargar(p + 48);
    error |= Faltas(b0, antes) | Faltas(b1, b0) | Faltas(b2, b1) | Faltas(b3, b2);
    incompleto = (V)(b3 > kMaximoAlFinal);
    antes = b3;
  }
  for (; fin - p >= 16; p += 16) bloque(Cargar(p));
  if (p < fin) {
    // The last bytes, followed by ASCII zeros: a sequence they leave open is
    // then a lead followed by ASCII.
    char resto[16] = {};
    std::memcpy(resto, p, static_cast<std::size_t>(fin - p));
    bloque(Cargar(resto));
  }
  error |= incompleto;
  return Cero(error);
}

}  // namespace comun::unicode
