#include "listo/sistema_darwin.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "listo/ayuda_test.h"

namespace listo {
namespace {

using Llamada = std::vector<std::string>;

const std::string kEnMarchaClaude =
    "ObjC.import('AppKit'); $.NSRunningApplication.runningApplicationsWithBundleIdentifier('"
    "com.anthropic.claudefordesktop').count > 0";
// JavaScript for Automation calls an Objective-C method without arguments when it is merely named,
// so `terminate` needs no parentheses. It asks the application to quit and returns without
// waiting, which is why the restart tests below expect more questions afterwards.
const std::string kCerrarClaude =
    "ObjC.import('AppKit'); var l = $.NSRunningApplication.runningApplicationsWithBundleIdentifier("
    "'com.anthropic.claudefordesktop'); for (var i = 0; i < l.count; i++) l.objectAtIndex(i).terminate; true";
const std::string kAPapelera =
    "function run(argv) { ObjC.import('Foundation'); return "
    "$.NSFileManager.defaultManager.trashItemAtURLResultingItemURLError($.NSURL.fileURLWithPath(argv[0]), "
    "null, null); }";

Llamada Guion(const std::string& texto) { return {"osascript", "-l", "JavaScript", "-e", texto}; }
const Llamada kPreguntaClaude = Guion(kEnMarchaClaude);

// The desktop actions against the stand-ins of pruebas/herramientas, whose
// state and call log live in a fresh folder.
class SistemaRealTest : public ::testing::Test {
 protected:
  // The children inherit the variable, so it must be set before a test's first call; the final 1
  // replaces the value left by the previous test.
  void SetUp() override {
    falso_ = prueba::CarpetaNueva();
    ::setenv("KOBREL_FALSO", falso_.c_str(), 1);
  }
  void TearDown() override { prueba::Borrar(falso_); }

  void Abiertos(const std::string& lineas) { prueba::Poner(falso_ + "/abiertos", lineas); }
  void Marca(const std::string& nombre, const std::string& datos = "") {
    prueba::Poner(falso_ + "/" + nombre, datos);
  }

  // Splits the log into calls: a NUL ends each argument, and a newline right after a NUL ends the
  // call. So open NUL -b NUL x NUL newline gives {open, -b, x}, while a newline further inside an
  // argument stays part of it. A call lacking its final newline is not returned.
  std::vector<Llamada> Llamadas() const {
    const std::string log = prueba::Leer(falso_ + "/registro");
    std::vector<Llamada> todas;
    Llamada actual;
    std::string arg;
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i] == '\0') {
        actual.push_back(arg);
        arg.clear();
        if (i + 1 < log.size() && log[i + 1] == '\n') {
          todas.push_back(actual);
          actual.clear();
          ++i;
        }
      } else {
        arg += log[i];
      }
    }
    return todas;
  }

  // One millisecond instead of the default 200 keeps the pauses of the hundred-wait test near a
  // tenth of a second rather than 20 seconds.
  SistemaReal sistema_{mac::Herramientas::En(KOBREL_RAIZ "/pruebas/herramientas"), std::chrono::milliseconds(1)};
  std::string falso_;
};

TEST_F(SistemaRealTest, AbiertoPreguntaPorElIdDeCadaProgramaConocido) {
  Abiertos("md.obsidian\n");
  EXPECT_TRUE(sistema_.Abierto("obsidian"));
  EXPECT_FALSE(sistema_.Abierto("claude-desktop"));
  const std::vector<Llamada> esperadas = {
      Guion("ObjC.import('AppKit'); $.NSRunningApplication.runningApplicationsWithBundleIdentifier('"
            "md.obsidian').count > 0"),
      kPreguntaClaude};
  EXPECT_EQ(Llamadas(), esperadas);
}

TEST_F(SistemaRealTest, UnProgramaDesconocidoNoEstaAbiertoNiSePregunta) {
  // Both names are listed as running, so the false answers come from the key lookup, which is
  // case-sensitive; the empty log shows that nothing was asked.
  Abiertos("cursor\nObsidian\n");
  for (const char* clave : {"cursor", "Obsidian", "", "claude-code"}) EXPECT_FALSE(sistema_.Abierto(clave)) << clave;
  EXPECT_TRUE(Llamadas().empty());
}

TEST_F(SistemaRealTest, UnFalloAlPreguntarCuentaComoCerrado) {
  Abiertos("md.obsidian\n");
  Marca("falla", "true");  // prints "true" but fails
  EXPECT_FALSE(sistema_.Abierto("obsidian"));
  SistemaReal sinHerramientas(mac::Herramientas::En("/no/existe"));
  EXPECT_FALSE(sinHerramientas.Abierto("obsidian"));
}

TEST_F(SistemaRealTest, ReiniciarConClaudeCerradoNoHaceNada) {
  EXPECT_TRUE(sistema_.ReiniciarClaude({}));
  EXPECT_EQ(Llamadas(), std::vector<Llamada>{kPreguntaClaude});
}

TEST_F(SistemaRealTest, ReiniciarCierraEsperaYAbre) {
  Abiertos("com.anthropic.claudefordesktop\n");
  // The first three questions after the close still find it running and the fourth does not, hence
  // four questions before `open`.
  Marca("cierra-tras", "3");
  ASSERT_TRUE(sistema_.ReiniciarClaude({}));
  const std::vector<Llamada> esperadas = {
      kPreguntaClaude, Guion(kCerrarClaude),           kPreguntaClaude, kPreguntaClaude,
      kPreguntaClaude, kPreguntaClaude, {"open", "-b", "com.anthropic.claudefordesktop"}};
  EXPECT_EQ(Llamadas(), esperadas);
  EXPECT_TRUE(sistema_.Abierto("claude-desktop"));
}

TEST_F(SistemaRealTest, ReiniciarSeRindeTrasCienEsperasSinAbrirlo) {
  Abiertos("com.anthropic.claudefordesktop\n");
  Marca("no-cierra");
  auto r = sistema_.ReiniciarClaude({});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "Claude Desktop no se ha cerrado: ciérralo tú, con ⌘Q, y vuelve a abrirlo");
  const auto llamadas = Llamadas();
  // One question first, one close, then 101 questions, one more than the hundred waits. The loop
  // shows that no `open` follows.
  ASSERT_EQ(llamadas.size(), 1u + 1u + 101u);
  for (std::size_t i = 2; i < llamadas.size(); ++i) EXPECT_EQ(llamadas[i], kPreguntaClaude);
}

TEST_F(SistemaRealTest, ReiniciarCuentaLosFallosDeAbrir) {
  Abiertos("com.anthropic.claudefordesktop\n");
  Marca("open-falla", "no\n");
  auto r = sistema_.ReiniciarClaude({});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "se ha cerrado, pero no he podido abrirlo otra vez: ábrelo tú (ha terminado con el código 1)");
}

TEST_F(SistemaRealTest, MostrarEnClaudeAbreElEnlaceDeLosPlugins) {
  ASSERT_TRUE(sistema_.MostrarEnClaude());
  EXPECT_EQ(Llamadas(), (std::vector<Llamada>{{"open", std::string(kEnlaceDePlugins)}}));
  Marca("open-falla");
  auto r = sistema_.MostrarEnClaude();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "ha terminado con el código 1");
}

TEST_F(SistemaRealTest, LaRutaALaPapeleraViajaComoArgumento) {
  const std::string raras = falso_ + "/mi 'memoria' \"vieja\"; $(rm -rf) señal";
  prueba::Poner(raras + "/quien-soy.md", "yo\n");
  ASSERT_TRUE(sistema_.Papelera(raras));
  Llamada esperada = Guion(kAPapelera);
  esperada.push_back(raras);
  EXPECT_EQ(Llamadas(), std::vector<Llamada>{esperada});
  EXPECT_FALSE(prueba::Existe(raras));
  EXPECT_EQ(prueba::Leer(falso_ + "/Papelera/" + comun::rutas::Base(raras) + "/quien-soy.md"), "yo\n");
}

TEST_F(SistemaRealTest, PapeleraNoAceptada) {
  struct Caso {
    std::string dice, codigo, error;
  };
  // Three refusals: a printed false with status 0, a failing status, and silence with status 0.
  // The middle case shows the output trimmed and joined to the exit error by a space.
  for (const Caso& c : {Caso{"false\n", "0", "el Finder no la ha aceptado: false"},
                        Caso{" no sé \n", "1", "el Finder no la ha aceptado: no sé ha terminado con el código 1"},
                        Caso{"", "0", "el Finder no la ha aceptado: "}}) {
    Marca("papelera-dice", c.dice);
    Marca("papelera-codigo", c.codigo);
    auto r = sistema_.Papelera(falso_ + "/x");
    ASSERT_FALSE(r) << c.dice;
    EXPECT_EQ(r.error().Texto(), c.error);
  }
}

}  // namespace
}  // namespace listo
