#include "comun/temporal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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
  EXPECT_GT(na.size(), std::string(".x.md.kobrel-").size());
  EXPECT_EQ(na.find_first_not_of("0123456789", 13), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat(a->ruta.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(AlDisco(a->fd.get(), a->ruta));
}

TEST(Temporal, CarpetaQueNoExisteDaElErrorDelPatron) {
  auto r = Crear("/no/existe", ".a.kobrel-*");
  ASSERT_FALSE(r);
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

  ASSERT_TRUE(Renombrar(de, d + "/b", 3, std::chrono::milliseconds(1)));
  EXPECT_NE(::access((d + "/b").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace comun::temporal
