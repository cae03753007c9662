// The engine's costs that grow with the folder: the scan of an unchanged
// folder, decoding and saving the state, sealing and opening a large record,
// a long download, and writing a snapshot.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "comun/formato.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/equipo.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

// Each line starts with its own counter, so the text is not one line repeated. The loop stops at
// the first size at or past largo, and resize then cuts to exactly largo bytes, which may fall
// inside a line or a multi-byte character.
std::string Markdown(std::size_t largo) {
  const std::string linea = "- **2026-12-13** · Prefiere respuestas breves y con ejemplos — *«así lo entiendo»*\n";
  std::string t;
  t.reserve(largo + linea.size());
  for (int i = 0; t.size() < largo; ++i) t += std::to_string(i) + linea;
  t.resize(largo);
  return t;
}

// Built in memory only: no file with these paths is written. Archivos and Huellas get the same
// keys and the same hash, taken from the path instead of from any contents, so building the state
// reads nothing.
Estado EstadoGrande(int rutas) {
  Estado e;
  e.Boveda = "abcdefghijklmnop";
  e.Carpeta = "/Users/yo/Memoria";
  e.Dispositivo = "abcdefghijklm";
  e.SiguienteCambio = e.SiguienteFoto = 1;
  for (int i = 0; i < rutas; ++i) {
    const std::string ruta = comun::Formato("clientes/cliente-%05d/aprendizajes.md", i);
    const std::string h = huellaDe(ruta);
    // Change numbers start at 1 while the paths start at 0: for i = 0,
    // clientes/cliente-00000/aprendizajes.md points to cambios/zyxwvutsrqpon/000000000001.
    e.Archivos[ruta] = {{comun::Formato("cambios/zyxwvutsrqpon/%012d", i + 1)}, h};
    e.Huellas[ruta] = {2048, 1765000000123456789LL + i, h};
  }
  return e;
}

void BM_EscanearSinCambios(benchmark::State& estado) {
  pruebas::CarpetaTemporal t;
  Motor m;
  m.Carpeta = t.ruta();
  // Spreads 10,000 files over 100 folders of 100: i = 0 gives c000/n00000.md and i = 9999 gives
  // c099/n09999.md.
  for (int i = 0; i < 10000; ++i) t.Escribir(comun::Formato("c%03d/n%05d.md", i / 100, i), "nota " + std::to_string(i));
  Estado e;
  (void)m.escanear(e);  // warm the cache
  for (auto _ : estado) {
    auto r = m.escanear(e);
    // A pass that reads even one file would measure reading instead of the unchanged scan, so it
    // is reported as an error.
    if (!r || r->leidos != 0) estado.SkipWithError("la segunda pasada lee archivos");
  }
}
BENCHMARK(BM_EscanearSinCambios)->Unit(benchmark::kMillisecond);

void BM_DecodificarEstado(benchmark::State& estado) {
  // Encoded once before the loop, so the time is the decoding's alone; the counter gives the size
  // of the text that was decoded.
  const std::string texto = CodificarEstado(EstadoGrande(10000));
  for (auto _ : estado) benchmark::DoNotOptimize(DecodificarEstado(texto));
  estado.counters["bytes"] = static_cast<double>(texto.size());
}
BENCHMARK(BM_DecodificarEstado)->Unit(benchmark::kMillisecond);

void BM_GuardarEstado(benchmark::State& estado) {
  pruebas::CarpetaTemporal t;
  const Estado e = EstadoGrande(11000);
  // The state is built once and every iteration saves to the same path, so passes after the first
  // find the earlier file there.
  for (auto _ : estado) (void)e.Guardar(t.ruta() + "/estado.json");
}
BENCHMARK(BM_GuardarEstado)->Unit(benchmark::kMillisecond);

void BM_Sellar32MiB(benchmark::State& estado) {
  const boveda::Llaves llaves = pruebas::LlavesDePrueba();
  // The 33,554,432 bytes of text are made before the loop and stay out of the measurement.
  const cambio c{"aprendizajes.md", {}, {}, "d", "Mac", false, Markdown(32 << 20)};
  for (auto _ : estado) benchmark::DoNotOptimize(cerrar(llaves, "cambios/d/000000000001", c));
}
BENCHMARK(BM_Sellar32MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Abrir32MiB(benchmark::State& estado) {
  const boveda::Llaves llaves = pruebas::LlavesDePrueba();
  // Sealed once outside the loop, under the same object name that abrir is given below.
  const auto sellado = cerrar(llaves, "cambios/d/000000000001",
                              cambio{"aprendizajes.md", {}, {}, "d", "Mac", false, Markdown(32 << 20)});
  for (auto _ : estado) {
    // A new record for each iteration, so that opening never fills one that already holds the
    // previous text.
    cambio c;
    benchmark::DoNotOptimize(abrir(llaves, "cambios/d/000000000001", *sellado, c));
  }
  // The sealed size in bytes, to be set against the 33,554,432 bytes of text that went in.
  estado.counters["sellado"] = static_cast<double>(sellado->size());
}
BENCHMARK(BM_Abrir32MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000 incoming changes into a device whose state records 10,000 files.
void BM_Bajar1000(benchmark::State& estado) {
  // A pass uses up its own setup: once the changes are applied, a second pass over the same folder
  // would have nothing to do. So the store, the device and its files are built again in each
  // iteration, with the clock paused.
  for (auto _ : estado) {
    estado.PauseTiming();
    pruebas::CarpetaTemporal t;
    pruebas::Reloj reloj;
    const boveda::Llaves llaves = pruebas::LlavesDePrueba();
    auto almacen = pruebas::BovedaEnCarpeta(t.ruta() + "/v/" + llaves.ID);
    pruebas::Equipo b(almacen, llaves, "B", reloj, t.ruta());
    Estado e = b.Estado();
    e.Anunciado = e.Arrancado = true;
    for (int i = 0; i < 10000; ++i) {
      const std::string ruta = comun::Formato("viejo/%05d.md", i);
      b.Escribir(ruta, "viejo " + std::to_string(i), 3600);
      // The recorded hash is that of the very text written on the line above, so the state agrees
      // with the disk and the old files are not local edits.
      e.Archivos[ruta] = {{comun::Formato("cambios/zyxwvutsrqpon/%012d", i + 1)}, huellaDe("viejo " + std::to_string(i))};
    }
    (void)b.motor.escanear(e);
    (void)e.Guardar(b.estado);
    const std::string otro = "aaaaaaaaaaaaa";
    for (int i = 0; i < 1000; ++i) {
      // The incoming files go under nuevo/, apart from the viejo/ files already recorded, so no
      // change meets an existing path. Their numbers run from 1 to 1000.
      const std::string ruta = comun::Formato("nuevo/%04d.md", i);
      (void)poner(comun::Contexto(), *almacen, llaves, nombreDeCambio(otro, i + 1),
                  cambio{ruta, {}, reloj.ahora, otro, "A", false, Markdown(2048)});
    }
    estado.ResumeTiming();
    auto r = b.Pasar();
    // Fewer applied changes would give a time that looks better than it is.
    if (!r || r->Aplicados != 1000) estado.SkipWithError("no se han aplicado los 1000 cambios");
  }
}
BENCHMARK(BM_Bajar1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A snapshot of 2,000 files, 50 MiB in all.
void BM_Foto(benchmark::State& estado) {
  pruebas::CarpetaTemporal t;
  pruebas::Reloj reloj;
  const boveda::Llaves llaves = pruebas::LlavesDePrueba();
  auto almacen = pruebas::BovedaEnCarpeta(t.ruta() + "/v/" + llaves.ID);
  pruebas::Equipo a(almacen, llaves, "A", reloj, t.ruta());
  // The number added at the end makes each file's contents different; without it all 2,000 would
  // be the same 25,600 bytes.
  for (int i = 0; i < 2000; ++i) a.Escribir(comun::Formato("n/%04d.md", i), Markdown(25 << 10) + std::to_string(i));
  (void)a.Pasar();
  double sellado = 0;
  for (auto _ : estado) {
    estado.PauseTiming();
    Estado e = a.Estado();
    // Each iteration starts from the device's state with one change pending and no earlier
    // snapshot, so that the one written by the previous iteration does not make this one
    // unnecessary. The check on i.Foto confirms that it was written.
    e.CambiosDesdeFoto = 1;
    e.UltimaFoto = Nunca();
    Informe i;
    estado.ResumeTiming();
    auto r = a.motor.quizaFoto(comun::Contexto(), e, i);
    if (!r || !i.Foto) estado.SkipWithError("no hay foto");
    estado.PauseTiming();
    std::vector<almacen::Objeto> objetos;
    (void)almacen->Listar(comun::Contexto(), "fotos/", "", objetos);
    // The listing covers the snapshots of earlier iterations too, so the counter ends as the size
    // of the largest one. It is done with the clock paused.
    for (const auto& o : objetos) sellado = std::max<double>(sellado, static_cast<double>(o.Tamano));
    estado.ResumeTiming();
  }
  estado.counters["sellado"] = sellado;
}
BENCHMARK(BM_Foto)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace sincronizar

BENCHMARK_MAIN();
