/*
 * Checks the path rules of the install folder, mostly with tables of input and expected result,
 * plus the XML escaping and the removal of a bundle. The table tests use made-up paths and set
 * environment variables through prueba::Variables; only the removal test works on real files, in a
 * temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "instalar/ayuda_test.h"
#include "instalar/instalar.h"

namespace instalar {
namespace {

// "/a/./b/../b" cleans to "/a/b" and so equals "/A/B". In the last case "..x" is an ordinary name,
// not a step up, so the paths stay different. A relative path never equals an absolute one.
TEST(Rutas, MismaRutaLimpiaYNoDistingueMayusculas) {
  const struct {
    const char* a;
    const char* b;
    bool igual;
  } casos[] = {
      {"/a//b/", "/a/b", true},
      {"/a/./b/../b", "/A/B", true},
      {"dir/", "dir", true},
      {"/Users/Ñu/x", "/users/ñU/X", true},
      {"/a/b/..", "/a", true},
      {"/a/b", "/a/c", false},
      {"a/b", "/a/b", false},
      {"/a/b", "/a/b/c/..x", false},
  };
  for (const auto& c : casos) EXPECT_EQ(mismaRuta(c.a, c.b), c.igual) << c.a << " | " << c.b;
}

// Instalada looks at the folder holding the program: any file name in it passes, while the MacOS
// folder itself fails because its parent is Contents.
TEST(Rutas, InstaladaEsElProgramaDeLaCarpetaDeLaApp) {
  prueba::Variables v;
  v.Poner("HOME", "/Users/ana");
  EXPECT_EQ(*Dir(), "/Users/ana/Applications/Kobrel.app/Contents/MacOS");
  const struct {
    const char* programa;
    bool instalada;
  } casos[] = {
      {"/Users/ana/Applications/Kobrel.app/Contents/MacOS/kobrel", true},
      {"/Users/ana//Applications/kobrel.APP/contents/macos/kobrel", true},
      {"/Users/ana/Applications/Kobrel.app/Contents/Otra/../MacOS/kobrel", true},
      {"/Users/ana/Applications/Kobrel.app/Contents/MacOS/kobrel.viejo", true},
      {"/Users/ana/Applications/Kobrel.app/Contents/MacOS", false},
      {"/Applications/Kobrel.app/Contents/MacOS/kobrel", false},
      {"kobrel", false},
  };
  for (const auto& c : casos) EXPECT_EQ(Instalada(c.programa), c.instalada) << c.programa;

  // With an empty HOME, Dir fails, and Instalada must then say no to every path rather than
  // compare against a partial one.
  v.Poner("HOME", "");
  EXPECT_FALSE(Dir());
  EXPECT_FALSE(Instalada("/Applications/Kobrel.app/Contents/MacOS/kobrel"));
  EXPECT_FALSE(Instalada("/Contents/MacOS/kobrel"));
}

// Unlike mismaRuta, this match minds letter case: Y.APP, macos and contents all give "".
TEST(Rutas, RaizDelPaquete) {
  const struct {
    const char* carpeta;
    const char* raiz;
  } casos[] = {
      {"/x/Y.app/Contents/MacOS", "/x/Y.app"},
      {"/x/Y.app/Contents/MacOS/", ""},  // a final slash ends the path in an empty name, whose folder is "MacOS" itself
      {"/x//Y.app/Contents/./MacOS", "/x/Y.app"},
      {"/x/Y.APP/Contents/MacOS", ""},
      {"/x/Y.app/Contents/macos", ""},
      {"/x/Y.app/contents/MacOS", ""},
      {"/x/Y.app/Contents/MacOS/kobrel", ""},
      {"Contents/MacOS", ""},
      {"/x/Y/Contents/MacOS", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(raizDelPaquete(c.carpeta), c.raiz) << c.carpeta;
}

// Goes down the fallbacks one at a time: the folder of the file KOBREL_AJUSTES names, the one
// under the home, TMPDIR, and last /tmp.
TEST(Rutas, DirDeEstado) {
  prueba::Variables v;
  v.Poner("KOBREL_AJUSTES", "/datos/k/ajustes.json");
  EXPECT_EQ(DirDeEstado("/cualquiera"), "/datos/k");
  v.Poner("KOBREL_AJUSTES", std::nullopt);
  v.Poner("HOME", "/Users/ana");
  EXPECT_EQ(DirDeEstado(""), "/Users/ana/Library/Application Support/Kobrel");
  // With neither a settings path nor a home, the temporary folder is what remains.
  v.Poner("HOME", "");
  v.Poner("TMPDIR", "/var/tmp/x");
  EXPECT_EQ(DirDeEstado(""), "/var/tmp/x");
  v.Poner("TMPDIR", std::nullopt);
  EXPECT_EQ(DirDeEstado(""), "/tmp");
}

// Characters XML does not allow become U+FFFD. Valid UTF-8 for U+FFFE gives one replacement for
// its three bytes, but invalid UTF-8 gives one per byte: the encoded surrogate ed a0 80 gives
// three, the cut-off e2 82 two. The text with a zero byte needs its explicit length, or it would
// end at "a".
TEST(Rutas, EscaparComoElTextoDeXML) {
  const struct {
    std::string texto;
    std::string escapado;
  } casos[] = {
      {"/Users/a&b<c'd\"e>f/kobrel", "/Users/a&amp;b&lt;c&#39;d&#34;e&gt;f/kobrel"},
      {"a\tb\nc\rd", "a&#x9;b&#xA;c&#xD;d"},
      {"ñ€😀\x7f", "ñ€😀\x7f"},
      {std::string("a\0b", 3), "a\uFFFDb"},
      {"\x01\x1f", "\uFFFD\uFFFD"},
      {"\xff", "\uFFFD"},
      {"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "\uFFFD\uFFFD\uFFFD"},
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xe2\x82", "\uFFFD\uFFFD"},
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(escapar(c.texto), c.escapado) << c.texto;
}

TEST(Rutas, BorrarAlSalirQuitaElPaqueteOLaCarpetaYNoSigueEnlaces) {
  pruebas::CarpetaTemporal t;
  const std::string& r = t.ruta();
  t.Escribir("Applications/Kobrel.app/Contents/MacOS/kobrel", "programa");
  t.Escribir("Applications/Kobrel.app/Contents/Info.plist", "plist");
  t.Escribir("Applications/Otra.app/Contents/MacOS/otra", "otra");
  t.Escribir("fuera/queda", "queda");
  // A link inside the bundle to a folder outside it: the link must go and its target stay.
  ASSERT_EQ(::symlink((r + "/fuera").c_str(), (r + "/Applications/Kobrel.app/Contents/MacOS/enlace").c_str()), 0);

  ASSERT_TRUE(BorrarAlSalir(r + "/Applications/Kobrel.app/Contents/MacOS"));
  struct stat st;
  // The whole bundle is gone, Info.plist included, though only its MacOS folder was passed.
  EXPECT_NE(::lstat((r + "/Applications/Kobrel.app").c_str(), &st), 0);
  EXPECT_EQ(t.Leer("Applications/Otra.app/Contents/MacOS/otra"), "otra");
  EXPECT_EQ(t.Leer("fuera/queda"), "queda");

  // Not a bundle's program folder: that folder alone goes.
  t.Escribir("suelta/dentro/x", "x");
  t.Escribir("suelta/vecino", "v");
  ASSERT_TRUE(BorrarAlSalir(r + "/suelta/dentro"));
  // What the helper's Leer gives for a missing file.
  EXPECT_EQ(t.Leer("suelta/dentro/x"), "<no existe>");
  EXPECT_EQ(t.Leer("suelta/vecino"), "v");

  // Removing a bundle that was never there is a success.
  EXPECT_TRUE(BorrarAlSalir(r + "/no/existe/Kobrel.app/Contents/MacOS"));
}

}  // namespace
}  // namespace instalar
