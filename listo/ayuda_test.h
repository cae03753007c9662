// Helpers shared by the package's tests: temporary folders and small files.
#ifndef KOBREL_LISTO_AYUDA_TEST_H_
#define KOBREL_LISTO_AYUDA_TEST_H_

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comun/archivos.h"
#include "comun/rutas.h"

namespace listo::prueba {

inline std::string CarpetaNueva() {
  char plantilla[] = "/tmp/kobrel-listo-XXXXXX";
  return ::mkdtemp(plantilla);
}

// Writes `datos` to `ruta`, making its folders first.
inline void Poner(const std::string& ruta, const std::string& datos) {
  (void)comun::archivos::CrearCarpetas(comun::rutas::Dir(ruta), 0755);
  std::ofstream(ruta, std::ios::binary) << datos;
}

inline std::string Leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline bool Existe(const std::string& ruta) {
  struct stat st;
  return ::lstat(ruta.c_str(), &st) == 0;
}

inline void Borrar(const std::string& carpeta) {
  std::error_code e;
  if (carpeta.rfind("/tmp/kobrel-listo-", 0) == 0) std::filesystem::remove_all(carpeta, e);
}

}  // namespace listo::prueba

#endif  // KOBREL_LISTO_AYUDA_TEST_H_
