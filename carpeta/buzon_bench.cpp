// Appending a note to a 5 MB inbox (read, duplicate test over every line,
// append under the folder lock), against the bare minimum of the same work:
// reading the file whole and appending the line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "carpeta/buzon.h"
#include "comun/archivos.h"

namespace {

// Times carpeta::Apuntar against a plain read and append on one shared inbox. Carpeta builds that
// file on its first call and later calls reuse it, so both benchmarks cut it back to the size they
// found after each iteration, with the clock paused. Without the cut the file would grow from one
// iteration to the next and the two figures could no longer be compared.
const std::string& Carpeta() {
  static const std::string carpeta = [] {
    std::string c = std::filesystem::temp_directory_path() / "kobrel-bench-buzon";
    std::filesystem::remove_all(c);
    std::filesystem::create_directories(c);
    std::ofstream f(c + "/aprendizajes.md", std::ios::binary);
    f << "# Aprendizajes\n\n## Buzón\n\n";
    for (int i = 0; f.tellp() < 5 * 1024 * 1024; ++i) {
      f << "- **2025-03-04** \xC2\xB7 Prefiere las reuniones por la mañana, número " << i
        << " \xE2\x80\x94 *\"mejor antes de las 11, que luego no me concentro\"*\n";
    }
    return c;
  }();
  return carpeta;
}

void Apuntar(benchmark::State& state) {
  const std::string& c = Carpeta();
  const std::string ruta = c + "/aprendizajes.md";
  const auto tamano = std::filesystem::file_size(ruta);
  // The number gives the notes of a run different bodies; a body already in the inbox would come
  // back as Repetida, with nothing written, and stop the run.
  int n = 0;
  for (auto _ : state) {
    auto linea = carpeta::LineaDelBuzon("Algo nuevo " + std::to_string(n++), "", true, "2025-03-05");
    auto r = carpeta::Apuntar(c, *linea, "");
    if (!r || r->Repetida) state.SkipWithError("no se ha apuntado");
    state.PauseTiming();
    std::filesystem::resize_file(ruta, tamano);
    state.ResumeTiming();
  }
}

void LeerYAnadir(benchmark::State& state) {
  const std::string& c = Carpeta();
  const std::string ruta = c + "/aprendizajes.md";
  const auto tamano = std::filesystem::file_size(ruta);
  for (auto _ : state) {
    auto datos = comun::archivos::Leer(ruta);
    // Nothing else uses the bytes read, so this keeps the compiler from treating the result as
    // unneeded.
    benchmark::DoNotOptimize(datos);
    int fd = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    std::string linea = "- **2025-03-05** \xC2\xB7 Algo nuevo\n";
    (void)!::write(fd, linea.data(), linea.size());
    ::close(fd);
    state.PauseTiming();
    std::filesystem::resize_file(ruta, tamano);
    state.ResumeTiming();
  }
}

BENCHMARK(Apuntar)->Unit(benchmark::kMillisecond);
BENCHMARK(LeerYAnadir)->Unit(benchmark::kMillisecond);

}  // namespace
