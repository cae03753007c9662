// Sealing and opening whole objects, and reading typed words.
#include <benchmark/benchmark.h>

#include <cstring>

#include "boveda/codigo.h"
#include "boveda/cripto.h"
#include "boveda/llaves.h"

namespace {

std::string Texto(std::size_t largo) {
  const std::string linea = "- **2026-12-13** · Prefiere respuestas breves y con ejemplos — *«así lo entiendo»*\n";
  std::string t;
  t.reserve(largo);
  while (t.size() < largo) t += linea;
  t.resize(largo);
  return t;
}

void BM_Cifrar(benchmark::State& estado) {
  boveda::Llaves llaves = boveda::Codigo{}.Llaves();
  std::string datos = Texto(static_cast<std::size_t>(estado.range(0)));
  for (auto _ : estado) benchmark::DoNotOptimize(llaves.Cifrar("cambios/d/000000000001", datos));
  estado.SetBytesProcessed(static_cast<int64_t>(estado.iterations()) * estado.range(0));
}
BENCHMARK(BM_Cifrar)->Arg(4 << 10)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

// The sealing alone (AES-256-GCM, one key, a 12-byte nonce, the name bound)
// into memory already used, as `openssl speed -evp aes-256-gcm` measures it,
// beside the first touch of as much fresh memory, which a whole object
// sealed into a new string pays (on this virtual machine, most of the time).
void BM_SellarEnMemoriaUsada(benchmark::State& estado) {
  const std::string llave(32, 'k'), nonce(boveda::cripto::kLargoNonce, '\0');
  const std::string datos = Texto(static_cast<std::size_t>(estado.range(0)));
  std::string destino;
  for (auto _ : estado) {
    destino.clear();
    boveda::cripto::Sellar(llave, nonce, "kobrel/objeto:cambios/d/000000000001", datos, destino);
    benchmark::DoNotOptimize(destino);
  }
  estado.SetBytesProcessed(static_cast<int64_t>(estado.iterations()) * estado.range(0));
}
BENCHMARK(BM_SellarEnMemoriaUsada)->Arg(4 << 10)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

void BM_MemoriaNueva(benchmark::State& estado) {
  const auto largo = static_cast<std::size_t>(estado.range(0));
  for (auto _ : estado) {
    std::string s;
    s.resize_and_overwrite(largo, [largo](char* p, std::size_t) {
      std::memset(p, 1, largo);
      return largo;
    });
    benchmark::DoNotOptimize(s);
  }
  estado.SetBytesProcessed(static_cast<int64_t>(estado.iterations()) * estado.range(0));
}
BENCHMARK(BM_MemoriaNueva)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

void BM_Descifrar(benchmark::State& estado) {
  boveda::Llaves llaves = boveda::Codigo{}.Llaves();
  std::string objeto = llaves.Cifrar("cambios/d/000000000001", Texto(static_cast<std::size_t>(estado.range(0))));
  for (auto _ : estado) benchmark::DoNotOptimize(llaves.Descifrar("cambios/d/000000000001", objeto));
  estado.SetBytesProcessed(static_cast<int64_t>(estado.iterations()) * estado.range(0));
}
BENCHMARK(BM_Descifrar)->Arg(4 << 10)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

void BM_Llaves(benchmark::State& estado) {
  boveda::Codigo c;
  for (auto _ : estado) benchmark::DoNotOptimize(c.Llaves());
}
BENCHMARK(BM_Llaves);

// Shortened words: the prefix scan of the list for each of the 12.
void BM_DesdePalabrasAcortadas(benchmark::State& estado) {
  const std::string texto = "ABAC abac abac abac abac abac abac abac abac abac abac abie";
  for (auto _ : estado) benchmark::DoNotOptimize(boveda::DesdePalabras(texto));
}
BENCHMARK(BM_DesdePalabrasAcortadas);

}  // namespace

BENCHMARK_MAIN();
