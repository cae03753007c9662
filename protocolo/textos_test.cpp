/*
 * Checks the embedded prompt texts against their files, then their line ends, the choice of
 * language and the stop on an unknown name. The first two tests go through kNombres in both
 * languages, so a new text has to be added there and to the count.
 */
#include "protocolo/textos.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "comun/archivos.h"

namespace protocolo {
namespace {

const char* const kNombres[] = {"mcp", "mcp-perfil", "cliente", "apuntado", "apuntado-cliente",
                                "habilidad", "cowork", "preferencias", "instrucciones",
                                "instrucciones-adjunto", "busqueda", "busqueda-vacia"};

TEST(Texto, EmbeddedTextsEqualTheirFilesByteForByte) {
  // Twelve names in two languages. The loop looks up only the names it knows, so the count is what
  // notices an extra embedded file.
  EXPECT_EQ(kTextos.size(), 24u);
  for (const char* nombre : kNombres) {
    for (const char* idioma : {"es", "en"}) {
      std::string archivo = std::string(nombre) + "." + idioma + ".md";
      auto disco = comun::archivos::Leer(std::string(KOBREL_RAIZ) + "/protocolo/" + archivo);
      ASSERT_TRUE(disco.has_value()) << archivo;
      EXPECT_EQ(Texto(nombre, idioma), *disco) << archivo;
    }
  }
}

TEST(Texto, LineEndsCommentAndFinalBreak) {
  const std::set<std::string> conCRLF = {"mcp", "cliente", "apuntado-cliente"};
  for (const char* nombre : kNombres) {
    for (const char* idioma : {"es", "en"}) {
      std::string_view t = Texto(nombre, idioma);
      SCOPED_TRACE(std::string(nombre) + "." + idioma);
      ASSERT_FALSE(t.empty());
      EXPECT_EQ(t.back(), '\n');
      EXPECT_TRUE(t.starts_with("<!--"));
      std::size_t lf = 0, crlf = 0, cr = 0;
      for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\n') ++lf;
        if (t[i] == '\r') {
          ++cr;
          if (i + 1 < t.size() && t[i + 1] == '\n') ++crlf;
        }
      }
      // With lf equal to crlf, no line break lacks its CR; with cr equal to lf as well, no CR
      // stands alone.
      if (conCRLF.count(nombre)) {
        EXPECT_EQ(crlf, lf);  // CR LF throughout
        EXPECT_EQ(cr, lf);
      } else {
        EXPECT_EQ(cr, 0u);
      }
    }
  }
}

TEST(Texto, LanguageChoice) {
  std::string_view es = Texto("mcp", "es");
  std::string_view en = Texto("mcp", "en");
  EXPECT_NE(es, en);
  // Only the exact "en" gives English, so other capitals and "en-GB" belong with the Spanish
  // cases.
  for (const char* otro : {"", "EN", "En", "fr", "en-GB", "es"}) {
    EXPECT_EQ(Texto("mcp", otro), es) << otro;
  }
  EXPECT_NE(Texto("instrucciones", "en").find("I use Kobrel"), std::string_view::npos);
}

// Texto aborts, so the call runs in a child process, whose error output is matched against the
// pattern; the dots are escaped to match literally.
TEST(TextoDeathTest, UnknownNameStopsTheProgram) {
  EXPECT_DEATH(Texto("no-existe", "en"), "falta el texto del protocolo no-existe\\.en\\.md");
}

}  // namespace
}  // namespace protocolo
