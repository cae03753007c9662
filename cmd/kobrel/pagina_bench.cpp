// The page folder written at every window start: the second run on a folder
// already equal to the page file set (reads and compares only; the counter
// "escritos" is the number of files whose modification time moved).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "cmd/kobrel/pagina.h"

namespace {

namespace fs = std::filesystem;

std::map<std::string, timespec> Mtimes(const std::string& dir) {
  std::map<std::string, timespec> todos;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) todos[e.path().string()] = st.st_mtim;
  }
  return todos;
}

void EscribirPaginaSinCambios(benchmark::State& estado) {
  char plantilla[] = "/tmp/kobrel-pagina-bench-XXXXXX";
  const std::string dir = ::mkdtemp(plantilla);
  if (!kobrel::escribirPagina(dir)) estado.SkipWithError("no se ha podido escribir la carpeta de páginas");
  const auto antes = Mtimes(dir);
  for (auto _ : estado) {
    auto r = kobrel::escribirPagina(dir);
    benchmark::DoNotOptimize(r);
  }
  const auto despues = Mtimes(dir);
  int escritos = 0;
  for (const auto& [ruta, t] : despues) {
    auto a = antes.find(ruta);
    if (a == antes.end() || a->second.tv_sec != t.tv_sec || a->second.tv_nsec != t.tv_nsec) ++escritos;
  }
  estado.counters["archivos"] = static_cast<double>(despues.size());
  estado.counters["escritos"] = escritos;
  fs::remove_all(dir);
}

BENCHMARK(EscribirPaginaSinCambios)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
