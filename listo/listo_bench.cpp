// Where the assistant's cost grows with the size of an earlier memory:
//   mirar:     looking at a candidate folder of 10,000 and 100,000 files
//              (ten files a folder), as the survey does;
//   traer:     bringing in 5,000 files of 40 KB (200 MB) into an empty
//              Kobrel folder, every copy read back and checked;
//   cambiados: the change check of that import before the Trash;
//   estado:    reading a state file that records an import of 100,000
//              files, as the panel's "programas" and "listo" do.
// Folders live under $TMPDIR (or /tmp), are made once per size and are
// removed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "listo/copiar.h"
#include "listo/estado.h"
#include "listo/listo.h"

namespace {

namespace fs = std::filesystem;

std::string Raiz() {
  const char* tmp = ::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/kobrel-listo-bench";
}

// A memory of `archivos` files of `tamano` bytes, ten a folder, made once.
std::string Memoria(int archivos, std::size_t tamano) {
  const std::string ruta = Raiz() + "/memoria-" + std::to_string(archivos) + "-" + std::to_string(tamano);
  if (fs::exists(ruta + "/quien-soy.md")) return ruta;
  const std::string datos(tamano, 'x');
  for (int i = 0; i < archivos; ++i) {
    const std::string carpeta = ruta + "/c" + std::to_string(i / 10);
    if (i % 10 == 0) fs::create_directories(carpeta);
    std::ofstream(carpeta + "/n" + std::to_string(i) + ".md", std::ios::binary) << datos << i;
  }
  std::ofstream(ruta + "/quien-soy.md") << "yo\n";
  return ruta;
}

void BM_Mirar(benchmark::State& s) {
  const std::string ruta = Memoria(static_cast<int>(s.range(0)), 100);
  for (auto _ : s) {
    auto [m, es] = listo::mirarMemoria(ruta);
    if (!es || m.Archivos != s.range(0) + 1) s.SkipWithError("la memoria no se ha visto entera");
  }
  s.SetItemsProcessed(s.iterations() * s.range(0));
}
BENCHMARK(BM_Mirar)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

listo::Entorno Entorno(int vuelta) {
  listo::Entorno e;
  e.Carpeta = Raiz() + "/kobrel-" + std::to_string(vuelta);
  e.Estado = Raiz() + "/estado-" + std::to_string(vuelta) + "/listo.json";
  return e;
}

void BM_Traer(benchmark::State& s) {
  const std::string vieja = Memoria(5000, 40000);
  int vuelta = 0;
  for (auto _ : s) {
    s.PauseTiming();
    const listo::Entorno e = Entorno(++vuelta);
    fs::remove_all(e.Carpeta);
    fs::remove_all(fs::path(e.Estado).parent_path());
    s.ResumeTiming();
    auto [t, fallo] = listo::Traer(e, vieja);
    if (fallo) s.SkipWithError(fallo->Texto().c_str());
    s.PauseTiming();
    fs::remove_all(e.Carpeta);
    s.ResumeTiming();
  }
  s.SetBytesProcessed(s.iterations() * 5000 * 40000);
}
BENCHMARK(BM_Traer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Cambiados(benchmark::State& s) {
  const std::string vieja = Memoria(5000, 40000);
  const listo::Entorno e = Entorno(0);
  fs::remove_all(e.Carpeta);
  fs::remove_all(fs::path(e.Estado).parent_path());
  auto [t, fallo] = listo::Traer(e, vieja);
  if (fallo) {
    s.SkipWithError(fallo->Texto().c_str());
    return;
  }
  for (auto _ : s) {
    auto c = listo::Cambiados(t);
    if (!c || !c->empty()) s.SkipWithError("el cotejo no ha salido vacío");
  }
  fs::remove_all(e.Carpeta);
  s.SetBytesProcessed(s.iterations() * 5000 * 40000);
}
BENCHMARK(BM_Cambiados)->Unit(benchmark::kMillisecond);

void BM_LeerEstado(benchmark::State& s) {
  listo::Traida t{.Origen = "/Users/ana/Asistente", .Destino = "/Users/ana/Kobrel"};
  for (std::int64_t i = 0; i < s.range(0); ++i) {
    t.Archivos["c" + std::to_string(i / 10) + "/n" + std::to_string(i) + ".md"] = std::string(64, 'a');
  }
  const std::string ruta = Raiz() + "/estado-ancho/listo.json";
  if (!listo::guardarEstado(ruta, listo::Estado{.Memoria = t, .CoworkPendiente = true})) {
    return s.SkipWithError("no se ha podido escribir el estado");
  }
  for (auto _ : s) {
    auto e = listo::LeerEstado(ruta);
    if (!e || !e->CoworkPendiente || !e->Memoria || e->Memoria->Archivos.size() != t.Archivos.size()) {
      s.SkipWithError("el estado no se ha leído entero");
    }
  }
  s.SetItemsProcessed(s.iterations() * s.range(0));
}
BENCHMARK(BM_LeerEstado)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(Raiz());
  return 0;
}
