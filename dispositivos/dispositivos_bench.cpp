// Building the engine, as the background loop does every 5 s: the settings,
// the keychain's code and the device folder, with the code in a file and
// through the stand-in keychain tool (one child process per read).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "ajustes/ajustes.h"
#include "dispositivos/dispositivos.h"
#include "llavero/llavero_darwin.h"

namespace {

void BM_Motor(benchmark::State& state) {
  char plantilla[] = "/tmp/kobrel-banco-XXXXXX";
  const std::string t = ::mkdtemp(plantilla);
  ::setenv("KOBREL_AJUSTES", (t + "/ajustes.json").c_str(), 1);
  ::setenv("KOBREL_FALSO", t.c_str(), 1);
  dispositivos::App app;
  if (state.range(0) == 0) {
    app.Llavero = std::make_shared<llavero::Archivo>(t + "/llave.txt");
  } else {
    app.Llavero = std::make_shared<llavero::sistema>(KOBREL_RAIZ "/pruebas/herramientas/security");
  }
  (void)ajustes::Guardar({.Carpeta = t, .Sincronizacion = ajustes::Sincronizacion{.Carpeta = t, .Almacen = "carpeta:" + t}});
  if (!app.Codigo()) state.SkipWithError("no hay código");
  for (auto _ : state) {
    auto m = app.Motor();
    if (!m) state.SkipWithError(m.error().Texto().c_str());
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_Motor)->Arg(0)->Arg(1)->ArgName("herramienta")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
