#include "comun/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "comun/archivos.h"

namespace comun {
namespace {

const Clase kPrueba{"prueba"};

TEST(Error, TextosDelSistemaComoGo) {
  EXPECT_EQ(TextoDeErrno(ENOENT), "no such file or directory");
  EXPECT_EQ(TextoDeErrno(ENOSPC), "no space left on device");
  EXPECT_EQ(TextoDeErrno(EIO), "input/output error");
  const Error e = ErrorDeRuta("open", "/x/y", EACCES);
  EXPECT_EQ(e.Texto(), "open /x/y: permission denied");
  EXPECT_EQ(e.Numero(), EACCES);
}

TEST(Error, EnvolverConservaLaCausa) {
  const Error causa = Error::DelSistema("disco", ENOSPC);
  const Error arriba = Error::Envolver("no he podido guardar x: disco", causa, &kPrueba);
  const Error fuera = Error::Envolver("otra", arriba);
  EXPECT_TRUE(fuera.Es(kPrueba));
  EXPECT_EQ(fuera.Numero(), ENOSPC);
  EXPECT_FALSE(Error("suelto").Es(kPrueba));
}

TEST(Archivos, LeerConLimiteYErrores) {
  auto falta = archivos::Leer("/no/existe");
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error().Texto(), "open /no/existe: no such file or directory");
  const std::string ruta = testing::TempDir() + "/kobrel-archivos-prueba";
  ASSERT_TRUE(archivos::Escribir(ruta, "0123456789", 0644));
  EXPECT_EQ(*archivos::Leer(ruta), "0123456789");
  auto grande = archivos::Leer(ruta, 5);
  ASSERT_FALSE(grande);
  EXPECT_EQ(grande.error().Texto(), "read " + ruta + ": file too large");
  EXPECT_FALSE(archivos::Leer("/"));
  const std::string hondo = testing::TempDir() + "/kobrel-carpetas/a/b/c";
  ASSERT_TRUE(archivos::CrearCarpetas(hondo, 0755));
  EXPECT_TRUE(archivos::CrearCarpetas(hondo, 0755));
  EXPECT_FALSE(archivos::CrearCarpetas(ruta + "/dentro", 0755));
}

}  // namespace
}  // namespace comun
