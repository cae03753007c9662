// The bridge: frames read from a byte stream, each body answered by a
// session over a real memory folder, so that the file operations (list,
// read, write with its merge, create, test, delete, note) run on the disk.
// Every reply is one UTF-8 JSON object, and nothing appears beside the
// memory folder, whatever path a request names.
//
// The folder lives in a box under TMPDIR made once per process and removed
// when the process ends; its files are laid down again before every input,
// so that an input replays the same way alone or after others.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "comun/json_lector.h"
#include "comun/unicode.h"
#include "puente/mensaje.h"
#include "puente/sesion.h"

namespace {

namespace fs = std::filesystem;

// Longer inputs add frames, not paths through the code.
constexpr std::size_t kMaximo = std::size_t{1} << 20;

class Bytes : public puente::FlujoDeEntrada {
 public:
  explicit Bytes(std::string_view b) : b_(b) {}
  comun::Resultado<std::size_t> Leer(char* destino, std::size_t cuantos) override {
    const std::size_t n = std::min(cuantos, b_.size());
    std::memcpy(destino, b_.data(), n);
    b_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view b_;
};

fs::path caja;     // the settings file and the memory folder, nothing else
fs::path memoria;  // the memory folder

void Escribir(const fs::path& ruta, std::string_view texto) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f << texto;
  if (!f.flush()) std::abort();
}

// A small memory as a person's looks: a profile, a self-description, an
// inbox with a note, a client and a log folder.
void PonerLaCarpeta() {
  std::error_code e;
  fs::remove_all(memoria, e);
  fs::create_directories(memoria / "bitacora", e);
  if (e) std::abort();
  Escribir(memoria / "perfil.md", "# Perfil\n\nTrabajo en una editorial.\n");
  Escribir(memoria / "quien-soy.md", "# Quién soy\n");
  Escribir(memoria / "aprendizajes.md", "# Aprendizajes\n\n- **2026-01-01** · Le gusta el té.\n");
  Escribir(memoria / "perfil-acme.md", "# Acme\n");
  Escribir(memoria / "bitacora" / "2026-01.md", "# Enero\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string plantilla = (fs::temp_directory_path() / "kobrel-fuzz-puente-XXXXXX").string();
  if (::mkdtemp(plantilla.data()) == nullptr) std::abort();
  caja = plantilla;
  memoria = caja / "memoria";
  Escribir(caja / "ajustes.json", "{\"carpeta\": \"" + memoria.string() + "\"}\n");
  ::setenv("KOBREL_AJUSTES", (caja / "ajustes.json").c_str(), 1);
  ::setenv("KOBREL_SIN_ACTUALIZAR", "1", 1);
  // libFuzzer ends the process with exit(), which runs this.
  std::atexit([] {
    std::error_code e;
    fs::remove_all(caja, e);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  if (n > kMaximo) return 0;
  PonerLaCarpeta();
  Bytes entrada(std::string_view(reinterpret_cast<const char*>(datos), n));
  puente::Opciones o;
  o.Version = "9.9.9";
  puente::Sesion s = puente::NuevaSesion(o);
  for (int k = 0; k < 16; ++k) {
    auto cuerpo = puente::Leer(entrada);
    if (!cuerpo) break;
    const std::string r = s.Atender(*cuerpo);
    if (!comun::unicode::EsValido(r) || !r.starts_with('{') || !comun::json::Validar(r)) std::abort();
  }
  std::set<std::string> junto;
  for (const auto& e : fs::directory_iterator(caja)) junto.insert(e.path().filename().string());
  if (junto != std::set<std::string>{"ajustes.json", "memoria"}) std::abort();
  return 0;
}
