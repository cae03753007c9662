// Writing then listing 1,000 small objects on moto's S3 server: our client
// beside boto3, compared fairly. Each run starts a moto server of its own,
// fresh, so neither side meets the other's objects; the two sides take turns
// (which goes first alternates from round to round); every run is a whole
// process (this program started again with --nuestro for our side, python3
// for boto3's). Reported, as medians over the rounds: the whole process
// (start, client set-up, the writes, the listing) and the work alone as
// measured inside each process (the interpreter's start left out).
//
// Usage: almacen_bench [--rondas=N] [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "almacen/s3.h"
#include "comun/proceso.h"
#include "pruebas/almacen/procesos.h"

namespace {

constexpr int kObjetos = 1000;
int rondas = 5;
std::string programa;  // this program, for our side's runs

almacen::S3 Cliente(const std::string& base, const std::string& prefijo) {
  almacen::S3 s3;
  s3.Direccion = base;
  s3.Cubo = "kobrel";
  s3.Clave = "banco";
  s3.Secreto = "banco";
  s3.Prefijo = prefijo;
  return s3;
}

// Our side, in the process started with --nuestro: writes and lists, prints
// the seconds that took, and returns the exit code.
int Nuestro(const std::string& base, const std::string& prefijo) {
  const auto inicio = std::chrono::steady_clock::now();
  const almacen::S3 s3 = Cliente(base, prefijo);
  const comun::Contexto ctx;
  for (int i = 0; i < kObjetos; ++i) {
    char nombre[64];
    std::snprintf(nombre, sizeof nombre, "cambios/d1/%012d", i);
    if (!s3.Poner(ctx, nombre, "objeto pequeno " + std::to_string(i))) {
      std::fprintf(stderr, "no se ha podido escribir %s\n", nombre);
      return 1;
    }
  }
  std::vector<almacen::Objeto> objetos;
  if (!s3.Listar(ctx, "cambios/", "", objetos) || objetos.size() != kObjetos) {
    std::fprintf(stderr, "la lista no cuadra\n");
    return 1;
  }
  std::printf("%.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count());
  return 0;
}

struct Medida {
  double proceso_ms = 0;
  double dentro_ms = 0;
};

// One run of a side on a fresh server; an empty error when it went well.
std::string Correr(bool nuestro, Medida& m) {
  pruebas::Par moto({"moto_server", "-H", "127.0.0.1", "-p", "0"}, "Running on http://127.0.0.1:");
  if (!moto.Listo()) return moto.Razon();
  if (auto r = Cliente(moto.Base(), "x/").Pedir({}, "PUT", "", {}, {}, std::string_view(), 65536); !r) {
    return r.error().Texto();
  }
  comun::proceso::Orden orden;
  if (nuestro) {
    orden.programa = programa;
    orden.argumentos = {"--nuestro", moto.Base(), "nuestro/"};
  } else {
    orden.programa = "/usr/bin/env";
    orden.argumentos = {"python3", std::string(KOBREL_RAIZ) + "/pruebas/almacen/banco_boto3.py", moto.Base(),
                        "kobrel", "boto/", std::to_string(kObjetos)};
  }
  const auto inicio = std::chrono::steady_clock::now();
  auto hecho = comun::proceso::Ejecutar(orden);
  const auto fin = std::chrono::steady_clock::now();
  if (!hecho) return hecho.error().Texto();
  if (hecho->codigo != 0) return hecho->errores;
  m.proceso_ms = std::chrono::duration<double, std::milli>(fin - inicio).count();
  m.dentro_ms = std::stod(hecho->salida) * 1000;
  return {};
}

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_S3Intercalado(benchmark::State& estado) {
  for (auto _ : estado) {
    std::vector<double> nuestroProceso, nuestroDentro, botoProceso, botoDentro;
    for (int r = 0; r < rondas; ++r) {
      for (int k = 0; k < 2; ++k) {
        const bool nuestro = (r + k) % 2 == 0;
        Medida m;
        if (std::string e = Correr(nuestro, m); !e.empty()) {
          estado.SkipWithError(e.c_str());
          return;
        }
        (nuestro ? nuestroProceso : botoProceso).push_back(m.proceso_ms);
        (nuestro ? nuestroDentro : botoDentro).push_back(m.dentro_ms);
      }
    }
    estado.counters["nuestro_proceso_ms"] = Mediana(nuestroProceso);
    estado.counters["nuestro_dentro_ms"] = Mediana(nuestroDentro);
    estado.counters["boto3_proceso_ms"] = Mediana(botoProceso);
    estado.counters["boto3_dentro_ms"] = Mediana(botoDentro);
    estado.counters["rondas"] = rondas;
  }
}
BENCHMARK(BM_S3Intercalado)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  programa = argv[0];
  if (argc == 4 && std::strcmp(argv[1], "--nuestro") == 0) return Nuestro(argv[2], argv[3]);
  std::vector<char*> resto;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rondas=", 9) == 0) {
      rondas = std::max(1, std::atoi(argv[i] + 9));
    } else {
      resto.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(resto.size());
  benchmark::Initialize(&n, resto.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
