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

void BM_HolaDelPuente(benchmark::State& estado) {
  char plantilla[] = "/tmp/kobrel-hola-XXXXXX";
  const std::string dir = mkdtemp(plantilla);
  std::filesystem::create_directories(dir + "/ajustes");
  std::filesystem::create_directories(dir + "/memoria");
  std::ofstream(dir + "/ajustes/ajustes.json") << "{\"carpeta\": \"" << dir << "/memoria\"}\n";
  const std::string peticion = R"({"op":"hola","extension":"0.19.0"})";
  {
    std::ofstream f(dir + "/peticion", std::ios::binary);
    const auto n = static_cast<std::uint32_t>(peticion.size());
    for (int i = 0; i < 4; ++i) f.put(static_cast<char>((n >> (8 * i)) & 0xff));
    f << peticion;
  }
  std::vector<std::string> variables = {"HOME=" + dir, "KOBREL_AJUSTES=" + dir + "/ajustes/ajustes.json",
                                        "KOBREL_SIN_ACTUALIZAR=1", "PATH=/usr/bin:/bin"};
  std::vector<char*> entorno;
  for (auto& v : variables) entorno.push_back(v.data());
  entorno.push_back(nullptr);
  const std::string kobrel = std::string(KOBREL_BUILD) + "/kobrel";
  const std::string entrada = dir + "/peticion";
  for (auto _ : estado) {
    std::filesystem::remove(dir + "/ajustes/extension.json");
    estado.SetIterationTime(Correr(kobrel.c_str(), "chrome-extension://kobrelpruebaaaaaaaaaaaaaaaaaaaa/",
                                   entrada.c_str(), entorno.data()) / 1e6);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HolaDelPuente)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
