// `kobrel-prueba lienzo` with the stand-in scripting host: a canvas window
// through its mirror and orders, a second start, and a host that fails.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "comun/proceso.h"
#include "pruebas/ventanas/ventana_aparte.h"

namespace {

namespace fs = std::filesystem;
using comun::proceso::Hecho;

using pruebas::Esperar;
using pruebas::Leer;

class LienzoTest : public pruebas::VentanaAparte {
 protected:
  LienzoTest() : VentanaAparte("kobrel-lienzo") {}

  std::string Cache() const { return dir_ + "/Library/Caches/Kobrel"; }
  void Ordenar(const std::string& lineas) {
    std::ofstream(dir_ + "/ordenes.nuevo") << lineas;
    fs::rename(dir_ + "/ordenes.nuevo", dir_ + "/ordenes");
  }
};

TEST_F(LienzoTest, EspejoOrdenesSegundaAperturaYCierre) {
  auto hijo = comun::proceso::Hijo::Empezar(Orden({"lienzo", "Prueba"}));
  ASSERT_TRUE(hijo) << hijo.error().Texto();
  ASSERT_TRUE(Esperar([&] { return Leer(Espejo()).find("\"titulo\":\"Kobrel · Prueba\"") != std::string::npos; }));
  struct stat st {};
  ASSERT_EQ(stat(Espejo().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  struct stat cache {};
  ASSERT_EQ(stat(Cache().c_str(), &cache), 0);
  EXPECT_EQ(cache.st_mode & 0777, 0700u);

  // A second start asks the first to the front and ends at once.
  auto segunda = comun::proceso::Ejecutar(Orden({"lienzo", "Otra"}));
  ASSERT_TRUE(segunda);
  EXPECT_EQ(segunda->codigo, 0) << segunda->errores;
  EXPECT_TRUE(Esperar([&] {
    return Leer(dir_ + "/falso/ventana.log").find("{\"recibido\":{\"tipo\":\"delante\"}}") != std::string::npos &&
           !fs::exists(Cache() + "/lienzo-delante");
  }));

  // Typed, ticked and pressed like the person; the echo comes back through
  // the controller's background work.
  Ordenar("{\"escribir\":\"texto\",\"texto\":\"hola é\"}\n{\"marcar\":\"marca\"}\n{\"pulsar\":\"Repetir\"}\n");
  EXPECT_TRUE(Esperar([&] { return Leer(Espejo()).find("\"Eco: hola é ✓\"") != std::string::npos; }));
  // The stand-in's own close button, then the controller's close.
  Ordenar("{\"pulsar\":\"Cerrar\"}\n");
  const Hecho fin = (*hijo)->Esperar();
  EXPECT_EQ(fin.codigo, 0) << fin.errores;
  EXPECT_FALSE(fs::exists(Espejo()));
  EXPECT_TRUE(fs::exists(Cache() + "/lienzo.js"));
  const std::string registro = Leer(dir_ + "/falso/ventana.log");
  EXPECT_NE(registro.find("{\"recibido\":{\"tipo\":\"cerrar\"}}"), std::string::npos);
}

TEST_F(LienzoTest, ElAnfitrionQueFallaAntesDeLista) {
  std::ofstream(dir_ + "/falso/ventana-falla") << "boom\n";
  std::ofstream(dir_ + "/falso/ventana-codigo") << "3";
  auto h = comun::proceso::Ejecutar(Orden({"lienzo", "Prueba"}));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->codigo, 1);
  EXPECT_EQ(h->errores, "no se puede abrir la ventana: ha terminado con el código 3 boom\n");

  // Without any scripting host.
  herramientas_ = dir_ + "/nada";
  h = comun::proceso::Ejecutar(Orden({"lienzo", "Prueba"}));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->codigo, 1);
  EXPECT_EQ(h->errores,
            "no se puede abrir la ventana: este ordenador no tiene osascript, el anfitrión de guiones de macOS\n");
}

}  // namespace
