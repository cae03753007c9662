// The byte-level pass of the search never misses a line where a word stands
// in normal form: random lines of letters in every case, accents precomposed
// and decomposed, other marks, symbols with a canonical decomposition,
// invalid bytes and emoji, against the exact normal form of each line.
#include "carpeta/criba.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "carpeta/normal.h"
#include "comun/unicode.h"

namespace carpeta {
namespace {

const char* const kPiezas[] = {
    "a", "e", "o", "n", "c", "f", "r", "u", "k", " ", "A", "E", "O", "N", "C", "F", "K", "-", "=",
    "\xC3\xA1",          // á
    "\xC3\xA9",          // é
    "\xC3\x89",          // É
    "\xC3\xB3",          // ó
    "\xC3\xB1",          // ñ
    "\xC3\x91",          // Ñ
    "\xC5\x84",          // ń
    "\xC3\xBC",          // ü
    "\xCC\x81",          // combining acute
    "\xCC\x83",          // combining tilde
    "\xCC\xA3",          // combining dot below
    "\xE1\xB9\x8D",      // ṍ: o, tilde and acute
    "\xE2\x84\xAA",      // Kelvin sign: k
    "\xE2\x89\xA0",      // ≠: = and a dropped mark
    "\xC4\xB0",          // İ
    "\xC3\x9F",          // ß
    "\xE2\x80\x94",      // —
    "\xC2\xB7",          // ·
    "\xC2\xA0",          // no-break space
    "\xE2\x98\x95",      // ☕
    "\xF0\x9F\x99\x82",  // 🙂
    "\xEF\xB8\x8F",      // variation selector 16
    "\xD0\x9A",          // Cyrillic К
    "\xE1\x84\x80",      // Hangul choseong
    "#", "\r", "\xFF", "\xC3",
};

std::string Linea(std::mt19937& azar) {
  std::string l;
  const int n = static_cast<int>(azar() % 14);
  for (int k = 0; k < n; ++k) l += kPiezas[azar() % (sizeof kPiezas / sizeof kPiezas[0])];
  return l;
}

// A piece of `normal` from one code point to another, or "".
std::string Trozo(std::mt19937& azar, const std::string& normal) {
  std::vector<std::size_t> cortes;
  for (std::size_t i = 0; i < normal.size();) {
    cortes.push_back(i);
    comun::unicode::Decodificar(normal, i);
  }
  cortes.push_back(normal.size());
  if (cortes.size() < 2) return "";
  std::size_t a = azar() % (cortes.size() - 1);
  std::size_t b = a + 1 + azar() % std::min<std::size_t>(4, cortes.size() - 1 - a);
  return normal.substr(cortes[a], cortes[b] - cortes[a]);
}

TEST(Criba, NoDejaNingunaLineaQueTengaLaPalabra) {
  std::mt19937 azar(58);
  for (int vuelta = 0; vuelta < 6000; ++vuelta) {
    std::vector<std::string> lineas;
    for (int k = 0, n = 1 + static_cast<int>(azar() % 6); k < n; ++k) lineas.push_back(Linea(azar));
    std::string texto;
    for (std::size_t k = 0; k < lineas.size(); ++k) {
      if (k > 0) texto += '\n';
      texto += lineas[k];
    }
    if (azar() % 2) texto += '\n';
    // Words: pieces of the lines' own normal forms, and a few fixed ones;
    // every other round only ASCII words, which the pass treats apart.
    const bool ascii = vuelta % 2 == 0;
    std::vector<std::string> palabras = {"cafe", "k", "="};
    if (!ascii) palabras.push_back("\xC3\xB1" "a");
    for (int k = 0; k < 3; ++k) {
      std::string w = Trozo(azar, normal::Despacio(lineas[azar() % lineas.size()]));
      if (ascii && std::any_of(w.begin(), w.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; })) {
        continue;
      }
      if (!w.empty() && std::find(palabras.begin(), palabras.end(), w) == palabras.end()) palabras.push_back(w);
    }
    std::vector<std::size_t> dadas;
    Criba(palabras).Lineas(texto, dadas);
    ASSERT_TRUE(std::is_sorted(dadas.begin(), dadas.end()));
    ASSERT_EQ(std::adjacent_find(dadas.begin(), dadas.end()), dadas.end());
    std::size_t desde = 0;
    for (const std::string& l : lineas) {
      const std::string normal = normal::Despacio(std::string(comun::unicode::Recortar(l)));
      bool debe = l.find('#') != std::string::npos;
      for (const std::string& w : palabras) debe = debe || normal.find(w) != std::string::npos;
      if (debe) {
        EXPECT_TRUE(std::binary_search(dadas.begin(), dadas.end(), desde))
            << "línea «" << l << "» de «" << texto << "»";
      }
      desde += l.size() + 1;
    }
  }
}

TEST(Criba, LosPictogramasSonSuPropiaFormaNormal) {
  // The pass takes U+1F000 to U+1FAFF as their own normal form, each alone
  // and beside a letter and a mark.
  for (char32_t c = 0x1F000; c <= 0x1FAFF; ++c) {
    std::string uno;
    comun::unicode::Codificar(c, uno);
    ASSERT_EQ(normal::Despacio(uno), uno) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(normal::Despacio("A" + uno + "\xCC\x81"), "a" + uno) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Criba, SoloLasLineasConLaPalabraEnTextoCorriente) {
  // In plain Spanish text the pass gives the lines with the word and the
  // headings, not the others.
  const std::string texto =
      "# Notas\n"
      "Tomamos CAFÉ con Ana\n"
      "Una tarde de música y teléfono\n"
      "Sin cafeína: el cafe descafeinado\n"
      "Reunión a las once\n"
      "  ## 2025-03-04\n"
      "calefacción y caféteras\n"
      "Un cafe\xCC\x81 en texto descompuesto \xF0\x9F\x99\x82\n"
      "Una reunio\xCC\x81n descompuesta \xE2\x98\x95\n";
  std::vector<std::size_t> dadas;
  Criba({"cafe"}).Lineas(texto, dadas);
  std::vector<std::size_t> esperadas;
  for (std::string_view l : {"# Notas", "Tomamos", "Sin cafe", "  ## 2025", "calefac", "Un cafe"}) {
    esperadas.push_back(texto.find(l));
  }
  EXPECT_EQ(dadas, esperadas);
}

}  // namespace
}  // namespace carpeta
