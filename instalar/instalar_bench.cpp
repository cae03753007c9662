// The probe for a running process, asked by every bridge and window start.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "instalar/instalar.h"

namespace {

void BM_EnMarcha(benchmark::State& state) {
  char plantilla[] = "/tmp/kobrel-banco-XXXXXX";
  const std::string casa = ::mkdtemp(plantilla);
  ::setenv("HOME", casa.c_str(), 1);
  // 0: a lock file nobody holds; 1: one this process holds; 2: no lock file.
  static const bool tomados = instalar::Unico("libre", std::chrono::milliseconds(0)) &&
                              instalar::Unico("sostenido", std::chrono::milliseconds(0));
  (void)tomados;
  const char* nombres[] = {"libre-suelto", "sostenido", "nunca"};
  if (state.range(0) == 0) {
    // A file left by a holder that has ended.
    const std::string ruta = instalar::rutaDelCerrojo("libre-suelto");
    ::close(::open(ruta.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  for (auto _ : state) benchmark::DoNotOptimize(instalar::EnMarcha(nombres[state.range(0)]));
}
BENCHMARK(BM_EnMarcha)->Arg(0)->Arg(1)->Arg(2)->ArgName("caso");

}  // namespace

BENCHMARK_MAIN();
