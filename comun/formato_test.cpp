/*
 * Checks Formato with mixed arguments, with none, and with an empty result.
 */
#include "comun/formato.h"

#include <gtest/gtest.h>

namespace comun {
namespace {

TEST(Formato, TextosYNumeros) {
  EXPECT_EQ(Formato("Línea %d: %s no es una fecha que exista.", 12, "2025-02-29"),
            "Línea 12: 2025-02-29 no es una fecha que exista.");
  EXPECT_EQ(Formato("nada"), "nada");
  EXPECT_EQ(Formato("%s", ""), "");
  // Long enough that the result must be sized by the measuring pass.
  const std::string largo(5000, 'x');
  EXPECT_EQ(Formato("<%s>", largo.c_str()), "<" + largo + ">");
}

}  // namespace
}  // namespace comun
