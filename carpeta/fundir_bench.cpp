// The line merge against `git merge-file -p` on the same three files:
//   crece:    a 50,000-line inbox with 10 lines appended on each side;
//   dispersa: 5,000 lines, one side editing every line ending in 0, the other
//             every line ending in 5;
//   distinta: an empty base and two different 20,000-line sides;
//   mezclada: an empty base and two 20,000-line sides that share every other
//             line, so that the whole matching table is filled.
// Memory is measured in fresh processes started by a small helper forked
// before anything else runs, so that nothing of the benchmark's own heap is
// counted: extra_MB is what one merge adds to the resident memory at its peak
// (inputs excluded), pico_MB git's whole peak on the same files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "carpeta/fundir.h"

extern char** environ;

namespace {

struct Caso {
  std::string base, a, b;
};

std::string Nota(int k, const char* lado) {
  return "- 2025-" + std::to_string(1 + k % 12) + "-" + std::to_string(1 + k % 28) + ": nota " + lado +
         std::to_string(k) + " sobre cómo prefiere trabajar y qué herramientas usa\n";
}

Caso Crece() {
  Caso c;
  c.base = "# Aprendizajes\n\n";
  for (int k = 0; k < 50000; ++k) c.base += Nota(k, "");
  c.a = c.base;
  c.b = c.base;
  for (int k = 0; k < 10; ++k) {
    c.a += Nota(k, "a");
    c.b += Nota(k, "b");
  }
  return c;
}

Caso Dispersa() {
  Caso c;
  for (int k = 0; k < 5000; ++k) {
    std::string l = Nota(k, "");
    c.base += l;
    c.a += k % 10 == 0 ? Nota(k, "a") : l;
    c.b += k % 10 == 5 ? Nota(k, "b") : l;
  }
  return c;
}

Caso Distinta() {
  Caso c;
  for (int k = 0; k < 20000; ++k) {
    c.a += Nota(k, "a");
    c.b += Nota(k, "b");
  }
  return c;
}

Caso Mezclada() {
  Caso c;
  for (int k = 0; k < 20000; ++k) {
    c.a += k % 2 == 0 ? Nota(k, "") : Nota(k, "a");
    c.b += k % 2 == 0 ? Nota(k, "") : Nota(k, "b");
  }
  return c;
}

const Caso& Elegir(int i) {
  static const Caso casos[] = {Crece(), Dispersa(), Distinta(), Mezclada()};
  return casos[i];
}

// The helper: it reads a request (a kind and a text, each with its length)
// and answers a figure in MB. Kind 'g': git's peak on the files in the folder
// named; kind 'f': the memory one merge of the case numbered adds at its peak.
struct Lanzador {
  int pide = -1;
  int responde = -1;
};
Lanzador lanzador;

long KbDe(const char* campo) {
  std::ifstream estado("/proc/self/status");
  std::string linea;
  while (std::getline(estado, linea)) {
    if (linea.starts_with(campo)) return std::stol(linea.substr(std::strlen(campo)));
  }
  return -1;
}

[[noreturn]] void MedirFusion(int caso) {
  const Caso& c = Elegir(caso);
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const long antes = KbDe("VmRSS:");
  std::string r = carpeta::FundirLineas(c.base, c.a, c.b);
  benchmark::DoNotOptimize(r);
  const long pico = KbDe("VmHWM:");
  _exit(antes < 0 || pico < 0 ? 255 : static_cast<int>(std::min<long>((pico - antes) / 1024, 254)));
}

[[noreturn]] void Lanzar(int entrada, int salida) {
  while (true) {
    char tipo = 0;
    std::uint32_t largo = 0;
    if (read(entrada, &tipo, 1) != 1 || read(entrada, &largo, sizeof largo) != sizeof largo) _exit(0);
    std::string texto(largo, '\0');
    if (read(entrada, texto.data(), largo) != static_cast<ssize_t>(largo)) _exit(0);
    double mb = -1;
    pid_t pid = fork();
    if (pid == 0) {
      if (tipo == 'f') MedirFusion(std::stoi(texto));
      int nulo = open("/dev/null", O_WRONLY);
      dup2(nulo, 1);
      if (chdir(texto.c_str()) != 0) _exit(127);
      execlp("git", "git", "merge-file", "-p", "a", "base", "b", static_cast<char*>(nullptr));
      _exit(127);
    }
    int estado = 0;
    struct rusage uso {};
    if (pid > 0 && wait4(pid, &estado, 0, &uso) == pid) {
      if (tipo == 'g') {
        mb = static_cast<double>(uso.ru_maxrss) / 1024.0;
      } else if (WIFEXITED(estado) && WEXITSTATUS(estado) != 255) {
        mb = WEXITSTATUS(estado);
      }
    }
    if (write(salida, &mb, sizeof mb) != sizeof mb) _exit(0);
  }
}

void EmpezarLanzador() {
  int ida[2], vuelta[2];
  if (pipe(ida) != 0 || pipe(vuelta) != 0) return;
  if (fork() == 0) {
    close(ida[1]);
    close(vuelta[0]);
    Lanzar(ida[0], vuelta[1]);
  }
  close(ida[0]);
  close(vuelta[1]);
  lanzador = {ida[1], vuelta[0]};
}

double Medir(char tipo, const std::string& texto) {
  auto largo = static_cast<std::uint32_t>(texto.size());
  double mb = -1;
  if (lanzador.pide < 0 || write(lanzador.pide, &tipo, 1) != 1 ||
      write(lanzador.pide, &largo, sizeof largo) != sizeof largo ||
      write(lanzador.pide, texto.data(), texto.size()) != static_cast<ssize_t>(texto.size()) ||
      read(lanzador.responde, &mb, sizeof mb) != sizeof mb) {
    return -1;
  }
  return mb;
}

void Fundir(benchmark::State& state) {
  const Caso& c = Elegir(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string r = carpeta::FundirLineas(c.base, c.a, c.b);
    benchmark::DoNotOptimize(r);
  }
  state.counters["extra_MB"] = Medir('f', std::to_string(state.range(0)));
}

std::string Carpeta() {
  static const std::string dir = [] {
    std::string plantilla = (std::filesystem::temp_directory_path() / "fundir-bench-XXXXXX").string();
    if (mkdtemp(plantilla.data()) == nullptr) abort();
    return plantilla;
  }();
  return dir;
}

void GitMergeFile(benchmark::State& state) {
  const Caso& c = Elegir(static_cast<int>(state.range(0)));
  const std::string dir = Carpeta() + "/" + std::to_string(state.range(0));
  std::filesystem::create_directories(dir);
  for (auto [nombre, texto] : {std::pair{"base", &c.base}, {"a", &c.a}, {"b", &c.b}}) {
    std::ofstream(dir + "/" + nombre, std::ios::binary) << *texto;
  }
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&acciones, dir.c_str());
  const char* argv[] = {"git", "merge-file", "-p", "a", "base", "b", nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, "git", &acciones, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("no puedo ejecutar git");
      break;
    }
    int estado = 0;
    waitpid(pid, &estado, 0);
  }
  posix_spawn_file_actions_destroy(&acciones);
  state.counters["pico_MB"] = Medir('g', dir);
}

void Nombres(benchmark::internal::Benchmark* b) {
  b->ArgNames({"caso"})->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
}

BENCHMARK(Fundir)->Apply(Nombres);
BENCHMARK(GitMergeFile)->Apply(Nombres);

}  // namespace

int main(int argc, char** argv) {
  EmpezarLanzador();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Carpeta());
  return 0;
}
