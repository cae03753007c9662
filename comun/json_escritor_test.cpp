/*
 * Pins the exact bytes of the JSON output, since the expectations compare whole strings. Quoting
 * is checked first on its own, then the chained writer, compact and indented, and last numbers and
 * raw values spliced into a document. Each chain closes its containers before Resultado is read.
 */
#include "comun/json_escritor.h"

#include <gtest/gtest.h>

namespace comun::json {
namespace {

TEST(JsonEscritor, EscapaControlesHtmlYSeparadoresDeLinea) {
  const std::pair<std::string, std::string> casos[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"x\xFFy", R"("x\ufffdy")"},
      {"ñ€😀", "\"ñ€😀\""},
  };
  for (const auto& [entrada, esperado] : casos) EXPECT_EQ(Citar(entrada), esperado);
  // Passing false leaves <, > and & as they are; the cases above rely on the default, which
  // escapes them.
  EXPECT_EQ(Citar("<&>", false), "\"<&>\"");
}

TEST(JsonEscritor, SangriaComoMarshalIndent) {
  Escritor e({.escaparHTML = true, .prefijo = "", .sangria = "  "});
  e.Objeto()
      .Clave("carpeta").Texto("/x/a&b")
      .Clave("vacio").Objeto().FinObjeto()
      .Clave("lista").Lista().Entero(1).Bool(false).Nulo().FinLista()
      .Clave("nada").Lista().FinLista()
      .FinObjeto();
  // Empty containers stay on one line as {} and [], while filled ones put each member on its own
  // line.
  EXPECT_EQ(e.Resultado(),
            "{\n  \"carpeta\": \"/x/a\\u0026b\",\n  \"vacio\": {},\n  \"lista\": [\n    1,\n    false,\n"
            "    null\n  ],\n  \"nada\": []\n}");
  Escritor c;
  // This is 2^64 - 1, beyond a signed 64-bit integer; passing through a double would round it to
  // 18446744073709551616.
  c.Objeto().Clave("a").Lista().Texto("x").Natural(18446744073709551615u).FinLista().FinObjeto();
  EXPECT_EQ(c.Resultado(), R"({"a":["x",18446744073709551615]})");
}

TEST(JsonEscritor, Base64ComoTexto) {
  // The explicit length keeps the zero byte, where a plain literal would end. FB FF 00 gives
  // "+/8A" and the lone 3C gives "PA==".
  const std::string bytes("\xfb\xff\x00<", 4);
  for (const std::string& sangria : {std::string(), std::string("  ")}) {
    Escritor b({.escaparHTML = true, .prefijo = "", .sangria = sangria});
    Escritor t({.escaparHTML = true, .prefijo = "", .sangria = sangria});
    b.Objeto().Clave("d").Base64(bytes).Clave("v").Lista().Base64("").Base64("a").FinLista().FinObjeto();
    t.Objeto().Clave("d").Texto("+/8APA==").Clave("v").Lista().Texto("").Texto("YQ==").FinLista().FinObjeto();
    EXPECT_EQ(b.Resultado(), t.Resultado());
  }
}

TEST(JsonEscritor, RealesYCrudo) {
  EXPECT_EQ(Real(1.5), "1.5");
  EXPECT_EQ(Real(100), "100");
  EXPECT_EQ(Real(1e21), "1e+21");
  // Exponents start below 0.000001 and carry no zero padding, so 1e-07 would fail here.
  EXPECT_EQ(Real(1e-7), "1e-7");
  EXPECT_EQ(Real(0.000001), "0.000001");
  EXPECT_EQ(Real(-0.1), "-0.1");
  Escritor c;
  c.Objeto().Clave("id").Crudo(" { \"a\" : [ 1 , \"x y\" ] } ").FinObjeto();
  EXPECT_EQ(c.Resultado(), R"({"id":{"a":[1,"x y"]}})");
  // A raw value is compacted and escaped as the writer's strings are.
  const std::string crudo = "{\"a\": \"<b>&\u2028\"}";
  EXPECT_EQ(Compactar(crudo, true), R"({"a":"\u003cb\u003e\u0026\u2028"})");
  EXPECT_EQ(Compactar(crudo), "{\"a\":\"<b>&\u2028\"}");
  // What goes out is UTF-8 even when a raw value held other bytes (an echoed id).
  EXPECT_EQ(Compactar("[\"a\xFF\xC3\", \"\xEF\xBF\xBD\xC3\xB1\", 1]"), "[\"a\\ufffd\\ufffd\",\"\xEF\xBF\xBD\xC3\xB1\",1]");
  Escritor h;
  h.Lista().Crudo(crudo).FinLista();
  EXPECT_EQ(h.Resultado(), R"([{"a":"\u003cb\u003e\u0026\u2028"}])");
  Escritor s({.escaparHTML = false, .prefijo = "", .sangria = "\t"});
  // The raw value is laid out again from the depth where it lands, so its members get two tabs.
  s.Objeto().Clave("r").Crudo(R"({"a":[],"b":{"c":1}})").FinObjeto();
  EXPECT_EQ(s.Resultado(), "{\n\t\"r\": {\n\t\t\"a\": [],\n\t\t\"b\": {\n\t\t\t\"c\": 1\n\t\t}\n\t}\n}");
}

}  // namespace
}  // namespace comun::json
