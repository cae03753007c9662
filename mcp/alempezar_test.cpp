/*
 * Checks the session-start text against the perfil tool's own answer, over a temporary folder
 * holding an inbox and a profile. Perfil asks a server for that answer with some entries left out,
 * and its measured length goes back in as the limit of AlEmpezar, so the cuts are tested exactly
 * at their edges without fixed numbers. The callbacks in Opciones read the fixture when they are
 * called, so a test may rewrite the files or change the language between calls.
 */
#include "mcp/alempezar.h"

#include "carpeta/buzon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "mcp/herramientas.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace mcp {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(Largo, CountsUTF16Units) {
  // A character above U+FFFF takes four bytes and counts 2. The warning sign and its variation
  // selector are two characters of one unit each. Stray or cut-off bytes count one each, so "a",
  // FF, FE, "b" gives 4. The literal is split before "b" because the hex escape would take it in
  // as a digit.
  struct Caso {
    std::string_view texto;
    std::size_t unidades;
  } casos[] = {{"", 0}, {"abc", 3}, {"ñandú", 5}, {"\xF0\x9F\x98\x80", 2},
               {"\xE2\x9A\xA0\xEF\xB8\x8F", 2}, {"a\xFF\xFE" "b", 4}, {"\xF0\x9F", 2}};
  for (const Caso& c : casos) EXPECT_EQ(largo(c.texto), c.unidades) << c.texto;
}

class AlEmpezarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string buzon = "# Aprendizajes\n\n## Buzón\n";
    // The day stays within 1 to 28 but starts over: note 27 has day 28 and note 28 has day 01.
    // What counts as oldest is therefore the place in the file, not the date.
    for (int k = 1; k <= 35; ++k) buzon += "- **2026-01-" + Dos(k % 28 + 1) + "** \xC2\xB7 Nota " + Dos(k) + "\n";
    carpeta_.Escribir("aprendizajes.md", buzon);
    carpeta_.Escribir("perfil.md", "# Perfil\n\nHago muebles.\n");
  }
  // With two digits "Nota 01" is not found inside "Nota 10", which the substring checks rely on.
  static std::string Dos(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

  Opciones Con() {
    Opciones o;
    // The callbacks hold the fixture's address, so the options must not outlive the test.
    o.Carpeta = [this]() -> comun::Resultado<std::string> { return carpeta_.ruta(); };
    o.Idioma = [this] { return idioma_; };
    o.Hoy = [] { return std::string("2026-03-04"); };
    return o;
  }
  // The perfil answer with `recorte` entries left out.
  std::string Perfil(int recorte) { return servidor(Con(), recorte).perfil({}).texto; }

  pruebas::CarpetaTemporal carpeta_;
  std::string idioma_ = "es";
};

TEST_F(AlEmpezarTest, DropsTheOldestEntriesUntilItFits) {
  const std::string entero = Perfil(0);
  // Only the last 30 of 35 entries ever come in.
  EXPECT_THAT(entero, HasSubstr("Nota 06\n"));
  EXPECT_THAT(entero, Not(HasSubstr("Nota 05")));
  EXPECT_THAT(entero, EndsWith("Nota 35"));

  const std::size_t n = largo(entero);
  EXPECT_EQ(AlEmpezar(Con(), n + 1), entero);
  EXPECT_EQ(AlEmpezar(Con(), n), entero);
  // One unit too few costs one whole entry: the text then starts at note 07.
  EXPECT_EQ(AlEmpezar(Con(), n - 1), Perfil(1));
  const std::string sinCinco = Perfil(5);
  // Five fewer than 30 leaves 25 entries, notes 11 to 35.
  EXPECT_THAT(sinCinco, Not(HasSubstr("Nota 10")));
  EXPECT_EQ(AlEmpezar(Con(), largo(sinCinco)), sinCinco);
  // The profile alone is the last try.
  const std::string solo = Perfil(30);
  EXPECT_THAT(solo, EndsWith("Hago muebles."));
  EXPECT_EQ(AlEmpezar(Con(), largo(solo)), solo);
}

// A line longer than any note the program writes (another program's, an
// older version's) is shown cut, the same by the MCP perfil and at start:
// both stay short and keep the other notes.
TEST_F(AlEmpezarTest, AnOverlongInboxLineIsCutTheSameEverywhere) {
  // One byte over the longest line, and 10 MiB.
  for (const std::size_t largoDeLinea : {carpeta::kLineaDelBuzonMaxima + 1, std::size_t{10} << 20}) {
    SCOPED_TRACE(largoDeLinea);
    std::string buzon = "# Aprendizajes\n\n## Buzón\n- **2026-01-01** \xC2\xB7 Nota vieja\n";
    // Each round adds ten bytes, and the two-byte letter puts character boundaries at uneven
    // places. The literal is split so that "abc" is not read as part of the hex escape.
    std::string larga = "- **2026-01-02** \xC2\xB7 ";
    while (larga.size() < largoDeLinea) larga += "\xC3\xB1" "abcdefgh";
    buzon += larga + "\n- **2026-01-03** \xC2\xB7 Nota nueva\n";
    carpeta_.Escribir("aprendizajes.md", buzon);
    const std::string mcp = Perfil(0);
    EXPECT_LT(mcp.size(), 4000u);
    EXPECT_THAT(mcp, HasSubstr("Nota vieja"));
    EXPECT_THAT(mcp, HasSubstr(carpeta::EntradaMostrada(larga)));
    EXPECT_THAT(mcp, EndsWith("Nota nueva"));
    // UTF-16 units never outnumber the bytes, so a text under 4000 bytes fits in 9000 and no entry
    // is dropped.
    EXPECT_EQ(AlEmpezar(Con(), 9000), mcp);
  }
  // A note up to the longest the program writes is shown whole.
  const std::string justa = std::string(carpeta::kLineaDelBuzonMaxima, 'x');
  EXPECT_EQ(carpeta::EntradaMostrada(justa), justa);
  EXPECT_EQ(carpeta::EntradaMostrada(justa + "x"), std::string(carpeta::kEntradaLargaMostrada, 'x') + "…");
}

TEST_F(AlEmpezarTest, CharactersOutsideTheBasicPlaneCountTwo) {
  carpeta_.Escribir("aprendizajes.md", "# Aprendizajes\n");
  carpeta_.Escribir("perfil.md", "# Perfil\n\nHago muebles \xF0\x9F\xAA\x91.\n");
  const std::string texto = Perfil(0);
  std::size_t caracteres = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one for each
  // character.
  for (unsigned char c : texto) caracteres += (c & 0xC0) != 0x80;
  ASSERT_EQ(largo(texto), caracteres + 1);
  EXPECT_EQ(AlEmpezar(Con(), caracteres + 1), texto);
  // There are no entries to drop here, so every try gives the same text, and one unit too few
  // leads to the short text. The local variable hides the function texto, hence the qualified
  // name.
  EXPECT_EQ(AlEmpezar(Con(), caracteres), mcp::texto("es", "no-cabe"));
}

TEST_F(AlEmpezarTest, ShortTextWhenNothingFitsAndProblemsAsText) {
  const std::string solo = Perfil(30);
  EXPECT_EQ(AlEmpezar(Con(), largo(solo) - 1), mcp::texto("es", "no-cabe"));
  idioma_ = "en";
  // The short text is returned without being measured against the limit.
  EXPECT_EQ(AlEmpezar(Con(), 10), mcp::texto("en", "no-cabe"));

  Opciones sin = Con();
  sin.Carpeta = []() -> comun::Resultado<std::string> { return comun::Falla("No hay carpeta."); };
  EXPECT_EQ(AlEmpezar(sin, 9000), "No hay carpeta.");
}

}  // namespace
}  // namespace mcp
