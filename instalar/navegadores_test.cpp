#include "instalar/navegadores.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "instalar/ayuda_test.h"
#include "mac/herramientas.h"

namespace instalar {
namespace {

// Quotes and trailing separators of both kinds go first, and then just the last element counts.
// The executable inside Google Chrome.app therefore gives "", although its path runs through the
// bundle, and so does "Google Chrome" without the .app ending.
TEST(Navegadores, ElNombreSaleDeLaCarpetaDeLaApp) {
  const struct {
    const char* ruta;
    const char* nombre;
  } casos[] = {
      {"/Applications/Google Chrome.app", "Chrome"},
      {"/Applications/Google Chrome.app/", "Chrome"},
      {"/APPLICATIONS/GOOGLE CHROME.APP//", "Chrome"},
      {"\"/Applications/Microsoft Edge.app\"", "Edge"},
      {"C:\\Programas\\Brave Browser.app\\", "Brave"},
      {"/Users/a/Applications/Vivaldi.app", "Vivaldi"},
      {"Opera.app", "Opera"},
      {"/Applications/Safari.app", ""},
      {"/Applications/Firefox.app", ""},
      {"/Applications/Google Chrome.app/Contents/MacOS/Google Chrome", ""},
      {"/Applications/Google Chrome", ""},
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(NombreDelNavegador(c.ruta), c.nombre) << c.ruta;
}

// An unknown default such as Safari is passed over as if it were empty, and the choice falls to
// Chrome and then Edge.
TEST(Navegadores, ElegirYLosDeKobrel) {
  const std::string chrome = "/Applications/Google Chrome.app";
  const std::string edge = "/Applications/Microsoft Edge.app";
  const std::string brave = "/Users/a/Applications/Brave Browser.app";
  const std::string safari = "/Applications/Safari.app";
  using Par = std::pair<std::string, std::string>;
  EXPECT_EQ(ElegirNavegador(brave, chrome, edge), Par("Brave", brave));
  EXPECT_EQ(ElegirNavegador(safari, chrome, edge), Par("Chrome", chrome));
  EXPECT_EQ(ElegirNavegador("", "", edge), Par("Edge", edge));
  EXPECT_EQ(ElegirNavegador(safari, "", ""), Par("", ""));

  // Chrome is in two places here and the default is the copy in the home folder. The default goes
  // in first and a name is taken once, so that path stays and the one in /Applications is dropped.
  const std::string otroChrome = "/Users/a/Applications/Google Chrome.app";
  EXPECT_EQ(LosDeKobrel(otroChrome, chrome, edge),
            (std::vector<Navegador>{{"Chrome", otroChrome}, {"Edge", edge}}));
  EXPECT_EQ(LosDeKobrel(brave, chrome, ""), (std::vector<Navegador>{{"Brave", brave}, {"Chrome", chrome}}));
  EXPECT_EQ(LosDeKobrel(safari, "", ""), std::vector<Navegador>{});

  // The folder need not be exactly "Firefox.app"; an edition with a longer name still counts as
  // Firefox.
  EXPECT_EQ(NombreDeOtro("/Applications/Firefox Developer Edition.app"), "Firefox");
  EXPECT_EQ(NombreDeOtro(safari), "");
  EXPECT_EQ(NombreDeOtro(chrome), "");
}

// Puts the handler entries where LaunchServices keeps them, in the LSHandlers array of the top
// dictionary.
std::string Preferencias(const std::string& handlers) {
  return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>LSHandlers</key><array>" + handlers +
         "</array></dict></plist>";
}

// The scheme matches in any case and the id comes back in lower case. In the second case four
// entries come before Brave's: a string instead of a dictionary, a scheme that is an array, an
// https entry with an empty id and an entry for http. Text that is not XML gives Safari as well,
// not an error.
TEST(Navegadores, ElManejadorDeHTTPS) {
  const struct {
    std::string xml;
    const char* id;
  } casos[] = {
      {Preferencias("<dict><key>LSHandlerURLScheme</key><string>HTTPS</string>"
                    "<key>LSHandlerRoleAll</key><string>com.Google.Chrome</string></dict>"),
       "com.google.chrome"},
      // Shapes that do not count are passed over.
      {Preferencias("<string>x</string><dict><key>LSHandlerURLScheme</key><array/></dict>"
                    "<dict><key>LSHandlerURLScheme</key><string>https</string><key>LSHandlerRoleAll</key>"
                    "<string></string></dict>"
                    "<dict><key>LSHandlerURLScheme</key><string>http</string><key>LSHandlerRoleAll</key>"
                    "<string>org.mozilla.firefox</string></dict>"
                    "<dict><key>LSHandlerURLScheme</key><string>https</string><key>LSHandlerRoleAll</key>"
                    "<string>com.brave.Browser</string></dict>"),
       "com.brave.browser"},
      {Preferencias(""), "com.apple.safari"},
      {"<plist><dict><key>LSHandlers</key><string>x</string></dict></plist>", "com.apple.safari"},
      {"<plist><array/></plist>", "com.apple.safari"},
      {"esto no", "com.apple.safari"},
  };
  for (const auto& c : casos) EXPECT_EQ(ManejadorDeHTTPS(c.xml), c.id) << c.xml;
}

// With the stand-ins of pruebas/herramientas and a sandbox home.
class HerramientasTest : public prueba::ConHerramientas {
 protected:
  // Writing a file inside is what makes `nombre` a folder; a plain file of that name would not be
  // taken for an app.
  std::string App(const std::string& nombre) {
    casa_.Escribir("Applications/" + nombre + "/Contents/Info.plist", "");
    return casa_.ruta() + "/Applications/" + nombre;
  }
  void Tabla(const std::string& lineas) { falso_.Escribir("ps", lineas); }

  // Takes the place of /Applications, so the result does not depend on the apps of the machine
  // running the test.
  pruebas::CarpetaTemporal sistema_;
};

// The copy in the home folder is found while the system folder is empty, and loses to the system's
// as soon as there is one.
TEST_F(HerramientasTest, AplicacionMiraPrimeroEnLaDelSistema) {
  const std::string propia = App("Google Chrome.app");
  EXPECT_EQ(aplicacion("Google Chrome.app", sistema_.ruta()), propia);
  sistema_.Escribir("Google Chrome.app/Contents/Info.plist", "");
  EXPECT_EQ(aplicacion("Google Chrome.app", sistema_.ruta()), sistema_.ruta() + "/Google Chrome.app");
  sistema_.Escribir("Microsoft Edge.app", "un archivo, no una app");
  EXPECT_EQ(aplicacion("Microsoft Edge.app", sistema_.ruta()), "");
  // Chrome is still on disk in the sandbox home, but without HOME the user's Applications folder
  // cannot be located.
  v_.Poner("HOME", "");
  EXPECT_EQ(aplicacion("Google Chrome.app", "/no/existe"), "");
}

TEST_F(HerramientasTest, PredeterminadoDesdeLasPreferenciasBinarias) {
  KOBREL_REQUIERE_PAR(!pruebas::Programa("plistutil").empty(), "plistutil (apt libplist-utils)");
  const std::string preferencias = "Library/Preferences/com.apple.LaunchServices/com.apple.launchservices.secure.plist";
  EXPECT_EQ(Predeterminado(), "") << "sin preferencias";
  std::ifstream f(KOBREL_RAIZ "/pruebas/instalar/chrome.plist", std::ios::binary);
  casa_.Escribir(preferencias, std::string(std::istreambuf_iterator<char>(f), {}));
  EXPECT_EQ(Predeterminado(), "") << "Chrome es el predeterminado, pero no está";
  const std::string chrome = App("Google Chrome.app");
  EXPECT_EQ(Predeterminado(), chrome);
  EXPECT_NE(falso_.Leer("registro").find(std::string("plutil") + '\0' + "-convert" + '\0' + "xml1" + '\0' + "-o" +
                                         '\0' + "-" + '\0' + casa_.ruta() + "/" + preferencias + '\0'),
            std::string::npos);

  // An https handler is found this time, but Safari is not a known browser, so the answer is the
  // same as with no preferences.
  casa_.Escribir(preferencias, Preferencias("<dict><key>LSHandlerURLScheme</key><string>https</string>"
                                            "<key>LSHandlerRoleAll</key><string>com.apple.Safari</string></dict>"));
  EXPECT_EQ(Predeterminado(), "");
}

TEST_F(HerramientasTest, ElNavegadorQueLlamaSubeHastaTresPadres) {
  // The search starts from the real parent of this process, so the first row of each table must
  // carry that pid.
  const std::string padre = std::to_string(::getppid());
  // This test's parent, as if it were a helper inside Brave's app folder: the
  // one process asked about.
  Tabla(padre + " 4000 /Applications/Brave Browser.app/Contents/Frameworks/Brave Browser Framework.framework/"
                "Helpers/Brave Browser Helper.app/Contents/MacOS/Brave Browser Helper\n");
  EXPECT_EQ(NavegadorQueLlama(), "/Applications/Brave Browser.app");
  const std::string registro = falso_.Leer("registro");
  EXPECT_EQ(std::count(registro.begin(), registro.end(), '\n'), 1) << "un solo ps";
  EXPECT_NE(registro.find(std::string("ps") + '\0' + "-o" + '\0' + "ppid=" + '\0' + "-o" + '\0' + "comm=" + '\0' +
                          "-p" + '\0' + padre + '\0'),
            std::string::npos);

  // The third parent is the last one asked about.
  const std::string cadena = padre + " 4002 /bin/zsh\n4002 4003 /usr/bin/login\n";
  // The climb is parent, 4002, 4003: Chrome is the third and still counts.
  Tabla(cadena + "4003 4004 /Applications/Google Chrome.app/Contents/MacOS/Google Chrome\n");
  EXPECT_EQ(NavegadorQueLlama(), "/Applications/Google Chrome.app");
  // Now 4003 is iTerm and Chrome sits at 4004, a fourth parent that is not reached.
  Tabla(cadena + "4003 4004 /Applications/iTerm.app/Contents/MacOS/iTerm2\n"
                 "4004 4005 /Applications/Google Chrome.app/Contents/MacOS/Google Chrome\n");
  EXPECT_EQ(NavegadorQueLlama(), "");
  // "Apps.apple/" contains ".app" but not ".app/", so the cut must look for the slash too.
  Tabla(padre + " 4003 /bin/zsh\n"
                "4003 1 /Users/a/Apps.apple/Google Chrome.app/Contents/MacOS/Google Chrome\n");
  EXPECT_EQ(NavegadorQueLlama(), "/Users/a/Apps.apple/Google Chrome.app") << "se corta tras el primer «.app/»";
  Tabla(padre + " 1 /bin/zsh\n");
  EXPECT_EQ(NavegadorQueLlama(), "");
  // A parent pid that is not a number ends the climb without a browser.
  Tabla(padre + " x /bin/zsh\n");
  EXPECT_EQ(NavegadorQueLlama(), "");
  falso_.Escribir("ps-falla", "");
  EXPECT_EQ(NavegadorQueLlama(), "");
}

TEST_F(HerramientasTest, AbrirEsperaAOpen) {
  // The address holds "?" and "&", which a shell would interpret; it has to reach open whole, as
  // one argument.
  ASSERT_TRUE(Abrir("/Applications/Google Chrome.app", "https://x/?a=1&b=2"));
  EXPECT_EQ(falso_.Leer("paginas"), "-a /Applications/Google Chrome.app https://x/?a=1&b=2\n");
  // The text open printed must be part of the error, since it tells the user which app is missing.
  falso_.Escribir("open-falla", "Unable to find application named 'Nada'");
  auto r = Abrir("Nada", "https://x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Texto().find("Unable to find application named 'Nada'"), std::string::npos);
  // With no open program to start, the result is a failure too, just as with a non-zero exit.
  mac::Usar(mac::Herramientas::En("/no/existe"));
  EXPECT_FALSE(Abrir("/Applications/Google Chrome.app", "https://x"));
}

}  // namespace
}  // namespace instalar
