/*
 * Checks the message table, the two text helpers unaLinea and esUno, the tool definitions and the
 * server instructions. The definitions are tested in two ways: parsed, to compare values with the
 * message table in both languages, and as raw text, because member order and escaping are lost
 * once the JSON is read. No folder or server is needed, as everything here is a free function.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "comun/json_lector.h"
#include "mcp/herramientas.h"

namespace mcp {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// An unknown key or language gives an empty text, and a placeholder with no pair stays in place as
// written.
TEST(Texto, FillsPairsInOrderAndKeepsTheRest) {
  EXPECT_EQ(texto("es", "no-existe"), "");
  EXPECT_EQ(texto("fr", "apuntado"), "");
  EXPECT_EQ(texto("es", "apuntado", {"ruta", "a.md"}), "Apuntado en a.md: {{linea}}");
  // Pairs are a flat list of name, value, name, value.
  EXPECT_EQ(texto("en", "apuntado", {"ruta", "a.md", "linea", "L"}), "Noted in a.md: L");
  // A value holding a later placeholder is filled by the later pair.
  EXPECT_EQ(texto("es", "apuntado", {"ruta", "{{linea}}", "linea", "L"}), "Apuntado en L: L");
  // A last name without a value is ignored.
  EXPECT_EQ(texto("es", "repetida", {"ruta", "r", "linea"}), "Ya estaba apuntado en r: no lo repito.");
  EXPECT_EQ(texto("es", "hallado", {"palabras", "p", "lineas", "x"}),
            "Lo que hay escrito en su carpeta con «p»:\n\nx");
}

// A missing key comes back as an empty text instead of failing, so a gap in the table would
// otherwise show up only as a blank answer. Requiring the two languages to differ also catches a
// text copied over without translation.
TEST(Texto, EveryKeyExistsInBothLanguages) {
  const char* claves[] = {"perfil.titulo", "perfil", "recordar.titulo", "recordar", "recordar.aprendido",
                          "recordar.frase", "buscar.titulo", "buscar", "buscar.palabras", "cliente",
                          "deshacer.titulo", "deshacer", "deshacer.linea", "sin-perfil", "sin-rellenar",
                          "cliente-no-esta", "cliente-sin-rellenar", "apuntado", "repetida",
                          "falta-aprendido", "ejemplo", "hallado", "nada", "faltan-palabras", "quitado",
                          "nada-que-deshacer", "solo-lo-de-aqui", "no-cabe", "apuntado-ilegible",
                          "no-apuntado", "escribir-boton", "escribir-ventana", "escribir-a-mano"};
  for (const char* c : claves) {
    EXPECT_NE(texto("es", c), "") << c;
    EXPECT_NE(texto("en", c), "") << c;
    EXPECT_NE(texto("es", c), texto("en", c)) << c;
  }
}

TEST(UnaLinea, CollapsesUnicodeWhiteSpace) {
  EXPECT_EQ(unaLinea("  uno \n\t dos  "), "uno dos");
  EXPECT_EQ(unaLinea(" \n \r\n "), "");
  // The no-break space, the line separator, the next-line control and the ideographic space all
  // count as white space; the last one is trailing and vanishes.
  EXPECT_EQ(unaLinea("a\u00A0b\u2028c\u0085d\u3000"), "a b c d");
  // The invalid byte is neither white space nor replaced.
  EXPECT_EQ(unaLinea("x\xFFy  z"), "x\xFFy z");
}

TEST(EsUno, IgnoresCaseAndFinalDots) {
  const std::vector<std::string_view> ejemplos = {"quiere las fechas con día y mes"};
  EXPECT_TRUE(esUno(ejemplos, "Quiere las fechas con día y mes."));
  // Lower-casing has to handle the accented Í too, and all three final dots are removed.
  EXPECT_TRUE(esUno(ejemplos, "QUIERE LAS FECHAS CON DÍA Y MES..."));
  // The whole phrase must match; starting with an example is not enough.
  EXPECT_FALSE(esUno(ejemplos, "Quiere las fechas con día y mes y año."));
  EXPECT_FALSE(esUno(ejemplos, ""));
}

TEST(Herramientas, DefinitionsInBothLanguages) {
  for (const char* idioma : {"es", "en"}) {
    const std::string crudo = herramientas(idioma);
    auto v = comun::json::Leer(crudo);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->size(), 4u);
    const char* nombres[] = {"perfil", "recordar", "buscar", "deshacer"};
    for (std::size_t k = 0; k < 4; ++k) {
      const auto& d = (*v)[k];
      EXPECT_EQ(d["name"], nombres[k]);
      // The keys follow from the tool's name: "perfil.titulo" for the title and "perfil" for the
      // description.
      EXPECT_EQ(d["title"], texto(idioma, std::string(nombres[k]) + ".titulo"));
      EXPECT_EQ(d["annotations"]["title"], d["title"]);
      EXPECT_EQ(d["description"], texto(idioma, nombres[k]));
      EXPECT_EQ(d["inputSchema"]["additionalProperties"], false);
      EXPECT_EQ(d["inputSchema"]["type"], "object");
    }
    // "required" is absent, not empty, where nothing is required.
    EXPECT_FALSE((*v)[0]["inputSchema"].contains("required"));
    EXPECT_FALSE((*v)[3]["inputSchema"].contains("required"));
    EXPECT_EQ((*v)[1]["inputSchema"]["required"], comun::json::Valor::array({"aprendido"}));
    EXPECT_EQ((*v)[2]["inputSchema"]["required"], comun::json::Valor::array({"palabras"}));
    // The same "cliente" property in the three tools that take it.
    const auto& cliente = (*v)[0]["inputSchema"]["properties"]["cliente"];
    EXPECT_EQ(cliente["description"], texto(idioma, "cliente"));
    // Compares the whole property object, type included, not just its description.
    EXPECT_EQ((*v)[1]["inputSchema"]["properties"]["cliente"], cliente);
    EXPECT_EQ((*v)[2]["inputSchema"]["properties"]["cliente"], cliente);
    EXPECT_FALSE((*v)[3]["inputSchema"]["properties"].contains("cliente"));
    EXPECT_THAT(crudo, Not(HasSubstr("\\u003c")));
  }
}

TEST(Herramientas, MemberOrderAndAnnotations) {
  // The whole definition of deshacer, byte for byte: members in byte order.
  const std::string todo = herramientas("en");
  // The closing bracket of the array is part of the expected text: deshacer is the last tool, so
  // EndsWith fixes both its content and its place.
  const std::string deshacer =
      R"({"annotations":{"destructiveHint":true,"idempotentHint":false,"openWorldHint":false,)"
      R"("readOnlyHint":false,"title":"Undo a note"},"description":")" +
      texto("en", "deshacer") +
      R"(","inputSchema":{"additionalProperties":false,"properties":{"linea":{"description":")" +
      texto("en", "deshacer.linea") + R"(","type":"string"}},"type":"object"},"name":"deshacer","title":"Undo a note"}])";
  EXPECT_THAT(todo, ::testing::EndsWith(deshacer));
  // Being right after the opening brace shows that "aprendido" comes first; the next check shows
  // that "cliente" follows another property.
  EXPECT_THAT(todo, HasSubstr(R"("properties":{"aprendido":{)"));
  EXPECT_THAT(todo, HasSubstr(R"(},"cliente":{)"));

  // In the order of the tools: perfil, recordar, buscar, deshacer. Noting the same thing twice
  // writes it once, so recordar is idempotent; a second deshacer can take back a further note, so
  // it is not.
  struct Anotaciones {
    bool readOnly, destructive, idempotent;
  } esperadas[] = {{true, false, true}, {false, false, true}, {true, false, true}, {false, true, false}};
  auto v = comun::json::Leer(todo);
  ASSERT_TRUE(v);
  for (std::size_t k = 0; k < 4; ++k) {
    const auto& a = (*v)[k]["annotations"];
    EXPECT_EQ(a["readOnlyHint"], esperadas[k].readOnly) << k;
    EXPECT_EQ(a["destructiveHint"], esperadas[k].destructive) << k;
    EXPECT_EQ(a["idempotentHint"], esperadas[k].idempotent) << k;
    EXPECT_EQ(a["openWorldHint"], false) << k;
  }
}

// The source text may carry HTML comments and carriage returns; neither may reach the AI program,
// nor may an unfilled placeholder.
TEST(Instrucciones, ComposedWithoutCommentsOrCarriageReturns) {
  for (const char* idioma : {"es", "en"}) {
    const std::string t = instrucciones(idioma);
    EXPECT_THAT(t, Not(HasSubstr("<!--")));
    EXPECT_THAT(t, Not(HasSubstr("\r")));
    EXPECT_THAT(t, Not(HasSubstr("{{")));
    EXPECT_THAT(t, HasSubstr("deshacer"));
  }
  // Guards against one language being served for both.
  EXPECT_NE(instrucciones("es"), instrucciones("en"));
}

}  // namespace
}  // namespace mcp
