// Writing then listing 1,000 small objects on moto's S3 server: our client
// against boto3 in the same run (boto3's time is measured inside Python, so
// the interpreter's start is left out). Compare the two "real_time" figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "almacen/s3.h"
#include "comun/proceso.h"
#include "pruebas/almacen/procesos.h"

namespace {

constexpr int kObjetos = 1000;

pruebas::Par& Moto() {
  static pruebas::Par par({"moto_server", "-H", "127.0.0.1", "-p", "0"}, "Running on http://127.0.0.1:");
  return par;
}

almacen::S3 Cliente(const std::string& vault) {
  almacen::S3 s3;
  s3.Direccion = Moto().Base();
  s3.Cubo = "kobrel";
  s3.Clave = "banco";
  s3.Secreto = "banco";
  s3.Prefijo = vault + "/";
  return s3;
}

bool PrepararCubo(benchmark::State& estado) {
  if (!Moto().Listo()) {
    estado.SkipWithError(Moto().Razon().c_str());
    return false;
  }
  static bool hecho = false;
  if (!hecho) {
    auto r = Cliente("x").Pedir({}, "PUT", "", {}, {}, std::string_view(), 65536);
    if (!r) {
      estado.SkipWithError(r.error().Texto().c_str());
      return false;
    }
    hecho = true;
  }
  return true;
}

void BM_NuestroCliente(benchmark::State& estado) {
  if (!PrepararCubo(estado)) return;
  int vuelta = 0;
  for (auto _ : estado) {
    const almacen::S3 s3 = Cliente("nuestro" + std::to_string(vuelta++));
    const comun::Contexto ctx;
    for (int i = 0; i < kObjetos; ++i) {
      char nombre[64];
      std::snprintf(nombre, sizeof nombre, "cambios/d1/%012d", i);
      if (!s3.Poner(ctx, nombre, "objeto pequeno " + std::to_string(i))) {
        estado.SkipWithError("no se ha podido escribir");
        return;
      }
    }
    std::vector<almacen::Objeto> objetos;
    if (!s3.Listar(ctx, "cambios/", "", objetos) || objetos.size() != kObjetos) {
      estado.SkipWithError("la lista no cuadra");
      return;
    }
  }
}
BENCHMARK(BM_NuestroCliente)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Boto3(benchmark::State& estado) {
  if (!PrepararCubo(estado)) return;
  int vuelta = 0;
  for (auto _ : estado) {
    auto hecho = comun::proceso::Ejecutar(
        {.programa = "/usr/bin/env",
         .argumentos = {"python3", std::string(KOBREL_RAIZ) + "/pruebas/almacen/banco_boto3.py", Moto().Base(),
                        "kobrel", "boto" + std::to_string(vuelta++) + "/", std::to_string(kObjetos)}});
    if (!hecho || hecho->codigo != 0) {
      estado.SkipWithError(hecho ? hecho->errores.c_str() : hecho.error().Texto().c_str());
      return;
    }
    estado.SetIterationTime(std::stod(hecho->salida));
  }
}
BENCHMARK(BM_Boto3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
