// Start-up cost of `kobrel version` against /bin/true, the two run
// alternately in one loop so that both see the same machine load; and a
// bridge's "hola" in the release program, with the walk up its parents
// through the real /bin/ps and the contact written to extension.json.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

extern char** environ;

namespace {

double Correr(const char* programa, const char* arg, const char* entrada = "/dev/null", char** entorno = environ) {
  const char* argv[] = {programa, arg, nullptr};
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 0, entrada, 0, 0);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", 01, 0);
  const auto inicio = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, programa, &acciones, nullptr, const_cast<char**>(argv), entorno) != 0) return 0;
  int estado;
  waitpid(pid, &estado, 0);
  const auto fin = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&acciones);
  return std::chrono::duration<double, std::micro>(fin - inicio).count();
}

void BM_VersionFrenteATrue(benchmark::State& estado) {
  const std::string kobrel = std::string(KOBREL_BUILD) + "/kobrel";
  double total_true = 0, total_kobrel = 0;
  for (auto _ : estado) {
    total_true += Correr("/bin/true", nullptr);
    total_kobrel += Correr(kobrel.c_str(), "version");
  }
  const double n = static_cast<double>(estado.iterations());
  estado.counters["true_us"] = total_true / n;
  estado.counters["kobrel_us"] = total_kobrel / n;
  estado.counters["proporcion"] = total_kobrel / total_true;
}
BENCHMARK(BM_VersionFrenteATrue)->Iterations(300);

// A sandbox home with a memory folder, its settings and a framed "hola"
// request; removed at the end.
class Caja {
 public:
  Caja() {
    char plantilla[] = "/tmp/kobrel-hola-XXXXXX";
    dir_ = mkdtemp(plantilla);
    std::filesystem::create_directories(dir_ + "/ajustes");
    std::filesystem::create_directories(dir_ + "/memoria");
    std::ofstream(dir_ + "/ajustes/ajustes.json") << "{\"carpeta\": \"" << dir_ << "/memoria\"}\n";
    const std::string peticion = R"({"op":"hola","extension":"0.19.0"})";
    std::ofstream f(entrada(), std::ios::binary);
    const auto n = static_cast<std::uint32_t>(peticion.size());
    for (int i = 0; i < 4; ++i) f.put(static_cast<char>((n >> (8 * i)) & 0xff));
    f << peticion;
  }
  ~Caja() { std::filesystem::remove_all(dir_); }

  // One start of `programa` as the browser's host, up to its reply and exit.
  double Hola(const std::string& programa, std::vector<std::string> variables) {
    variables.push_back("HOME=" + dir_);
    variables.push_back("KOBREL_AJUSTES=" + dir_ + "/ajustes/ajustes.json");
    variables.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> entorno;
    for (auto& v : variables) entorno.push_back(v.data());
    entorno.push_back(nullptr);
    std::filesystem::remove(dir_ + "/ajustes/extension.json");
    return Correr(programa.c_str(), "chrome-extension://kobrelpruebaaaaaaaaaaaaaaaaaaaa/", entrada().c_str(),
                  entorno.data()) / 1e6;
  }

  const std::string& dir() const { return dir_; }
  std::string entrada() const { return dir_ + "/peticion"; }

 private:
  std::string dir_;
};

void BM_HolaDelPuente(benchmark::State& estado) {
  Caja caja;
  const std::string kobrel = std::string(KOBREL_BUILD) + "/kobrel";
  for (auto _ : estado) estado.SetIterationTime(caja.Hola(kobrel, {"KOBREL_SIN_ACTUALIZAR=1"}));
}
BENCHMARK(BM_HolaDelPuente)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The installed copy of the release program with every hook it fills, and
// what an installed copy does before it serves.
void BM_HolaDelPuenteInstalado(benchmark::State& estado) {
  Caja caja;
  const std::string carpeta = caja.dir() + "/Applications/Kobrel.app/Contents/MacOS";
  std::filesystem::create_directories(carpeta);
  std::filesystem::copy_file(std::string(KOBREL_BUILD) + "/kobrel", carpeta + "/kobrel");
  for (auto _ : estado) estado.SetIterationTime(caja.Hola(carpeta + "/kobrel", {}));
}
BENCHMARK(BM_HolaDelPuenteInstalado)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(50)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
