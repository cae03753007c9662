// Running the current test again in another process: as the unprivileged
// user nobody (root reads and writes everything, so a check of what a
// person's own user may not do holds only there), or inside a wrapper such
// as a private mount namespace. The outer run passes only when the inner one
// ran exactly this test and it passed; the inner run's lines go to this
// test's log.
//
//   TEST(Inventario, CarpetaIlegible) {
//     KOBREL_COMO_NADIE();
//     ... the checks, as nobody ...
//   }
//
// The run as nobody works in a TMPDIR of its own that nobody can reach
// wherever the TMPDIR of the tests lies (pruebas::Alcanzable). A machine
// that cannot drop to nobody (or make a user namespace), or has no folder
// nobody can reach, follows the peer rule of pruebas/pares.h: the test fails
// in CI, is skipped with the reason elsewhere.
//
// Thread safety: for the test's own thread.
#ifndef KOBREL_PRUEBAS_OTRA_VEZ_H_
#define KOBREL_PRUEBAS_OTRA_VEZ_H_

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pruebas/pares.h"
#include "pruebas/temporal.h"

namespace pruebas {

inline constexpr const char* kNadie = "setpriv --reuid=65534 --regid=65534 --clear-groups";

inline std::string Comillas(const std::string& s) { return "'" + s + "'"; }

// Whether a command can run here (root-only tricks are not everywhere).
inline bool Puede(const std::string& orden) { return std::system((orden + " >/dev/null 2>&1").c_str()) == 0; }

// "Suite.Nombre" of the test that is running, or "".
inline std::string PruebaActual() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

// Runs the test `filtro` of this same program again with `envoltorio` in
// front (a command that ends by running its arguments) and the assignments
// `entorno` ("A=1 B=x") in its environment, by which the inner run knows it
// is the one that does the work. True when the inner run passed exactly one
// test, and that test is this one; a failure says which of the two it was.
inline bool OtraVez(const std::string& envoltorio, const std::string& filtro, const std::string& entorno) {
  if (filtro != PruebaActual()) {
    ADD_FAILURE() << "la prueba se repite con el nombre " << filtro << ", pero se llama " << PruebaActual();
    return false;
  }
  char propio[4096];
  const ssize_t n = ::readlink("/proc/self/exe", propio, sizeof propio - 1);
  if (n <= 0) return false;
  propio[n] = '\0';
  const std::string orden =
      entorno + " " + envoltorio + " " + Comillas(propio) + " --gtest_filter=" + Comillas(filtro) + " 2>&1";
  std::FILE* tubo = ::popen(orden.c_str(), "r");
  if (tubo == nullptr) return false;
  std::string salida;
  char bloque[4096];
  for (std::size_t leidos; (leidos = std::fread(bloque, 1, sizeof bloque, tubo)) > 0;) salida.append(bloque, leidos);
  const int r = ::pclose(tubo);
  std::printf("--- %s, otra vez (%s):\n%s--- fin de la repetición\n", filtro.c_str(), envoltorio.c_str(),
              salida.c_str());
  const bool una = salida.find("[  PASSED  ] 1 test.") != std::string::npos;
  EXPECT_TRUE(una) << "la repetición de " << filtro << " no pasó exactamente esa prueba";
  return una && r != -1 && WIFEXITED(r) && WEXITSTATUS(r) == 0;
}

// True in the run that must do the checks as nobody: the inner run, or a run
// that is not root to begin with.
inline bool YaSinPrivilegios() { return std::getenv("KOBREL_COMO_NADIE") != nullptr || ::geteuid() != 0; }

// A scratch TMPDIR for the run as nobody, owned by nobody, where nobody can
// reach it (pruebas::Alcanzable); "" when it cannot be made.
inline std::string TemporalDeNadie() {
  const std::string base = Alcanzable();
  if (base.empty()) return "";
  const std::string t = CarpetaEn(base, "kobrel-nadie");
  if (t.empty() || ::chown(t.c_str(), 65534, 65534) != 0) return "";
  return t;
}

}  // namespace pruebas

// Under root, runs the current test again as nobody (in a TMPDIR of its
// own) and ends it with that run's result; otherwise goes on.
#define KOBREL_COMO_NADIE()                                                                             \
  do {                                                                                                 \
    if (!::pruebas::YaSinPrivilegios()) {                                                              \
      if (!::pruebas::Puede(std::string(::pruebas::kNadie) + " true"))                                 \
        KOBREL_FALTA_PAR("setpriv que pueda pasar a nobody (apt util-linux, y ser root)");             \
      if (::pruebas::Alcanzable().empty())                                                             \
        KOBREL_FALTA_PAR("una carpeta temporal a la que llegue nobody (TMPDIR o /tmp)");                \
      const std::string temporal_de_nadie = ::pruebas::TemporalDeNadie();                              \
      ASSERT_FALSE(temporal_de_nadie.empty()) << "no se pudo preparar la carpeta temporal de nobody";  \
      EXPECT_TRUE(::pruebas::OtraVez(::pruebas::kNadie, ::pruebas::PruebaActual(),                     \
                                     "KOBREL_COMO_NADIE=1 TMPDIR=" + temporal_de_nadie));               \
      return;                                                                                          \
    }                                                                                                  \
  } while (0)

#endif  // KOBREL_PRUEBAS_OTRA_VEZ_H_
