/*
 * Checks the sentence EnseñarCowork returns and the desktop actions it takes, using a SistemaFalso
 * that records each action in `hechos` and fails on request. One test goes through the outcomes
 * without a restart failure, the other makes the restart fail. Both compare whole texts, so a
 * change of wording shows up here.
 */
#include "listo/cowork.h"

#include <gtest/gtest.h>

#include "listo/ayuda_test.h"

namespace listo {
namespace {

// Written out in full instead of being joined with kFraseDeComprobar, so a change to that sentence
// fails these tests too.
const std::string kReiniciadoYMostrado = "He cerrado Claude Desktop y te lo he vuelto a abrir en Personalización › Plugins, para que cargue el plugin. Para comprobar que Cowork tiene Kobrel, pregúntale «¿qué sabes de mí?». Es de los planes de pago de Claude, Pro o Max.";
const std::string kReiniciado = "He cerrado Claude Desktop y lo he vuelto a abrir, para que cargue el plugin, que está en Personalización › Plugins. Para comprobar que Cowork tiene Kobrel, pregúntale «¿qué sabes de mí?». Es de los planes de pago de Claude, Pro o Max.";
const std::string kMostrado = "Te he abierto Claude Desktop en Personalización › Plugins. Para comprobar que Cowork tiene Kobrel, pregúntale «¿qué sabes de mí?». Es de los planes de pago de Claude, Pro o Max.";
const std::string kVeras = "Lo verás en Claude Desktop, en Personalización › Plugins. Para comprobar que Cowork tiene Kobrel, pregúntale «¿qué sabes de mí?». Es de los planes de pago de Claude, Pro o Max.";

TEST(EnseñarCowork, CadaDesenlaceConSuTexto) {
  constexpr std::chrono::milliseconds kPausa{1};
  Entorno e;
  // With no Sistema set there is nothing to open, and the text only says where to look.
  EXPECT_EQ(EnseñarCowork(e, kPausa), kVeras);

  struct Caso {
    bool abierto, muestra;
    std::string texto;
    std::vector<std::string> hechos;
  };
  // Both flags in their four combinations. "mostrar" is expected even where showing fails, because
  // the attempt itself is recorded.
  for (const Caso& c : {Caso{true, true, kReiniciadoYMostrado, {"reiniciar", "mostrar"}},
                        Caso{true, false, kReiniciado, {"reiniciar", "mostrar"}},
                        Caso{false, true, kMostrado, {"mostrar"}},
                        Caso{false, false, kVeras, {"mostrar"}}}) {
    auto s = std::make_shared<prueba::SistemaFalso>();
    if (c.abierto) s->abiertos = {"claude-desktop"};
    if (!c.muestra) s->falloAlMostrar = comun::Error("exit status 1");
    e.Sistema = s;
    EXPECT_EQ(EnseñarCowork(e, kPausa), c.texto);
    EXPECT_EQ(s->hechos, c.hechos);
  }
}

TEST(EnseñarCowork, UnReinicioFallidoNoAbreLaPagina) {
  auto s = std::make_shared<prueba::SistemaFalso>();
  s->abiertos = {"claude-desktop"};
  // The blanks at both ends and the three dots check that the message is trimmed before its single
  // full stop is added.
  s->falloAlReiniciar = comun::Error("  Claude Desktop no se ha cerrado: ciérralo tú, con ⌘Q, y vuelve a abrirlo... ");
  Entorno e;
  e.Sistema = s;
  // The default pause of six seconds costs nothing here, as a failed restart returns before the
  // wait.
  EXPECT_EQ(EnseñarCowork(e),
            "No he podido reiniciar Claude Desktop: Claude Desktop no se ha cerrado: ciérralo tú, con ⌘Q, y vuelve "
            "a abrirlo. Para comprobar que Cowork tiene Kobrel, pregúntale «¿qué sabes de mí?». Es de los planes de pago de Claude, Pro o Max.");
  EXPECT_EQ(s->hechos, std::vector<std::string>{"reiniciar"});
}

}  // namespace
}  // namespace listo
