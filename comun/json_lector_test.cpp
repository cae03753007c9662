#include "comun/json_lector.h"

#include <gtest/gtest.h>

namespace comun::json {
namespace {

TEST(JsonLector, ErroresDeSintaxisComoGo) {
  const std::pair<std::string, std::string> casos[] = {
      {"", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"tru", "unexpected end of JSON input"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {R"("\x")", "invalid character 'x' in string escape code"},
      {R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape"},
      {"[1,\"x\"]//", "invalid character '/' after top-level value"},
  };
  for (const auto& [entrada, esperado] : casos) {
    auto r = Leer(entrada);
    ASSERT_FALSE(r) << entrada;
    EXPECT_EQ(r.error().Texto(), esperado) << entrada;
    EXPECT_TRUE(r.error().Es(ErrSintaxis));
  }
}

// Valid JSON beyond a double's range reads: such a number is a value of no
// JSON kind that keeps how it was written, so a reader skips it under a key
// it does not know and refuses it under one it knows.
TEST(JsonLector, NumeroQueNoCabe) {
  const auto escrito = [](const auto& v) {
    const auto& b = v.get_binary();
    return std::string(b.begin(), b.end());
  };
  for (const std::string n : {"-1e+9999", "1e400"}) {
    auto r = Leer("[" + n + "]");
    ASSERT_TRUE(r) << n;
    ASSERT_TRUE((*r)[0].is_binary()) << n;
    EXPECT_EQ(escrito((*r)[0]), n);
    EXPECT_EQ(TipoDe((*r)[0]), "number");
  }
  auto r = LeerSinOrden(R"({"b": [1e999, 2, "1e999"], "a": {"c": -2e999, "d": 3.5}, "e": -1e-9999})");
  ASSERT_TRUE(r);
  EXPECT_EQ(escrito((*r)["b"][0]), "1e999");
  EXPECT_EQ((*r)["b"][1], 2);
  EXPECT_EQ((*r)["b"][2], "1e999");
  EXPECT_EQ(escrito((*r)["a"]["c"]), "-2e999");
  EXPECT_EQ((*r)["a"]["d"], 3.5);
  EXPECT_EQ((*r)["e"], 0.0);
  EXPECT_TRUE(Leer("[1e308, -4.9e-324]"));
}

TEST(JsonLector, ProfundidadLimitada) {
  std::string hondo(kProfundidadMaxima, '[');
  hondo += std::string(kProfundidadMaxima, ']');
  EXPECT_TRUE(Leer(hondo));
  std::string demasiado(kProfundidadMaxima + 1, '[');
  demasiado += std::string(kProfundidadMaxima + 1, ']');
  auto r = Leer(demasiado);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "exceeded max depth");
}

TEST(JsonLector, TextoMaloSeLeeComoReemplazo) {
  auto r = Leer("{\"a\":\"x\xFFy\",\"b\":\"\\ud800z\",\"c\":\"\\ud83d\\ude00\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["a"], "x\uFFFDy");
  EXPECT_EQ((*r)["b"], "\uFFFDz");
  EXPECT_EQ((*r)["c"], "😀");
  // Without escapes: valid UTF-8 is read as it is, anything else repaired.
  r = Leer("{\"tamaño\":\"añ😀\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["tamaño"], "añ😀");
  r = Leer("{\"d\":\"x\xFF\",\"e\":\"\xED\xA0\x80\"}");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["d"], "x\uFFFD");
  EXPECT_EQ((*r)["e"], "\uFFFD\uFFFD\uFFFD");
}

TEST(JsonLector, CampoComoGo) {
  auto r = Leer(R"({"Carpeta":"a","idioma":"es","carpeta":"b","CARPETA":"c","x":1})");
  ASSERT_TRUE(r);
  EXPECT_EQ(*Campo(*r, "carpeta"), "c");  // the last matching member wins
  EXPECT_EQ(*Campo(*r, "Idioma"), "es");
  EXPECT_EQ(Campo(*r, "boveda"), nullptr);
  EXPECT_EQ(Campo(Valor::array(), "x"), nullptr);
  auto d = Leer(R"({"a":1,"a":2})");
  ASSERT_TRUE(d);
  EXPECT_EQ(*Campo(*d, "a"), 2);
  EXPECT_EQ(TipoDe((*r)["x"]), "number");
}

}  // namespace
}  // namespace comun::json
