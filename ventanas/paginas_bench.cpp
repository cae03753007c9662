// The QR picture of the plain link (version 4, 410 × 410) and of the largest
// symbol (version 40, 1850 × 1850); a window's look on a folder whose fonts
// are already there (reads only).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "ventanas/paginas.h"

namespace {

void PNG(benchmark::State& estado, const std::string& texto) {
  for (auto _ : estado) {
    auto png = ventanas::PNGDelQR(texto);
    benchmark::DoNotOptimize(png);
  }
}

BENCHMARK_CAPTURE(PNG, version4, std::string("kobrel://boveda?c=ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
BENCHMARK_CAPTURE(PNG, version40, std::string(2331, 'k'));

void AspectoSinCambios(benchmark::State& estado) {
  char plantilla[] = "/tmp/kobrel-aspecto-bench-XXXXXX";
  const std::string dir = ::mkdtemp(plantilla);
  if (!ventanas::AspectoDeLaVentana(dir, "pizarra")) estado.SkipWithError("no se han podido escribir las letras");
  for (auto _ : estado) {
    auto linea = ventanas::AspectoDeLaVentana(dir, "pizarra");
    benchmark::DoNotOptimize(linea);
  }
}
BENCHMARK(AspectoSinCambios);

}  // namespace

// The program's main is in ventanas_bench.cpp.
