// `kobrel-prueba navegador` and `kobrel-prueba abrir URL` with the stand-in
// plutil, ps and open, in a sandbox home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pruebas/pares.h"
#include "comun/proceso.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace {

using comun::proceso::Hecho;

class NavegadorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KOBREL_REQUIERE_PAR(comun::proceso::Buscar("plistutil", "/usr/bin:/bin").has_value(), "plistutil (apt libplist-utils)");
  }
  Hecho Correr(std::vector<std::string> argumentos, std::vector<std::string> mas = {}) const {
    std::vector<std::string> entorno = {"PATH=/usr/bin:/bin", "HOME=" + casa_.ruta(),
                                        "KOBREL_AJUSTES=" + casa_.ruta() + "/ajustes/ajustes.json",
                                        "KOBREL_FALSO=" + falso_.ruta(),
                                        "KOBREL_HERRAMIENTAS=" KOBREL_RAIZ "/pruebas/herramientas"};
    // Extra variables for a single run, such as KOBREL_NAVEGADOR_PRUEBA, are added after the fixed
    // ones.
    entorno.insert(entorno.end(), mas.begin(), mas.end());
    auto h = comun::proceso::Ejecutar({.programa = KOBREL_BUILD "/kobrel-prueba",
                                       .argumentos = std::move(argumentos),
                                       .entorno = std::move(entorno)});
    EXPECT_TRUE(h);
    return h ? *h : Hecho{};
  }
  // A folder with Contents inside is enough to pass for an installed application. The path
  // returned is the one the tool is expected to print.
  std::string App(const std::string& nombre) const {
    std::filesystem::create_directories(casa_.ruta() + "/Applications/" + nombre + "/Contents");
    return casa_.ruta() + "/Applications/" + nombre;
  }
  void Preferencias(const std::string& datos) const {
    casa_.Escribir("Library/Preferences/com.apple.LaunchServices/com.apple.launchservices.secure.plist", datos);
  }

  pruebas::CarpetaTemporal casa_, falso_;
};

// The steps build on each other: Edge alone, then Chrome beside it, then Safari as the default,
// then Chrome removed. Their order cannot change without changing the expected answers.
TEST_F(NavegadorTest, ElPredeterminadoYSusSustitutos) {
  std::ifstream f(KOBREL_RAIZ "/pruebas/instalar/chrome.plist", std::ios::binary);
  Preferencias(std::string(std::istreambuf_iterator<char>(f), {}));
  const std::string edge = App("Microsoft Edge.app");
  EXPECT_EQ(Correr({"navegador"}).salida, "Edge\n" + edge + "\n") << "Chrome es el predeterminado, pero no está";
  const std::string chrome = App("Google Chrome.app");
  EXPECT_EQ(Correr({"navegador"}).salida, "Chrome\n" + chrome + "\n");

  // Safari is not one of the two browsers the subcommand offers, so Chrome is expected while it is
  // there, and Edge once it is gone.
  Preferencias(
      "<plist><dict><key>LSHandlers</key><array><dict><key>LSHandlerURLScheme</key><string>https</string>"
      "<key>LSHandlerRoleAll</key><string>com.apple.Safari</string></dict></array></dict></plist>");
  EXPECT_EQ(Correr({"navegador"}).salida, "Chrome\n" + chrome + "\n");
  std::filesystem::remove_all(chrome);
  EXPECT_EQ(Correr({"navegador"}).salida, "Edge\n" + edge + "\n");
}

TEST_F(NavegadorTest, AbrirUnaDireccion) {
  std::ifstream f(KOBREL_RAIZ "/pruebas/instalar/chrome.plist", std::ios::binary);
  Preferencias(std::string(std::istreambuf_iterator<char>(f), {}));
  const std::string chrome = App("Google Chrome.app");
  // With one argument main sends "abrir" to abrirPagina, not to the vault's function.
  Hecho h = Correr({"abrir", "https://x"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  EXPECT_EQ(h.salida, "Chrome\n");
  EXPECT_EQ(falso_.Leer("paginas"), "-a " + chrome + " https://x\n");

  // A file address is refused with code 1. The last look at "paginas" below, still one line long,
  // shows that this run opened nothing either.
  h = Correr({"abrir", "file:///etc/hostname"});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.errores, "Kobrel no abre «file:///etc/hostname»\n");

  const std::string prueba = casa_.ruta() + "/abiertas.txt";
  // Two runs share the same file, and the check after the loop expects both addresses in it, so
  // the second must add to the first.
  for (const std::string d : {"https://uno", "http://dos/?a=1"}) {
    h = Correr({"abrir", d}, {"KOBREL_NAVEGADOR_PRUEBA=" + prueba});
    EXPECT_EQ(h.salida, "el de la prueba\n") << h.errores;
  }
  EXPECT_EQ(casa_.Leer("abiertas.txt"), "https://uno\nhttp://dos/?a=1\n");
  EXPECT_EQ(falso_.Leer("paginas"), "-a " + chrome + " https://x\n") << "con la prueba no se abre nada";

  // The vault's "abrir" keeps its two arguments.
  EXPECT_EQ(Correr({"abrir", "x", "y", "z"}).codigo, 2);
}

}  // namespace
