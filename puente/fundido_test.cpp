#include "puente/fundido.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "carpeta/fundir.h"

namespace puente {
namespace {

std::string Fundir(const std::string& base, const std::string& ahora, const std::string& datos) {
  return ahoraPrimero(ahora, datos, carpeta::FundirLineas(base, ahora, datos));
}

// Where both sides added at the same place the file's lines come first; a
// merge that only one side changed, an edit in place and the line endings
// stay as the merge left them.
TEST(AhoraPrimero, LasLineasDelArchivoVanDelante) {
  struct Caso {
    const char* nombre;
    std::string base, ahora, datos, queda;
  };
  const std::string x = "- **2026-12-14** · ⚠️ nota X que llega por recordar";
  const std::string y = "- **2026-12-14** · nota Y del puente";  // sorts before x
  const Caso casos[] = {
      {"dos añadidos al final", "F\n", "F\n" + x + "\n", "F\n" + y + "\n", "F\n" + x + "\n" + y + "\n"},
      {"varias de cada lado", "F\n", "F\nx1\nx2\n", "F\na1\na2\n", "F\nx1\nx2\na1\na2\n"},
      {"sin base", "", "# H\n\n- c\n- d\n", "# H\n\n- a\n", "# H\n\n- c\n- d\n- a\n"},
      {"con CRLF", "F\r\n", "F\r\n" + x + "\r\n", "F\r\n" + y + "\r\n", "F\r\n" + x + "\r\n" + y + "\r\n"},
      {"borrada y añadida", "F\nW\n", "F\nW\nX\n", "F\nA\n", "F\nX\nA\n"},
      {"corregida en su sitio", "A\nT\nB\n", "A\nT\nB\nX\n", "A\nE\nB\n", "A\nE\nB\nX\n"},
      {"solo el cliente añade", "F\n", "F\n", "F\nA\n", "F\nA\n"},
      {"sin salto final", "F", "F\nX", "F\nA", "F\nX\nA"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(Fundir(c.base, c.ahora, c.datos), c.queda);
  }
  // The merge alone puts the client's line first here: the fault mended.
  EXPECT_EQ(carpeta::FundirLineas("F\n", "F\n" + x + "\n", "F\n" + y + "\n"), "F\n" + y + "\n" + x + "\n");
}

// Random histories of an inbox that two writers append to: the result is
// always the file now followed by the client's new lines, so the inbox only
// grows; with a base the client no longer holds, every line still stays once.
TEST(AhoraPrimero, UnBuzonQueSoloCrece) {
  std::mt19937 azar(56);
  for (int vez = 0; vez < 300; ++vez) {
    SCOPED_TRACE(vez);
    int n = 0;
    const auto lineas = [&](int cuantas) {
      std::string t;
      for (int i = 0; i < cuantas; ++i) t += "- **2026-01-0" + std::to_string(azar() % 9 + 1) + "** · nota " +
                                            std::to_string(n++) + "\n";
      return t;
    };
    const std::string base = "# Aprendizajes\n\n" + lineas(static_cast<int>(azar() % 6));
    const std::string suyas = lineas(static_cast<int>(azar() % 4));
    const std::string mias = lineas(static_cast<int>(azar() % 4));
    EXPECT_EQ(Fundir(base, base + suyas, base + mias), base + suyas + mias);
    EXPECT_EQ(Fundir("", base + suyas, base + mias), base + suyas + mias);
  }
}

}  // namespace
}  // namespace puente
