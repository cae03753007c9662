// UTF-8 validity (unicode.h's EsValido), sixteen bytes at a time, or
// thirty-two where the processor has AVX2 (unicode_valido_avx2.cpp); the
// check itself is in unicode_valido.h.
//
// It is written with the compiler's vector types, so it builds on every
// processor; only the table lookup names the processor's byte shuffle
// (SSSE3, which the build gives this file on x86-64 and every 64-bit Intel
// Mac has, or NEON), with a plain loop elsewhere.
//
// Thread safety: pure function.
#include <string_view>

#if defined(__SSSE3__)
#include <tmmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "comun/unicode.h"

namespace comun::unicode {

namespace {

using V16 = unsigned char __attribute__((vector_size(16)));

// tabla[indice[k]] for each k (every index below 16).
V16 Buscar(V16 tabla, V16 indice) {
#if defined(__SSSE3__)
  return (V16)_mm_shuffle_epi8((__m128i)tabla, (__m128i)indice);
#elif defined(__ARM_NEON)
  return (V16)vqtbl1q_u8((uint8x16_t)tabla, (uint8x16_t)indice);
#else
  V16 r;
  for (int k = 0; k < 16; ++k) r[k] = tabla[indice[k] & 15];
  return r;
#endif
}

}  // namespace

}  // namespace comun::unicode

#include "comun/unicode_valido.h"

namespace comun::unicode {

bool EsValidoDe16(std::string_view s) { return valido::Validar<V16>(s); }

bool EsValido(std::string_view s) {
  static const bool avx2 = HayAVX2();
  return avx2 ? EsValidoDe32(s) : EsValidoDe16(s);
}

}  // namespace comun::unicode
