// Round trips of small reads on one bridge connection: 200 "leer" requests of
// a 2 KB file, each sent only after the previous reply came back, as the
// extension does. Reported: the median round trip (mediana_us). "Sesion" runs
// the session on a thread of this process over two pipes; "Programa" talks
// to the built kobrel-dev started as a browser starts it, when it is there.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "comun/base64.h"
#include "puente/archivos.h"
#include "puente/mensaje.h"
#include "puente/sesion.h"

extern char** environ;

namespace {

constexpr int kVueltas = 200;

// A memory folder with one small file, and settings that name it.
struct Carpeta {
  Carpeta() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "puente-bench-XXXXXX").string();
    if (mkdtemp(plantilla.data()) == nullptr) abort();
    dir = plantilla;
    std::filesystem::create_directories(dir + "/memoria");
    std::ofstream(dir + "/memoria/perfil.md") << std::string(2048, 'p');
    std::ofstream(dir + "/ajustes.json") << "{\"carpeta\": \"" << dir << "/memoria\"}\n";
    setenv("KOBREL_AJUSTES", (dir + "/ajustes.json").c_str(), 1);
  }
  ~Carpeta() { std::filesystem::remove_all(dir); }
  std::string dir;
};

std::string Marco(std::string_view cuerpo) {
  const auto n = static_cast<std::uint32_t>(cuerpo.size());
  return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                     static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)} +
         std::string(cuerpo);
}

// 200 round trips on the pair of descriptors; the median in microseconds.
double Vueltas(int escribe, int lee) {
  puente::SalidaDeDescriptor salida(escribe);
  puente::EntradaDeDescriptor entrada(lee);
  const std::string peticion = Marco(R"({"op":"leer","ruta":"perfil.md","desde":0,"id":1})");
  std::vector<double> tiempos;
  tiempos.reserve(kVueltas);
  for (int i = 0; i < kVueltas; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!salida.Escribir(peticion)) return -1;
    auto r = puente::Leer(entrada);
    if (!r || r->find("\"total\":2048") == std::string::npos) return -1;
    tiempos.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::nth_element(tiempos.begin(), tiempos.begin() + kVueltas / 2, tiempos.end());
  return tiempos[kVueltas / 2];
}

void Sesion(benchmark::State& state) {
  Carpeta carpeta;
  double mediana = 0;
  for (auto _ : state) {
    int ida[2], vuelta[2];
    if (pipe(ida) != 0 || pipe(vuelta) != 0) {
      state.SkipWithError("sin tuberías");
      return;
    }
    std::thread anfitrion([&] {
      puente::EntradaDeDescriptor e(ida[0]);
      puente::SalidaDeDescriptor s(vuelta[1]);
      (void)puente::Servir(e, s, puente::Opciones{});
      close(vuelta[1]);
    });
    mediana = Vueltas(ida[1], vuelta[0]);
    close(ida[1]);
    anfitrion.join();
    close(ida[0]);
    close(vuelta[0]);
  }
  state.counters["mediana_us"] = mediana;
}

void Programa(benchmark::State& state) {
  const std::string programa = std::string(KOBREL_BUILD) + "/kobrel-dev";
  if (access(programa.c_str(), X_OK) != 0) {
    state.SkipWithError("falta kobrel-dev");
    return;
  }
  Carpeta carpeta;
  double mediana = 0;
  for (auto _ : state) {
    int ida[2], vuelta[2];
    if (pipe2(ida, O_CLOEXEC) != 0 || pipe2(vuelta, O_CLOEXEC) != 0) {
      state.SkipWithError("sin tuberías");
      return;
    }
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, ida[0], 0);
    posix_spawn_file_actions_adddup2(&acciones, vuelta[1], 1);
    const char* argv[] = {programa.c_str(), "chrome-extension://kobrelpruebaaaaaaaaaaaaaaaaaaaa/", nullptr};
    pid_t pid;
    const int fallo = posix_spawn(&pid, programa.c_str(), &acciones, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&acciones);
    close(ida[0]);
    close(vuelta[1]);
    if (fallo != 0) {
      state.SkipWithError("no arranca kobrel-dev");
      return;
    }
    mediana = Vueltas(ida[1], vuelta[0]);
    close(ida[1]);
    int estado = 0;
    waitpid(pid, &estado, 0);
    close(vuelta[0]);
  }
  state.counters["mediana_us"] = mediana;
}

// One "escribir" of a 48 MiB file, its request near the 64 MiB limit once
// in base64: decode, temporary file, rename.
void EscribirGrande(benchmark::State& state) {
  Carpeta carpeta;
  std::string datos(48u << 20, 'x');
  for (std::size_t i = 0; i < datos.size(); i += 97) datos[i] = '\n';
  const std::string peticion =
      R"({"op":"escribir","ruta":"grande.md","datos":")" + comun::base64::Codificar(datos) + R"("})";
  puente::Sesion sesion{puente::Opciones{}};
  for (auto _ : state) {
    std::string r = sesion.Atender(peticion);
    if (r != "{}") state.SkipWithError(r.c_str());
  }
}

// A file read whole through the session in chunks, as the extension reads it
// (each reply built, base64 in JSON, each chunk checked to continue what was
// read): 1,000,000 bytes, beside the bare read of the same bytes (open,
// read, close), and 64 MiB, the largest write a request carries.
constexpr std::size_t kGrande = 1000000;

void LeerGrande(benchmark::State& state) {
  const auto tamano = static_cast<std::size_t>(state.range(0));
  Carpeta carpeta;
  std::string datos(tamano, 'x');
  for (std::size_t i = 0; i < datos.size(); i += 61) datos[i] = static_cast<char>(i * 7);
  std::ofstream(carpeta.dir + "/memoria/grande.md") << datos;
  puente::Sesion sesion{puente::Opciones{}};
  const std::string total = R"("total":)" + std::to_string(tamano) + "}";
  for (auto _ : state) {
    std::size_t recibido = 0;
    for (std::size_t desde = 0; desde < tamano; desde += puente::kTrozoDeLectura) {
      std::string r = sesion.Atender(R"({"op":"leer","ruta":"grande.md","desde":)" + std::to_string(desde) + "}");
      if (!r.ends_with(total)) state.SkipWithError(r.c_str());
      recibido += r.size();
    }
    benchmark::DoNotOptimize(recibido);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tamano));
}

void LeerCrudo(benchmark::State& state) {
  Carpeta carpeta;
  std::ofstream(carpeta.dir + "/memoria/grande.md") << std::string(kGrande, 'x');
  const std::string ruta = carpeta.dir + "/memoria/grande.md";
  for (auto _ : state) {
    std::string buf(kGrande, '\0');  // fresh memory, as each request has
    const int fd = open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t hay = 0;
    for (ssize_t n; hay < kGrande && (n = read(fd, buf.data() + hay, kGrande - hay)) > 0;) hay += static_cast<std::size_t>(n);
    close(fd);
    if (hay != kGrande) state.SkipWithError("lectura corta");
    benchmark::DoNotOptimize(buf);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGrande));
}

BENCHMARK(Sesion)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LeerGrande)->Arg(kGrande)->Arg(64 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(LeerCrudo)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(EscribirGrande)->Unit(benchmark::kMillisecond);
BENCHMARK(Programa)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
