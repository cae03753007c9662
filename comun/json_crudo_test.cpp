/*
 * Checks that raw values keep their bytes and order, and that kinds, strings and deep nesting are
 * read correctly. Each text given to Miembros first passes Validar, which is the precondition of
 * these functions.
 */
#include "comun/json_crudo.h"

#include <gtest/gtest.h>

#include "comun/json_lector.h"

namespace comun::json {
namespace {

TEST(JsonCrudo, MiembrosKeepTheirBytesAndOrder) {
  const std::string_view t =
      R"( { "id" : 1.0 , "m\u00e9todo":"a\"}b" , "p": {"x":[1,{"y":"]}"}]}, "id":"dos", "n":null } )";
  ASSERT_TRUE(Validar(t));
  const auto m = Miembros(t);
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].clave, "id");
  EXPECT_EQ(m[0].valor, "1.0");
  EXPECT_EQ(m[1].clave, "método");
  EXPECT_EQ(m[1].valor, R"("a\"}b")");
  // The "]}" inside the string is text and closes neither the list nor the object.
  EXPECT_EQ(m[2].valor, R"({"x":[1,{"y":"]}"}]})");
  EXPECT_EQ(m[3].valor, R"("dos")");
  EXPECT_EQ(m[4].valor, "null");
  // Every matching member fills the field in turn: the last one stays.
  EXPECT_EQ(CampoCrudo(m, "id"), R"("dos")");
  EXPECT_EQ(CampoCrudo(m, "ID"), R"("dos")");
  EXPECT_FALSE(CampoCrudo(m, "nada"));
}

TEST(JsonCrudo, ElementosOfNestedAndEmptyLists) {
  EXPECT_TRUE(Elementos("[]").empty());
  EXPECT_TRUE(Elementos(" [ ] ").empty());
  const auto e = Elementos(R"([ {"a":"\\"} ,3, "x\\\"]" ,[[]], true ])");
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0], R"({"a":"\\"})");
  EXPECT_EQ(e[1], "3");
  // Three backslashes stand before the inner quote, an odd run, so the string goes on past it and
  // keeps the bracket. The two in the first element leave its quote closing.
  EXPECT_EQ(e[2], R"("x\\\"]")");
  EXPECT_EQ(e[3], "[[]]");
  EXPECT_EQ(e[4], "true");
}

TEST(JsonCrudo, TiposYCadenas) {
  struct Caso {
    std::string_view valor, tipo;
  } casos[] = {{"{}", "object"}, {" [1]", "array"}, {"\"x\"", "string"}, {"-1e3", "number"},
               {"false", "bool"}, {"null", "null"}};
  for (const auto& c : casos) EXPECT_EQ(TipoCrudo(c.valor), c.tipo) << c.valor;

  EXPECT_EQ(CadenaCruda(R"("plain")"), "plain");
  EXPECT_EQ(CadenaCruda(R"("a\nb\u00f1")"), "a\nbñ");
  EXPECT_EQ(CadenaCruda(R"("\ud800")"), "\xEF\xBF\xBD");
  EXPECT_EQ(CadenaCruda("\"\xFF\""), "\xEF\xBF\xBD");
  // The surrogate pair becomes one character, while the lone halves on each side of x become
  // U+FFFD.
  EXPECT_EQ(CadenaCruda(R"( "\"\\\/\b\f\r\t\ud83d\ude00\ud83dx\udc00" )"), "\"\\/\b\f\r\t😀\xEF\xBF\xBDx\xEF\xBF\xBD");
  // E2 82 starts a three-byte sequence that the "!" breaks off, and each of the two bytes gets its
  // own U+FFFD.
  EXPECT_EQ(CadenaCruda("\"\xE2\x82!\xC3\xA9\""), "\xEF\xBF\xBD\xEF\xBF\xBD!é");
  EXPECT_FALSE(CadenaCruda(R"("abc)"));
  EXPECT_FALSE(CadenaCruda(R"("a\q")"));
  EXPECT_FALSE(CadenaCruda(R"("a\u12")"));
  EXPECT_FALSE(CadenaCruda("3"));
  EXPECT_FALSE(CadenaCruda("null"));
}

TEST(JsonCrudo, DeepNestingIsScannedWithoutRecursion) {
  std::string t = "{\"a\":";
  // The nested lists make a value of 18000 bytes; finding "b" after it shows that the level count
  // reached zero at the right bracket.
  t += std::string(9000, '[');
  t += std::string(9000, ']');
  t += ",\"b\":2}";
  ASSERT_TRUE(Validar(t));
  const auto m = Miembros(t);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].valor.size(), 18000u);
  EXPECT_EQ(m[1].valor, "2");
}

}  // namespace
}  // namespace comun::json
