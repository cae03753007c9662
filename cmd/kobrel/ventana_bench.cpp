// The app window's bridge queue: 1,000 small bridge requests ("hola", which
// reads the settings) posted by the page at once, answered by the window's
// one worker and handed back through a recording control, in arrival order.
// Each iteration is the whole batch; "fuera_de_orden" must stay 0.
#include <benchmark/benchmark.h>

#include <string>

#include "cmd/kobrel/ventana.h"
#include "pruebas/puente/caja.h"
#include "pruebas/ventanas/control_grabado.h"

namespace {

constexpr int kPeticiones = 1000;

void MilPeticionesDelPuente(benchmark::State& estado) {
  pruebas::Caja caja;
  caja.Elegir();
  long long fueraDeOrden = 0;
  for (auto _ : estado) {
    pruebas::ControlGrabado grabado;
    auto v = kobrel::ventanaDeKobrel::Nueva({.puente = puente::Opciones{.Version = "9.9.9"}});
    v->empezar(grabado.Control());
    for (int i = 0; i < kPeticiones; ++i) v->recibir(R"({"op":"hola","id":"p)" + std::to_string(i) + R"("})");
    grabado.Hasta(kPeticiones);
    estado.PauseTiming();
    const auto enviados = grabado.Enviados();
    for (int i = 0; i < kPeticiones; ++i) {
      if (enviados[i].find(R"("id":"p)" + std::to_string(i) + R"(")") == std::string::npos) ++fueraDeOrden;
    }
    grabado.Terminar();
    v->terminar();
    estado.ResumeTiming();
  }
  estado.counters["fuera_de_orden"] = static_cast<double>(fueraDeOrden);
  estado.counters["peticiones_por_s"] =
      benchmark::Counter(static_cast<double>(kPeticiones) * estado.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(MilPeticionesDelPuente)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
