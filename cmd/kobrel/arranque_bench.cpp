// Start-up cost of `kobrel version` against /bin/true, the two run
// alternately in one loop so that both see the same machine load.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

extern char** environ;

namespace {

double Correr(const char* programa, const char* arg) {
  const char* argv[] = {programa, arg, nullptr};
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", 01, 0);
  const auto inicio = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, programa, &acciones, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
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

}  // namespace

BENCHMARK_MAIN();
