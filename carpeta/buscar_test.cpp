/*
 * Checks the word search from its parts up to the whole. Normalising, splitting a query and
 * choosing files are pinned by tables of cases, then small temporary folders pin ranking,
 * grouping, the cut at 20 and the clients' inboxes. The last tests generate folders from fixed
 * seeds and compare Buscar, with its blocks, threads and partial rankings, against
 * BuscarSinAtajos, a slow search that does the same work in plain steps. A change to the search
 * rules therefore has to be made in both, or those comparisons fail.
 */
#include "carpeta/buscar.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdint>

#include "carpeta/lista.h"
#include "carpeta/perfiles.h"
#include "comun/unicode.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace carpeta {
namespace {

// The tilde is the one combining mark that survives, which is why "ÀÉÎÕÜ" keeps its õ but loses
// the other accents. Simple lower case maps one character to one, so ß does not become ss. A byte
// that is not UTF-8 comes out as U+FFFD.
TEST(Normalizar, AccentsGoTheTildeStays) {
  struct Caso {
    std::string entrada, salida;
  } casos[] = {
      {"Canción", "cancion"},       {"Ñandú", "ñandu"},          {"façade", "facade"},
      {"ã", "ã"},                   {"CAFÉ", "cafe"},            {"Peña", "peña"},
      {"Cafe\xCC\x81", "cafe"},     // decomposed accent
      {"N\xCC\x83", "ñ"},           // decomposed tilde composes
      {"ÀÉÎÕÜ", "aeiõu"},           {"Straße", "straße"},        {"ΆΘΉΝΑ", "αθηνα"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      // Runs of ASCII are lowered eight bytes at a time: the letters' neighbours stay.
      {"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[`az{ Más", "@abcdefghijklmnopqrstuvwxyz[`az{ mas"},
  };
  for (const Caso& c : casos) EXPECT_EQ(Normalizar(c.entrada), c.salida) << c.entrada;
}

// Texts of Latin letters, punctuation and symbols are normalised character
// by character; a combining accent at the end (which is dropped) forces the
// whole way. Both must agree.
TEST(Normalizar, CharacterByCharacterAgreesWithTheWholeWay) {
  // The seed is fixed, so a failing text comes back on the next run.
  std::uint64_t semilla = 7;
  auto azar = [&semilla](std::uint64_t n) {
    semilla = semilla * 6364136223846793005ULL + 1442695040888963407ULL;
    return (semilla >> 33) % n;
  };
  // Each pair is a half-open range: the offset drawn is below r[1] - r[0], so U+007F and U+0300
  // themselves are never produced, and with them no mark of the U+0300 block.
  const char32_t rangos[][2] = {{0x20, 0x7F}, {0x80, 0x300}, {0x2000, 0x2C00}, {0xFE00, 0xFE10}};
  for (int k = 0; k < 2000; ++k) {
    std::string s;
    for (int n = 0; n < 12; ++n) {
      const auto& r = rangos[azar(4)];
      char32_t c = r[0] + static_cast<char32_t>(azar(r[1] - r[0]));
      // These are combining marks for symbols, lying inside the third range. Skipping one still
      // uses up a turn, so a text may have fewer than 12 characters.
      if (c >= 0x20D0 && c <= 0x20FF) continue;
      comun::unicode::Codificar(c, s);
    }
    // The appended U+0301 has to vanish in normalisation, so both calls must give the same string
    // although the second has a combining mark to deal with.
    ASSERT_EQ(Normalizar(s), Normalizar(s + "\xCC\x81")) << s;
  }
}

TEST(PalabrasDe, SplitsNormalisesAndDropsRepeats) {
  using V = std::vector<std::string>;
  EXPECT_EQ(PalabrasDe("café, Té"), (V{"cafe", "te"}));
  EXPECT_EQ(PalabrasDe(" ,, "), V{});
  EXPECT_EQ(PalabrasDe(""), V{});
  // The no-break space U+00A0 and the em space U+2003 split words as a plain space does. The
  // second "peña" repeats the first once normalised, while "PENA" has no tilde and stays a word of
  // its own.
  EXPECT_EQ(PalabrasDe("Peña peña,PENA\xC2\xA0y\xE2\x80\x83z"), (V{"peña", "pena", "y", "z"}));
  EXPECT_EQ(PalabrasDe("\xCC\x81 a"), (V{"a"}));  // a lone accent normalises to nothing
}

// Paths are compared in lower case, so "Rutinas/" and "ideas.MD" follow the same rules as their
// lower-case forms. "aprendizajes-.md" and "perfil-.md" have nothing between the dash and the
// extension, so they count as ordinary notes. "rutinas.md" is a file name, and the exclusion looks
// at folders.
TEST(seBusca, WhichFiles) {
  struct Caso {
    std::string ruta, slug;
    bool busca;
  } casos[] = {
      {"aprendizajes.md", "", true},
      {"quien-soy.md", "", true},
      {"bitacora/2025-05.md", "", true},
      {"notas/ideas.MD", "", true},
      {"aprendizajes-acme.md", "", false},
      {"aprendizajes-acme.md", "acme", true},
      {"clientes/Aprendizajes-Acme.md", "acme", true},
      {"aprendizajes-beta.md", "acme", false},
      {"aprendizajes-.md", "", true},
      {"Rutinas/semana.md", "", false},
      {"a/rutinas/b/x.md", "", false},
      {"rutinas.md", "", true},
      {"perfil.md", "", false},
      {"viejo/Perfil.md", "", false},
      {"perfil-acme.md", "acme", false},
      {"instrucciones.md", "", false},
      {"notas.txt", "", false},
      {"perfil-.md", "", true},
  };
  for (const Caso& c : casos) EXPECT_EQ(seBusca(c.ruta, c.slug), c.busca) << c.ruta << " " << c.slug;
}

TEST(Buscar, MatchesRanksAndGroups) {
  pruebas::CarpetaTemporal c;
  c.Escribir("aprendizajes.md",
             "# Aprendizajes\n\n"
             "- **2024-01-01** · Tomamos cafe con Ana\r\n"
             "- **2025-02-01** · Le gusta el té\n"
             "<!-- café escondido -->\n"
             "- **2023-01-01** · Café y té por la tarde\n");
  // The fence lines are skipped but the text between them is searched. "## Sin fecha" has no date,
  // so 2024-05-03 would still hold under it; the last line has its own date, which goes first.
  c.Escribir("bitacora/2024-05.md",
             "## 2024-05-03 reunión con el cliente\n"
             "- Reunión con Acme\n"
             "```\n"
             "- un té dentro del bloque\n"
             "```\n"
             "## Sin fecha\n"
             "- 2024-06-01 otro café\n");
  // These three files hold both words, so they would rank among the top results if they were
  // searched.
  c.Escribir("perfil.md", "café té");
  c.Escribir("instrucciones.md", "café té");
  c.Escribir("Rutinas/x.md", "café té");
  c.Escribir("latin1.md", "cafe te, se\xF1or");  // Latin-1: skipped
  auto r = Buscar(c.ruta(), "café, Té", "");
  ASSERT_TRUE(r.has_value()) << r.error().Texto();
  // Two words first; then the newer date; "te" is inside "cliente" too, but
  // the heading itself is never a result.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].Archivo, "aprendizajes.md");
  // The 2023 line leads with two words although its date is the oldest. A group stands where its
  // best line ranks and gathers its later ones: the 2024-01-01 line ranks below both lines of the
  // bitacora file, yet is shown before them.
  EXPECT_EQ((*r)[0].Lineas,
            (std::vector<std::string>{"- **2023-01-01** · Café y té por la tarde",
                                      "- **2025-02-01** · Le gusta el té",
                                      "- **2024-01-01** · Tomamos cafe con Ana"}));
  EXPECT_EQ((*r)[1].Archivo, "bitacora/2024-05.md");
  EXPECT_EQ((*r)[1].Lineas,
            (std::vector<std::string>{"- 2024-06-01 otro café", "- un té dentro del bloque"}));
  EXPECT_EQ(JuntarResultados(*r),
            "aprendizajes.md:\n"
            "- **2023-01-01** · Café y té por la tarde\n"
            "- **2025-02-01** · Le gusta el té\n"
            "- **2024-01-01** · Tomamos cafe con Ana\n\n"
            "bitacora/2024-05.md:\n"
            "- 2024-06-01 otro café\n"
            "- un té dentro del bloque");
}

TEST(Buscar, HeadingDatesAndTies) {
  pruebas::CarpetaTemporal c;
  // This line lacks the searched word, so the file must leave no group in the answer.
  c.Escribir("a.md", "x sin fecha\n");
  c.Escribir("bitacora/2024-05.md", "## 2024-05-03\n- Reunión con Acme\n# Título\n- otra reunion\n");
  c.Escribir("b.md", "- reunión b1\n- reunión b2\n");
  // The date comes from the line itself and ties with the two lines under the 2024-05-03 heading.
  // An empty date compares lower than a written one, which puts b.md last although it precedes
  // c.md in the list.
  c.Escribir("c.md", "- reunión 2024-05-03 c\n");
  auto r = Buscar(c.ruta(), "reunion", "");
  ASSERT_TRUE(r.has_value());
  // Dated lines first (the heading's date carries on under a heading
  // without one; a tie keeps list order), then undated ones in list order.
  EXPECT_EQ(JuntarResultados(*r),
            "bitacora/2024-05.md:\n- Reunión con Acme\n- otra reunion\n\n"
            "c.md:\n- reunión 2024-05-03 c\n\n"
            "b.md:\n- reunión b1\n- reunión b2");
}

TEST(Buscar, PenaIsNotPeñaAndWordsInsideWords) {
  pruebas::CarpetaTemporal c;
  c.Escribir("notas.md", "Vive en la Peña\nEl cliente llamó\n");
  EXPECT_TRUE(Buscar(c.ruta(), "pena", "")->empty());
  EXPECT_EQ(JuntarResultados(*Buscar(c.ruta(), "PEÑA", "")), "notas.md:\nVive en la Peña");
  // Words match anywhere in a line, so "te" is found inside "cliente".
  EXPECT_EQ(JuntarResultados(*Buscar(c.ruta(), "te", "")), "notas.md:\nEl cliente llamó");
  // A query without words is no error: no file is searched and the answer is empty.
  EXPECT_TRUE(Buscar(c.ruta(), " ,, ", "")->empty());
}

TEST(Buscar, CutAtTwenty) {
  pruebas::CarpetaTemporal c;
  std::string texto;
  for (int i = 0; i < 30; ++i) texto += "- línea " + std::to_string(i) + " con té\n";
  c.Escribir("aprendizajes.md", texto);
  auto r = Buscar(c.ruta(), "te", "");
  ASSERT_EQ(r->size(), 1u);
  ASSERT_EQ((*r)[0].Lineas.size(), 20u);
  EXPECT_EQ((*r)[0].Lineas.front(), "- línea 0 con té");
  EXPECT_EQ((*r)[0].Lineas.back(), "- línea 19 con té");
}

TEST(Buscar, ClientsInboxesAndUnclosedComments) {
  pruebas::CarpetaTemporal c;
  c.Escribir("perfil-acme.md", "# Acme\n");
  c.Escribir("perfil-beta.md", "# Beta\n");
  c.Escribir("aprendizajes-acme.md", "- factura acme\n");
  c.Escribir("aprendizajes-beta.md", "- factura beta\n");
  // A comment that is never closed hides the rest of the file, so the second factura must not
  // appear.
  c.Escribir("notas.md", "- factura general\n<!-- sin cerrar\n- factura escondida\n");
  EXPECT_EQ(JuntarResultados(*Buscar(c.ruta(), "factura", "")), "notas.md:\n- factura general");
  // The client is given in capitals and still selects the acme inbox; the beta inbox stays out.
  EXPECT_EQ(JuntarResultados(*Buscar(c.ruta(), "factura", "ACME")),
            "aprendizajes-acme.md:\n- factura acme\n\nnotas.md:\n- factura general");
  auto r = Buscar(c.ruta(), "factura", "gamma");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Es(NoEsCliente));
  EXPECT_FALSE(Buscar(c.ruta() + "/no-existe", "factura", "").has_value());
}

// A group without lines must not leave its name or a blank separator behind.
TEST(JuntarResultados, EmptyGroupsAndLists) {
  EXPECT_EQ(JuntarResultados({}), "");
  EXPECT_EQ(JuntarResultados({{"a.md", {}}, {"b.md", {"x"}}, {"c.md", {}}}), "b.md:\nx");
}

// The search the plain way, as the rules say it: every searched file read and
// cleaned whole, every result kept, a stable sort, the first 20.
std::vector<Hallados> BuscarSinAtajos(const std::string& carpeta, std::string_view consulta) {
  const std::vector<std::string> palabras = PalabrasDe(consulta);
  std::vector<hallada> todas;
  const auto lista = archivosOrdenados(carpeta);
  for (const std::string& ruta : *lista) {
    if (palabras.empty() || !seBusca(ruta, "")) continue;
    auto texto = leerTexto(carpeta, ruta);
    if (!texto) continue;
    std::string_view t = *texto;
    if (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
    std::string limpio;
    for (;;) {
      const std::size_t abre = t.find("<!--");
      if (abre == std::string_view::npos) break;
      limpio += t.substr(0, abre);
      // The search for the end starts after the four opening characters, so "<!-->" does not close
      // itself.
      const std::size_t cierra = t.find("-->", abre + 4);
      // For an unclosed comment the rest becomes empty; the next round finds no opening and ends
      // the loop with nothing more to add.
      t = cierra == std::string_view::npos ? std::string_view() : t.substr(cierra + 3);
    }
    limpio += t;
    std::string fechaDeTitulo;
    // The leftmost match of the pattern is the first date, and f stays empty when there is none.
    // This is a separate route to the result of PrimeraFecha, so a mistake there is not repeated
    // here.
    const auto fechaEn = [](std::string_view l) {
      static const RE2 re(R"((\d{4}-\d{2}-\d{2}))");
      std::string f;
      RE2::PartialMatch(l, re, &f);
      return f;
    };
    std::size_t desde = 0;
    while (desde < limpio.size()) {
      const std::size_t lf = limpio.find('\n', desde);
      std::string_view l = std::string_view(limpio).substr(desde, lf == std::string::npos ? std::string::npos : lf - desde);
      desde = lf == std::string::npos ? limpio.size() : lf + 1;
      // A CR counts as part of the line ending only when an LF follows, as in BuscarEnBloque.
      if (lf != std::string::npos && l.ends_with('\r')) l.remove_suffix(1);
      l = comun::unicode::Recortar(l);
      if (l.empty() || l.starts_with("```") || l.starts_with("~~~")) continue;
      if (l.starts_with('#')) {
        // A heading without a date leaves the earlier one in force.
        if (std::string f = fechaEn(l); !f.empty()) fechaDeTitulo = f;
        continue;
      }
      const std::string normal = Normalizar(l);
      int cuantas = 0;
      for (const std::string& p : palabras) cuantas += normal.find(p) != std::string::npos;
      if (cuantas == 0) continue;
      std::string f = fechaEn(l);
      todas.push_back({ruta, std::string(l), f.empty() ? fechaDeTitulo : f, cuantas, static_cast<int>(todas.size())});
    }
  }
  // The results were added in discovery order, so a stable sort keeps that order among ties. Antes
  // has to compare file and line explicitly because its results arrive from several searchers.
  std::stable_sort(todas.begin(), todas.end(), [](const hallada& a, const hallada& b) {
    if (a.cuantas != b.cuantas) return a.cuantas > b.cuantas;
    return a.fecha > b.fecha;
  });
  if (todas.size() > 20) todas.resize(20);
  std::vector<Hallados> grupos;
  for (const hallada& h : todas) {
    auto g = std::find_if(grupos.begin(), grupos.end(), [&](const Hallados& x) { return x.Archivo == h.archivo; });
    if (g == grupos.end()) g = grupos.insert(grupos.end(), Hallados{h.archivo, {}});
    g->Lineas.push_back(h.linea);
  }
  return grupos;
}

// Files searched on several threads, each keeping only its best lines, give
// the answer of the plain search: many files with many ties (the same count
// and date), headings with and without dates, comments that join lines or
// never close, CR LF, byte-order marks, files that are not UTF-8, and files
// that are not searched.
TEST(Buscar, OnSeveralThreadsAsThePlainWay) {
  pruebas::CarpetaTemporal c;
  const char* const piezas[] = {"café", "Té", "cliente", "reunión", "REUNION", "pena", "peña", "2024-05-03",
                                "2025-01-0", "x", "<!--", "-->", "\r", "\xC2\xA0", "# ", "## 2023-02-02 ",
                                "```", "acción", "Ñandú", "N\xCC\x83" "andu", "\xCE\x86\xCE\xB8", "\xF0\x9F\x98\x80",
                                "\xEF\xBF\xBD", "CAFE\xCC\x81", "\xE2\x80\x83# 2022-12-12", "\xE3\x80\x80", "\xE1\x9A\x80"};
  std::uint64_t semilla = 11;
  const auto azar = [&](std::size_t n) {
    semilla = semilla * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(semilla >> 33) % n;
  };
  for (int f = 0; f < 300; ++f) {
    std::string texto = azar(10) == 0 ? "\xEF\xBB\xBF" : "";
    for (std::size_t l = azar(30); l > 0; --l) {
      for (std::size_t k = azar(6); k > 0; --k) {
        texto += piezas[azar(sizeof piezas / sizeof piezas[0])];
        texto += ' ';
      }
      texto += '\n';
    }
    // The stray byte comes last, so matches earlier in the file must be discarded as well.
    if (azar(25) == 0) texto += "\xFF";
    const char* const sitios[] = {"", "bitacora/", "notas/a/", "notas/b/", "rutinas/", ".oculta/"};
    std::string nombre = sitios[azar(6)] + std::to_string(f) + (azar(12) == 0 ? ".txt" : ".md");
    c.Escribir(nombre, texto);
  }
  // One file searched in several pieces, a heading's date carried across.
  std::string grande = "## 2021-01-01\n";
  // Blocks are read 256 KiB at a time, so 700 KiB takes several, and an open comment may make one
  // grow.
  while (grande.size() < 700 * 1024) {
    for (std::size_t k = azar(6); k > 0; --k) {
      grande += piezas[azar(sizeof piezas / sizeof piezas[0])];
      grande += ' ';
    }
    grande += '\n';
  }
  c.Escribir("notas/grande.md", grande);
  c.Escribir("perfil.md", "café té reunión");
  for (const char* consulta : {"café", "café té", "reunión, peña", "pena", "x", "2024", "zzz", "té cliente acción ñandu",
                               "\xCE\xAC\xCE\xB8", "\xEF\xBF\xBD"}) {
    auto r = Buscar(c.ruta(), consulta, "");
    ASSERT_TRUE(r.has_value()) << r.error().Texto();
    const std::vector<Hallados> esperado = BuscarSinAtajos(c.ruta(), consulta);
    // The text leaves out groups without lines, so the number of groups is compared as well.
    ASSERT_EQ(JuntarResultados(*r), JuntarResultados(esperado)) << consulta;
    ASSERT_EQ(r->size(), esperado.size()) << consulta;
  }
}

// A file of years (over 8 MiB) is read in larger blocks, each looked over
// in pieces at once: the same answer as the plain search, with the rare
// word's lines, headings' dates and a comment across the blocks' ends.
TEST(Buscar, ALargeFileLookedOverInPiecesAsThePlainWay) {
  pruebas::CarpetaTemporal c;
  const std::string relleno = "- **2025-02-03** \xC2\xB7 una l\xC3\xADnea corriente con caf\xC3\xA9 y canci\xC3\xB3n\n";
  // Five spellings that all normalise to "zafiro": capitals, a decomposed accent, a CR before the
  // LF and no-break spaces to trim. They have no date, so they rank by the heading above them.
  const char* const raras[] = {"zafiro", "ZAF\xC3\x8DRO", "Zafi\xCC\x81ro", "un zafiro\r", "\xC2\xA0zafiro\xC2\xA0"};
  std::uint64_t semilla = 5;
  const auto azar = [&](std::size_t n) {
    semilla = semilla * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(semilla >> 33) % n;
  };
  std::string grande;
  int rara = 0;
  // A filler line takes 62 bytes, so 9 MiB holds about 152,000 lines. With 3 draws in 20,000 for a
  // rare word, some 23 are expected, spread over many blocks.
  while (grande.size() < (std::size_t{9} << 20)) {
    const std::size_t que = azar(20000);
    if (que < 3) {
      grande += std::string(raras[rara++ % 5]) + "\n";
    } else if (que < 6) {
      grande += "## 20" + std::to_string(10 + azar(15)) + "-0" + std::to_string(1 + azar(9)) + "-1" + std::to_string(azar(10)) + "\n";
    } else if (que == 6) {
      // Removing the comment joins its two ends into one line, "antes  después zafiro". That line
      // is one result; the hidden zafiro and the filler inside the comment are none.
      grande += "antes <!-- zafiro escondido\n" + relleno + "--> despu\xC3\xA9s zafiro\n";
    } else {
      grande += relleno;
    }
  }
  c.Escribir("aprendizajes.md", grande);
  c.Escribir("notas/corta.md", "# 2020-01-01\nzafiro corto\ncaf\xC3\xA9\n");
  // For "canción" the filler lines all tie on count and date, so the answer is the first 20 in
  // file order. In "zafiro café" no line of the large file holds both words, and the filler's 2025
  // date outranks the headings' years, 2010 to 2024.
  for (const char* consulta : {"zafiro", "zafiro café", "canción", "zzz"}) {
    auto r = Buscar(c.ruta(), consulta, "");
    ASSERT_TRUE(r.has_value()) << r.error().Texto();
    const std::vector<Hallados> esperado = BuscarSinAtajos(c.ruta(), consulta);
    ASSERT_EQ(JuntarResultados(*r), JuntarResultados(esperado)) << consulta;
  }
}

}  // namespace
}  // namespace carpeta
