// UTF-8 validity thirty-two bytes at a time, with AVX2's byte shuffle, for
// unicode_valido.cpp's EsValido on the processors that have it. The build
// gives this file AVX2 on x86-64; the rest of the program never runs its
// code unless HayAVX2() says the processor has it. Elsewhere there is no
// such check and HayAVX2() is false.
//
// Thread safety: pure functions.
#include <string_view>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "comun/unicode.h"

namespace comun::unicode {

#if defined(__AVX2__)

namespace {

using V32 = unsigned char __attribute__((vector_size(32)));

// tabla[indice[k]] within each 16 bytes (every index below 16): the tables
// hold the same 16 entries in both halves.
V32 Buscar(V32 tabla, V32 indice) { return (V32)_mm256_shuffle_epi8((__m256i)tabla, (__m256i)indice); }

}  // namespace

}  // namespace comun::unicode

#include "comun/unicode_valido.h"

namespace comun::unicode {

bool EsValidoDe32(std::string_view s) { return valido::Validar<V32>(s); }

bool HayAVX2() { return __builtin_cpu_supports("avx2"); }

#else

bool EsValidoDe32(std::string_view s) { return EsValidoDe16(s); }

bool HayAVX2() { return false; }

#endif

}  // namespace comun::unicode
