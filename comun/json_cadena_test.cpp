/*
 * Checks Desescapar against a table of contents, expected texts and loss flags, and LeerEscapeU
 * directly for the code point and length it reports. The table holds accepted escapes, input
 * replaced by U+FFFD, and grammar errors that give no text.
 */
#include "comun/json_cadena.h"

#include <gtest/gtest.h>

namespace comun::json {
namespace {

TEST(Desescapar, CadaFormaDeEscape) {
  struct Caso {
    std::string contenido;
    std::optional<std::string> texto;
    bool perdida;
  };
  const Caso casos[] = {
      {"llano", "llano", false},
      {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t", false},
      {R"(a\u00f1o \u00D1)", "año Ñ", false},
      {R"(\ud83d\ude00)", "😀", false},
      {R"(\uD83D\uDE00)", "😀", false},
      {R"(\ud83d)", "\xEF\xBF\xBD", true},
      {R"(\ude00\ud83d)", "\xEF\xBF\xBD\xEF\xBF\xBD", true},
      {R"(\ud83dx)", "\xEF\xBF\xBDx", true},
      {R"(\ud83d\u0041)", "\xEF\xBF\xBD" "A", true},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", true},
      {"ñ€😀", "ñ€😀", false},
      {"tab\tcruda", std::nullopt, false},
      {R"(\x)", std::nullopt, false},
      {R"(\u12)", std::nullopt, false},
      {R"(\u12g4)", std::nullopt, false},
      {"fin\\", std::nullopt, false},
  };
  for (const Caso& c : casos) {
    bool perdida = false;
    EXPECT_EQ(Desescapar(c.contenido, &perdida), c.texto) << c.contenido;
    // The flag is compared only when a text comes back; for refused contents its value is left
    // open.
    if (c.texto) EXPECT_EQ(perdida, c.perdida) << c.contenido;
  }
}

TEST(LeerEscapeU, UnParOUnaUnidad) {
  EXPECT_EQ(LeerEscapeU(R"(x\u0041)", 1).codigo, U'A');
  EXPECT_EQ(LeerEscapeU(R"(x\u0041)", 1).largo, 6u);
  EXPECT_EQ(LeerEscapeU(R"(\ud83d\ude00)", 0).largo, 12u);
  EXPECT_TRUE(LeerEscapeU(R"(\ud83d\n)", 0).Solitario());
  EXPECT_EQ(LeerEscapeU(R"(\u004)", 0).largo, 0u);
  EXPECT_EQ(LeerEscapeU(R"(\n0041)", 0).largo, 0u);
}

}  // namespace
}  // namespace comun::json
