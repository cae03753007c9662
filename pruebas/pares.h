// Peers of the tests: outside programs that the install step provides (node
// and the npm packages of every pruebas/*/package-lock.json, git, unzip,
// flock, python3-mnemonic, botocore, moto, decoders, font tools, a browser).
// In CI (the variable CI is "true") a missing peer fails the test with one
// line naming it; anywhere else the test is skipped, saying which peer is
// missing (scripts/probar.sh lists those skips at the end).
//
//   KOBREL_REQUIERE_PAR(node_.has_value(), "node (apt nodejs)");
//   KOBREL_PROGRAMA_PAR(xmllint, "xmllint", "libxml2-utils");  // then runs xmllint
//   if (pruebas::TienePar(lista.is_open(), "...")) { one part of the test }
//
// A trick the machine may refuse (user namespaces, dropping to another user,
// pruebas/otra_vez.h) follows the same rule. The tests that are scripts (the
// JavaScript ones among them) have it in pruebas/pares.sh.
#ifndef KOBREL_PRUEBAS_PARES_H_
#define KOBREL_PRUEBAS_PARES_H_

#include <gtest/gtest.h>

#include <cstdio>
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

// For a peer that only one part of a test needs: true when it is there;
// otherwise a failure in CI, and elsewhere the line of a skip (which
// scripts/probar.sh lists) while the rest of the test goes on.
inline bool TienePar(bool hay, std::string_view par) {
  if (hay) return true;
  if (EnCI()) {
    ADD_FAILURE() << "par de las pruebas ausente (en CI no se salta): " << par;
  } else {
    std::printf("se salta por falta de un par de las pruebas: %.*s (una parte de %s.%s)\n",
                static_cast<int>(par.size()), par.data(),
                ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(),
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  return false;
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

// The path on PATH of the peer program `nombre` (apt `paquete`), in a new
// const std::string `variable`, which is the program the test then runs; a
// missing one ends the test as above.
#define KOBREL_PROGRAMA_PAR(variable, nombre, paquete)      \
  const std::string variable = ::pruebas::Programa(nombre); \
  KOBREL_REQUIERE_PAR(!variable.empty(), nombre " (apt " paquete ")")

#endif  // KOBREL_PRUEBAS_PARES_H_
