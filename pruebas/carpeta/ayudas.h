// Helpers of the carpeta tests: scratch folders, files, and running one test
// again under another user or inside a private mount namespace
// (pruebas/otra_vez.h).
#ifndef KOBREL_PRUEBAS_CARPETA_AYUDAS_H_
#define KOBREL_PRUEBAS_CARPETA_AYUDAS_H_

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "comun/rutas.h"
#include "pruebas/otra_vez.h"
#include "pruebas/temporal.h"

namespace pruebas {

// A new folder under TMPDIR, removed with the test program's own
// (pruebas/principal.cpp).
inline std::string CarpetaNueva() { return Carpeta("kobrel-carpeta"); }

// Writes `datos` at carpeta/relativa, creating the folders on the way.
inline void Poner(const std::string& carpeta, const std::string& relativa, const std::string& datos = "") {
  const std::string ruta = carpeta + "/" + relativa;
  std::string parcial;
  for (std::size_t i = 0; (i = ruta.find('/', i + 1)) != std::string::npos;) ::mkdir(ruta.substr(0, i).c_str(), 0755);
  std::ofstream(ruta, std::ios::binary) << datos;
}

inline std::string Leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_CARPETA_AYUDAS_H_
