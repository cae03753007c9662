/*
 * Checks the table of starter files against the files on disk and pins their shape: line ends,
 * line counts and the fixed lines of aprendizajes.md. Editing a template can mean changing the
 * numbers here.
 */
#include "plantillas/plantillas.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "comun/archivos.h"

namespace plantillas {
namespace {

TEST(DeUnaCarpetaNueva, HoldsTheThreeFilesByteForByte) {
  auto tabla = DeUnaCarpetaNueva();
  // The function leaves out a template it cannot find, so three entries mean all three are there.
  // Without this stop, the indexing below would add empty strings for missing names.
  ASSERT_EQ(tabla.size(), 3u);
  for (const char* nombre : {"perfil.md", "quien-soy.md", "aprendizajes.md"}) {
    auto disco = comun::archivos::Leer(std::string(KOBREL_RAIZ) + "/plantillas/" + nombre);
    ASSERT_TRUE(disco.has_value()) << nombre;
    EXPECT_EQ(tabla[nombre], *disco) << nombre;
    EXPECT_EQ(tabla[nombre].find('\r'), std::string::npos) << nombre;
    EXPECT_EQ(tabla[nombre].back(), '\n') << nombre;
  }
  // 25, 7 and 12 lines, every one ended.
  auto lineas = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  EXPECT_EQ(lineas(tabla["perfil.md"]), 25);
  EXPECT_EQ(lineas(tabla["quien-soy.md"]), 7);
  EXPECT_EQ(lineas(tabla["aprendizajes.md"]), 12);
  // The Buzón heading closes the file, followed by one empty line.
  EXPECT_TRUE(tabla["aprendizajes.md"].ends_with("\n## Buzón\n\n"));
  EXPECT_NE(tabla["aprendizajes.md"].find(
                "- **AAAA-MM-DD** \xC2\xB7 lo aprendido, en una frase \xE2\x80\x94 *\"tu frase literal\"*\n"),
            std::string::npos);
}

TEST(DeUnaCarpetaNueva, EachCallGivesItsOwnCopies) {
  auto a = DeUnaCarpetaNueva();
  auto b = DeUnaCarpetaNueva();
  // Changes one table by overwriting and by erasing, then looks at a table made before the changes
  // and at one made after.
  a["perfil.md"] = "cambiado";
  a.erase("quien-soy.md");
  EXPECT_NE(b["perfil.md"], "cambiado");
  EXPECT_EQ(b.count("quien-soy.md"), 1u);
  EXPECT_EQ(DeUnaCarpetaNueva()["perfil.md"], b["perfil.md"]);
}

}  // namespace
}  // namespace plantillas
