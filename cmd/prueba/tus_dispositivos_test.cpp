// `kobrel-prueba tus-dispositivos` with the stand-in scripting host: the
// devices window through its mirror and orders, over a table kept in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "comun/proceso.h"
#include "comun/unicode.h"
#include "pruebas/pares.h"
#include "pruebas/ventanas/ventana_aparte.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using pruebas::Esperar;
using pruebas::Leer;

class TusDispositivosTest : public pruebas::VentanaAparte {
 protected:
  TusDispositivosTest() : VentanaAparte("kobrel-tus-dispositivos") {}

  json Mirar() const {
    json j = json::parse(Leer(Espejo()), nullptr, false);
    return j.is_discarded() ? json::object() : j;
  }
  // Waits until the mirror shows a page whose first text is `titulo`, not busy.
  bool EsperarPagina(const std::string& titulo) {
    return Esperar([&] {
      json j = Mirar();
      return j.contains("textos") && !j["textos"].empty() && j["textos"][0] == titulo && j["ocupada"] == false;
    });
  }
  std::vector<std::string> Botones() const {
    std::vector<std::string> v;
    const json j = Mirar();
    if (!j.contains("botones")) return v;
    for (const json& b : j["botones"]) v.push_back(b["texto"]);
    return v;
  }
  // Orders one line at a time, each taken before the next is written.
  void Ordenar(const json& orden) {
    ASSERT_TRUE(Esperar([&] { return !fs::exists(dir_ + "/ordenes"); }));
    std::ofstream(dir_ + "/ordenes.nuevo") << orden.dump() << "\n";
    fs::rename(dir_ + "/ordenes.nuevo", dir_ + "/ordenes");
    ASSERT_TRUE(Esperar([&] { return !fs::exists(dir_ + "/ordenes"); }));
  }
};

TEST_F(TusDispositivosTest, ActivarCopiarYAnadirOtro) {
  auto hijo = comun::proceso::Hijo::Empezar(Orden({"tus-dispositivos"}));
  ASSERT_TRUE(hijo) << hijo.error().Texto();
  // No default store in this build: the address box and two buttons.
  ASSERT_TRUE(EsperarPagina("Tu memoria en otros dispositivos"));
  EXPECT_EQ(Mirar()["titulo"], "Kobrel · Tus dispositivos");
  EXPECT_EQ(Botones(), (std::vector<std::string>{"Activar en este dispositivo", "Ya la uso en otro dispositivo"}));
  EXPECT_TRUE(Mirar()["cajas"].contains("almacen"));

  // A second start asks the first to the front and ends at once.
  auto segunda = comun::proceso::Ejecutar(Orden({"tus-dispositivos"}));
  ASSERT_TRUE(segunda);
  EXPECT_EQ(segunda->codigo, 0) << segunda->errores;

  const std::string almacen = "carpeta:" + dir_ + "/almacen";
  Ordenar({{"escribir", "almacen"}, {"texto", almacen}});
  Ordenar({{"pulsar", "Activar en este dispositivo"}});
  ASSERT_TRUE(EsperarPagina("Tu código"));
  const json palabras = Mirar()["palabras"];
  ASSERT_EQ(palabras.size(), 12u);
  std::ifstream lista("/usr/share/python3-mnemonic/wordlist/spanish.txt");
  if (!lista) lista.open("/usr/lib/python3/dist-packages/mnemonic/wordlist/spanish.txt");
  if (pruebas::TienePar(lista.is_open(), "la lista española de palabras (apt python3-mnemonic)")) {
    std::set<std::string> es;
    for (std::string p; std::getline(lista, p);) es.insert(comun::unicode::NFC(p));  // the list is in NFD
    for (const json& p : palabras) EXPECT_TRUE(es.contains(p.get<std::string>())) << p;
  }

  // The copy goes to the clipboard, and the page comes back with the notice.
  Ordenar({{"pulsar", "Copiar las palabras"}});
  std::string unidas;
  for (const json& p : palabras) unidas += (unidas.empty() ? "" : " ") + p.get<std::string>();
  EXPECT_TRUE(Esperar([&] { return Leer(dir_ + "/falso/portapapeles") == unidas; }));
  EXPECT_TRUE(Esperar([&] {
    json j = Mirar();
    return j["textos"].size() > 1 && j["textos"][1].get<std::string>().starts_with("Copiadas.");
  }));

  Ordenar({{"pulsar", "Ya las he guardado: activar"}});
  ASSERT_TRUE(Esperar([&] { return Botones().size() == 3 && Botones()[0] == "Añadir otro dispositivo"; }));
  EXPECT_EQ(Mirar()["textos"][1], "Activada en la memoria de la prueba.");
  EXPECT_EQ(Mirar()["resumen"], "Este dispositivo sincroniza tu carpeta «memoria» con el almacén " + almacen + ".\n\n\n");

  Ordenar({{"pulsar", "Añadir otro dispositivo"}});
  ASSERT_TRUE(EsperarPagina("Añadir otro dispositivo"));
  const json textos = Mirar()["textos"];
  EXPECT_NE(std::find(textos.begin(), textos.end(), "[QR]"), textos.end());
  // This build has no phone app to read it: the QR is said for what it is.
  EXPECT_EQ(textos.back(), "Este QR lleva lo mismo que las palabras, para otro dispositivo que sepa leerlo. Esta compilación de Kobrel no tiene app para el móvil. Que nadie más vea esta pantalla: con estas palabras se abre tu memoria.");
  EXPECT_EQ(Mirar()["palabras"], palabras);
  // The picture the window was sent reads as the joining link.
  const std::string zbarimg = pruebas::Programa("zbarimg");
  if (pruebas::TienePar(!zbarimg.empty(), "zbarimg (apt zbar-tools)")) {
    comun::proceso::Orden z;
    z.programa = zbarimg;
    z.argumentos = {"-q", "--raw", dir_ + "/falso/qr.png"};
    auto leido = comun::proceso::Ejecutar(z);
    ASSERT_TRUE(leido);
    EXPECT_EQ(leido->codigo, 0) << leido->errores;
    const std::string enlace = leido->salida.substr(0, leido->salida.find('\n'));
    EXPECT_TRUE(enlace.starts_with("kobrel://boveda?a=")) << enlace;
    const auto c = enlace.find("&c=");
    ASSERT_NE(c, std::string::npos) << enlace;
    EXPECT_EQ(enlace.size() - c - 3, 26u) << enlace;
  }

  // The close button of the stand-in.
  Ordenar({{"cerrarVentana", true}});
  const auto fin = (*hijo)->Esperar();
  EXPECT_EQ(fin.codigo, 0) << fin.errores;
  EXPECT_FALSE(fs::exists(Espejo()));
}

TEST_F(TusDispositivosTest, AbiertaParaUnirseSeCierraTrasUnirse) {
  auto palabras = comun::proceso::Ejecutar(Orden({"palabras", "000102030405060708090a0b0c0d0e0f"}));
  ASSERT_TRUE(palabras);
  ASSERT_EQ(palabras->codigo, 0) << palabras->errores;
  auto hijo = comun::proceso::Hijo::Empezar(Orden({"tus-dispositivos", "unirse"}));
  ASSERT_TRUE(hijo) << hijo.error().Texto();
  ASSERT_TRUE(EsperarPagina("Unir este dispositivo a tu memoria"));
  EXPECT_EQ(Botones(), (std::vector<std::string>{"Unirme", "Volver"}));
  // Words that make no code: the same page with the reason, the words kept.
  Ordenar({{"escribir", "almacen"}, {"texto", "carpeta:" + dir_ + "/almacen"}});
  Ordenar({{"escribir", "palabras"}, {"texto", "nada de nada"}});
  Ordenar({{"pulsar", "Unirme"}});
  ASSERT_TRUE(Esperar([&] {
    json j = Mirar();
    return j["ocupada"] == false && j["textos"].size() > 1 &&
           j["textos"][1].get<std::string>().starts_with("No se ha podido: ");
  }));
  EXPECT_EQ(Mirar()["cajas"]["palabras"], "nada de nada");
  // Joined: the window closes by itself.
  Ordenar({{"escribir", "palabras"}, {"texto", palabras->salida}});
  Ordenar({{"pulsar", "Unirme"}});
  const auto fin = (*hijo)->Esperar();
  EXPECT_EQ(fin.codigo, 0) << fin.errores;
  EXPECT_NE(Leer(dir_ + "/falso/ventana.log").find("{\"recibido\":{\"tipo\":\"cerrar\"}}"), std::string::npos);
}

}  // namespace
