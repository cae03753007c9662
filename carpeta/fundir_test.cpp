/*
 * Checks the line merge at three depths: whole texts with exact expected results, the matching and
 * chunking steps alone, and random histories compared with outside merge tools. The random tests
 * draw from generators with fixed seeds and print the round (`vez`) on failure, so a failing input
 * can be produced again. The fast matching is held against a plain full table written here, which
 * fixes how ties fall as well as how long the result is. The string_view lists point into strings
 * owned by the calling test, which must outlive them.
 */
#include "carpeta/fundir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "comun/archivos.h"
#include "comun/proceso.h"
#include "pruebas/pares.h"

namespace carpeta {
namespace {

using Lista = std::vector<std::string_view>;

// Puts the terminator after the last line too, so Texto({"x", "y"}) is "x\ny\n" while an empty
// list gives empty bytes, not a blank line.
std::string Texto(const std::vector<std::string>& lineas, std::string_view salto = "\n") {
  std::string r;
  for (const std::string& l : lineas) {
    r += l;
    r += salto;
  }
  return r;
}

TEST(LineasDe, CortaEnSaltosYQuitaElUltimo) {
  struct Caso {
    std::string texto;
    Lista lineas;
    bool saltoFinal;
  };
  // A final line feed closes its line and opens no new one: "x\n" is one line, "x\n\n" is two, the
  // second empty. Only the CR directly before the LF belongs to the terminator, so "a\r\r\nb"
  // keeps one CR in its first line.
  const Caso casos[] = {
      {"", {}, false},
      {"\n", {""}, true},
      {"\r\n", {""}, true},
      {"x", {"x"}, false},
      {"x\n", {"x"}, true},
      {"x\n\n", {"x", ""}, true},
      {"a\r\nb\r\n", {"a", "b"}, true},
      {"a\rb\r", {"a\rb\r"}, false},
      {"a\r\r\nb", {"a\r", "b"}, false},
      {"a\r", {"a\r"}, false},
  };
  for (const Caso& c : casos) {
    Lineas l = lineasDe(c.texto);
    // PrintToString escapes CR and LF, which would otherwise be invisible in the failure message.
    EXPECT_EQ(l.lineas, c.lineas) << testing::PrintToString(c.texto);
    EXPECT_EQ(l.saltoFinal, c.saltoFinal) << testing::PrintToString(c.texto);
  }
}

TEST(Crece, BuzonesYBitacoras) {
  struct Caso {
    std::string ruta;
    bool crece;
    bool buzon;  // an inbox: never gets again a line it holds
  };
  // An inbox is known by its last component, so "bitacora/aprendizajes.md" is an inbox even below
  // a log folder. A log needs a name below the folder: "bitacora/" alone does not grow. Empty and
  // "." components are ignored, and ".." cancels the folder before it, which leaves
  // "bitacora/../perfil.md" outside. Only letter case is folded, not accents, hence "bitácora" is
  // another folder.
  const Caso casos[] = {
      {"aprendizajes.md", true, true},
      {"APRENDIZAJES.MD", true, true},
      {"aprendizajes-acme.md", true, true},
      {"Aprendizajes-Café.MD", true, true},
      {"clientes/acme/aprendizajes.md", true, true},
      {"clientes/aprendizajes-acme.md", true, true},
      {"aprendizajes-.md", true, true},
      {"aprendizajes.md/", true, true},
      {"aprend\xC4\xB0zajes.md", true, true},  // U+0130 lowers to "i"
      {"bitacora/2025-05.md", true, false},
      {"Bitacora/x/y/z.txt", true, false},
      {"a/BITACORA/nota.md", true, false},
      {"a//./bitacora/b.md", true, false},
      {"/bitacora/x", true, false},
      {"bitacora/aprendizajes.md", true, true},
      {"perfil.md", false, false},
      {"quien-soy.md", false, false},
      {"instrucciones.md", false, false},
      {"clientes/acme.md", false, false},
      {"bitacora", false, false},
      {"bitacora/", false, false},
      {"bitacora.md", false, false},
      {"aprendizajes.txt", false, false},
      {"aprendizajes-acme.md.bak", false, false},
      {"bitacora/../perfil.md", false, false},
      {"bitácora/x.md", false, false},
      {"", false, false},
      {"/", false, false},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(Crece(c.ruta), c.crece) << c.ruta;
    EXPECT_EQ(EsBuzon(c.ruta), c.buzon) << c.ruta;
  }
}

// Every worked example and edge case of the merge, as whole texts.
TEST(FundirLineas, Casos) {
  const std::string H = "# Aprendizajes";
  const std::string N1 = "- 2025-02-10: usa tablas";
  const std::string N2 = "- 2025-02-20: prefiere tuteo";
  const std::string N3 = "- 2025-03-02: escribe corto";
  // N4 is dated a day before N3, so it sorts first by bytes and comes first when each side just
  // adds one. In the second case N3 still comes first: there the sides of the chunk are {N2, N3}
  // and {N4}, and N2 sorts before N4 although it is then dropped.
  const std::string N4 = "- 2025-03-01: odia los emojis";
  struct Caso {
    const char* nombre;
    std::string base, a, b, resultado;
  };
  // One side in CR LF is enough to give every line CR LF, and one side ending in a line feed is
  // enough to end the result in one; the base's own ending does not count when neither side has
  // it. A blank line replaced by one side survives only where the other side changed the same
  // chunk too; if the other left that chunk alone, the removal stands. A non-blank line removed by
  // either side goes in both situations.
  const Caso casos[] = {
      {"ambos anaden", Texto({H, N1}), Texto({H, N1, N3}), Texto({H, N1, N4}), Texto({H, N1, N4, N3})},
      {"uno anade, el otro deshace y anade", Texto({H, N1, N2}), Texto({H, N1, N2, N3}), Texto({H, N1, N4}),
       Texto({H, N1, N3, N4})},
      {"todo vacio", "", "", "", ""},
      {"base con lineas y lados vacios", "x\ny\n", "", "", ""},
      {"base vacia, dos lineas nuevas", "", "a\n", "b\n", "a\nb\n"},
      {"a borra x, b la conserva y anade y", "x\n", "", "x\ny\n", "y\n"},
      {"un salto solo es una linea vacia", "", "\n", "", "\n"},
      {"CR LF en a pasa a todas las lineas", "x\n", "x\r\ny\r\n", "x\nz\n", "x\r\ny\r\nz\r\n"},
      {"solo a termina en salto", "x\n", "x\ny\n", "x\nz", "x\ny\nz\n"},
      {"ninguno termina en salto", "x\n", "x\ny", "x\nz", "x\ny\nz"},
      {"linea en blanco nunca se borra", "X\n\nY\n", "X\nA\nY\n", "X\n\nB\nY\n", "X\n\nB\nA\nY\n"},
      {"linea no blanca borrada por a", "X\nK\nY\n", "X\nA\nY\n", "X\nK\nB\nY\n", "X\nA\nB\nY\n"},
      {"solo a cambia el tramo de la blanca", "X\n\nY\n", "X\nY\nZ\n", "X\n\nY\nW\n", "X\nY\nW\nZ\n"},
      {"ambos iguales", "x\n", "x\ny\n", "x\ny\n", "x\ny\n"},
      {"blanca con espacios Unicode no se borra", "X\n \xC2\xA0\xE3\x80\x80\nY\n", "X\nA\nY\n",
       "X\n \xC2\xA0\xE3\x80\x80\nB\nY\n", "X\n \xC2\xA0\xE3\x80\x80\nB\nA\nY\n"},
      {"borrada por a aunque b la conserve", "X\nK\nY\n", "X\nA\nY\n", "X\nB\nK\nY\n", "X\nA\nB\nY\n"},
      {"borrada por a aunque b la anada otra vez", "X\nK\nY\n", "X\nA\nY\n", "X\nK\nB\nK\nY\n",
       "X\nA\nB\nY\n"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(FundirLineas(c.base, c.a, c.b), c.resultado) << c.nombre;
    // The same expected text with the sides exchanged: any order between added lines has to come
    // from their content, not from the argument position.
    EXPECT_EQ(FundirLineas(c.base, c.b, c.a), c.resultado) << c.nombre << " (a y b al reves)";
  }
}

TEST(Diff3, TrozosDelEjemplo) {
  const Lista o = {"H", "N1", "N2"};
  const Lista a = {"H", "N1", "N2", "N3"};
  const Lista b = {"H", "N1", "N4"};
  std::vector<trozo> t = diff3(o, a, b);
  // H and N1 are two chunks because a stable chunk holds a single line. The count is asserted, not
  // just expected, since the lines below index into t.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_TRUE(t[0].estable);
  EXPECT_EQ(t[0].a[0], "H");
  EXPECT_TRUE(t[1].estable);
  EXPECT_FALSE(t[2].estable);
  EXPECT_EQ(Lista(t[2].o.begin(), t[2].o.end()), (Lista{"N2"}));
  EXPECT_EQ(Lista(t[2].a.begin(), t[2].a.end()), (Lista{"N2", "N3"}));
  EXPECT_EQ(Lista(t[2].b.begin(), t[2].b.end()), (Lista{"N4"}));
  // b removed N2, so it goes even though a still holds it; what each side added, N3 and N4, is
  // left.
  EXPECT_EQ(resolver(t[2]), (Lista{"N3", "N4"}));
}

TEST(Comunes, LosEmpatesSaltanLineasDelPrimero) {
  const Lista x = {"X", "A", "Y"};
  const Lista y = {"Y", "A", "X"};
  // Each of the three letters could be the single common line. At X against Y, skipping either
  // side still leaves 1 in common, so the line of x is skipped; the same happens at A against Y,
  // and then Y pairs with Y at (2, 0).
  EXPECT_EQ(comunes(x, y), (Pares{{2, 0}}));
  EXPECT_EQ(unir(x, y), (Lista{"X", "A", "Y", "A", "X"}));
  // Head and tail pairs around a middle.
  const Lista p = {"h", "1", "2", "t"};
  const Lista q = {"h", "2", "3", "t"};
  // The middle is {1, 2} against {2, 3}. Skipping "2" of q would leave nothing in common, while
  // skipping "1" of p leaves one, so the pair is (2, 1).
  EXPECT_EQ(comunes(p, q), (Pares{{0, 0}, {2, 1}, {3, 3}}));
}

// The matching exactly as the table of 32-bit counts gives it.
Pares ComunesConTabla(const std::vector<std::string>& x, const std::vector<std::string>& y) {
  Pares r;
  std::size_t p = 0;
  while (p < x.size() && p < y.size() && x[p] == y[p]) r.emplace_back(p, p), ++p;
  // The tail stops at p so that no line is paired twice: with x = {a, a} and y = {a}, the head
  // takes (0, 0) and nothing of y is left for the tail.
  std::size_t ex = x.size(), ey = y.size();
  Pares cola;
  while (ex > p && ey > p && x[ex - 1] == y[ey - 1]) --ex, --ey, cola.emplace_back(ex, ey);
  std::reverse(cola.begin(), cola.end());
  const std::size_t n = ex - p, m = ey - p;
  // L[i][j] is the length of the longest common subsequence of the middles from i and j on. The
  // extra row and column stay zero, for a suffix that has run out, and let the last line read i +
  // 1 and j + 1 within bounds.
  std::vector<std::vector<std::uint32_t>> L(n + 1, std::vector<std::uint32_t>(m + 1, 0));
  // Filled from the bottom right because each cell reads the ones below and to the right. The test
  // before the decrement makes the unsigned index stop at 0 without wrapping inside the loop.
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      L[i][j] = x[p + i] == y[p + j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
    }
  }
  std::size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (x[p + i] == y[p + j]) {
      r.emplace_back(p + i, p + j);
      ++i, ++j;
    } else if (L[i][j + 1] > L[i + 1][j]) {
      // Reached only on a strict gain; with >= here, ties would skip lines of y and the pairs
      // would no longer be those comunes promises.
      ++j;
    } else {
      ++i;
    }
  }
  // The tail was collected backwards and reversed above, so appending it last keeps the pairs
  // increasing in both indices.
  r.insert(r.end(), cola.begin(), cola.end());
  return r;
}

std::vector<std::string> Aleatoria(std::mt19937& g, std::size_t largo, int letras) {
  std::uniform_int_distribution<int> letra(0, letras - 1);
  std::vector<std::string> r(largo);
  for (std::string& l : r) l = std::to_string(letra(g));
  return r;
}

// The views are valid only while v lives and its strings are not changed.
Lista Vistas(const std::vector<std::string>& v) { return Lista(v.begin(), v.end()); }

// Sizes across word boundaries; small alphabets for many ties, large ones
// for lines that occur only a few times.
TEST(Comunes, IgualAlCaminoDeLaTablaCompleta) {
  std::mt19937 g(7);
  std::uniform_int_distribution<std::size_t> largo(0, 150);
  const int alfabetos[] = {1, 2, 3, 6, 40, 300};
  for (int vez = 0; vez < 600; ++vez) {
    int letras = alfabetos[vez % 6];
    auto x = Aleatoria(g, largo(g), letras);
    auto y = Aleatoria(g, largo(g), letras);
    // Compares the pairs themselves, not their number, because two matchings of equal length can
    // lead to different merged texts.
    ASSERT_EQ(comunes(Vistas(x), Vistas(y)), ComunesConTabla(x, y)) << "vez " << vez;
  }
}

// Above the cap the matching still pairs equal lines, in order, as many as
// the table does.
TEST(Comunes, EnEspacioLinealEsIgualDeLarga) {
  std::mt19937 g(11);
  std::uniform_int_distribution<std::size_t> largo(0, 200);
  for (int vez = 0; vez < 300; ++vez) {
    auto x = Aleatoria(g, largo(g), 2 + vez % 5);
    auto y = Aleatoria(g, largo(g), 2 + vez % 5);
    // The cap runs from 1 to 64 cells, so even a middle of 9 by 9 lines, 81 cells, is above every
    // value used and goes the linear way.
    std::size_t tope = 1 + vez % 64;
    Pares p = comunesConTope(Vistas(x), Vistas(y), tope);
    // The right length together with equal lines and strictly rising indices, checked below,
    // proves a longest common subsequence without fixing which one.
    ASSERT_EQ(p.size(), ComunesConTabla(x, y).size()) << "vez " << vez;
    for (std::size_t k = 0; k < p.size(); ++k) {
      ASSERT_EQ(x[p[k].first], y[p[k].second]);
      if (k > 0) {
        ASSERT_TRUE(p[k].first > p[k - 1].first && p[k].second > p[k - 1].second);
      }
    }
  }
}

TEST(FundirLineas, NoDependeDelOrdenDeAyB) {
  std::mt19937 g(3);
  std::uniform_int_distribution<std::size_t> largo(0, 12);
  std::uniform_int_distribution<int> moneda(0, 3);
  const char* finales[] = {"", "\n", "\r\n"};
  for (int vez = 0; vez < 3000; ++vez) {
    auto texto = [&] {
      std::string t;
      std::size_t n = largo(g);
      for (std::size_t i = 0; i < n; ++i) {
        int k = moneda(g);
        // One draw in four gives a line with only a space, which counts as blank; the others give
        // a letter from a to d, few enough that lines repeat often within and across versions.
        t += k == 3 ? std::string(" ") : std::string(1, static_cast<char>('a' + moneda(g)));
        if (i + 1 < n) t += moneda(g) == 0 ? "\r\n" : "\n";
      }
      // Without the check, a text of zero lines could become a lone terminator, which is one blank
      // line.
      if (n > 0) t += finales[moneda(g) % 3];
      return t;
    };
    std::string o = texto(), a = texto(), b = texto();
    ASSERT_EQ(FundirLineas(o, a, b), FundirLineas(o, b, a))
        << testing::PrintToString(o) << " " << testing::PrintToString(a) << " " << testing::PrintToString(b);
  }
}

// A base of unique lines and two sides that edit it in places at least one
// untouched line apart, with new unique lines: every three-way merge tool
// agrees on the result.
struct Historia {
  std::vector<std::string> base, a, b;
};

// Walks the base once, copying untouched runs to both sides and giving each edit to a single side
// while the other keeps the base lines. Since no line occurs twice in a version, there is only one
// longest matching and no tie to break differently.
Historia Crecer(std::mt19937& g, int vez) {
  std::uniform_int_distribution<int> d(0, 99);
  Historia h;
  std::size_t n = static_cast<std::size_t>(d(g) % 30);
  for (std::size_t i = 0; i < n; ++i) h.base.push_back("linea " + std::to_string(vez) + "." + std::to_string(i));
  int nuevas = 0;
  // The counter is shared by both sides, so no two added lines in a history are equal.
  auto nueva = [&](char lado) { return std::string("nueva ") + lado + std::to_string(nuevas++); };
  std::size_t pos = 0;
  bool primera = true;
  while (pos <= n) {
    // Untouched lines before the next edit: at least one after an edit.
    std::size_t quietas = static_cast<std::size_t>(d(g) % 4) + (primera ? 0 : 1);
    primera = false;
    for (std::size_t k = 0; k < quietas && pos < n; ++k, ++pos) {
      h.a.push_back(h.base[pos]);
      h.b.push_back(h.base[pos]);
    }
    // At the end of the base an edit can only append, as there is nothing left to remove; half the
    // time the history stops here instead, leaving the last lines untouched.
    if (pos == n && quietas > 0 && d(g) < 50) break;
    char lado = d(g) < 50 ? 'a' : 'b';
    std::vector<std::string>& cambia = lado == 'a' ? h.a : h.b;
    std::vector<std::string>& queda = lado == 'a' ? h.b : h.a;
    std::size_t borradas = std::min<std::size_t>(static_cast<std::size_t>(d(g) % 3), n - pos);
    std::size_t puestas = static_cast<std::size_t>(d(g) % 3);
    // An edit that neither removes nor adds would change nothing, so it adds one line.
    if (borradas == 0 && puestas == 0) puestas = 1;
    for (std::size_t k = 0; k < borradas; ++k) queda.push_back(h.base[pos + k]);
    for (std::size_t k = 0; k < puestas; ++k) cambia.push_back(nueva(lado));
    pos += borradas;
    // The loop condition still holds at pos == n, and another round would put a second edit right
    // next to this one with no untouched line between, which the tools may report as a conflict.
    if (pos == n) break;
  }
  return h;
}

// Gives each test its own temporary folder, where Correr writes the three versions under fixed
// names and runs a tool on them; the folder is removed afterwards.
class Diferencial : public testing::Test {
 protected:
  void SetUp() override {
    std::string plantilla = (std::filesystem::temp_directory_path() / "fundir-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the string holds the real folder name only after this
    // call.
    ASSERT_NE(mkdtemp(plantilla.data()), nullptr);
    dir_ = plantilla;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Correr(const std::string& programa, std::vector<std::string> args, const Historia& h) {
    for (auto [nombre, lineas] : {std::pair{"base", &h.base}, {"a", &h.a}, {"b", &h.b}}) {
      EXPECT_TRUE(comun::archivos::Escribir(dir_ + "/" + nombre, Texto(*lineas), 0644));
    }
    auto hecho = comun::proceso::Ejecutar({.programa = programa, .argumentos = std::move(args), .carpeta = dir_});
    EXPECT_TRUE(hecho) << programa;
    // The expectation above does not stop the function, so this return keeps an empty result from
    // being dereferenced.
    if (!hecho) return "";
    // Both tools exit with a nonzero code on conflicts, so 0 also confirms that the history merges
    // cleanly and the output has no markers.
    EXPECT_EQ(hecho->codigo, 0) << programa << ": " << hecho->errores;
    return hecho->salida;
  }

  std::string dir_;
};

TEST_F(Diferencial, IgualQueGitMergeFileYDiff3) {
  auto git = comun::proceso::Buscar("git", getenv("PATH") ? getenv("PATH") : "");
  // This local name hides the function diff3 inside the test, which only calls FundirLineas.
  auto diff3 = comun::proceso::Buscar("diff3", getenv("PATH") ? getenv("PATH") : "");
  KOBREL_REQUIERE_PAR(git && diff3, "git o diff3 (apt git diffutils)");
  std::mt19937 g(2025);
  for (int vez = 0; vez < 250; ++vez) {
    Historia h = Crecer(g, vez);
    std::string nuestro = FundirLineas(Texto(h.base), Texto(h.a), Texto(h.b));
    // The tools take the base between the two sides, while FundirLineas takes it first.
    ASSERT_EQ(nuestro, Correr(*git, {"merge-file", "-p", "a", "base", "b"}, h)) << "vez " << vez;
    if (vez % 5 == 0) {
      ASSERT_EQ(nuestro, Correr(*diff3, {"-m", "a", "base", "b"}, h)) << "vez " << vez;
    }
  }
}

TEST_F(Diferencial, UnaTablaGrandeComoGit) {
  // 5,000 lines, one side editing every tenth line and the other every tenth
  // from the fifth: a middle whose stored table takes huge pages.
  auto git = comun::proceso::Buscar("git", getenv("PATH") ? getenv("PATH") : "");
  KOBREL_REQUIERE_PAR(git.has_value(), "git (apt git)");
  Historia h;
  for (int k = 0; k < 5000; ++k) {
    const std::string l = "- 2025-" + std::to_string(1 + k % 12) + ": nota " + std::to_string(k) + " sobre c\xC3\xB3mo trabaja";
    h.base.push_back(l);
    // The edits of the two sides are five lines apart, with four untouched lines between them, so
    // nothing conflicts. Against the base, either side leaves a middle of 4,991 by 4,991 lines
    // once the common head and tail are off: about 24.9 million cells, well under kTopeDeCeldas.
    h.a.push_back(k % 10 == 0 ? l + " (a)" : l);
    h.b.push_back(k % 10 == 5 ? l + " (b)" : l);
  }
  EXPECT_EQ(FundirLineas(Texto(h.base), Texto(h.a), Texto(h.b)),
            Correr(*git, {"merge-file", "-p", "a", "base", "b"}, h));
}

// A base older than what the file and the incoming version share: a line
// both hold past it is added once, and so is a line a side moved; the
// file's copies and order stay, and what FundirLineas keeps otherwise is
// kept.
TEST(ConLineasDeMas, CuentaCadaLineaNoEnBlanco) {
  // The question goes one way: b may hold more than a, and order plays no part. Totals do not
  // decide it either: in the fourth case both have two lines, but "- uno" occurs twice in a and
  // once in b.
  const struct {
    const char* a;
    const char* b;
    bool deMas;
  } casos[] = {
      {"- uno\n- dos\n", "- uno\n- dos\n- tres\n", false},
      {"- uno\n- dos\n", "- dos\n- uno\n", false},
      {"- uno\n- dos\n", "- uno\n", true},
      {"- uno\n- uno\n", "- uno\n- otra\n", true},
      {"- uno\n\n\n", "- uno\n", false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(ConLineasDeMas(c.a, c.b), c.deMas) << c.a << "|" << c.b;
  }
}

TEST(FundirSinRepetir, NoAnadeLoQueElArchivoYaTiene) {
  struct Caso {
    const char* caso;
    std::string base, propio, entrante, fundido;
  };
  // In the first case x and w are held once by each side, so they stay once, in the file's order,
  // and only a is added: h, c, x, w, a. Where the two sides hold the same lines in another order,
  // the result is the file itself. The two cases whose expected text comes from FundirLineas have
  // no repeated non-blank line past the base, so both merges must agree.
  const Caso casos[] = {
      {"dos líneas que ambos tienen, en otro orden", "h\n", "h\nc\nx\nw\n", "h\nw\nx\na\n", "h\nc\nx\nw\na\n"},
      {"en CR LF", "h\r\n", "h\r\nc\r\nx\r\nw\r\n", "h\r\nw\r\nx\r\na\r\n", "h\r\nc\r\nx\r\nw\r\na\r\n"},
      {"el archivo la tiene dos veces: se quedan las dos", "h\n", "h\nx\nw\nx\n", "h\nw\nx\n", "h\nx\nw\nx\n"},
      {"la línea en blanco que la entrante trajo antes de la copia se va con ella", "h\n", "h\n\nx\n\nw\n",
       "h\n\nw\n\nx\n", "h\n\nx\n\nw\n"},
      {"las líneas en blanco no cuentan", "h\n", "h\nc\n\n\n", "h\n\n\nw\n",
       FundirLineas("h\n", "h\nc\n\n\n", "h\n\n\nw\n")},
      {"una línea de la base que la entrante quitó se va", "h\nx\n", "h\nx\nc\n", "h\nw\n", "h\nw\nc\n"},
      {"cada lado movió una línea de la base a otro sitio", "h\na\nc\nd\nb\n", "h\na\nb\nd\nc\n", "h\na\nb\nc\nd\n",
       "h\na\nb\nd\nc\n"},
      {"sin nada repetido, lo mismo que FundirLineas", "h\n", "h\nc\n", "h\nw\n", FundirLineas("h\n", "h\nc\n", "h\nw\n")},
  };
  for (const Caso& c : casos) {
    // The sides are not exchanged here as they are for FundirLineas: the file's order wins, so
    // swapping them may change the result.
    EXPECT_EQ(FundirSinRepetir(c.base, c.propio, c.entrante), c.fundido) << c.caso;
  }
}

}  // namespace
}  // namespace carpeta
