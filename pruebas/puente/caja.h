// A sandbox for bridge tests: a temporary folder holding a memory folder
// ("memoria") and a settings file that names it, with KOBREL_AJUSTES pointing
// at that file for the life of the sandbox.
#ifndef KOBREL_PRUEBAS_PUENTE_CAJA_H_
#define KOBREL_PRUEBAS_PUENTE_CAJA_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pruebas {

class Caja {
 public:
  Caja() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "puente-XXXXXX").string();
    if (mkdtemp(plantilla.data()) == nullptr) abort();
    dir_ = plantilla;
    memoria_ = dir_ + "/memoria";
    std::filesystem::create_directories(memoria_);
    ajustes_ = dir_ + "/ajustes/ajustes.json";
    setenv("KOBREL_AJUSTES", ajustes_.c_str(), 1);
  }
  ~Caja() {
    unsetenv("KOBREL_AJUSTES");
    std::filesystem::remove_all(dir_);
  }

  // Names `carpeta` (the memory folder when empty) in the settings.
  void Elegir(const std::string& carpeta = "") {
    std::filesystem::create_directories(dir_ + "/ajustes");
    std::ofstream(ajustes_) << "{\"carpeta\": \"" << (carpeta.empty() ? memoria_ : carpeta) << "\"}\n";
  }

  // Writes a file, relative to the sandbox's folder.
  void Poner(const std::string& ruta, const std::string& datos) const {
    std::filesystem::create_directories(std::filesystem::path(dir_ + "/" + ruta).parent_path());
    std::ofstream(dir_ + "/" + ruta, std::ios::binary) << datos;
  }
  std::string Ver(const std::string& ruta) const {
    std::ifstream f(dir_ + "/" + ruta, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

  const std::string& dir() const { return dir_; }
  const std::string& memoria() const { return memoria_; }
  const std::string& ajustes() const { return ajustes_; }

 private:
  std::string dir_, memoria_, ajustes_;
};

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_PUENTE_CAJA_H_
