// Session start, notes and search on a large memory folder, in process: the
// folder named by KOBREL_BANCO_CARPETA (scripts/rendimiento.sh builds them:
// 3,000 or 30,000 notes, the profile and the inbox at the root). Each
// operation is the one the MCP tools run for perfil, recordar, deshacer and
// buscar (two common accented words); the whole-process figures beside
// their peers are the script's table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "carpeta/buscar.h"
#include "carpeta/buzon.h"
#include "carpeta/perfiles.h"

namespace {

// The folder, or "" (the benchmark is then skipped, saying why).
std::string Carpeta(benchmark::State& state) {
  const char* c = std::getenv("KOBREL_BANCO_CARPETA");
  if (c == nullptr || *c == '\0') {
    state.SkipWithError("falta KOBREL_BANCO_CARPETA: lo pone scripts/rendimiento.sh");
    return {};
  }
  return c;
}

// What the perfil tool reads: the general profile and the last 30 entries.
void Grande_Perfil(benchmark::State& state) {
  const std::string c = Carpeta(state);
  if (c.empty()) return;
  for (auto _ : state) {
    auto perfil = carpeta::LeerPerfil(c);
    auto entradas = carpeta::Apuntado(c, 30, "");
    if (!perfil || perfil->Falta || !entradas || entradas->empty()) state.SkipWithError("sin perfil o buzón");
    benchmark::DoNotOptimize(entradas);
  }
}
BENCHMARK(Grande_Perfil)->Unit(benchmark::kMillisecond)->UseRealTime();

// A note that is already there: the whole duplicate test, nothing written.
void Grande_RecordarRepetida(benchmark::State& state) {
  const std::string c = Carpeta(state);
  if (c.empty()) return;
  auto entradas = carpeta::Apuntado(c, 1, "");
  if (!entradas || entradas->empty()) {
    state.SkipWithError("buzón vacío");
    return;
  }
  const std::string linea = entradas->back();
  for (auto _ : state) {
    auto r = carpeta::Apuntar(c, linea, "");
    if (!r || !r->Repetida) state.SkipWithError("la nota debía estar ya");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(Grande_RecordarRepetida)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new note appended and undone: recordar then deshacer.
void Grande_RecordarYDeshacer(benchmark::State& state) {
  const std::string c = Carpeta(state);
  if (c.empty()) return;
  long n = std::chrono::steady_clock::now().time_since_epoch().count();
  for (auto _ : state) {
    auto linea = carpeta::LineaDelBuzon("Prefiere el barniz mate, prueba " + std::to_string(++n), "", true,
                                        "2026-01-01");
    auto r = carpeta::Apuntar(c, *linea, "");
    if (!r || r->Repetida) {
      state.SkipWithError("no se ha apuntado");
      break;
    }
    auto d = carpeta::DeshacerApunte(c, r->Ruta, r->Linea);
    if (!d) state.SkipWithError(d.error().Texto().c_str());
  }
}
BENCHMARK(Grande_RecordarYDeshacer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The undo alone of the note just appended (the append is not timed).
void Grande_Deshacer(benchmark::State& state) {
  const std::string c = Carpeta(state);
  if (c.empty()) return;
  long n = std::chrono::steady_clock::now().time_since_epoch().count();
  for (auto _ : state) {
    state.PauseTiming();
    auto linea = carpeta::LineaDelBuzon("Prefiere el barniz mate, prueba " + std::to_string(++n), "", true,
                                        "2026-01-01");
    auto r = carpeta::Apuntar(c, *linea, "");
    state.ResumeTiming();
    if (!r || r->Repetida) {
      state.SkipWithError("no se ha apuntado");
      break;
    }
    auto d = carpeta::DeshacerApunte(c, r->Ruta, r->Linea);
    if (!d) state.SkipWithError(d.error().Texto().c_str());
  }
}
BENCHMARK(Grande_Deshacer)->Unit(benchmark::kMillisecond)->UseRealTime();

void Grande_Buscar(benchmark::State& state) {
  const std::string c = Carpeta(state);
  if (c.empty()) return;
  for (auto _ : state) {
    auto r = carpeta::Buscar(c, "reunión café", "");
    if (!r || r->empty()) state.SkipWithError("sin resultados");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(Grande_Buscar)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
