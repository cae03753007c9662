// Where the window line costs grow with the size of a message:
//   LineaJSON: a "copiar" message of 1 MiB and 16 MiB of text, all ASCII and
//              all non-ASCII (two-byte letters, the worst growth: 6 bytes out
//              for 2 in); bytes per second of text;
//   LeerLinea: one 60 MiB event line of the app window read and decoded, with
//              the growth of the process's peak resident size beyond the
//              input as a counter (run it alone with
//              --benchmark_filter=LeerLinea to read it).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <string>

#include "ventanas/lector.h"
#include "ventanas/linea.h"

namespace {

void LineaJSON(benchmark::State& estado) {
  const std::size_t tamano = static_cast<std::size_t>(estado.range(0)) << 20;
  std::string texto;
  if (estado.range(1) == 0) {
    texto.assign(tamano, 'a');
  } else {
    texto.reserve(tamano);
    while (texto.size() < tamano) texto += "é";
  }
  const ventanas::Mensaje m{.Tipo = "copiar", .Texto = texto};
  for (auto _ : estado) benchmark::DoNotOptimize(ventanas::LineaJSON(m));
  estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations() * texto.size()));
}
BENCHMARK(LineaJSON)->ArgsProduct({{1, 16}, {0, 1}})->ArgNames({"MiB", "no_ascii"})->Unit(benchmark::kMillisecond);

// The line handed over in reads of 64 KiB, as a pipe gives it.
class Linea : public ventanas::Entrada {
 public:
  explicit Linea(const std::string& t) : t_(t) {}
  comun::Resultado<std::size_t> Leer(char* d, std::size_t n) override {
    const std::size_t k = std::min({n, std::size_t{64} << 10, t_.size() - i_});
    std::memcpy(d, t_.data() + i_, k);
    i_ += k;
    return k;
  }

 private:
  const std::string& t_;
  std::size_t i_ = 0;
};

void LeerLinea(benchmark::State& estado) {
  // Built in place, so the input alone is resident before the reading.
  std::string linea;
  linea.reserve((std::size_t{60} << 20) + 64);
  linea += "{\"tipo\":\"mensaje\",\"texto\":\"";
  linea.append(std::size_t{60} << 20, 'x');
  linea += "\"}\n";
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  const long antes = uso.ru_maxrss;  // the input line is already here
  std::size_t leido = 0;
  for (auto _ : estado) {
    Linea entrada(linea);
    auto fin = ventanas::LeerLineas(entrada, ventanas::kLineaDeLaApp, [&](std::string_view l) {
      auto s = ventanas::LeerSucesoWeb(l);
      leido += s ? s->Texto.size() : 0;
    });
    if (!fin) estado.SkipWithError(fin.error().Texto().c_str());
  }
  benchmark::DoNotOptimize(leido);
  getrusage(RUSAGE_SELF, &uso);
  estado.counters["pico_MiB"] = static_cast<double>(uso.ru_maxrss - antes) / 1024.0;
  estado.counters["linea_MiB"] = static_cast<double>(linea.size()) / (1 << 20);
  estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations() * linea.size()));
}
// One iteration, so the peak counter sees this reading alone.
BENCHMARK(LeerLinea)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
