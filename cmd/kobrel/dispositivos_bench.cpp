// The bridge's "dispositivos" on one connection of a device that syncs (its
// vault on a folder store, activated through the devices table the test
// tool drives): the time of one request answered by the session, which
// reads the settings, the keychain file and the status afresh each time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cmd/kobrel/extension.h"
#include "comun/proceso.h"
#include "puente/sesion.h"

namespace {

namespace fs = std::filesystem;

void DispositivosDelPuente(benchmark::State& estado) {
  char plantilla[] = "/tmp/kobrel-dispositivos-bench-XXXXXX";
  const std::string dir = ::mkdtemp(plantilla);
  fs::create_directories(dir + "/mem");
  for (const char* f : {"perfil.md", "quien-soy.md", "aprendizajes.md"}) std::ofstream(dir + "/mem/" + f) << f << "\n";
  std::ofstream(dir + "/ajustes.json") << "{\"carpeta\":\"" << dir << "/mem\"}";
  ::setenv("KOBREL_AJUSTES", (dir + "/ajustes.json").c_str(), 1);
  ::setenv("KOBREL_LLAVERO", (dir + "/llave.txt").c_str(), 1);
  auto activada = comun::proceso::Ejecutar(
      {.programa = std::string(KOBREL_BUILD) + "/kobrel-prueba",
       .argumentos = {"tabla", "Activar", "carpeta:" + dir + "/v"}});
  if (!activada || activada->codigo != 0) {
    estado.SkipWithError("no se ha podido activar el dispositivo");
    std::error_code e;
    fs::remove_all(dir, e);
    return;
  }
  kobrel::Puente p = kobrel::opcionesDelPuente([] { return std::uint64_t{0}; });
  puente::Sesion sesion(p.opciones);
  std::size_t bytes = 0;
  for (auto _ : estado) {
    const std::string r = sesion.Atender(R"({"id":1,"op":"dispositivos"})");
    bytes = r.size();
    benchmark::DoNotOptimize(r);
  }
  estado.counters["bytes"] = static_cast<double>(bytes);
  p.cerrar();
  // Without its settings the background process the activation started
  // ends; it may still be writing there while the folder goes.
  std::error_code e;
  fs::remove_all(dir, e);
}
BENCHMARK(DispositivosDelPuente)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
BENCHMARK_MAIN();
