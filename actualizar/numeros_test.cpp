/*
 * Runs numeros over a table of version texts and checks which count as releases and, for those,
 * what their parts are.
 */
#include "actualizar/numeros.h"

#include <gtest/gtest.h>

namespace actualizar {
namespace {

TEST(Numeros, SoloTresNumerosComoSeEscriben) {
  // 9223372036854775807 is the largest signed 64-bit value, so the row with one more must be
  // refused. Other refused rows have a missing, extra or empty part, a leading zero, a sign, a
  // space or a suffix.
  const struct {
    const char* version;
    bool publicada;
    std::array<std::int64_t, 3> partes;
  } casos[] = {
      {"0.20.0", true, {0, 20, 0}},
      {"10.0.3", true, {10, 0, 3}},
      {"9223372036854775807.0.1", true, {9223372036854775807, 0, 1}},
      {"9223372036854775808.0.1", false, {}},
      {"99999999999999999999.0.0", false, {}},
      {"1.2", false, {}},
      {"1.2.3.4", false, {}},
      {"01.2.3", false, {}},
      {"1.+2.3", false, {}},
      {"1.2.-0", false, {}},
      {"1.2.-1", false, {}},
      {"1.2.3-beta", false, {}},
      {"0.20.0-dev", false, {}},
      {"1..2", false, {}},
      {"1.2.3.", false, {}},
      {".1.2", false, {}},
      {"v1.2.3", false, {}},
      {" 1.2.3", false, {}},
      {"1. 2.3", false, {}},
      {"", false, {}},
  };
  for (const auto& c : casos) {
    const Numeros n = numeros(c.version);
    EXPECT_EQ(n.publicada, c.publicada) << c.version;
    // Refused rows leave their parts unset, so there is nothing to compare.
    if (c.publicada) {
      EXPECT_EQ(n.partes, c.partes) << c.version;
    }
  }
}

}  // namespace
}  // namespace actualizar
