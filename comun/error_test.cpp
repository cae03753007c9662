/*
 * Checks the Spanish wording of system errors, the way text is turned into a finished sentence,
 * the search through wrapped causes, and the file helpers that produce such errors. The expected
 * texts are compared whole, so changing a word in the tables of causes or actions means changing
 * it here too.
 */
#include "comun/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "comun/archivos.h"
#include "comun/palabras.h"

namespace comun {
namespace {

// Errors are matched by this object's address, so the test needs one lasting constant and not a
// temporary.
const Clase kPrueba{"prueba"};

// Every cause is Spanish and none is the C library's English sentence.
TEST(Error, CausasDelSistemaEnPalabras) {
  EXPECT_EQ(TextoDeErrno(ENOENT), "no existe");
  EXPECT_EQ(TextoDeErrno(EACCES), "no tienes permiso");
  EXPECT_EQ(TextoDeErrno(EPERM), "no tienes permiso");
  EXPECT_EQ(TextoDeErrno(ENOSPC), "el disco está lleno");
  EXPECT_EQ(TextoDeErrno(EROFS), "solo se puede leer");
  EXPECT_EQ(TextoDeErrno(EBUSY), "está ocupado");
  // No case has 9999, so this goes through the default branch.
  EXPECT_EQ(TextoDeErrno(9999), "el sistema ha dado el error número 9999");
  // 1 to 133 are the errno values of Linux; those without a case of their own are checked through
  // the default text.
  for (int n = 1; n < 134; ++n) {
    const std::string ingles = std::strerror(n);
    // The first letter is left out so that a difference in capitals cannot hide an English
    // sentence.
    EXPECT_EQ(TextoDeErrno(n).find(ingles.substr(1)), std::string::npos) << n << " " << ingles;
  }
  const Error e = ErrorDeRuta("open", "/x/y", EACCES);
  EXPECT_EQ(e.Texto(), "no he podido abrir /x/y: no tienes permiso");
  EXPECT_EQ(e.Numero(), EACCES);
  EXPECT_EQ(ErrorDeRuta("fork/exec", "/usr/bin/osascript", ENOENT).Texto(),
            "no he podido ejecutar /usr/bin/osascript: no existe");
  EXPECT_EQ(ErrorDeRuta("lstat", "/x", ENAMETOOLONG).Texto(), "no he podido mirar /x: el nombre es demasiado largo");
  EXPECT_EQ(ErrorAlMover("/a", "/b", EXDEV).Texto(), "no he podido mover /a a /b: está en otro disco");
  EXPECT_EQ(ErrorDeLlamada("flock", EBADF).Texto(), "no he podido bloquear el archivo: no está abierto");
}

TEST(Error, OracionConMayusculaYPunto) {
  // The cases fix these rules: a first letter is raised even when accented, a first word that is a
  // file name or path stays as it is, trailing blanks go, a final stop is added unless the text
  // already ends in a mark, and empty stays empty.
  const struct {
    const char* texto;
    const char* oracion;
  } casos[] = {
      {"no he podido guardar perfil.md: no tienes permiso", "No he podido guardar perfil.md: no tienes permiso."},
      {"ya está hecho.", "Ya está hecho."},
      {"él lo sabe", "Él lo sabe."},
      {"ñandú  \n", "Ñandú."},
      {"perfil.md no está en tu carpeta.", "perfil.md no está en tu carpeta."},
      {"a/b.md no llega a 5 bytes.", "a/b.md no llega a 5 bytes."},
      {"«a//b» no es una ruta dentro de tu carpeta.", "«a//b» no es una ruta dentro de tu carpeta."},
      {"¿Seguro?", "¿Seguro?"},
      {"Mirando…", "Mirando…"},
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(Oracion(c.texto), c.oracion) << c.texto;
  const Error sistema = ErrorDeRuta("open", "/x", EIO);
  EXPECT_TRUE(DelSistema(sistema));
  // The wrapper does not count as a system error here, although its Numero would still find EIO in
  // the cause.
  EXPECT_FALSE(DelSistema(Error::Envolver("no he podido guardar x: " + Causa(sistema), sistema)));
  EXPECT_EQ(Causa(sistema), "el disco ha fallado al leer o escribir");
  // With no system number to word, the error's whole text is the cause.
  EXPECT_EQ(Causa(Error("suelto")), "suelto");
}

TEST(Error, EnvolverConservaLaCausa) {
  const Error causa = Error::DelSistema("disco", ENOSPC);
  const Error arriba = Error::Envolver("no he podido guardar x: disco", causa, &kPrueba);
  // Two levels deep and with no kind or number of its own, so both answers below must come from
  // the chain.
  const Error fuera = Error::Envolver("otra", arriba);
  EXPECT_TRUE(fuera.Es(kPrueba));
  EXPECT_EQ(fuera.Numero(), ENOSPC);
  EXPECT_FALSE(Error("suelto").Es(kPrueba));
}

TEST(Archivos, LeerConLimiteYErrores) {
  auto falta = archivos::Leer("/no/existe");
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error().Texto(), "no he podido abrir /no/existe: no existe");
  const std::string ruta = testing::TempDir() + "/kobrel-archivos-prueba";
  // Ten bytes, which the limit of 5 below must refuse with an error and not cut short.
  ASSERT_TRUE(archivos::Escribir(ruta, "0123456789", 0644));
  EXPECT_EQ(*archivos::Leer(ruta), "0123456789");
  auto grande = archivos::Leer(ruta, 5);
  ASSERT_FALSE(grande);
  EXPECT_EQ(grande.error().Texto(), "no he podido leer " + ruta + ": es demasiado grande");
  EXPECT_FALSE(archivos::Leer("/"));
  const std::string hondo = testing::TempDir() + "/kobrel-carpetas/a/b/c";
  ASSERT_TRUE(archivos::CrearCarpetas(hondo, 0755));
  // Asking again for folders that are already there succeeds.
  EXPECT_TRUE(archivos::CrearCarpetas(hondo, 0755));
  // ruta is a regular file by now, so no folder can be made under it.
  EXPECT_FALSE(archivos::CrearCarpetas(ruta + "/dentro", 0755));
}

}  // namespace
}  // namespace comun
