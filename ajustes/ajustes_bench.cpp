// What reading the settings costs as the file grows wide: a file of 40,000,
// 80,000 and 160,000 members the record does not know, read whole as every
// command and every bridge request does. The file lives under $TMPDIR (or
// /tmp) and is removed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "ajustes/ajustes.h"
#include "comun/archivos.h"

namespace {

std::string Ruta() {
  const char* tmp = ::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/kobrel-ajustes-bench.json";
}

void BM_LeerAncho(benchmark::State& s) {
  std::string datos = R"({"carpeta":"/Users/ana/Kobrel")";
  for (std::int64_t i = 0; i < s.range(0); ++i) datos += ",\"desconocida" + std::to_string(i) + "\":" + std::to_string(i);
  datos += "}\n";
  const std::string ruta = Ruta();
  if (!comun::archivos::Escribir(ruta, datos, 0600)) return s.SkipWithError("no se ha podido escribir el archivo");
  ::setenv("KOBREL_AJUSTES", ruta.c_str(), 1);
  for (auto _ : s) {
    auto a = ajustes::Leer();
    if (!a || a->Carpeta != "/Users/ana/Kobrel") s.SkipWithError("los ajustes no se han leído");
  }
  s.SetBytesProcessed(s.iterations() * static_cast<std::int64_t>(datos.size()));
  std::remove(ruta.c_str());
}
BENCHMARK(BM_LeerAncho)->Arg(40000)->Arg(80000)->Arg(160000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
