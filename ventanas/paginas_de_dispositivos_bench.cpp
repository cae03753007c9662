// What showing one devices page costs on the window's thread, with a table
// that answers at once (the real cost sits in the sync's operations): the
// page "anadir", which makes the QR code and its picture of a joining link,
// and "inicio" for comparison.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ventanas/paginas_de_dispositivos.h"

namespace {

std::shared_ptr<ventanas::paginas> Paginas() {
  auto p = std::make_shared<ventanas::paginas>();
  p->d.Estado = [] {
    return ventanas::LecturaDeEstado{
        {.Activa = true, .DeSiempre = "https://almacen.torvanek.eu", .Almacen = "https://almacen.torvanek.eu",
         .Resumen = "Este dispositivo sincroniza tu carpeta «Memoria» con el almacén de Torvanek."}};
  };
  p->d.Palabras = [] {
    return comun::Resultado<ventanas::Dispositivos::Palabras12>(
        {"abaco", "abdomen", "abeja", "abierto", "abogado", "abono", "aborto", "abrazo", "abrir", "abuelo", "abuso",
         "acabar"});
  };
  // A joining link as long as one with a store's address.
  p->d.Enlace = [] {
    return comun::Resultado<std::string>("kobrel://boveda?a=https%3A%2F%2Fs3.example.com%2Fmemoria&c=" +
                                         std::string(26, 'A'));
  };
  p->enviar = [](const ventanas::Mensaje& m) { benchmark::DoNotOptimize(m.Elementos.data()); };
  return p;
}

void IrA(benchmark::State& estado, const char* pagina) {
  auto p = Paginas();
  for (auto _ : estado) p->irA(pagina);
}
BENCHMARK_CAPTURE(IrA, anadir, "anadir")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IrA, inicio, "inicio")->Unit(benchmark::kMicrosecond);

}  // namespace
