/*
 * Checks the held look and what is made from it: palette lookup, decoding and its error texts, the
 * style sheet, the palette list, the logo and the fonts. Most tests start from `Leer`, so they pin
 * the real content of the look, and a deliberate change to it has to be matched here. Others feed
 * small hand-made texts to reach the error paths. The checks with xmllint and fc-scan need those
 * programs on the machine and come on top of checks that do not.
 */
#include "marca/marca.h"

#include <gtest/gtest.h>

#include <sstream>

#include "comun/json_lector.h"
#include "comun/proceso.h"
#include "pruebas/carpeta/ayudas.h"
#include "pruebas/pares.h"

namespace marca {
namespace {

// The newlines are removed, and the one at the end of the text adds no empty last line.
std::vector<std::string> Lineas(const std::string& texto) {
  std::vector<std::string> lineas;
  std::istringstream s(texto);
  for (std::string l; std::getline(s, l);) lineas.push_back(l);
  return lineas;
}

TEST(Marca, PaletaPorSuIdOLaDeSerie) {
  const Aspecto a = Leer();
  EXPECT_EQ(a.DeSerie, "pizarra");
  EXPECT_EQ(a.Icono, "laton");
  ASSERT_EQ(a.Paletas.size(), 4u);
  // The empty id and the unknown "azul" fall back to the default palette. So does "LATON": ids
  // depend on letter case, although the JSON keys do not.
  const struct {
    const char* id;
    const char* paleta;
    const char* boton;
  } casos[] = {
      {"", "pizarra", "#3B7770"},     {"azul", "pizarra", "#3B7770"}, {"laton", "laton", "#E8E2D6"},
      {"piedra", "piedra", "#A7B0B8"}, {"noche", "noche", "#E9E4D8"},   {"LATON", "pizarra", "#3B7770"},
  };
  for (const auto& c : casos) {
    const Paleta& p = a.Paleta(c.id);
    EXPECT_EQ(p.ID, c.paleta) << c.id;
    EXPECT_EQ(p.Colores.at("boton"), c.boton) << c.id;
  }
  for (const Paleta& p : a.Paletas) {
    EXPECT_EQ(p.Colores.size(), 16u) << p.ID;
    for (const auto& [nombre, color] : p.Colores) {
      EXPECT_EQ(color.size(), 7u) << p.ID << " " << nombre;
      // Lower-case digits would fail: colours are expected as "#" and six upper-case digits.
      EXPECT_EQ(color.find_first_not_of("#0123456789ABCDEF"), std::string::npos) << p.ID << " " << nombre;
    }
  }
  EXPECT_EQ(a.Paleta("pizarra").Nombre, "Pizarra y petróleo");
}

// The list lacks its own default. A known id is still found, since the default is looked for only
// after the first search fails. `EXPECT_DEATH` runs the statement in a child process, so the abort
// does not end the test program.
TEST(MarcaDeathTest, SinLaPaletaDeSerieSePara) {
  Aspecto a;
  a.DeSerie = "pizarra";
  a.Paletas.push_back(Paleta{.ID = "laton"});
  EXPECT_EQ(a.Paleta("laton").ID, "laton");
  EXPECT_DEATH(a.Paleta("azul"), "marca: no está la paleta de serie, pizarra");
}

TEST(Marca, DecodificarSaltaLoQueNoConoceYDiceQueFalla) {
  // "que" and "otra" are passed over, "De_Serie" matches in spite of its capitals, and members
  // left out keep their initial values.
  auto a = Decodificar(R"({"que": "x", "otra": [1], "De_Serie": "b", "paletas": [{"id": "b", "colores": {"x": "#000000"}}],
                           "letras": [{"archivo": "a.ttf", "grosor": 500}]})");
  ASSERT_TRUE(a) << a.error().Texto();
  EXPECT_EQ(a->DeSerie, "b");
  ASSERT_EQ(a->Paletas.size(), 1u);
  EXPECT_EQ(a->Paletas[0].Colores.at("x"), "#000000");
  ASSERT_EQ(a->Letras.size(), 1u);
  EXPECT_EQ(a->Letras[0].Grosor, 500);

  // "400" is a text and 400.5 a number that is not whole, so both fail on "grosor" with different
  // wording. The last text is cut short, and there the JSON reader's own error comes through
  // unchanged.
  const struct {
    const char* texto;
    const char* error;
  } casos[] = {
      {R"({"paletas": "x"})", "\"paletas\" tiene un texto y debería tener una lista"},
      {R"({"letras": [{"grosor": "400"}]})", "\"grosor\" tiene un texto y debería tener un número entero"},
      {R"({"letras": [{"grosor": 400.5}]})", "\"grosor\" tiene un número y debería tener un número entero"},
      {R"({"paletas": [{"colores": {"tinta": 1}}]})", "\"tinta\" tiene un número y debería tener un texto"},
      {R"([])", "el aspecto tiene una lista y debería tener un objeto"},
      {R"({"de_serie": )", "el JSON se corta antes de acabar"},
  };
  for (const auto& c : casos) {
    auto malo = Decodificar(c.texto);
    ASSERT_FALSE(malo) << c.texto;
    EXPECT_EQ(malo.error().Texto(), c.error);
  }
}

TEST(Marca, HojaDeEstilo) {
  const std::string css = Leer().CSS();
  EXPECT_EQ(css.size(), 2898u);
  // Compared byte for byte with a stored sheet; a wanted change to the look or to the writer must
  // update that file and the size above.
  EXPECT_EQ(css, pruebas::Leer(KOBREL_RAIZ "/pruebas/marca/aspecto.css"));

  // The comment, five fonts, then six blocks: the default, one per palette
  // in file order, and the icon's colours.
  const std::vector<std::string> lineas = Lineas(css);
  ASSERT_FALSE(lineas.empty());
  EXPECT_EQ(lineas[0], "/* Escrito por la app desde marca/aspecto.json: no se cambia aquí. */");
  std::vector<std::string> selectores;
  int fuentes = 0;
  for (const std::string& l : lineas) {
    if (l.starts_with("@font-face { font-family: \"")) ++fuentes;
    // The font rules do not end in " {", so they are counted apart and stay out of this list.
    if (l.ends_with(" {")) selectores.push_back(l);
  }
  EXPECT_EQ(fuentes, 5);
  EXPECT_EQ(selectores, (std::vector<std::string>{":root {", ":root[data-aspecto=\"pizarra\"] {",
                                                  ":root[data-aspecto=\"laton\"] {", ":root[data-aspecto=\"piedra\"] {",
                                                  ":root[data-aspecto=\"noche\"] {", ":root {"}));
  // Names sorted as written, underscores included.
  EXPECT_LT(css.find("--borde:"), css.find("--boton:"));
  // They first differ at the third letter, and "l" comes before "q".
  EXPECT_LT(css.find("--mal:"), css.find("--maquina:"));
  EXPECT_TRUE(css.ends_with(":root {\n  --icono-acento: #BC9E66;\n  --icono-noche: #16181B;\n}\n"));
}

TEST(Marca, ListaDePaletas) {
  const Aspecto a = Leer();
  const std::string json = a.PaletasJSON();
  // The key here is "deSerie", while the source file spells it "de_serie".
  EXPECT_TRUE(json.starts_with("{\n \"deSerie\": \"pizarra\",\n \"paletas\": [\n  {\n   \"id\": \"pizarra\",\n"));
  EXPECT_TRUE(json.ends_with("\n ]\n}\n"));
  EXPECT_NE(json.find("\"nombre\": \"Pizarra y petróleo\""), std::string::npos);
  // The list carries palettes only; the icon's palette and the fonts must not slip into it.
  EXPECT_EQ(json.find("icono"), std::string::npos);
  EXPECT_EQ(json.find("letras"), std::string::npos);
  // Read back, it is the palettes of the look, colour names in byte order.
  auto valor = comun::json::Leer(json);
  ASSERT_TRUE(valor);
  ASSERT_EQ((*valor)["paletas"].size(), a.Paletas.size());
  for (std::size_t i = 0; i < a.Paletas.size(); ++i) {
    const auto& p = (*valor)["paletas"][i];
    EXPECT_EQ(p["id"], a.Paletas[i].ID);
    EXPECT_EQ(p["nombre"], a.Paletas[i].Nombre);
    std::vector<std::string> nombres;
    for (const auto& [nombre, color] : p["colores"].items()) {
      nombres.push_back(nombre);
      // `at` throws on a colour name the look does not have, so an invented name fails the test as
      // well.
      EXPECT_EQ(color, a.Paletas[i].Colores.at(nombre));
    }
    EXPECT_TRUE(std::is_sorted(nombres.begin(), nombres.end()));
    // Together with the loop above, 16 names show that no colour was lost.
    EXPECT_EQ(nombres.size(), 16u);
  }
}

TEST(Marca, LogoDeLaK) {
  const Aspecto a = Leer();
  auto svg = a.SVGDeLaK(Icono());
  ASSERT_TRUE(svg) << svg.error().Texto();
  EXPECT_TRUE(svg->starts_with(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"172 252 680 520\"><path transform=\"translate(178.88 "
      "742.21) scale(0.32108 -0.32108)\" fill=\"#BC9E66\" stroke=\"#BC9E66\" stroke-width=\"170\" "
      "stroke-linejoin=\"round\" d=\"M"))
      << *svg;
  EXPECT_TRUE(svg->ends_with("Z\"/></svg>\n"));
  // The first newline is also the last character, so the whole drawing is one line.
  EXPECT_EQ(svg->find('\n'), svg->size() - 1);

  // The start of a path element, left open so that each case can add its own attributes and close
  // it.
  const std::string k = "<path id=\"letra-k\" transform=\"translate(1 2)\" fill=\"#000\" ";
  const struct {
    std::string icono;
    std::string resultado;  // the path's attributes after d, or the error
  } casos[] = {
      {"<svg>" + k + "stroke-width=\"12.5\" d=\"M0 0Z\"/></svg>", "stroke-width=\"12.5\""},
      {"<svg><path id=\"otra\" d=\"M0 0\"/></svg>", "herramientas/icono/kobrel.svg no tiene la K (#letra-k)"},
      // The width must stand between the transform and the outline of that path.
      {"<svg stroke-width=\"9\">" + k + "d=\"M0 0Z\"/><path stroke-width=\"9\"/></svg>",
       "la K de herramientas/icono/kobrel.svg no tiene su trazo (stroke-width)"},
      {"<svg>" + k + "d=\"M0 0Z\" stroke-width=\"9\"/></svg>",
       "la K de herramientas/icono/kobrel.svg no tiene su trazo (stroke-width)"},
      {"<svg>" + k + "stroke-width=\"ancho\" d=\"M0 0Z\"/></svg>",
       "la K de herramientas/icono/kobrel.svg no tiene su trazo (stroke-width)"},
  };
  for (const auto& c : casos) {
    auto r = a.SVGDeLaK(c.icono);
    // A case that should fail but succeeds is caught too, because its expected error text is then
    // searched for in the drawing and not found.
    if (r) {
      EXPECT_NE(r->find(c.resultado), std::string::npos) << *r;
      EXPECT_NE(r->find("transform=\"translate(1 2)\""), std::string::npos) << *r;
    } else {
      EXPECT_EQ(r.error().Texto(), c.resultado) << c.icono;
    }
  }

  // Comes after the checks that need no outside program, so those have already run when xmllint is
  // missing.
  if (pruebas::Programa("xmllint").empty()) KOBREL_FALTA_PAR("xmllint (apt libxml2-utils)");
  // Both the logo made here and the drawing it comes from must be well-formed XML; "--noout"
  // leaves just the verdict in the exit status.
  for (std::string_view documento : {std::string_view(*svg), Icono()}) {
    auto hecho = comun::proceso::Ejecutar({.programa = pruebas::Programa("xmllint"),
                                           .argumentos = {"--noout", "-"},
                                           .entrada = std::string(documento)});
    ASSERT_TRUE(hecho);
    EXPECT_EQ(hecho->codigo, 0) << hecho->errores;
  }
}

// The held fonts are the five the look names: fontconfig reads each one's names and weight.
TEST(Marca, LetrasConSusNombres) {
  const Aspecto a = Leer();
  ASSERT_EQ(a.Letras.size(), 5u);
  const std::string fcScan = pruebas::Programa("fc-scan");
  for (const Letra& l : a.Letras) {
    auto bytes = ArchivoDeLetras(l.Archivo);
    ASSERT_TRUE(bytes) << l.Archivo;
    // A low floor that catches an empty or badly cut file.
    EXPECT_GT(bytes->size(), 20000u);
    // The length 4 is needed: the literal begins with a zero byte, so without it the view would be
    // empty and each file would pass.
    EXPECT_TRUE(bytes->starts_with(std::string_view("\0\1\0\0", 4))) << l.Archivo << " is not TrueType";
    auto licencia = ArchivoDeLetras(l.Licencia);
    ASSERT_TRUE(licencia) << l.Licencia;
    EXPECT_NE(licencia->find("SIL OPEN FONT LICENSE Version 1.1"), std::string::npos) << l.Licencia;
    // Without fc-scan the loop still checks the held bytes and licences of every font; the missing
    // program is reported at the end.
    if (fcScan.empty()) continue;
    // The tool is given a path, so it reads the copy in the build folder and not the held bytes.
    auto hecho = comun::proceso::Ejecutar(
        {.programa = fcScan,
         .argumentos = {"--format", "%{postscriptname}|%{fullname}|%{family}", KOBREL_BUILD "/letras/" + l.Archivo}});
    ASSERT_TRUE(hecho);
    // A font whose full name differs from its family is expected to list both: family "X" and name
    // "X Medium" give "X,X Medium".
    EXPECT_EQ(hecho->salida, l.PostScript + "|" + l.Nombre + "|" +
                                 (l.Familia == l.Nombre ? l.Familia : l.Familia + "," + l.Nombre));
  }
  // The two licences are held under separate names but must have the same bytes.
  EXPECT_EQ(*ArchivoDeLetras("ibm-plex-sans-OFL.txt"), *ArchivoDeLetras("ibm-plex-mono-OFL.txt"));
  auto falta = ArchivoDeLetras("otra.ttf");
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error().Texto(), "no he podido abrir letras/otra.ttf: no existe");
  if (fcScan.empty()) KOBREL_FALTA_PAR("fc-scan (apt fontconfig)");
}

}  // namespace
}  // namespace marca
