#include "qr/penalizacion.h"

#include <cstdlib>

namespace qr {

namespace {

// Rules 1 and 3 over one line of modules: `en(i)` is the i-th module.
template <typename En>
int Linea(int n, En en) {
  int total = 0;
  // Rule 1: runs.
  int corrida = 1;
  for (int i = 1; i <= n; ++i) {
    if (i < n && en(i) == en(i - 1)) {
      ++corrida;
      continue;
    }
    if (corrida >= 5) total += corrida - 2;
    corrida = 1;
  }
  // Rule 3: finder-like patterns, a position outside the line counts as light.
  auto claro = [&](int i) { return i < 0 || i >= n || !en(i); };
  static constexpr bool kPatron[7] = {true, false, true, true, true, false, true};
  for (int k = 0; k + 7 <= n; ++k) {
    bool igual = true;
    for (int j = 0; j < 7 && igual; ++j) igual = (en(k + j) != 0) == kPatron[j];
    if (!igual) continue;
    bool antes = claro(k - 1) && claro(k - 2) && claro(k - 3) && claro(k - 4);
    bool despues = claro(k + 7) && claro(k + 8) && claro(k + 9) && claro(k + 10);
    if (antes || despues) total += 40;
  }
  return total;
}

}  // namespace

int Penalizacion(const std::vector<std::uint8_t>& modulos, int tamano) {
  const int n = tamano;
  auto en = [&](int fila, int columna) -> bool {
    return modulos[static_cast<std::size_t>(fila) * n + columna] != 0;
  };
  int total = 0;
  for (int f = 0; f < n; ++f) total += Linea(n, [&](int i) { return en(f, i); });
  for (int c = 0; c < n; ++c) total += Linea(n, [&](int i) { return en(i, c); });
  // Rule 2: 2 × 2 squares.
  for (int f = 0; f + 1 < n; ++f) {
    for (int c = 0; c + 1 < n; ++c) {
      bool v = en(f, c);
      if (en(f, c + 1) == v && en(f + 1, c) == v && en(f + 1, c + 1) == v) total += 3;
    }
  }
  // Rule 4: balance of dark and light.
  long long oscuros = 0;
  for (std::uint8_t m : modulos) oscuros += m != 0;
  const long long t = static_cast<long long>(n) * n;
  if (t > 0) {
    long long k = (std::llabs(20 * oscuros - 10 * t) + t - 1) / t - 1;
    if (k > 0) total += static_cast<int>(10 * k);
  }
  return total;
}

}  // namespace qr
