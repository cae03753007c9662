/*
 * Checks what Registrar writes into a sandbox home, the bundle files and the five browser
 * manifests, and what quitarDelSistema takes out again. The fixture fills o_ with an install
 * folder inside Kobrel.app; tests call Registrar with it and compare the files on disk, moving
 * o_.Dir when they need another layout. The plist and the icon are also handed to outside readers,
 * python3 and pngcheck, so that they are not judged just by this program's own idea of the
 * formats.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "comun/archivos.h"
#include "comun/proceso.h"
#include "instalar/ayuda_test.h"
#include "instalar/instalar.h"

namespace instalar {
namespace {

// Written out again because the program's list is private to its own source file. A browser added
// there has to be added here as well, or its manifest goes unchecked.
const char* const kNavegadores[] = {"Google/Chrome", "Microsoft Edge", "BraveSoftware/Brave-Browser", "Vivaldi",
                                    "com.operasoftware.Opera"};

// Reads four bytes from `i`, most significant first: 00 00 01 02 gives 258. The cast to unsigned
// char keeps a byte such as 0x89 from being sign-extended into the higher bits. The caller makes
// sure that i + 4 does not pass the end.
std::uint32_t Grande(std::string_view s, std::size_t i) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + 3]));
}

// lstat does not follow links, so a dangling symbolic link counts as present.
bool Existe(const std::string& ruta) {
  struct stat st;
  return ::lstat(ruta.c_str(), &st) == 0;
}

class PaqueteTest : public prueba::ConHerramientas {
 protected:
  void SetUp() override {
    ConHerramientas::SetUp();
    // The bundle's root is worked out from this path, so its "Kobrel.app/Contents/MacOS" ending
    // decides whether bundle files are written.
    o_.Dir = casa_.ruta() + "/Applications/Kobrel.app/Contents/MacOS";
    o_.Version = "0.20.0";
    // Two origins, so that the manifest's list is checked with a separator between its elements.
    o_.Origenes = {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/",
                   "chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba/"};
  }
  // With "" it gives Application Support itself.
  std::string Soporte(const std::string& resto) const {
    return casa_.ruta() + "/Library/Application Support/" + resto;
  }

  // Googletest builds a new fixture for each test, so a changed Dir does not reach the next one.
  Opciones o_;
};

TEST_F(PaqueteTest, ElPaqueteYLosCincoManifiestos) {
  const std::string programa = o_.Dir + "/kobrel";
  const std::string raro = "/Users/a<b>&c/kobrel";
  ASSERT_TRUE(comun::archivos::CrearCarpetas(o_.Dir, 0755));  // as Instalar does first
  ASSERT_TRUE(Registrar(raro, o_));

  const std::string manifiesto =
      "{\n"
      "  \"name\": \"com.torvanek.kobrel\",\n"
      "  \"description\": \"Kobrel: la carpeta de tu memoria, para la extensión del navegador\",\n"
      "  \"path\": \"/Users/a\\u003cb\\u003e\\u0026c/kobrel\",\n"
      "  \"type\": \"stdio\",\n"
      "  \"allowed_origins\": [\n"
      "    \"chrome-extension://abcdefghijklmnopabcdefghijklmnop/\",\n"
      "    \"chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba/\"\n"
      "  ]\n"
      "}\n";
  for (const char* n : kNavegadores) {
    // None of the browsers has a folder in this home, yet each gets the same manifest.
    EXPECT_EQ(casa_.Leer(std::string("Library/Application Support/") + n +
                         "/NativeMessagingHosts/com.torvanek.kobrel.json"),
              manifiesto)
        << n;
  }
  EXPECT_EQ(casa_.Leer("Applications/Kobrel.app/Contents/PkgInfo"), "APPL????");
  EXPECT_EQ(casa_.Leer("Applications/Kobrel.app/Contents/Info.plist"), InfoPlist("0.20.0"));
  EXPECT_EQ(casa_.Leer("Applications/Kobrel.app/Contents/Resources/Kobrel.icns"), Icono());
  // An empty file, not a missing one: for a missing file Leer gives "<no existe>".
  EXPECT_EQ(casa_.Leer("Applications/.localized"), "");
  EXPECT_FALSE(Existe(programa)) << "el programa lo copia Instalar";
  struct stat st;
  ASSERT_EQ(::stat((o_.Dir + "/../Info.plist").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Again, for the installed program: every manifest replaced.
  ASSERT_TRUE(Registrar(programa, o_));
  EXPECT_NE(casa_.Leer("Library/Application Support/Vivaldi/NativeMessagingHosts/com.torvanek.kobrel.json")
                .find("\"path\": \"" + programa + "\""),
            std::string::npos);
}

// The version holds characters that XML reserves. The raw text must not appear in the plist, and
// the reader must give it back unchanged. Python's dict keeps the order of the file, so the
// printed list checks the order of the keys as well as their values, and LSUIElement has to be a
// real boolean.
TEST_F(PaqueteTest, InfoPlistLoLeeUnLectorDePlist) {
  const std::string version = "1<2 & \"3\"";
  const std::string plist = InfoPlist(version);
  EXPECT_EQ(plist.find(version), std::string::npos);
  ASSERT_TRUE(comun::archivos::Escribir(casa_.ruta() + "/Info.plist", plist, 0644));
  KOBREL_PROGRAMA_PAR(python3, "python3", "python3");
  auto h = comun::proceso::Ejecutar(
      {.programa = python3,
       .argumentos = {"-c",
                      "import plistlib,sys\n"
                      "d=plistlib.load(open(sys.argv[1],'rb'),dict_type=dict)\n"
                      "print(list(d.items()))",
                      casa_.ruta() + "/Info.plist"}});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->salida,
            "[('CFBundleDevelopmentRegion', 'es'), ('CFBundleDisplayName', 'Kobrel'), ('CFBundleExecutable', "
            "'kobrel'), ('CFBundleIconFile', 'Kobrel.icns'), ('CFBundleIdentifier', 'com.torvanek.kobrel'), "
            "('CFBundleInfoDictionaryVersion', '6.0'), ('CFBundleName', 'Kobrel'), ('CFBundlePackageType', "
            "'APPL'), ('CFBundleShortVersionString', '1<2 & \"3\"'), ('CFBundleVersion', '1<2 & \"3\"'), "
            "('LSMinimumSystemVersion', '13.0'), ('LSUIElement', True)]\n")
      << h->errores;
}

// Walks the icon as a reader would: an 8-byte header with the total size, then elements made of a
// 4-byte type, a 4-byte length and the data. The length counts its own 8 bytes, so a PNG of 100
// bytes is stored with 108, and adding it to `i` lands on the next element.
TEST_F(PaqueteTest, ElIconoLlevaCuatroPNGEnSuOrden) {
  const std::string_view icono = Icono();
  ASSERT_GE(icono.size(), 8u);
  EXPECT_EQ(icono.substr(0, 4), "icns");
  EXPECT_EQ(Grande(icono, 4), icono.size());
  const struct {
    const char* tipo;
    std::uint32_t lado;
  } esperados[] = {{"icp4", 16}, {"icp5", 32}, {"ic07", 128}, {"ic08", 256}};
  std::size_t i = 8;
  for (const auto& e : esperados) {
    ASSERT_LE(i + 8, icono.size());
    EXPECT_EQ(icono.substr(i, 4), e.tipo);
    const std::uint32_t largo = Grande(icono, i + 4);
    ASSERT_LE(i + largo, icono.size());
    const std::string_view png = icono.substr(i + 8, largo - 8);
    // The PNG signature, then IHDR: width, height, bit depth 8, colour type 6 (RGBA).
    ASSERT_GE(png.size(), 33u);
    // The 33 bytes asked for above are the 8 of the signature plus the 25 of the IHDR chunk:
    // length, type, 13 of data and checksum. That puts the width at 16, the height at 20, the bit
    // depth at 24 and the colour type at 25.
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(Grande(png, 16), e.lado);
    EXPECT_EQ(Grande(png, 20), e.lado);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
    const std::string archivo = casa_.ruta() + "/" + e.tipo + ".png";
    ASSERT_TRUE(comun::archivos::Escribir(archivo, png, 0644));
    i += largo;
  }
  // The elements must fill the icon exactly, with nothing after the last one.
  EXPECT_EQ(i, icono.size());

  // pngcheck goes through the whole image, checksums included, where the loop above looks at the
  // first fields alone.
  KOBREL_PROGRAMA_PAR(pngcheck, "pngcheck", "pngcheck");
  for (const auto& e : esperados) {
    auto h = comun::proceso::Ejecutar({.programa = pngcheck,
                                       .argumentos = {casa_.ruta() + "/" + e.tipo + ".png"}});
    ASSERT_TRUE(h);
    EXPECT_EQ(h->codigo, 0) << e.tipo << ": " << h->salida;
  }
}

TEST_F(PaqueteTest, ApplicationsLocalizadoSoloSiFalta) {
  // Present already: left as it is.
  casa_.Escribir("Applications/.localized", "de antes");
  // Registrar opens ".localized" with O_EXCL, which fails on an existing file and leaves its
  // contents alone.
  ASSERT_TRUE(comun::archivos::CrearCarpetas(o_.Dir, 0755));
  ASSERT_TRUE(Registrar("/x/kobrel", o_));
  EXPECT_EQ(casa_.Leer("Applications/.localized"), "de antes");

  // A bundle elsewhere: no ".localized" beside it, and a folder that is no
  // bundle's program folder gets no bundle files at all.
  o_.Dir = casa_.ruta() + "/Otras/Kobrel.app/Contents/MacOS";
  ASSERT_TRUE(comun::archivos::CrearCarpetas(o_.Dir, 0755));
  ASSERT_TRUE(Registrar("/x/kobrel", o_));
  // The parent folder is "Otras", not "Applications", so the marker is skipped while the bundle
  // files are still written.
  EXPECT_EQ(casa_.Leer("Otras/.localized"), "<no existe>");
  EXPECT_EQ(casa_.Leer("Otras/Kobrel.app/Contents/PkgInfo"), "APPL????");
  // Outside a bundle Registrar goes straight to the manifests and still succeeds.
  o_.Dir = casa_.ruta() + "/suelto";
  ASSERT_TRUE(Registrar("/x/kobrel", o_));
  EXPECT_FALSE(Existe(casa_.ruta() + "/Contents"));
}

TEST_F(PaqueteTest, UnNavegadorQueNoSePuedeEscribirParaElRegistro) {
  // Vivaldi's folder is a file: Chrome, Edge and Brave got theirs, Opera none.
  casa_.Escribir("Library/Application Support/Vivaldi", "");
  // The browsers are handled in list order and the first failure ends the loop. Nothing is rolled
  // back, so the three manifests before Vivaldi stay.
  auto r = Registrar("/x/kobrel", o_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Texto().starts_with("no he podido registrar el puente para los navegadores: no he podido crear la carpeta "))
      << r.error().Texto();
  for (const char* n : {"Google/Chrome", "Microsoft Edge", "BraveSoftware/Brave-Browser"}) {
    EXPECT_TRUE(Existe(Soporte(n) + "/NativeMessagingHosts/com.torvanek.kobrel.json")) << n;
  }
  EXPECT_FALSE(Existe(Soporte("com.operasoftware.Opera")));
}

TEST_F(PaqueteTest, QuitarDelSistemaDejaLasCarpetasDeLosNavegadoresDeVerdad) {
  // Nothing was ever written: no failure.
  EXPECT_TRUE(quitarDelSistema(o_).empty());

  // Chrome is installed (its folder has its own data); the rest are not.
  casa_.Escribir("Library/Application Support/Google/Chrome/Local State", "{}");
  casa_.Escribir("Library/Application Support/Otro/dato", "x");
  ASSERT_TRUE(Registrar("/x/kobrel", o_));
  ASSERT_TRUE(ArrancarConLaSesion(nullptr, "/x/kobrel"));
  casa_.Escribir("Library/Caches/Kobrel/KobrelVentana.cerrojo", "");
  // Checked before the removal because quitarDelSistema deletes this folder with all its contents;
  // it has to be the one in the sandbox.
  ASSERT_EQ(CarpetaDeCerrojos(), casa_.ruta() + "/Library/Caches/Kobrel");

  EXPECT_TRUE(quitarDelSistema(o_).empty());
  EXPECT_TRUE(Existe(Soporte("Google/Chrome/Local State")));
  // The climb removes empty folders and stops at Google/Chrome, where "Local State" makes rmdir
  // fail. For Brave it goes up two levels, so BraveSoftware disappears too.
  EXPECT_FALSE(Existe(Soporte("Google/Chrome/NativeMessagingHosts")));
  for (const char* n : {"Microsoft Edge", "BraveSoftware", "Vivaldi", "com.operasoftware.Opera"}) {
    EXPECT_FALSE(Existe(Soporte(n))) << n;
  }
  EXPECT_TRUE(Existe(Soporte("Otro/dato")));
  EXPECT_FALSE(Existe(casa_.ruta() + "/Library/LaunchAgents/com.torvanek.kobrel.sincronizar.plist"));
  EXPECT_FALSE(Existe(CarpetaDeCerrojos()));

  // Application Support itself stays, even left empty.
  std::filesystem::remove_all(Soporte("Google"));
  std::filesystem::remove_all(Soporte("Otro"));
  ASSERT_TRUE(Registrar("/x/kobrel", o_));
  EXPECT_TRUE(quitarDelSistema(o_).empty());
  EXPECT_TRUE(std::filesystem::is_empty(Soporte("")));

  // A manifest that cannot be removed is reported; the others still go.
  ASSERT_TRUE(Registrar("/x/kobrel", o_));
  std::filesystem::remove(Soporte("Vivaldi/NativeMessagingHosts/com.torvanek.kobrel.json"));
  // The manifest's name now belongs to a folder with a file in it, which unlink cannot remove. The
  // folders above it stay, without a second error, because a failed rmdir just ends the climb.
  casa_.Escribir("Library/Application Support/Vivaldi/NativeMessagingHosts/com.torvanek.kobrel.json/x", "");
  const auto fallos = quitarDelSistema(o_);
  ASSERT_EQ(fallos.size(), 1u);
  EXPECT_TRUE(fallos[0].Texto().starts_with("no he podido borrar " + Soporte("Vivaldi/"))) << fallos[0].Texto();
  // Opera comes after Vivaldi in the list, so its removal shows that the loop went on after the
  // failure.
  EXPECT_FALSE(Existe(Soporte("com.operasoftware.Opera")));

  // Without a home there is nowhere to look, and that single error is the whole answer.
  v_.Poner("HOME", "");
  EXPECT_EQ(quitarDelSistema(o_).size(), 1u);
}

}  // namespace
}  // namespace instalar
