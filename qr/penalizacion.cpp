#include "qr/penalizacion.h"

#include <cstdlib>

namespace qr {

namespace {

// Rules 1 and 3 over one line of `n` modules (0 or 1). `oscuros` has room
// for n + 1 counts: the number of dark modules before each position.
int Linea(const std::uint8_t* linea, int n, int* oscuros) {
  int total = 0;
  // Rule 1: runs of 5 or more.
  int corrida = 1;
  for (int i = 1; i < n; ++i) {
    if (linea[i] == linea[i - 1]) {
      ++corrida;
      continue;
    }
    if (corrida >= 5) total += corrida - 2;
    corrida = 1;
  }
  if (corrida >= 5) total += corrida - 2;

  // Rule 3: dark, light, dark, dark, dark, light, dark (0b1011101 read from
  // the first module) with four light modules before or after it; outside
  // the line counts as light, so the counts are clamped to the line.
  oscuros[0] = 0;
  for (int i = 0; i < n; ++i) oscuros[i + 1] = oscuros[i] + linea[i];
  auto claros = [&](int desde, int hasta) {  // [desde, hasta) all light
    if (desde < 0) desde = 0;
    if (hasta > n) hasta = n;
    return desde >= hasta || oscuros[hasta] == oscuros[desde];
  };
  unsigned ventana = 0;
  for (int i = 0; i < n; ++i) {
    ventana = ((ventana << 1) | linea[i]) & 0x7F;
    if (i < 6 || ventana != 0x5D) continue;
    const int k = i - 6;
    if (claros(k - 4, k) || claros(k + 7, k + 11)) total += 40;
  }
  return total;
}

}  // namespace

int Penalizacion(const std::vector<std::uint8_t>& modulos, int tamano) {
  const int n = tamano;
  if (n <= 0) return 0;
  const std::size_t lado = static_cast<std::size_t>(n);
  // The modules as 0 and 1, row first and, for the columns, column first.
  std::vector<std::uint8_t> filas(lado * lado), columnas(lado * lado);
  long long oscuros = 0;
  for (std::size_t f = 0; f < lado; ++f) {
    for (std::size_t c = 0; c < lado; ++c) {
      const std::uint8_t v = modulos[f * lado + c] != 0;
      filas[f * lado + c] = v;
      columnas[c * lado + f] = v;
      oscuros += v;
    }
  }
  std::vector<int> cuentas(lado + 1);
  int total = 0;
  for (std::size_t i = 0; i < lado; ++i) {
    total += Linea(&filas[i * lado], n, cuentas.data());
    total += Linea(&columnas[i * lado], n, cuentas.data());
  }
  // Rule 2: 2 × 2 squares of one colour.
  for (std::size_t f = 0; f + 1 < lado; ++f) {
    const std::uint8_t* a = &filas[f * lado];
    const std::uint8_t* b = a + lado;
    for (std::size_t c = 0; c + 1 < lado; ++c) {
      const unsigned suma = a[c] + a[c + 1] + b[c] + b[c + 1];
      if (suma == 0 || suma == 4) total += 3;
    }
  }
  // Rule 4: balance of dark and light.
  const long long t = static_cast<long long>(n) * n;
  const long long k = (std::llabs(20 * oscuros - 10 * t) + t - 1) / t - 1;
  if (k > 0) total += static_cast<int>(10 * k);
  return total;
}

}  // namespace qr
