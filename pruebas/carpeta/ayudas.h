// Helpers of the carpeta tests: scratch folders, files, and running one test
// again under another user or inside a private mount namespace.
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

namespace pruebas {

inline std::string CarpetaNueva() {
  char plantilla[] = "/tmp/kobrel-carpeta-XXXXXX";
  return ::mkdtemp(plantilla);
}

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

inline std::string Comillas(const std::string& s) { return "'" + s + "'"; }

// Runs the test `filtro` of this same program again with `envoltorio` in
// front (a command that ends by running its arguments) and the assignments
// `entorno` ("A=1 B=x") in its environment, by which the inner run knows it
// is the one that does the work. True when it passed.
inline bool OtraVez(const std::string& envoltorio, const std::string& filtro, const std::string& entorno) {
  char propio[4096];
  const ssize_t n = ::readlink("/proc/self/exe", propio, sizeof propio - 1);
  if (n <= 0) return false;
  propio[n] = '\0';
  const std::string orden = entorno + " " + envoltorio + " " + Comillas(propio) + " --gtest_filter=" + filtro;
  const int r = std::system(orden.c_str());
  return r != -1 && WIFEXITED(r) && WEXITSTATUS(r) == 0;
}

// Whether a command can run here (root-only tricks are not everywhere).
inline bool Puede(const std::string& orden) { return std::system((orden + " >/dev/null 2>&1").c_str()) == 0; }

inline const char* kNadie = "setpriv --reuid=65534 --regid=65534 --clear-groups";

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_CARPETA_AYUDAS_H_
