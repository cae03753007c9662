// The window operations in a sandbox home, with the stand-ins of `open`,
// `plutil` and `ps`. This test program is a release build, so the browser
// test hook is off and pages really go to the stand-in `open`.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cmd/kobrel/instalar.h"
#include "cmd/kobrel/ventana.h"
#include "mac/herramientas.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/puente/caja.h"

namespace kobrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class OpsDeLaVentana : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* h = std::getenv("HOME")) casaAntes_ = h;
    ::setenv("HOME", casa_.ruta().c_str(), 1);
    ::setenv("KOBREL_FALSO", falso_.ruta().c_str(), 1);
    mac::Usar(mac::Herramientas::En(KOBREL_RAIZ "/pruebas/herramientas"));
  }
  void TearDown() override {
    ::setenv("HOME", casaAntes_.c_str(), 1);
    ::unsetenv("KOBREL_FALSO");
  }

  static json Hacer(const std::string& peticion) {
    auto p = leerPeticion(peticion);
    if (!p) {
      ADD_FAILURE() << "la petición no se pudo leer: " << peticion;
      return json{{"sinLeer", peticion}};
    }
    auto r = hacerEnLaVentana(*p);
    if (!r) return json{{"error", r.error().Texto()}};
    return json::parse(puente::Codificar(*r));
  }
  void Instalar(const std::string& app) { fs::create_directories(casa_.ruta() + "/Applications/" + app); }
  std::string App(const std::string& app) const { return casa_.ruta() + "/Applications/" + app; }

  std::string casaAntes_;
  pruebas::Caja caja_;
  pruebas::CarpetaTemporal casa_, falso_;
};

TEST_F(OpsDeLaVentana, LaTienda) {
  // This build names no published extension: nothing to open.
  EXPECT_EQ(Hacer(R"({"op":"tienda"})"), json({{"error", std::string(kSinExtension)}}));

  const std::string tienda = "https://chromewebstore.google.com/detail/abcdefghijklmnopabcdefghijklmnop";
  const auto abrir = [&](const std::string& navegador) {
    auto r = abrirLaTiendaEn(navegador, tienda);
    return r ? json::parse(puente::Codificar(*r)) : json{{"error", r.error().Texto()}};
  };
  EXPECT_EQ(abrir(""), json({{"error", "no encuentro Chrome ni Edge: abre " + tienda + " en tu navegador"}}));

  Instalar("Google Chrome.app");
  Instalar("Microsoft Edge.app");
  EXPECT_EQ(abrir("Edge"), json({{"navegador", "Edge"}, {"navegadores", {"Chrome", "Edge"}}, {"tienda", tienda}}));
  // A browser that is not offered: the chosen one.
  EXPECT_EQ(abrir("Brave")["navegador"], "Chrome");
  EXPECT_EQ(falso_.Leer("paginas"),
            "-a " + App("Microsoft Edge.app") + " " + tienda + "\n-a " + App("Google Chrome.app") + " " + tienda + "\n");
}

TEST_F(OpsDeLaVentana, EncargosListoYExtension) {
  // Without a folder the assistant has nothing to do; without a side file
  // the extension has no contact.
  EXPECT_EQ(Hacer(R"({"op":"listoHay"})"), json({{"algo", false}}));
  EXPECT_EQ(Hacer(R"({"op":"extension"})"), json({{"contacto", nullptr}}));

  // The errand stays even when no browser opens the settings page.
  EXPECT_EQ(Hacer(R"({"op":"ponerPreferencias"})"), json({{"error", "no encuentro Chrome ni Edge en este ordenador"}}));
  const json encargo = json::parse(caja_.Ver("ajustes/encargo.json"));
  EXPECT_EQ(encargo["web"], "claude-ajustes");
  EXPECT_EQ(encargo["tipo"], "preferencias");
  EXPECT_FALSE(encargo.contains("conMemoria"));

  // Only http and https addresses are opened.
  Instalar("Google Chrome.app");
  EXPECT_EQ(Hacer(R"({"op":"abrir","direccion":"https://ejemplo.org/a b"})"), json({{"navegador", "Chrome"}}));
  EXPECT_TRUE(Hacer(R"({"op":"abrir","direccion":"file:///etc/passwd"})").contains("error"));
  EXPECT_EQ(falso_.Leer("paginas"), "-a " + App("Google Chrome.app") + " https://ejemplo.org/a b\n");

  // What the extension reported, as it sent it.
  caja_.Poner("ajustes/extension.json",
              R"({"contacto":{"version":"1.2.3","cuando":"2026-01-02T03:04:05.5Z"},)"
              R"("informe":{"b":[1, 2],"a":"<x>"},"informeCuando":"2026-01-02T03:04:06Z"})"
              "\n");
  auto extension = hacerEnLaVentana({.Op = "extension"});
  ASSERT_TRUE(extension) << extension.error().Texto();
  EXPECT_EQ(puente::Codificar(*extension),
            R"({"contacto":{"cuando":"2026-01-02T03:04:05.5Z","version":"1.2.3"},)"
            R"("informe":{"b":[1,2],"a":"\u003cx\u003e"},"informeCuando":"2026-01-02T03:04:06Z"})");
}

}  // namespace
}  // namespace kobrel
