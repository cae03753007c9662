#include "comun/unicode.h"
#include "comun/unicode_valido.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pruebas/pares.h"

namespace comun::unicode {
namespace {

// `piezas` pieces drawn at random from ASCII runs, good sequences of every
// length and the bytes that border them.
std::string MezclaAlAzar(int piezas, std::uint64_t& semilla) {
  static const std::vector<std::string> kPiezas = {
      "a", "abcdefghij", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC2", "\x80", "\xE0\xA0",
      "\xE0\x9F\xBF", "\xED\x9F\xBF", "\xED\xA0\x80", "\xF0\x90\x80\x80", "\xF0\x8F\xBF\xBF",
      "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5", "\xC1\xBF", "\xFF",
      // runs that fill whole blocks of 16 and 64 bytes
      std::string(16, 'x'), std::string(61, 'y')};
  std::string t;
  for (int k = 0; k < piezas; ++k) {
    semilla = semilla * 6364136223846793005ULL + 1442695040888963407ULL;
    t += kPiezas[(semilla >> 33) % kPiezas.size()];
  }
  return t;
}

TEST(Unicode, DecodificaConUnReemplazoPorByteMalo) {
  struct Caso {
    std::string entrada;
    std::u32string esperado;
  } casos[] = {
      {"aé€😀", U"aé€😀"},
      {"\xC3", U"\uFFFD"},                    // truncated
      {"\xC0\xAF", U"\uFFFD\uFFFD"},          // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"a\xFFz", U"a\uFFFDz"},
  };
  for (const Caso& c : casos) {
    std::u32string obtenido;
    for (std::size_t i = 0; i < c.entrada.size();) obtenido += Decodificar(c.entrada, i);
    EXPECT_EQ(obtenido, c.esperado) << c.entrada;
  }
  EXPECT_TRUE(EsValido("señal \xEF\xBF\xBD"));
  EXPECT_FALSE(EsValido("a\xC3"));
  // Long ASCII runs are skipped in blocks: what follows them still counts.
  EXPECT_TRUE(EsValido("abcdefgh\xC3\xA9ijklmnopqrstuvw"));
  EXPECT_FALSE(EsValido("abcdefghijklmnop\xFF"));
  EXPECT_FALSE(EsValido("abcdefghijklmnopq\xED\xA0\x80rstuvwxyz"));  // a surrogate
  EXPECT_FALSE(EsValido("abcdefg\xC3"));
  EXPECT_EQ(Sanear("a\xFF"), "a\xEF\xBF\xBD");
  // A sequence at every place of the blocks, before and after long ASCII runs.
  for (std::size_t antes = 0; antes < 140; ++antes) {
    for (const auto& [pieza, valida] : {std::pair<std::string_view, bool>{"\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true},
                                        {"\xC3", false}, {"\xE2\x82", false}, {"\xF0\x9F\x98", false},
                                        {"\xED\xA0\x80", false}, {"\x80", false}}) {
      for (std::size_t despues : {0, 1, 70, 140}) {
        const std::string t = std::string(antes, 'a') + std::string(pieza) + std::string(despues, 'b');
        ASSERT_EQ(EsValido(t), valida) << antes << " " << despues;
      }
    }
  }
  // Validity is exactly "decoding meets no invalid byte", on random mixes of
  // ASCII runs, good sequences of every length and the bytes that border them.
  std::uint64_t semilla = 3;
  for (int vuelta = 0; vuelta < 40000; ++vuelta) {
    const std::string t = MezclaAlAzar(vuelta % 31 + 1, semilla);
    bool valido = true;
    for (std::size_t i = 0; i < t.size() && valido;) {
      const std::size_t antes = i;
      valido = !(Decodificar(t, i) == kReemplazo && i - antes == 1);
    }
    ASSERT_EQ(EsValido(t), valido) << t;
  }
}

TEST(Unicode, MayusculasMinusculasYComparacion) {
  EXPECT_EQ(Minusculas("ÁRBOL Ñu"), "árbol ñu");
  EXPECT_EQ(Mayusculas("straße"), "STRAßE");  // simple mapping: ß has no one-letter capital
  EXPECT_TRUE(IgualesSinCaso("Perfil.MD", "perfil.md"));
  EXPECT_TRUE(IgualesSinCaso("ÉSTE", "éste"));
  EXPECT_FALSE(IgualesSinCaso("perfil", "perfiles"));
  EXPECT_FALSE(IgualesSinCaso("a", "b"));
}

TEST(Unicode, EspaciosSonLosDeWhiteSpace) {
  EXPECT_EQ(Recortar("\u00A0\t hola \u2028\u3000"), "hola");
  EXPECT_EQ(Recortar("  "), "");
  EXPECT_EQ(Recortar("x\xFF "), "x\xFF");
  EXPECT_TRUE(EsEspacio(0x85));
  EXPECT_FALSE(EsEspacio(0x200B));  // zero width space is not White_Space
}

TEST(Unicode, Normalizacion) {
  EXPECT_EQ(NFD("é"), "e\u0301");
  EXPECT_EQ(NFC("e\u0301"), "é");
  EXPECT_EQ(NFD("Ñandú"), "N\u0303andu\u0301");
  EXPECT_EQ(NFC("\u212B"), "\u00C5");  // ANGSTROM SIGN is a singleton
  EXPECT_EQ(NFD("plain"), "plain");
  EXPECT_EQ(NFD("\xFF"), "\xEF\xBF\xBD");
}

TEST(Unicode, UnidadesUTF16) {
  EXPECT_EQ(UnidadesUTF16("abc"), 3u);
  EXPECT_EQ(UnidadesUTF16("é😀"), 3u);
  EXPECT_EQ(UnidadesUTF16("\xFF\xFE"), 2u);
}

TEST(Unicode, LaComprobacionDe32BytesDiceLoMismoQueLaDe16) {
  // EsValido runs the 32-byte form where the processor has it: both forms
  // judge alike, a fault at every place of blocks of 32 and 128 bytes.
  KOBREL_REQUIERE_PAR(HayAVX2(), "un procesador con AVX2 (la forma de 32 bytes)");
  std::uint64_t semilla = 5;
  for (int vuelta = 0; vuelta < 40000; ++vuelta) {
    const std::string t = MezclaAlAzar(vuelta % 61 + 1, semilla);
    ASSERT_EQ(EsValidoDe32(t), EsValidoDe16(t)) << t;
  }
  for (std::size_t antes = 0; antes < 300; ++antes) {
    for (std::string_view pieza : {"\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xED\xA0\x80", "\x80", "\xC3\xA9"}) {
      const std::string t = std::string(antes, 'a') + std::string(pieza) + std::string(antes % 37, 'b');
      ASSERT_EQ(EsValidoDe32(t), EsValidoDe16(t)) << antes;
    }
  }
}

}  // namespace
}  // namespace comun::unicode
