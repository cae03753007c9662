/*
 * Exercises the mailbox with real threads, then a whole controller over the test surface. The
 * mailbox tests fix the order in which things are handed out, the wait for room and the release of
 * everyone on close. The last test follows a press into a background thread and back to the
 * window's thread, and then checks that hand-overs after the close neither wait nor run.
 */
#include "ventanas/buzon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "pruebas/ventanas/superficie.h"
#include "ventanas/lienzo.h"

namespace ventanas {
namespace {

using B = Buzon<int>;

TEST(Buzon, FuncionesAntesQueSucesosYElFinAlFinal) {
  B b(2);
  std::vector<std::string> orden;
  std::thread lector([&] {
    EXPECT_TRUE(b.Dar(1));
    EXPECT_TRUE(b.Dar(2));
    b.TerminarLectura();
  });
  // The reader's first event is waiting (it is not taken until asked for).
  while (true) {
    auto c = b.Siguiente();
    if (auto* e = std::get_if<int>(&c)) {
      orden.push_back("suceso " + std::to_string(*e));
      if (*e == 1) {
        // These puts come from the loop's own thread, the only one that makes room, so a wait here
        // would never end. The queue is empty at this point and has room for two, so f1 and f2 fit
        // and the third is refused. Both run before event 2, even if the reader is already
        // offering it.
        ASSERT_TRUE(b.PonerSiCabe([&] { orden.push_back("f1"); }));
        ASSERT_TRUE(b.Poner([&] { orden.push_back("f2"); }));
        EXPECT_FALSE(b.PonerSiCabe([&] { orden.push_back("de más"); }));
      }
    } else if (auto* f = std::get_if<B::Funcion>(&c)) {
      (*f)();
    } else {
      break;
    }
  }
  lector.join();
  EXPECT_EQ(orden, (std::vector<std::string>{"suceso 1", "f1", "f2", "suceso 2"}));
}

TEST(Buzon, PonerEsperaMientrasEstaLleno) {
  B b(1);
  std::atomic<int> corridas = 0;
  ASSERT_TRUE(b.Poner([&] { ++corridas; }));
  // If the first function is still queued, this put waits until Siguiente takes it. The second
  // Siguiente waits in turn for this one, so the result is the same in either order.
  auto segundo = std::async(std::launch::async, [&] { return b.Poner([&] { ++corridas; }); });
  for (int i = 0; i < 2; ++i) std::get<B::Funcion>(b.Siguiente())();
  EXPECT_TRUE(segundo.get());
  EXPECT_EQ(corridas, 2);
}

TEST(Buzon, CerrarSueltaATodosYNadaPendienteCorre) {
  B b(1);
  bool corrio = false;
  ASSERT_TRUE(b.Poner([&] { corrio = true; }));
  // The room for one is already taken and nothing empties it, so this put can only end through the
  // close. The same goes for the event, which no loop takes. Whether the threads start before or
  // after Cerrar, both get false.
  auto esperando = std::async(std::launch::async, [&] { return b.Poner([&] { corrio = true; }); });
  auto dando = std::async(std::launch::async, [&] { return b.Dar(7); });
  b.Cerrar();
  EXPECT_FALSE(esperando.get());
  EXPECT_FALSE(dando.get());
  EXPECT_TRUE(std::holds_alternative<FinDeLectura>(b.Siguiente()));
  EXPECT_FALSE(corrio);
  // After the close, everything returns at once.
  EXPECT_FALSE(b.Poner([&] { corrio = true; }));
  EXPECT_FALSE(b.PonerSiCabe([&] { corrio = true; }));
  EXPECT_FALSE(b.Dar(8));
  EXPECT_FALSE(corrio);
}

// A small controller: a press starts background work, whose result comes back
// through EnHilo and is drawn; "fin" closes.
class Eco : public Controlador {
 public:
  void Empezar(std::shared_ptr<Lienzo> l) override {
    lienzo_ = std::move(l);
    lienzo_->Enviar({.Tipo = "pagina",
                     .Elementos = {{.Tipo = "caja", .Texto = "hola", .ID = "t"},
                                   {.Tipo = "casilla", .ID = "m"},
                                   {.Tipo = "botones", .Botones = {{"eco", "Eco"}, {"fin", "Cerrar"}}}}});
  }
  void Atender(const Suceso& s) override {
    if (s.ID == "fin") {
      lienzo_->Cerrar();
      return;
    }
    lienzo_->Enviar({.Tipo = "ocupado", .Texto = "pensando"});
    // The thread gets its own share of the surface and copies of the values, since s is only a
    // reference that may end before the thread runs.
    trabajos_.emplace_back([l = lienzo_, texto = s.Cajas.at("t"), m = s.Casillas.at("m")] {
      const std::string eco = texto + (m ? " ✓" : "");
      // The drawing is handed to the window's thread instead of being done from this one.
      l->EnHilo([l, eco] { l->Enviar({.Tipo = "pagina", .Elementos = {{.Tipo = "texto", .Texto = eco}}}); });
    });
  }
  ~Eco() override {
    // Destroying a std::thread that has not been joined ends the program.
    for (std::thread& t : trabajos_) t.join();
  }

  std::shared_ptr<Lienzo> lienzo_;
  std::vector<std::thread> trabajos_;
};

TEST(Superficie, UnResultadoDeFondoVuelveAlHiloYTrasCerrarNadaEspera) {
  auto sup = std::make_shared<pruebas::Superficie>();
  Eco eco;
  eco.Empezar(sup);
  EXPECT_FALSE(pruebas::Pulsar(*sup, eco, "no-esta"));
  ASSERT_TRUE(pruebas::Pulsar(*sup, eco, "eco", {{"t", "adiós"}, {"otra", "x"}}, {{"m", true}}));
  EXPECT_FALSE(pruebas::Pulsar(*sup, eco, "eco"));  // busy: the buttons are disabled
  ASSERT_TRUE(sup->CorrerUna());
  EXPECT_EQ(sup->Pagina().Elementos.at(0).Texto, "adiós ✓");

  // A new page with the buttons again, then close.
  eco.Empezar(sup);
  ASSERT_TRUE(pruebas::Pulsar(*sup, eco, "fin"));
  EXPECT_TRUE(sup->Cerrada());
  // Hand-overs after the close return at once, more than the queue's room.
  std::thread tarde([&] {
    // Three times the queue's room: if a put after the close waited for a place, the join below
    // would never return.
    for (std::size_t i = 0; i < 3 * pruebas::Superficie::kSitio; ++i) sup->EnHilo([] { ADD_FAILURE(); });
  });
  tarde.join();
  EXPECT_EQ(sup->CorrerPendientes(), 0);
  EXPECT_FALSE(sup->CorrerUna());
  // The four are the first page, the busy notice, the page with the echo and the second page.
  EXPECT_EQ(sup->Enviados().size(), 4u);
}

}  // namespace
}  // namespace ventanas
