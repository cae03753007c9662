/*
 * Covers how far a cancellation reaches between parent, copy and child, and which deadline a
 * derived context keeps.
 */
#include "comun/contexto.h"

#include <gtest/gtest.h>

#include <thread>

namespace comun {
namespace {

using namespace std::chrono_literals;

TEST(Contexto, CancelarAlcanzaCopiasEHijosPeroNoAlPadre) {
  Contexto padre;
  EXPECT_TRUE(padre.Vigente().has_value());
  Contexto copia = padre;
  Contexto hijo = padre.ConPlazo(1h);
  hijo.Cancelar();
  // The child's flag is not in the parent's list, so the parent goes on.
  EXPECT_TRUE(padre.Vigente().has_value());

  padre.Cancelar();
  for (const Contexto* c : {&copia, &hijo}) {
    auto r = c->Vigente();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Es(ErrCancelado));
    EXPECT_EQ(r.error().Texto(), "se ha cancelado");
  }
}

TEST(Contexto, ElPlazoMasCercanoVence) {
  Contexto padre = Contexto().ConPlazo(10ms);
  Contexto hijo = padre.ConPlazo(1h);
  ASSERT_TRUE(hijo.Plazo().has_value());
  // Exactly equal, because the child copies the parent's time point when it is nearer than its own
  // hour.
  EXPECT_EQ(*hijo.Plazo(), *padre.Plazo());
  // sleep_for waits at least 20 ms, so the 10 ms deadline has passed by the check.
  std::this_thread::sleep_for(20ms);
  auto r = hijo.Vigente();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Es(ErrPlazoVencido));
  EXPECT_EQ(r.error().Texto(), "se ha acabado el tiempo");
}

}  // namespace
}  // namespace comun
