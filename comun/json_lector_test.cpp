#include "comun/json_lector.h"

#include <gtest/gtest.h>

namespace comun::json {
namespace {

TEST(JsonLector, ErroresDeSintaxisConSuSitio) {
  const std::pair<std::string, std::string> casos[] = {
      {"", "el JSON se corta antes de acabar"},
      {"{", "el JSON se corta antes de acabar"},
      {"x", "hay un carácter que no vale, 'x', donde debía empezar un valor"},
      {"{1:2}", "hay un carácter que no vale, '1', donde debía empezar una clave"},
      {R"({"a" 1})", "hay un carácter que no vale, '1', después de una clave"},
      {R"({"a":1 "b":2})", "hay un carácter que no vale, '\"', después de un par clave: valor"},
      {"[1 2]", "hay un carácter que no vale, '2', después de un elemento de una lista"},
      {"{} x", "hay un carácter que no vale, 'x', después del valor"},
      {"[1,]", "hay un carácter que no vale, ']', donde debía empezar un valor"},
      {"tru", "el JSON se corta antes de acabar"},
      {"trux", "hay un carácter que no vale, 'x', dentro de true (debía ir 'e')"},
      {"-x", "hay un carácter que no vale, 'x', dentro de un número"},
      {"1.x", "hay un carácter que no vale, 'x', después del punto decimal de un número"},
      {"1ex", "hay un carácter que no vale, 'x', dentro del exponente de un número"},
      {"\"a\nb\"", "hay un carácter que no vale, '\\n', dentro de un texto"},
      {R"("\x")", "hay un carácter que no vale, 'x', dentro de un escape de un texto"},
      {R"("\u12g4")", "hay un carácter que no vale, 'g', dentro de un escape \\u"},
      {"[1,\"x\"]//", "hay un carácter que no vale, '/', después del valor"},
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
  EXPECT_EQ(r.error().Texto(), "tiene demasiados niveles uno dentro de otro");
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

TEST(JsonLector, CampoSinDistinguirMayusculasYElUltimoGana) {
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
