// Outside programs that tests talk to (decoders, font tools, a browser). The
// install step provides them; in CI (CI=true) a missing one fails the test,
// elsewhere the test skips, saying which one is missing.
#ifndef KOBREL_PRUEBAS_PARES_H_
#define KOBREL_PRUEBAS_PARES_H_

#include <cstdlib>
#include <string>
#include <string_view>

#include "comun/proceso.h"

namespace pruebas {

inline bool EnCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// The path of command `nombre` on PATH, or "" when it is not there.
inline std::string Programa(std::string_view nombre) {
  const char* path = std::getenv("PATH");
  auto ruta = comun::proceso::Buscar(nombre, path ? path : "");
  return ruta ? *ruta : "";
}

}  // namespace pruebas

// Ends the test for a missing peer: a failure in CI, a skip elsewhere.
#define KOBREL_FALTA_PAR(razon)                                  \
  do {                                                           \
    if (::pruebas::EnCI()) GTEST_FAIL() << "falta " << (razon);  \
    GTEST_SKIP() << "falta " << (razon);                         \
  } while (0)

#endif  // KOBREL_PRUEBAS_PARES_H_
