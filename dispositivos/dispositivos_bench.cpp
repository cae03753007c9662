// Building the engine, as the background loop does every 5 s: the settings,
// the keychain's code and the device folder, with the code in a file and
// through the stand-in keychain tool (one child process per read); one cycle
// of the loop with nothing due on a folder of 10,000 unchanged files; and a
// whole code change over the fake storage service.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <time.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ajustes/ajustes.h"
#include "comun/formato.h"
#include "dispositivos/dispositivos.h"
#include "llavero/llavero_darwin.h"
#include "pruebas/almacen/procesos.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "sincronizar/estado.h"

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

// One cycle of the background loop with nothing due, on a device whose
// folder holds 10,000 unchanged files: the settings, the code file, the
// engine built, and the question about local changes (the state decoded, the
// folder walked). The files go straight into the engine state, as if
// uploaded long ago; the loop's first cycle (a pass) is not timed.
void BM_CicloSinNada(benchmark::State& state) {
  pruebas::CarpetaTemporal t;
  ::setenv("KOBREL_AJUSTES", (t.ruta() + "/ajustes.json").c_str(), 1);
  const comun::tiempo::Instante ahora = comun::tiempo::Ahora();
  dispositivos::App app{.Llavero = std::make_shared<llavero::Archivo>(t.ruta() + "/llave.txt"),
                        .Ahora = [ahora] { return ahora; },
                        .Nombre = "banco"};
  app.Dormir = [](const comun::Contexto&, std::chrono::milliseconds) { return true; };
  ::mkdir((t.ruta() + "/m").c_str(), 0755);
  (void)ajustes::Guardar({.Carpeta = t.ruta() + "/m"});
  const comun::Contexto ctx;
  if (auto p = app.Activar(ctx, "carpeta:" + t.ruta() + "/v"); !p.resultado) {
    state.SkipWithError(p.resultado.error().Texto().c_str());
    return;
  }
  auto motor = app.Motor();
  auto estado = motor ? sincronizar::LeerEstado(motor->Estado) : std::unexpected(comun::Falla("sin motor"));
  if (!estado) {
    state.SkipWithError(estado.error().Texto().c_str());
    return;
  }
  const struct timespec hace[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  for (int i = 0; i < 10000; ++i) {
    const std::string ruta = comun::Formato("c%03d/n%05d.md", i / 100, i);
    const std::string datos = "nota " + std::to_string(i) + "\n";
    t.Escribir("m/" + ruta, datos);
    ::utimensat(AT_FDCWD, (t.ruta() + "/m/" + ruta).c_str(), hace, 0);
    estado->Archivos[ruta] = {{comun::Formato("cambios/%s/%012d", estado->Dispositivo.c_str(), i + 1)},
                              sincronizar::huellaDe(datos)};
  }
  estado->SiguienteCambio = 10001;
  (void)motor->escanear(*estado);
  if (auto r = estado->Guardar(motor->Estado); !r) {
    state.SkipWithError(r.error().Texto().c_str());
    return;
  }
  bool primero = true;
  std::string fallo;
  (void)app.Siempre(
      ctx,
      [&] {
        if (primero) {
          primero = false;
          return true;
        }
        return fallo.empty() && state.KeepRunning();
      },
      [&](const std::string& linea) {
        // Only a pass logs, and none is due after the first.
        if (!primero) fallo = linea;
      });
  if (!fallo.empty()) state.SkipWithError(fallo.c_str());
}
BENCHMARK(BM_CicloSinNada)->Unit(benchmark::kMillisecond);

// A code change of a vault of N objects over the fake storage service: the
// last pass, registering, freezing, the copy (one GET and one PUT per
// object), the move and the first pass in the new vault.
void BM_CambioDeCodigo(benchmark::State& state) {
  pruebas::Par servicio(pruebas::Servicio({"--pagina", "1000"}), "puerto ");
  if (!servicio.Listo()) {
    state.SkipWithError(servicio.Razon().c_str());
    return;
  }
  const comun::Contexto ctx;
  for (auto _ : state) {
    state.PauseTiming();
    char plantilla[] = "/tmp/kobrel-banco-XXXXXX";
    const std::string t = ::mkdtemp(plantilla);
    ::setenv("KOBREL_AJUSTES", (t + "/ajustes.json").c_str(), 1);
    ::mkdir((t + "/m").c_str(), 0755);
    dispositivos::App app{.Llavero = std::make_shared<llavero::Archivo>(t + "/llave.txt"), .Nombre = "banco"};
    (void)ajustes::Guardar({.Carpeta = t + "/m"});
    auto p = app.Activar(ctx, servicio.Base());
    if (!p.resultado) {
      state.SkipWithError(p.resultado.error().Texto().c_str());
      return;
    }
    const boveda::Llaves llaves = app.Codigo()->Llaves();
    auto tienda = dispositivos::almacenDe(servicio.Base(), llaves);
    for (int i = 0; i < state.range(0); ++i) {
      char nombre[64];
      std::snprintf(nombre, sizeof nombre, "cambios/otro/%012d", i + 1);
      (void)(*tienda)->Poner(ctx, nombre, llaves.Cifrar(nombre, std::string(2048, 'x')));
    }
    // This device has seen them already, as it would have in use.
    (void)app.Pasar(ctx);
    (void)app.PrepararCambio();
    state.ResumeTiming();
    auto r = app.CambiarCodigo(ctx, {});
    if (!r) state.SkipWithError(r.error().Texto().c_str());
  }
}
BENCHMARK(BM_CambioDeCodigo)->Arg(1000)->Arg(5000)->ArgName("objetos")->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
