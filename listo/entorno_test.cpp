/*
 * Checks that Entorno::ahora falls back to the system clock and obeys a set one.
 */
#include "listo/entorno.h"

#include <gtest/gtest.h>

#include "listo/ayuda_test.h"

namespace listo {
namespace {

TEST(Entorno, ElRelojDelEntornoOElDelSistema) {
  Entorno e;
  const comun::tiempo::Instante antes = comun::tiempo::Ahora();
  const comun::tiempo::Instante ahora = e.ahora();
  // Two readings around the call bracket it, so no exact time is needed.
  const comun::tiempo::Instante despues = comun::tiempo::Ahora();
  EXPECT_FALSE(ahora < antes);
  EXPECT_FALSE(despues < ahora);
  e.Ahora = prueba::Fijo;
  EXPECT_EQ(e.ahora(), prueba::Fijo());
}

}  // namespace
}  // namespace listo
