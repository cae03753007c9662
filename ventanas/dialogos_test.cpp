/*
 * Tests the dialog functions against a fake scripting host from the source tree, so no real window
 * opens. Each test gets a fresh temporary folder, named to the fake through KOBREL_FALSO. Files
 * written there beforehand set its answers and failures, and the calls it receives are read back
 * from dialogos.log. A call that must not start a dialog is therefore proved by an empty log. The
 * download folder test stands apart and depends only on HOME.
 */
#include "pruebas/pares.h"
#include "ventanas/dialogos.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "comun/proceso.h"
#include "mac/herramientas.h"
#include "pruebas/carpeta/ayudas.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace ventanas {
namespace {

namespace fs = std::filesystem;

class DialogosTest : public ::testing::Test {
 protected:
  // The selector hook is cleared because the environment outlives a test: left set by an earlier
  // one, it would bypass the dialogs.
  void SetUp() override {
    KOBREL_REQUIERE_PAR(comun::proceso::Buscar("node", "/usr/local/bin:/usr/bin:/bin").has_value(), "node (apt nodejs)");
    mac::Usar(mac::Herramientas::En(KOBREL_RAIZ "/pruebas/herramientas"));
    ::setenv("KOBREL_FALSO", falso_.ruta().c_str(), 1);
    ::unsetenv("KOBREL_SELECTOR_PRUEBA");
  }
  // The log grows over a whole test, so a test with several calls searches it instead of comparing
  // all of it.
  std::string Registro() { return pruebas::Leer(falso_.ruta() + "/dialogos.log"); }
  pruebas::CarpetaTemporal falso_;
};

TEST_F(DialogosTest, ElegirLlevaSusTextosComoArgumentos) {
  // Zero and four buttons lie just outside the accepted range of one to three.
  for (const std::vector<std::string>& botones : {std::vector<std::string>{}, {"a", "b", "c", "d"}}) {
    auto r = Elegir("Kobrel", "¿Qué?", botones);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Texto(), "un aviso lleva de uno a tres botones");
  }
  // The button count is checked before the host starts, so nothing was logged.
  EXPECT_EQ(Registro(), "");

  // Quotes and a line of script in the texts stay texts.
  const std::string raro = "'); app.doShellScript(\"x\"); ('\n«»";
  auto r = Elegir("Kobrel", raro, {"Cancelar", "Más tarde", "Aceptar"});
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(*r, "Aceptar");
  EXPECT_EQ(Registro(), "{\"dialogo\":\"elegir\",\"argumentos\":[\"Kobrel\",\"'); app.doShellScript(\\\"x\\\"); "
                        "('\\n«»\",\"Cancelar\",\"Más tarde\",\"Aceptar\"]}\n");

  // The host's standard error ends up in the message, without its final line feed.
  std::ofstream(falso_.ruta() + "/dialogo-falla") << "execution error: -1743\n";
  r = Elegir("Kobrel", "x", {"Aceptar"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "el programa de ventanas del sistema ha terminado con el código 1: execution error: -1743");
}

TEST_F(DialogosTest, ElSelectorDeCarpetas) {
  const struct {
    std::string respuesta;
    std::string ruta;
    bool elegida;
  } casos[] = {
      {"/Users/ana/Memoria/", "/Users/ana/Memoria", true},
      {"/Users/ana//", "/Users/ana", true},
      {"/", "/", true},
      {"", "", false},
  };
  // Final slashes are dropped, both of them in "/Users/ana//", but the root stays "/". An empty
  // answer means the user cancelled: a success with `elegida` false, not an error.
  for (const auto& c : casos) {
    std::ofstream(falso_.ruta() + "/respuesta") << c.respuesta;
    auto r = ElegirCarpeta(nullptr, "Elige tu carpeta", falso_.ruta() + "/no-esta");
    ASSERT_TRUE(r) << r.error().Texto();
    EXPECT_EQ(r->ruta, c.ruta);
    EXPECT_EQ(r->elegida, c.elegida);
  }
  // A start folder that is not a folder is not passed.
  EXPECT_NE(Registro().find("[\"Elige tu carpeta\",\"\"]"), std::string::npos);
  ASSERT_TRUE(ElegirCarpeta(nullptr, "p", falso_.ruta()));
  EXPECT_NE(Registro().find("[\"p\",\"" + falso_.ruta() + "\"]"), std::string::npos);

  std::ofstream(falso_.ruta() + "/dialogo-falla") << "no\n";
  auto r = ElegirCarpeta(nullptr, "p", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(),
            "el selector de carpetas ha fallado: el programa de ventanas del sistema ha terminado con el código 1: no");

  // Without the scripting host: a Spanish sentence, no system wording.
  mac::Usar(mac::Herramientas::En(falso_.ruta() + "/sin-herramientas"));
  r = ElegirCarpeta(nullptr, "p", "");
  // The working table goes back before the ASSERT below, which leaves the test at once when it
  // fails.
  mac::Usar(mac::Herramientas::En(KOBREL_RAIZ "/pruebas/herramientas"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(),
            "no puedo abrir el selector de carpetas: este ordenador no tiene osascript, el anfitrión de guiones de "
            "macOS");
}

TEST_F(DialogosTest, LaRespuestaDePruebaLlegaTarde) {
  const std::string ruta = falso_.ruta() + "/elegida";
  int pausas = 0;
  // The answer appears after eight pauses of 250 ms: two seconds late.
  Pausa pausa{.dormir = [&](std::chrono::milliseconds d) {
    EXPECT_EQ(d, std::chrono::milliseconds(250));
    // The blanks around the path show that the answer is trimmed; its final slash is kept, unlike
    // in a dialog's answer.
    if (++pausas == 8) std::ofstream(ruta) << "  /Users/ana/Memoria/\n";
  }};
  Carpeta c = elegidaEnLaPrueba(ruta, pausa);
  EXPECT_TRUE(c.elegida);
  EXPECT_EQ(c.ruta, "/Users/ana/Memoria/");
  EXPECT_EQ(pausas, 8);
  // An answer is removed once read, so the next wait cannot take it again.
  EXPECT_FALSE(fs::exists(ruta));

  pausas = 0;
  c = elegidaEnLaPrueba(ruta, {.dormir = [&](std::chrono::milliseconds) { ++pausas; }});
  EXPECT_FALSE(c.elegida);
  // With no answer, the wait ends as not chosen after 39 pauses, 9.75 seconds at 250 ms each. The
  // replaced sleep only counts, so the test takes no such time.
  EXPECT_EQ(pausas, 39);

  // An empty answer is a cancel, read at once.
  pausas = 0;
  std::ofstream(ruta) << " \n";
  c = elegidaEnLaPrueba(ruta, {.dormir = [&](std::chrono::milliseconds) { ++pausas; }});
  EXPECT_FALSE(c.elegida);
  EXPECT_EQ(c.ruta, "");
  // No pause at all: the file is looked for before the first sleep.
  EXPECT_EQ(pausas, 0);
  EXPECT_FALSE(fs::exists(ruta));

  // Through ElegirCarpeta, with the hook set: no dialog.
  std::ofstream(ruta) << "/x/\n";
  ::setenv("KOBREL_SELECTOR_PRUEBA", ruta.c_str(), 1);
  auto r = ElegirCarpeta(nullptr, "p", "/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ruta, "/x/");
  EXPECT_EQ(Registro(), "");
}

TEST_F(DialogosTest, UnAvisoSinAnfitrionVaALaSalidaDeErrores) {
  Aviso("Kobrel", "Todo listo.", false);
  EXPECT_EQ(Registro(), "{\"dialogo\":\"aviso\",\"argumentos\":[\"Kobrel\",\"Todo listo.\",\"informational\"]}\n");
  // When the host fails, the notice is not lost: title and text go to standard error as one line.
  std::ofstream(falso_.ruta() + "/falla") << "boom";
  testing::internal::CaptureStderr();
  Aviso("Kobrel", "No he podido abrir la ventana.", true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Kobrel: No he podido abrir la ventana.\n");
}

TEST(Descargas, EnLaCarpetaDeInicio) {
  ::setenv("HOME", "/Users/ana", 1);
  auto [ruta, error] = Descargas();
  EXPECT_EQ(ruta, "/Users/ana/Downloads");
  EXPECT_FALSE(error);
  ::setenv("HOME", "", 1);
  // Without a home folder the result carries both a usable relative name and the error, so a
  // caller can go on with the name and still report the cause.
  std::tie(ruta, error) = Descargas();
  EXPECT_EQ(ruta, "Downloads");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Texto(), "no sé cuál es tu carpeta de inicio: falta la variable HOME");
}

}  // namespace
}  // namespace ventanas
