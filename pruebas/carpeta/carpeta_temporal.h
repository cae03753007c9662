// A throw-away memory folder for tests: created empty under $TMPDIR, removed
// with everything in it when the object goes away.
#ifndef KOBREL_PRUEBAS_CARPETA_CARPETA_TEMPORAL_H_
#define KOBREL_PRUEBAS_CARPETA_CARPETA_TEMPORAL_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace pruebas {

class CarpetaTemporal {
 public:
  CarpetaTemporal() {
    const char* tmp = getenv("TMPDIR");
    std::string plantilla = std::string(tmp && *tmp ? tmp : "/tmp") + "/kobrel-prueba-XXXXXX";
    ruta_ = mkdtemp(plantilla.data()) ? plantilla : std::string();
  }
  ~CarpetaTemporal() {
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
  }
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

  const std::string& ruta() const { return ruta_; }

  // Writes `contenido` to `relativa`, creating its folders.
  void Escribir(const std::string& relativa, std::string_view contenido) const {
    std::filesystem::path p = std::filesystem::path(ruta_) / relativa;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(contenido.data(), static_cast<std::streamsize>(contenido.size()));
  }

  // The bytes of `relativa`, or "<no existe>".
  std::string Leer(const std::string& relativa) const {
    std::ifstream f(std::filesystem::path(ruta_) / relativa, std::ios::binary);
    if (!f) return "<no existe>";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  std::string ruta_;
};

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_CARPETA_CARPETA_TEMPORAL_H_
