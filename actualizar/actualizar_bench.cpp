// Benchmark (not a test): the check of a downloaded program of the largest
// size accepted, 128 MiB in one buffer: its size and its SHA-256 in hex, as
// the updater compares them with the signed document. Target: under 0.5 s.
#include <benchmark/benchmark.h>

#include <string>

#include "actualizar/actualizar.h"
#include "comun/hex.h"
#include "comun/resumen.h"

namespace {

void BM_TamanoYSha256DelPrograma(benchmark::State& state) {
  const std::string programa(actualizar::kMaximoPrograma, 'k');
  for (auto _ : state) {
    const bool mismo = programa.size() == actualizar::kMaximoPrograma &&
                       comun::hex::Codificar(comun::resumen::Sha256(programa)).size() == 64;
    benchmark::DoNotOptimize(mismo);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(programa.size()));
}
BENCHMARK(BM_TamanoYSha256DelPrograma)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
