#include "carpeta/perfiles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocolo/textos.h"

namespace carpeta {
namespace {

TEST(QuitarComentarios, Cases) {
  struct Caso {
    std::string entrada, salida;
  } casos[] = {
      {"Hola <!-- nota --> mundo", "Hola  mundo"},
      {"a\r\nb\rc", "a\nb\nc"},
      {"a\n\n\n\nb", "a\n\nb"},
      {"a\n \t\n\nb", "a\n\nb"},
      {"a\n  \nb", "a\n  \nb"},
      {"\n\n  texto  \n", "texto"},
      {"a<!---->b", "ab"},
      {"a <!-- x <!-- y --> b", "a  b"},
      {"antes\n<!-- c -->\n\n\n\ndespués", "antes\n\ndespués"},
      {"\xC2\xA0 con NBSP \xE2\x80\xA8", "con NBSP"},
      {"x --> y", "x --> y"},
  };
  for (const Caso& c : casos) {
    auto r = QuitarComentarios(c.entrada);
    ASSERT_TRUE(r.has_value()) << c.entrada;
    EXPECT_EQ(*r, c.salida) << c.entrada;
  }
  for (std::string sinCerrar : {"x <!-- y", "<!-->", "a <!-- b --> c <!-- d"}) {
    auto r = QuitarComentarios(sinCerrar);
    ASSERT_FALSE(r.has_value()) << sinCerrar;
    EXPECT_EQ(r.error().Texto(), "un comentario <!-- que no se cierra con -->");
  }
}

TEST(Componer, FillsInOnePassAndReportsTheFirstMissingName) {
  const std::map<std::string, std::string> valores = {
      {"nombre", "Ana"}, {"otro-b", "{{nombre}}"}, {"vacio", ""}, {"com", "<!-- se queda -->"}};
  struct Caso {
    std::string plantilla, salida;
  } casos[] = {
      {"Hola {{nombre}}", "Hola Ana"},
      {"{{Nombre}} {{ a }} {{a_b}} {{}}", "{{Nombre}} {{ a }} {{a_b}} {{}}"},
      {"x{{otro-b}}y", "x{{nombre}}y"},  // values are not scanned again
      {"[{{vacio}}]", "[]"},
      {"{{{nombre}}}", "{Ana}"},
      {"<!-- {{falta}} -->{{com}}", "<!-- se queda -->"},
      {"a\r\n{{nombre}}\r\n", "a\nAna"},
  };
  for (const Caso& c : casos) {
    auto r = Componer(c.plantilla, valores);
    ASSERT_TRUE(r.has_value()) << c.plantilla << ": " << r.error().Texto();
    EXPECT_EQ(*r, c.salida) << c.plantilla;
  }
  auto r = Componer("{{nombre}} {{b}} {{a}}", valores);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Texto(), "falta el valor de {{b}}");
  r = Componer("Hola {{nombre}}", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Texto(), "falta el valor de {{nombre}}");
  r = Componer("{{x}} <!--", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Texto(), "un comentario <!-- que no se cierra con -->");
}

// Every prompt text composes with exactly its own placeholders, in both
// languages: a stray placeholder would stop the program where it is read.
TEST(Componer, EveryPromptTextComposesWithItsPlaceholders) {
  const std::map<std::string, std::set<std::string>> textos = {
      {"mcp", {}},
      {"mcp-perfil", {"carpeta", "perfil"}},
      {"cliente", {"cliente", "perfil"}},
      {"apuntado", {"lineas"}},
      {"apuntado-cliente", {"cliente", "lineas"}},
      {"habilidad", {"instrucciones"}},
      {"cowork", {}},
      {"preferencias", {}},
      {"instrucciones", {"perfil"}},
      {"instrucciones-adjunto", {"perfil"}},
      {"busqueda", {"palabras", "lineas"}},
      {"busqueda-vacia", {"palabras"}},
  };
  for (const auto& [nombre, marcas] : textos) {
    for (const char* idioma : {"es", "en"}) {
      SCOPED_TRACE(nombre + "." + idioma);
      std::map<std::string, std::string> valores;
      for (const std::string& m : marcas) valores[m] = "@" + m + "@";
      auto r = Componer(protocolo::Texto(nombre, idioma), valores);
      ASSERT_TRUE(r.has_value()) << r.error().Texto();
      EXPECT_EQ(r->find('\r'), std::string::npos);
      EXPECT_EQ(r->find("<!--"), std::string::npos);
      EXPECT_EQ(r->find("{{"), std::string::npos);
      for (const std::string& m : marcas) EXPECT_NE(r->find("@" + m + "@"), std::string::npos) << m;
      // Each placeholder is needed: leaving one out fails.
      for (const std::string& m : marcas) {
        auto sin = valores;
        sin.erase(m);
        EXPECT_FALSE(Componer(protocolo::Texto(nombre, idioma), sin).has_value()) << m;
      }
    }
  }
}

TEST(NoEsCliente, TextAndKind) {
  comun::Error e = ErrorNoEsCliente("!!!");
  EXPECT_EQ(e.Texto(),
            "No hay ningún cliente «!!!» en tu carpeta: un cliente es un archivo perfil-<nombre>.md.");
  EXPECT_TRUE(e.Es(NoEsCliente));
}

}  // namespace
}  // namespace carpeta
