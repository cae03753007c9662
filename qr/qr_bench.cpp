// qr::Hacer at the sizes the devices pages and the limits reach: the link
// with the longest store address (256 characters), the plain link (44 bytes,
// version 4), and 2331 bytes (version 40, every mask scored).
#include <benchmark/benchmark.h>

#include <string>

#include "qr/qr.h"

namespace {

const std::string kCodigo = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

void Hacer(benchmark::State& estado, const std::string& datos) {
  for (auto _ : estado) {
    auto c = qr::Hacer(datos, qr::kM);
    benchmark::DoNotOptimize(c);
  }
  estado.SetLabel(std::to_string(datos.size()) + " bytes, " + std::to_string(qr::Hacer(datos, qr::kM)->Tamano()) +
                  " modules");
}

BENCHMARK_CAPTURE(Hacer, enlace, "kobrel://boveda?c=" + kCodigo);
BENCHMARK_CAPTURE(Hacer, enlace_con_almacen,
                  "kobrel://boveda?a=" + std::string("https%3A%2F%2F") + std::string(242, 'a') + "&c=" + kCodigo);
BENCHMARK_CAPTURE(Hacer, maximo, std::string(2331, 'k'));

}  // namespace

BENCHMARK_MAIN();
