// Reading and writing back a large `.claude.json`-shaped file (10,000 project
// objects, about 20 MB), beside node's JSON.parse + JSON.stringify of the
// same file in the same run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "carpeta/archivo.h"
#include "comun/archivos.h"
#include "conectar/conectar.h"
#include "conectar/json.h"

namespace {

std::string Proyecto(int i) {
  std::string p = "    \"/Users/ana/proyectos/proyecto-" + std::to_string(i) + "\": {\n";
  p += "      \"allowedTools\": [\"Bash(git status)\", \"Read(~/docs/**)\"],\n";
  p += "      \"history\": [\n";
  for (int h = 0; h < 8; ++h) {
    p += "        {\"display\": \"arregla la prueba " + std::to_string(h) +
         " del módulo de pagos y revisa \\\"los límites\\\" del cálculo\\n"
         "con cuidado\", \"pastedContents\": {}},\n";
  }
  p += "        {\"display\": \"fin\", \"pastedContents\": {\"1\": {\"id\": 1, \"type\": \"text\", "
       "\"content\": \"" + std::string(900, 'x') + "\"}}}\n";
  p += "      ],\n";
  p += "      \"mcpContextUris\": [],\n      \"mcpServers\": {},\n";
  p += "      \"hasTrustDialogAccepted\": true,\n      \"lastCost\": 0.0123400,\n";
  p += "      \"lastDuration\": 123456,\n      \"lastTotalInputTokens\": 12345678901234567890\n";
  p += "    }";
  return p;
}

const std::string& Archivo() {
  static const std::string texto = [] {
    std::string t = "{\n  \"numStartups\": 42,\n  \"projects\": {\n";
    for (int i = 0; i < 10000; ++i) {
      t += Proyecto(i);
      t += i + 1 < 10000 ? ",\n" : "\n";
    }
    t += "  },\n  \"mcpServers\": {}\n}\n";
    return t;
  }();
  return texto;
}

// The file's bytes are handed over as the program hands them: a string read
// from disk, moved in (made with the clock stopped).
void BM_LeerYEscribir(benchmark::State& state) {
  const std::string& texto = Archivo();
  for (auto _ : state) {
    state.PauseTiming();
    std::string bytes = texto;
    state.ResumeTiming();
    auto r = conectar::leerJSON(std::move(bytes));
    if (!r) {
      state.SkipWithError(r.error().Texto().c_str());
      return;
    }
    std::string salida = conectar::escribirJSON(r->raiz, r->estilo);
    benchmark::DoNotOptimize(salida);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texto.size()));
  state.counters["MB"] = static_cast<double>(texto.size()) / 1e6;
}
BENCHMARK(BM_LeerYEscribir)->Unit(benchmark::kMillisecond);

void BM_Leer(benchmark::State& state) {
  const std::string& texto = Archivo();
  for (auto _ : state) {
    auto r = conectar::leerJSON(texto);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Leer)->Unit(benchmark::kMillisecond);

void BM_Escribir(benchmark::State& state) {
  auto r = conectar::leerJSON(Archivo());
  for (auto _ : state) {
    std::string salida = conectar::escribirJSON(r->raiz, r->estilo);
    benchmark::DoNotOptimize(salida);
  }
}
BENCHMARK(BM_Escribir)->Unit(benchmark::kMillisecond);

// The peak memory of one whole edit, in a process that starts without the
// file: this program run again with "--pico RUTA" reads the file from disk,
// parses it, writes it back through the atomic replace and prints its peak
// resident size before and after, in KiB, and the edit's milliseconds.
int Pico(const char* ruta) {
  auto maximo = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
  };
  const long antes = maximo();
  const auto inicio = std::chrono::steady_clock::now();
  auto bytes = carpeta::LeerArchivo(ruta);
  if (!bytes) return 1;
  auto r = conectar::leerJSON(std::move(*bytes));
  if (!r) return 1;
  if (!carpeta::EscribirDeUnaVez(ruta, conectar::escribirJSON(r->raiz, r->estilo))) return 1;
  const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - inicio;
  std::printf("%ld %ld %f\n", antes, maximo(), ms.count());
  return 0;
}

// Reports the fresh process's peak (MB), its size before reading (MB), the
// peak's ratio to the file's size and the median milliseconds of the edit.
void BM_PicoDeMemoria(benchmark::State& state) {
  const auto ruta = std::filesystem::temp_directory_path() /
                    ("kobrel-bench-pico-" + std::to_string(getpid()) + ".json");
  long antes = 0, pico = 0;
  std::vector<double> tiempos;
  for (auto _ : state) {
    if (!comun::archivos::Escribir(ruta, Archivo(), 0600)) {
      state.SkipWithError("no se pudo escribir el archivo");
      return;
    }
    const std::string orden = std::filesystem::read_symlink("/proc/self/exe").string() + " --pico " + ruta.string();
    FILE* f = popen(orden.c_str(), "r");
    double ms = 0;
    if (!f || std::fscanf(f, "%ld %ld %lf", &antes, &pico, &ms) != 3) {
      if (f) pclose(f);
      state.SkipWithError("la medida falló");
      return;
    }
    pclose(f);
    tiempos.push_back(ms);
  }
  std::filesystem::remove(ruta);
  std::ranges::sort(tiempos);
  state.counters["edicion_ms"] = tiempos[tiempos.size() / 2];
  const double mb = static_cast<double>(Archivo().size()) / 1e6;
  state.counters["pico_MB"] = static_cast<double>(pico) * 1024 / 1e6;
  state.counters["inicio_MB"] = static_cast<double>(antes) * 1024 / 1e6;
  state.counters["veces"] = static_cast<double>(pico) * 1024 / 1e6 / mb;
  state.counters["MB"] = mb;
}
BENCHMARK(BM_PicoDeMemoria)->Iterations(5)->Unit(benchmark::kMillisecond);

// node reads the file, parses and stringifies it the given number of times
// and prints the milliseconds of that work alone.
void BM_Node(benchmark::State& state) {
  if (std::system("node --version >/dev/null 2>&1") != 0) {
    state.SkipWithError("node no está");
    return;
  }
  const auto ruta = std::filesystem::temp_directory_path() / "kobrel-bench-claude.json";
  if (!comun::archivos::Escribir(ruta, Archivo(), 0600)) {
    state.SkipWithError("no se pudo escribir el archivo");
    return;
  }
  for (auto _ : state) {
    const std::string orden =
        "node -e 'const fs=require(\"fs\");const t=fs.readFileSync(process.argv[1],\"utf8\");"
        "const a=process.hrtime.bigint();const s=JSON.stringify(JSON.parse(t),null,2);"
        "const b=process.hrtime.bigint();console.log(Number(b-a)/1e6, s.length)' " + ruta.string();
    FILE* f = popen(orden.c_str(), "r");
    double ms = 0;
    if (!f || std::fscanf(f, "%lf", &ms) != 1) {
      if (f) pclose(f);
      state.SkipWithError("node falló");
      return;
    }
    pclose(f);
    state.SetIterationTime(ms / 1000.0);
  }
  std::filesystem::remove(ruta);
}
BENCHMARK(BM_Node)->UseManualTime()->Unit(benchmark::kMillisecond);

// The status of every program and a Claude Code connection with that file as
// its main configuration (a sandbox home, no commands).
class ConArchivoGrande {
 public:
  ConArchivoGrande() {
    char plantilla[] = "/tmp/kobrel-bench-XXXXXX";
    raiz_ = mkdtemp(plantilla);
    e_.Casa = raiz_;
    e_.AppData = raiz_ + "/AppData/Roaming";
    e_.ClaudeDir = raiz_ + "/.claude";
    e_.ClaudeJSON = raiz_ + "/.claude.json";
    e_.CodexDir = raiz_ + "/.codex";
    e_.Programa = "/Applications/Kobrel.app/Contents/MacOS/kobrel";
    e_.Copias = raiz_ + "/ajustes/copias";
    e_.DirDelPlugin = raiz_ + "/ajustes/plugin-de-claude";
    e_.EnElPath = [](std::string_view) { return false; };
  }
  ~ConArchivoGrande() { std::filesystem::remove_all(raiz_); }
  void Poner() { (void)comun::archivos::Escribir(e_.ClaudeJSON, Archivo(), 0600); }
  const conectar::Entorno& entorno() const { return e_; }

 private:
  std::string raiz_;
  conectar::Entorno e_;
};

void BM_Programas(benchmark::State& state) {
  ConArchivoGrande casa;
  casa.Poner();
  for (auto _ : state) benchmark::DoNotOptimize(conectar::Programas(casa.entorno(), "es"));
}
BENCHMARK(BM_Programas)->Unit(benchmark::kMillisecond);

void BM_ConectarClaudeCode(benchmark::State& state) {
  ConArchivoGrande casa;
  for (auto _ : state) {
    state.PauseTiming();
    casa.Poner();
    state.ResumeTiming();
    conectar::Hecho h;
    if (!conectar::Conectar(casa.entorno(), "claude-code", "es", h)) state.SkipWithError("no conecta");
  }
}
BENCHMARK(BM_ConectarClaudeCode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--pico") return Pico(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
