// The UTF-8 check of unicode.h's EsValido, a block of N bytes at a time
// (N = 16 or 32), for the files that build it for one processor's vector
// instructions each (unicode_valido.cpp, unicode_valido_avx2.cpp).
//
// The check is the lookup form of Keiser and Lemire ("Validating UTF-8 in
// less than one instruction per byte", 2021): each byte is judged from the
// high nibble of the byte before, the low nibble of the byte before and its
// own high nibble, through three 16-entry tables whose bits name the faults
// (a lead byte without its continuations, a continuation without a lead, an
// overlong form, a surrogate, a value past U+10FFFF); a byte two or three
// places after a three- or four-byte lead must be a continuation. It accepts
// exactly the well-formed UTF-8 of RFC 3629. Blocks of ASCII cost one test.
//
// Everything in the unnamed namespace has internal linkage on purpose: each
// file that includes this one gets its own copy, built for its own
// instructions, and the linker never swaps one file's copy for another's.
// An including file defines, before including, the lookup
// `V Buscar(V tabla, V indice)` (tabla[indice[k]] within each 16 bytes, every
// index below 16) for its vector type V.
//
// Thread safety: pure functions.
#ifndef KOBREL_COMUN_UNICODE_VALIDO_H_
#define KOBREL_COMUN_UNICODE_VALIDO_H_

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace comun::unicode {

// The check 16 bytes at a time, on every processor.
bool EsValidoDe16(std::string_view s);
// The check 32 bytes at a time, with AVX2; only where HayAVX2() is true.
bool EsValidoDe32(std::string_view s);
bool HayAVX2();

namespace {
namespace valido {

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
constexpr unsigned char kAltoAntes[16] = {kLarga, kLarga, kLarga, kLarga, kLarga, kLarga, kLarga, kLarga,
                                          kDosSeguidas, kDosSeguidas, kDosSeguidas, kDosSeguidas,
                                          kCorta | kSobrelarga2,
                                          kCorta,
                                          kCorta | kSobrelarga3 | kSustituto,
                                          kCorta | kGrande | kGrande1000 | kSobrelarga4};
// The faults the low nibble of the byte before allows.
constexpr unsigned char kBajoAntes[16] = {kArrastre | kSobrelarga3 | kSobrelarga2 | kSobrelarga4,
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
constexpr unsigned char kAltoAhora[16] = {
    kCorta, kCorta, kCorta, kCorta, kCorta, kCorta, kCorta, kCorta,
    kLarga | kSobrelarga2 | kDosSeguidas | kSobrelarga3 | kGrande1000 | kSobrelarga4,
    kLarga | kSobrelarga2 | kDosSeguidas | kSobrelarga3 | kGrande,
    kLarga | kSobrelarga2 | kDosSeguidas | kSustituto | kGrande,
    kLarga | kSobrelarga2 | kDosSeguidas | kSustituto | kGrande,
    kCorta, kCorta, kCorta, kCorta};

// Every byte of a vector set to `b`.
template <typename V>
V Todos(unsigned char b) {
  V v;
  for (std::size_t k = 0; k < sizeof(V); ++k) v[k] = b;
  return v;
}

// A 16-entry table in every 16 bytes of a vector.
template <typename V>
V Tabla(const unsigned char (&t)[16]) {
  V v;
  for (std::size_t k = 0; k < sizeof(V); ++k) v[k] = t[k % 16];
  return v;
}

template <typename V>
V Cargar(const char* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
bool Cero(V v) {
  std::uint64_t w[sizeof(V) / 8];
  std::memcpy(w, &v, sizeof w);
  std::uint64_t o = 0;
  for (std::uint64_t x : w) o |= x;
  return o == 0;
}

// The block's bytes moved `n` places later, the previous block's last bytes
// coming in first.
template <int n, typename V, int... k>
V Antes(V antes, V ahora, std::integer_sequence<int, k...>) {
  return __builtin_shufflevector(antes, ahora, (static_cast<int>(sizeof(V)) - n + k)...);
}
template <int n, typename V>
V Antes(V antes, V ahora) {
  return Antes<n>(antes, ahora, std::make_integer_sequence<int, sizeof(V)>{});
}

template <typename V>
struct Tablas {
  V altoAntes = Tabla<V>(kAltoAntes), bajoAntes = Tabla<V>(kBajoAntes), altoAhora = Tabla<V>(kAltoAhora);
  V quince = Todos<V>(15), ochenta = Todos<V>(0x80), e0 = Todos<V>(0xE0), f0 = Todos<V>(0xF0);
  // A block whose last bytes start a sequence that needs the next block.
  V maximoAlFinal = [] {
    V v = Todos<V>(0xFF);
    v[sizeof(V) - 3] = 0xEF;
    v[sizeof(V) - 2] = 0xDF;
    v[sizeof(V) - 1] = 0xBF;
    return v;
  }();
};

// The faults of block `ahora`, `antes` being the one before it.
template <typename V>
V Faltas(const Tablas<V>& t, V ahora, V antes) {
  const V previo1 = Antes<1>(antes, ahora);
  const V especiales = Buscar(t.altoAntes, previo1 >> 4) & Buscar(t.bajoAntes, previo1 & t.quince) &
                       Buscar(t.altoAhora, ahora >> 4);
  // Where a continuation must stand: two after E0..FF or three after F0..FF.
  const V previo2 = Antes<2>(antes, ahora);
  const V previo3 = Antes<3>(antes, ahora);
  const V debeSeguir = (V)((previo2 >= t.e0) | (previo3 >= t.f0));
  return (debeSeguir & t.ochenta) ^ especiales;
}

template <typename V>
bool Validar(std::string_view s) {
  constexpr std::size_t N = sizeof(V);
  // Built once: most strings checked are short (names, paths), and building
  // the tables cost more than checking them.
  static const Tablas<V> t;
  const char* p = s.data();
  const char* const fin = p + s.size();
  V antes = {};
  V incompleto = {};
  V error = {};
  const auto bloque = [&](V ahora) {
    if (Cero(ahora & t.ochenta)) {
      error |= incompleto;
      incompleto = V{};
    } else {
      error |= Faltas(t, ahora, antes);
      incompleto = (V)(ahora > t.maximoAlFinal);
    }
    antes = ahora;
  };
  for (; fin - p >= static_cast<std::ptrdiff_t>(4 * N); p += 4 * N) {
    // Four blocks of ASCII at once, the common case.
    const V b0 = Cargar<V>(p), b1 = Cargar<V>(p + N), b2 = Cargar<V>(p + 2 * N), b3 = Cargar<V>(p + 3 * N);
    if (Cero((b0 | b1 | b2 | b3) & t.ochenta)) {
      error |= incompleto;
      incompleto = V{};
      antes = b3;
      continue;
    }
    error |= Faltas(t, b0, antes) | Faltas(t, b1, b0) | Faltas(t, b2, b1) | Faltas(t, b3, b2);
    incompleto = (V)(b3 > t.maximoAlFinal);
    antes = b3;
  }
  for (; fin - p >= static_cast<std::ptrdiff_t>(N); p += N) bloque(Cargar<V>(p));
  if (p < fin) {
    // The last bytes, followed by ASCII zeros: a sequence they leave open is
    // then a lead followed by ASCII.
    char resto[N] = {};
    std::memcpy(resto, p, static_cast<std::size_t>(fin - p));
    bloque(Cargar<V>(resto));
  }
  error |= incompleto;
  return Cero(error);
}

}  // namespace valido
}  // namespace

}  // namespace comun::unicode

#endif  // KOBREL_COMUN_UNICODE_VALIDO_H_
