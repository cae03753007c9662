// Search over a generated memory folder (3,000 notes and a 20,000-line inbox
// with accented Spanish text), against ripgrep counting the same two words
// case-insensitively in the same folder, process start included.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "carpeta/buscar.h"
#include "comun/proceso.h"

namespace {

// Accents, tildes and a capital give normalisation real work. The two searched words, reunión and
// café, are among these 34, so the search has matches to rank.
const char* const kVocabulario[] = {
    "reunión", "cliente", "presupuesto", "diseño", "mañana", "tarde", "café", "té",
    "llamada", "factura", "proyecto", "Ñandú", "campaña", "revisión", "público", "página",
    "entrega", "último", "según", "también", "está", "más", "qué", "cómo", "año", "día",
    "prefiere", "quiere", "correo", "documento", "texto", "semana", "plan", "equipo"};

// Draws the words from a linear congruential sequence. The caller's seed is advanced in place, so
// each call goes on where the last one stopped and the same first seed gives the same text.
std::string Frase(std::uint64_t& semilla, int palabras) {
  std::string s;
  for (int i = 0; i < palabras; ++i) {
    semilla = semilla * 6364136223846793005ULL + 1442695040888963407ULL;
    if (i > 0) s += ' ';
    // The low bits of such a sequence repeat after short cycles, so the index is taken from bit 33
    // upwards.
    s += kVocabulario[(semilla >> 33) % (sizeof kVocabulario / sizeof kVocabulario[0])];
  }
  return s;
}

// Built once per process, on the first call. Both benchmarks call it before their timed loop, so
// writing the files is not measured.
const std::string& Carpeta() {
  static const std::string carpeta = [] {
    std::string c = std::filesystem::temp_directory_path() / "kobrel-bench-buscar";
    // Files left by an earlier run would otherwise be searched too.
    std::filesystem::remove_all(c);
    std::uint64_t semilla = 42;
    for (int n = 0; n < 3000; ++n) {
      std::string sub = c + "/notas/" + std::to_string(n % 30);
      std::filesystem::create_directories(sub);
      std::ofstream f(sub + "/nota-" + std::to_string(n) + ".md", std::ios::binary);
      f << "# " << Frase(semilla, 4) << "\n\n";
      for (int l = 0; l < 40; ++l) f << "- " << Frase(semilla, 10) << "\n";
    }
    std::ofstream buzon(c + "/aprendizajes.md", std::ios::binary);
    buzon << "# Aprendizajes\n\n## Buzón\n\n";
    for (int l = 0; l < 20000; ++l) {
      buzon << "- **2025-0" << (1 + l % 9) << "-1" << (l % 10) << "** \xC2\xB7 "
            << Frase(semilla, 8) << " \xE2\x80\x94 *\"" << Frase(semilla, 3) << "\"*\n";
    }
    return c;
  }();
  return carpeta;
}

void Buscar(benchmark::State& state) {
  const std::string& c = Carpeta();
  for (auto _ : state) {
    auto r = carpeta::Buscar(c, "reunión, café", "");
    if (!r || r->empty()) state.SkipWithError("sin resultados");
    benchmark::DoNotOptimize(r);
  }
}

void Ripgrep(benchmark::State& state) {
  const std::string& c = Carpeta();
  auto rg = comun::proceso::Buscar("rg", "/usr/local/bin:/usr/bin:/bin");
  if (!rg) {
    state.SkipWithError("ripgrep no está instalado");
    return;
  }
  for (auto _ : state) {
    auto r = comun::proceso::Ejecutar(
        {.programa = *rg, .argumentos = {"-c", "-i", "-e", "reunión", "-e", "café", c}});
    // ripgrep exits with 1 when no line matches, so finding nothing counts as a failure here too.
    if (!r || r->codigo != 0) state.SkipWithError("rg ha fallado");
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(Buscar)->Unit(benchmark::kMillisecond);
BENCHMARK(Ripgrep)->Unit(benchmark::kMillisecond);

}  // namespace

// The package's benchmarks share one program; whichever file defines a
// strong main provides it, and this one stands in when none does.
__attribute__((weak)) int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
