// `kobrel-prueba lienzo` with the stand-in scripting host: a canvas window
// through its mirror and orders, a second start, and a host that fails.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "pruebas/pares.h"
#include "comun/proceso.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using comun::proceso::Hecho;

std::string Leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Waits, up to a bound far beyond any normal run, until `cumple` holds.
template <typename F>
bool Esperar(F cumple) {
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!cumple()) {
    if (std::chrono::steady_clock::now() > hasta) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class LienzoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KOBREL_REQUIERE_PAR(comun::proceso::Buscar("node", "/usr/local/bin:/usr/bin:/bin").has_value(), "node (apt nodejs)");
    char plantilla[] = "/tmp/kobrel-lienzo-XXXXXX";
    dir_ = mkdtemp(plantilla);
    fs::create_directories(dir_ + "/falso");
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  comun::proceso::Orden Orden(std::vector<std::string> argumentos) {
    comun::proceso::Orden o;
    o.programa = KOBREL_BUILD "/kobrel-prueba";
    o.argumentos = std::move(argumentos);
    std::vector<std::string> e;
    for (char** v = environ; *v != nullptr; ++v) {
      const std::string par(*v);
      if (par.starts_with("HOME=") || par.starts_with("TMPDIR=") || par.starts_with("KOBREL_")) continue;
      e.push_back(par);
    }
    e.push_back("HOME=" + dir_);
    e.push_back("KOBREL_HERRAMIENTAS=" + herramientas_);
    e.push_back("KOBREL_FALSO=" + dir_ + "/falso");
    e.push_back("KOBREL_VENTANA_ESPEJO=" + Espejo());
    e.push_back("KOBREL_VENTANA_ORDENES=" + dir_ + "/ordenes");
    o.entorno = e;
    o.limite = std::chrono::seconds(120);
    return o;
  }

  std::string Espejo() const { return dir_ + "/espejo.json"; }
  std::string Cache() const { return dir_ + "/Library/Caches/Kobrel"; }
  void Ordenar(const std::string& lineas) {
    std::ofstream(dir_ + "/ordenes.nuevo") << lineas;
    fs::rename(dir_ + "/ordenes.nuevo", dir_ + "/ordenes");
  }

  std::string dir_;
  std::string herramientas_ = KOBREL_RAIZ "/pruebas/herramientas";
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
  EXPECT_EQ(h->errores, "no se puede abrir la ventana: exit status 3 boom\n");

  // Without any scripting host.
  herramientas_ = dir_ + "/nada";
  h = comun::proceso::Ejecutar(Orden({"lienzo", "Prueba"}));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->codigo, 1);
  EXPECT_TRUE(h->errores.starts_with("no se puede abrir la ventana: fork/exec " + dir_ + "/nada/osascript: "))
      << h->errores;
}

}  // namespace
