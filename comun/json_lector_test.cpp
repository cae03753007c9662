#include "comun/json_lector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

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

// Of members with the same key only the last stays, at its own place: a
// reader that matches keys without regard to case then takes the last one in
// the document, and the order of what stays is the document's.
TEST(JsonLector, MiembrosRepetidos) {
  const struct {
    std::string texto, compacto, campo, valor;
  } casos[] = {
      {R"({"a":1,"b":2,"a":3})", R"({"b":2,"a":3})", "a", "3"},
      {R"({"carpeta":"/a","Carpeta":"/b","carpeta":"/c"})", R"({"Carpeta":"/b","carpeta":"/c"})", "carpeta",
       R"("/c")"},
      {R"({"x":{"k":1,"k":{"k":2,"k":3}},"x":[{"k":4,"k":5}]})", R"({"x":[{"k":5}]})", "x", R"([{"k":5}])"},
      {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"a":0})",
       R"({"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"a":0})", "a", "0"},
  };
  for (const auto& c : casos) {
    auto r = Leer(c.texto);
    ASSERT_TRUE(r) << c.texto;
    EXPECT_EQ(r->dump(), c.compacto) << c.texto;
    ASSERT_NE(Campo(*r, c.campo), nullptr) << c.texto;
    EXPECT_EQ(Campo(*r, c.campo)->dump(), c.valor) << c.texto;
    auto sin = LeerSinOrden(c.texto);
    ASSERT_TRUE(sin) << c.texto;
    EXPECT_EQ((*sin)[c.campo].dump(), c.valor) << c.texto;
  }
}

// An object of 160,000 members reads whole, in document order, with the
// members a record knows found among them; one key written 100,000 times
// is one member. (Its cost is measured in json_lector_bench.)
TEST(JsonLector, ObjetoAncho) {
  constexpr int kMiembros = 160000;
  std::string t = R"({"carpeta":"/a")";
  for (int i = 0; i < kMiembros; ++i) t += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
  t += R"(,"Idioma":"en"})";
  auto r = Leer(t);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), kMiembros + 2u);
  const Valor::object_t& miembros = r->get_ref<const Valor::object_t&>();
  EXPECT_EQ(miembros.begin()->first, "carpeta");
  EXPECT_EQ((miembros.begin() + 1)->first, "m0");
  EXPECT_EQ((miembros.begin() + kMiembros)->first, "m" + std::to_string(kMiembros - 1));
  EXPECT_EQ(*Campo(*r, "idioma"), "en");
  EXPECT_EQ(*Campo(*r, "carpeta"), "/a");

  std::string mismo = "{";
  for (int i = 0; i < 100000; ++i) mismo += std::string(i ? "," : "") + "\"k\":" + std::to_string(i);
  mismo += "}";
  auto m = Leer(mismo);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->dump(), R"({"k":99999})");
}

// Integers are signed when negative and unsigned otherwise, a double when
// they do not fit 64 bits; Entero64 takes exactly the signed 64-bit range.
TEST(JsonLector, Enteros) {
  const struct {
    std::string texto;
    std::optional<std::int64_t> entero;
    std::string noEs;  // NoEsEntero64, when it is not one
  } casos[] = {
      {"0", 0, ""},
      {"-0", 0, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"9223372036854775808", std::nullopt, "number 9223372036854775808"},
      {"18446744073709551616", std::nullopt, "number 1.8446744073709552e+19"},
      {"-9223372036854775809", std::nullopt, "number -9.223372036854776e+18"},
      {"10.5", std::nullopt, "number 10.5"},
      {"1e2", std::nullopt, "number 100.0"},
      {"1e400", std::nullopt, "number 1e400"},
      {"\"7\"", std::nullopt, "string"},
  };
  for (const auto& c : casos) {
    auto r = Leer(c.texto);
    ASSERT_TRUE(r) << c.texto;
    EXPECT_EQ(Entero64(*r), c.entero) << c.texto;
    if (!c.entero) {
      EXPECT_EQ(NoEsEntero64(*r), c.noEs) << c.texto;
    }
    auto sin = LeerSinOrden(c.texto);
    ASSERT_TRUE(sin) << c.texto;
    EXPECT_EQ(Entero64(*sin), c.entero) << c.texto;
  }
  auto r = Leer("[-1, 1]");
  ASSERT_TRUE(r);
  EXPECT_TRUE((*r)[0].is_number_integer() && !(*r)[0].is_number_unsigned());
  EXPECT_TRUE((*r)[1].is_number_unsigned());
}

}  // namespace
}  // namespace comun::json
