/*
 * Exercises the file form on real files in temporary folders, and then the choice of form made
 * from the environment. The file tests go through `Archivo` and look at the result from outside
 * too: the text on disk, its mode and the folder's entries. The last test changes environment
 * variables step by step, so its blocks depend on their order.
 */
#include "llavero/llavero.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "llavero/llavero_darwin.h"
#include "mac/herramientas.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace {

// Holds the edge values 0x00, 0x7f, 0x80 and 0xff, which show lost leading zeros or sign mistakes
// in the hexadecimal. The length is explicit because the first byte is zero.
const std::string kCodigo("\x00\x01\x7f\x80\xfe\xff\x10\x20\x30\x40\x50\x60\x70\xa0\xb0\xc0", 16);

mode_t Modo(const std::string& ruta) {
  // Zeroed first, so a failing `stat` gives mode 0 and the comparison with 0600 fails.
  struct stat st {};
  ::stat(ruta.c_str(), &st);
  // Drops the file type and keeps the permission bits.
  return st.st_mode & 07777;
}

TEST(Archivo, GuardaEnHexadecimalConModo0600YLeeLoMismo) {
  pruebas::CarpetaTemporal t;
  // Neither "nueva" nor "sub" exists yet, so the write has to make both folders.
  const std::string ruta = t.ruta() + "/nueva/sub/llave.txt";
  llavero::Archivo a(ruta);
  auto vacio = a.Leer();
  ASSERT_FALSE(vacio);
  EXPECT_TRUE(vacio.error().Es(llavero::ErrNoHay));
  EXPECT_EQ(vacio.error().Texto(), "no hay ningún código guardado en este ordenador");

  ASSERT_TRUE(a.Guardar(kCodigo));
  EXPECT_EQ(t.Leer("nueva/sub/llave.txt"), "00017f80feff10203040506070a0b0c0\n");
  EXPECT_EQ(Modo(ruta), 0600u);
  auto leido = a.Leer();
  ASSERT_TRUE(leido) << leido.error().Texto();
  EXPECT_EQ(*leido, kCodigo);
}

TEST(Archivo, ReemplazaEnteroSinAflojarElModoNiDejarTemporales) {
  pruebas::CarpetaTemporal t;
  // The old file starts out wider open, with mode 0644 set below; the replacement must not take
  // over that mode.
  t.Escribir("llave.txt", "viejo\n");
  const std::string ruta = t.ruta() + "/llave.txt";
  ::chmod(ruta.c_str(), 0644);
  ASSERT_TRUE(llavero::Archivo(ruta).Guardar(std::string(32, '\x11')));
  // 32 bytes of 0x11 become 64 digits "1".
  EXPECT_EQ(t.Leer("llave.txt"), std::string(64, '1') + "\n");
  EXPECT_EQ(Modo(ruta), 0600u);
  int entradas = 0;
  for (const auto& e : std::filesystem::directory_iterator(t.ruta())) {
    (void)e;
    ++entradas;
  }
  // A second entry would be a temporary file left behind after the rename.
  EXPECT_EQ(entradas, 1);
}

TEST(Archivo, LecturaDeLoQueHayEnElArchivo) {
  // "abc" has an odd number of digits. The "ñ" takes two bytes, so that text has an even length of
  // six and fails on the character, which the message quotes whole and not as its first byte.
  const struct {
    std::string contenido;
    std::string bytes;
    std::string error;  // empty: no error
  } casos[] = {
      {"  00AbCdEF\n\n", std::string("\x00\xab\xcd\xef", 4), ""},
      {"\n", "", ""},
      {"", "", ""},
      {"abc\n", "", "tiene un número impar de cifras"},
      {"zz00", "", "«z» no es una cifra hexadecimal"},
      {"00ab\xc3\xb1", "", "«ñ» no es una cifra hexadecimal"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.contenido);
    pruebas::CarpetaTemporal t;
    t.Escribir("llave.txt", c.contenido);
    auto r = llavero::Archivo(t.ruta() + "/llave.txt").Leer();
    // A blank file is a success with zero bytes, unlike a missing file, which gives `ErrNoHay`.
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Texto();
      EXPECT_EQ(*r, c.bytes);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Texto(), "el código guardado en " + t.ruta() + "/llave.txt no se entiende: " + c.error);
    }
  }
}

TEST(Archivo, BorrarQuitaElArchivoYNoFallaSinEl) {
  pruebas::CarpetaTemporal t;
  llavero::Archivo a(t.ruta() + "/llave.txt");
  ASSERT_TRUE(a.Guardar("x"));
  EXPECT_TRUE(a.Borrar());
  EXPECT_TRUE(a.Borrar());
  EXPECT_TRUE(a.Leer().error().Es(llavero::ErrNoHay));
}

// Each block adds to the environment of the one before: none set, then the settings file, then
// both, where KOBREL_LLAVERO wins, and last both empty.
TEST(DelSistema, ElEntornoEligeLaForma) {
  ::unsetenv("KOBREL_LLAVERO");
  ::unsetenv("KOBREL_AJUSTES");
  EXPECT_NE(dynamic_cast<llavero::sistema*>(llavero::DelSistema().get()), nullptr);
  EXPECT_EQ(mac::Actuales().security, "/usr/bin/security");

  ::setenv("KOBREL_AJUSTES", "/x/y/ajustes.json", 1);
  auto por_ajustes = llavero::DelSistema();
  auto* a = dynamic_cast<llavero::Archivo*>(por_ajustes.get());
  ASSERT_NE(a, nullptr);
  // Only the folder of the settings path is kept.
  EXPECT_EQ(a->Ruta(), "/x/y/llavero-de-prueba.txt");

  ::setenv("KOBREL_LLAVERO", "/z/llave.txt", 1);
  // Held in its own variable because `a` points into the object and must not outlive it.
  auto por_llavero = llavero::DelSistema();
  a = dynamic_cast<llavero::Archivo*>(por_llavero.get());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Ruta(), "/z/llave.txt");

  // Empty variables count as unset.
  ::setenv("KOBREL_LLAVERO", "", 1);
  ::setenv("KOBREL_AJUSTES", "", 1);
  EXPECT_NE(dynamic_cast<llavero::sistema*>(llavero::DelSistema().get()), nullptr);
}

}  // namespace
