// The probe for a running process, asked by every bridge and window start;
// and reading LaunchServices preferences of a size seen on real machines.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "instalar/instalar.h"
#include "instalar/navegadores.h"

namespace {

void BM_EnMarcha(benchmark::State& state) {
  char plantilla[] = "/tmp/kobrel-banco-XXXXXX";
  const std::string casa = ::mkdtemp(plantilla);
  ::setenv("HOME", casa.c_str(), 1);
  // 0: a lock file nobody holds; 1: one this process holds; 2: no lock file.
  static const bool tomados = instalar::Unico("libre", std::chrono::milliseconds(0)) &&
                              instalar::Unico("sostenido", std::chrono::milliseconds(0));
  (void)tomados;
  const char* nombres[] = {"libre-suelto", "sostenido", "nunca"};
  if (state.range(0) == 0) {
    // A file left by a holder that has ended.
    const std::string ruta = instalar::rutaDelCerrojo("libre-suelto");
    ::close(::open(ruta.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  for (auto _ : state) benchmark::DoNotOptimize(instalar::EnMarcha(nombres[state.range(0)]));
}
BENCHMARK(BM_EnMarcha)->Arg(0)->Arg(1)->Arg(2)->ArgName("caso");

// About 300 KB: many handlers before the https one, as a long-used Mac has.
void BM_LeerPlist(benchmark::State& state) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                    "\t<key>LSHandlers</key>\n\t<array>\n";
  for (int i = 0; xml.size() < 300000; ++i) {
    xml += "\t\t<dict>\n\t\t\t<key>LSHandlerContentType</key>\n\t\t\t<string>com.ejemplo.tipo-" + std::to_string(i) +
           "</string>\n\t\t\t<key>LSHandlerPreferredVersions</key>\n\t\t\t<dict>\n\t\t\t\t<key>LSHandlerRoleAll"
           "</key>\n\t\t\t\t<string>-</string>\n\t\t\t</dict>\n\t\t\t<key>LSHandlerRoleAll</key>\n\t\t\t"
           "<string>com.ejemplo.app</string>\n\t\t</dict>\n";
  }
  xml += "\t\t<dict>\n\t\t\t<key>LSHandlerURLScheme</key>\n\t\t\t<string>https</string>\n\t\t\t"
         "<key>LSHandlerRoleAll</key>\n\t\t\t<string>com.google.chrome</string>\n\t\t</dict>\n\t</array>\n"
         "</dict>\n</plist>\n";
  for (auto _ : state) benchmark::DoNotOptimize(instalar::ManejadorDeHTTPS(xml));
  state.counters["bytes"] = static_cast<double>(xml.size());
}
BENCHMARK(BM_LeerPlist)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
