/*
 * Exercises the temporary file life cycle on real folders: naming and mode, the error for a
 * missing folder, repeated renames, and a full replacement that fails at different steps. Failures
 * are provoked with paths the system must refuse, such as a folder that isn't there or one with
 * something in it, so no call is faked.
 */
#include "comun/temporal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "comun/rutas.h"
#include "pruebas/temporal.h"

namespace comun::temporal {
namespace {

std::string CarpetaNueva() { return pruebas::Carpeta("kobrel-temporal"); }

TEST(Temporal, NombreDelPatronExclusivoYPrivado) {
  const std::string d = CarpetaNueva();
  ::umask(022);
  auto a = Crear(d, ".x.md.kobrel-*");
  auto b = Crear(d, "ajustes.json.nuevo-*");
  ASSERT_TRUE(a && b);
  const std::string na = rutas::Base(a->ruta), nb = rutas::Base(b->ruta);
  EXPECT_EQ(na.rfind(".x.md.kobrel-", 0), 0u) << na;
  EXPECT_EQ(nb.rfind("ajustes.json.nuevo-", 0), 0u) << nb;
  // Makes sure at least one character follows the prefix; without this, the digit check below
  // would also pass on an empty run.
  EXPECT_GT(na.size(), std::string(".x.md.kobrel-").size());
  // 13 is the length of ".x.md.kobrel-", so the search starts at the first random digit.
  EXPECT_EQ(na.find_first_not_of("0123456789", 13), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat(a->ruta.c_str(), &st), 0);
  // The umask set above only clears group and other write bits, which 0600 lacks, so the mode must
  // come out exact.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(AlDisco(a->fd.get(), a->ruta));
}

TEST(Temporal, CarpetaQueNoExisteDaElErrorDelPatron) {
  auto r = Crear("/no/existe", ".a.kobrel-*");
  ASSERT_FALSE(r);
  // The "*" is still in the text: the error shows the pattern, not a name that was tried.
  EXPECT_EQ(r.error().Texto(), "no he podido abrir /no/existe/.a.kobrel-*: no existe");
}

TEST(Temporal, RenombrarReintentaYDaElUltimoError) {
  const std::string d = CarpetaNueva();
  const std::string de = d + "/de", a = d + "/a";
  std::ofstream(de) << "x";
  ASSERT_EQ(::mkdir(a.c_str(), 0755), 0);
  std::ofstream(a + "/dentro") << "y";  // a non-empty folder cannot be replaced
  auto r = Renombrar(de, a, 3, std::chrono::milliseconds(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto().rfind("no he podido mover " + de + " a " + a + ": ", 0), 0u) << r.error().Texto();
  EXPECT_NE(r.error().Numero(), 0);

  // The failed attempts left the source where it was, so the same file can now be moved to a free
  // name.
  ASSERT_TRUE(Renombrar(de, d + "/b", 3, std::chrono::milliseconds(1)));
  EXPECT_NE(::access((d + "/b").c_str(), F_OK), -1);
}

// Whichever step fails, the error is one to save the file being replaced,
// with the system's cause: the temporary's name is in no text of it, and
// no temporary is left.
TEST(Temporal, ReemplazarQueFallaNombraElArchivoYNoSuTemporal) {
  const std::string d = CarpetaNueva();
  ASSERT_EQ(::mkdir((d + "/carpeta").c_str(), 0755), 0);
  std::ofstream(d + "/carpeta/dentro") << "x";
  std::ofstream(d + "/archivo") << "x";
  // The first two cases fail while creating the temporary file, in a missing folder and under a
  // plain file. Only the third gets as far as the rename, so only it carries ErrAlRenombrar.
  const struct {
    std::string ruta;
    int numero;
    bool alRenombrar;
  } casos[] = {
      {d + "/no/x.md", ENOENT, false},
      {d + "/archivo/x.md", ENOTDIR, false},
      // A folder that is not empty where the file goes: every rename fails.
      {d + "/carpeta", EISDIR, true},
  };
  for (const auto& c : casos) {
    for (const std::string& patron : {"." + rutas::Base(c.ruta) + ".kobrel-*", rutas::Base(c.ruta) + ".nuevo-*"}) {
      auto r = Reemplazar(c.ruta, patron, "datos", 1, std::chrono::milliseconds(0));
      ASSERT_FALSE(r) << c.ruta;
      EXPECT_EQ(r.error().Texto(), "no he podido guardar " + c.ruta + ": " + TextoDeErrno(c.numero));
      EXPECT_EQ(r.error().Numero(), c.numero) << c.ruta;
      EXPECT_EQ(r.error().Es(ErrAlRenombrar), c.alRenombrar) << c.ruta;
      // Follows the chain of causes too, since a wrapped error could still hold the temporary's
      // name further down. The pattern is searched without its final "*", which the digits
      // replace.
      for (const Error* e = &r.error(); e != nullptr; e = e->Causa()) {
        EXPECT_EQ(e->Texto().find(patron.substr(0, patron.size() - 1)), std::string::npos) << e->Texto();
      }
    }
  }
  std::size_t entradas = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(d)) ++entradas;
  // The temporary for the "carpeta" case is made directly in d, so one left behind would raise
  // this count.
  EXPECT_EQ(entradas, 2u) << "only the folder and the file made here";
}

}  // namespace
}  // namespace comun::temporal
