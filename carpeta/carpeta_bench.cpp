// The folder check on a large memory: 10,000 Markdown files of about 10 KB
// (100 MB), against reading the same files with find and cat, measured in
// the same run with a warm cache.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "carpeta/carpeta.h"

namespace {

constexpr int kArchivos = 10000;
const std::string kCarpeta = "/tmp/kobrel-bench-carpeta-" + std::to_string(kArchivos);

void Escribir(const std::string& ruta, const std::string& datos) { std::ofstream(ruta, std::ios::binary) << datos; }

// Builds the folder once; later runs reuse it.
const std::string& Carpeta() {
  static const bool hecha = [] {
    if (::access((kCarpeta + "/listo").c_str(), F_OK) == 0) return true;
    std::system(("rm -rf " + kCarpeta).c_str());
    ::mkdir(kCarpeta.c_str(), 0755);
    std::string parrafo;
    while (parrafo.size() < 10000) parrafo += "Una línea de notas con acentos: café, año, corazón.\n";
    std::string buzon = "# Aprendizajes\n\n";
    for (int i = 0; i < 2000; ++i) buzon += "- **2025-05-01** · Prefiere té — *\"sin azúcar\"*\n";
    Escribir(kCarpeta + "/perfil.md", "Soy diseñadora de producto.\n");
    Escribir(kCarpeta + "/quien-soy.md", parrafo);
    Escribir(kCarpeta + "/aprendizajes.md", buzon);
    ::mkdir((kCarpeta + "/bitacora").c_str(), 0755);
    int escritos = 3;
    for (int anio = 2000; escritos < kArchivos && anio < 2025; ++anio) {
      for (int mes = 1; mes <= 12 && escritos < kArchivos; ++mes, ++escritos) {
        char nombre[32];
        std::snprintf(nombre, sizeof nombre, "/bitacora/%04d-%02d.md", anio, mes);
        Escribir(kCarpeta + nombre, parrafo);
      }
    }
    for (int d = 0; escritos < kArchivos; ++d) {
      const std::string sub = kCarpeta + "/notas-" + std::to_string(d);
      ::mkdir(sub.c_str(), 0755);
      for (int i = 0; i < 100 && escritos < kArchivos; ++i, ++escritos) {
        Escribir(sub + "/nota-" + std::to_string(i) + ".md", parrafo);
      }
    }
    Escribir(kCarpeta + "/listo", "");
    return true;
  }();
  (void)hecha;
  return kCarpeta;
}

void BM_Comprobar(benchmark::State& state) {
  const std::string& d = Carpeta();
  for (auto _ : state) {
    auto informe = carpeta::Comprobar(d);
    if (!informe) state.SkipWithError(informe.error().Texto().c_str());
    benchmark::DoNotOptimize(informe);
  }
}
BENCHMARK(BM_Comprobar)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole command, report printed, as the person runs it.
void BM_KobrelComprobar(benchmark::State& state) {
  const std::string& d = Carpeta();
  const std::string orden = std::string(KOBREL_BUILD) + "/kobrel comprobar " + d + " > /dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(orden.c_str()));
}
BENCHMARK(BM_KobrelComprobar)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: reading every file of the folder once.
void BM_FindXargsCat(benchmark::State& state) {
  const std::string& d = Carpeta();
  const std::string orden = "find " + d + " -type f | xargs cat > /dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(orden.c_str()));
}
BENCHMARK(BM_FindXargsCat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

