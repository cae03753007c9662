// Peers of the tests: outside programs that the install step provides (node
// and the npm packages of every pruebas/*/package-lock.json, git, unzip,
// flock, python3-mnemonic, botocore, moto, decoders, font tools, a browser).
// In CI (the variable CI is "true") a missing peer fails the test with one
// line naming it; anywhere else the test is skipped, saying which peer is
// missing (scripts/probar.sh lists those skips at the end).
//
//   KOBREL_REQUIERE_PAR(node_.has_value(), "node (apt nodejs)");
//   if (zbarimg.empty()) KOBREL_FALTA_PAR("zbarimg (apt zbar-tools)");
//
// Only for peers the install step provides: a trick the machine may refuse
// (user namespaces, dropping to another user) stays a plain GTEST_SKIP.
// The JavaScript tests have the same rule in pruebas/pares.mjs.
#ifndef KOBREL_PRUEBAS_PARES_H_
#define KOBREL_PRUEBAS_PARES_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "comun/proceso.h"

namespace pruebas {

// True when the tests run in CI, where every peer must be present.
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

// Ends the test (or the SetUp that calls it) for a missing peer, named by
// `razon`: a failure in CI, a skip elsewhere.
#define KOBREL_FALTA_PAR(razon)                                                                       \
  do {                                                                                                \
    if (::pruebas::EnCI()) GTEST_FAIL() << "par de las pruebas ausente (en CI no se salta): " << (razon); \
    GTEST_SKIP() << "se salta por falta de un par de las pruebas: " << (razon);                        \
  } while (0)

// The same, only when `hay` is false.
#define KOBREL_REQUIERE_PAR(hay, par) \
  do {                                \
    if (!(hay)) KOBREL_FALTA_PAR(par); \
  } while (0)

#endif  // KOBREL_PRUEBAS_PARES_H_
