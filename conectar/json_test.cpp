/*
 * Checks the JSON reader and writer against exact bytes: text goes through leerJSON, which gives a
 * root nodo and an estilo, and escribirJSON turns the two back into text. Tables of cases cover
 * layout, value tokens and error messages, while other tests edit the tree between the two calls
 * or let nodes outlive it. A recurring demand is that written text, read and written once more,
 * stays the same. The last two tests take their inputs from directories under KOBREL_RAIZ, and the
 * final one has a node script compare the trees.
 */
#include "conectar/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "comun/archivos.h"
#include "comun/json_lector.h"
#include "pruebas/pares.h"

namespace conectar {
namespace {

namespace fs = std::filesystem;

// A failed read is recorded without ending the test and gives an empty string, so a loop over
// cases goes on to the next one.
std::string Ida(std::string_view entrada) {
  auto r = leerJSON(entrada);
  EXPECT_TRUE(r) << entrada << ": " << (r ? "" : r.error().Texto());
  if (!r) return "";
  return escribirJSON(r->raiz, r->estilo);
}

// Layout is taken from the input and applied to the whole output, so a list on one line is still
// spread out, one element per line, in the file's own unit.
TEST(Json, ConvencionesDelArchivo) {
  struct Caso {
    std::string entrada;
    // Blank input counts as an empty object with a final newline, even when it has none: "" comes
    // out as "{}\n". A real object without one, as "{...}", stays without it.
    bool bom, crlf, saltoFinal;
    std::string sangria;
    std::string salida;
  };
  // With a unit of four spaces, an inline {"b": true} under "a" is opened up and "b" lands at
  // eight spaces, two units deep.
  const Caso casos[] = {
      {"", false, false, true, "  ", "{}\n"},
      {"  \n\n ", false, false, true, "  ", "{}\n"},
      {"\r\n", false, true, true, "  ", "{}\r\n"},
      {"\xEF\xBB\xBF", true, false, true, "  ", "\xEF\xBB\xBF{}\n"},
      {"\f", false, false, true, "  ", "{}\n"},
      {"{\n\t\"a\": {\n\t\t\"b\": [1, 2]\n\t}\n}\n", false, false, true, "\t",
       "{\n\t\"a\": {\n\t\t\"b\": [\n\t\t\t1,\n\t\t\t2\n\t\t]\n\t}\n}\n"},
      {"{\n    \"a\": {\"b\": true}\n}", false, false, false, "    ",
       "{\n    \"a\": {\n        \"b\": true\n    }\n}"},
      // The first indented line sits two levels deep: its whole run is one level.
      {"{\"a\": {\n    \"b\": null}}\n", false, false, true, "    ",
       "{\n    \"a\": {\n        \"b\": null\n    }\n}\n"},
      {"{\"a\":[1,{}],\"b\":{ },\"c\":[ ]}", false, false, false, "  ",
       "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": {},\n  \"c\": []\n}"},
      {"\xEF\xBB\xBF{\r\n  \"a\": 1\r\n}", true, true, false, "  ", "\xEF\xBB\xBF{\r\n  \"a\": 1\r\n}"},
      // A unit wider than the deepest indented level is not kept: the file
      // would come out on one line and read back with another unit.
      {"{\r\n" + std::string(40, '\t') + "\"a\": 1\r\n}", false, true, false, "  ", "{\r\n  \"a\": 1\r\n}"},
      // Only part of the file in CR LF: every line comes out in CR LF.
      {"{\n  \"a\": 1,\r\n  \"b\": 2\n}\n", false, true, true, "  ",
       "{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}\r\n"},
  };
  for (const auto& c : casos) {
    auto r = leerJSON(c.entrada);
    ASSERT_TRUE(r) << c.entrada << ": " << r.error().Texto();
    EXPECT_EQ(r->estilo.bom, c.bom) << c.entrada;
    EXPECT_EQ(r->estilo.crlf, c.crlf) << c.entrada;
    EXPECT_EQ(r->estilo.saltoFinal, c.saltoFinal) << c.entrada;
    EXPECT_EQ(r->estilo.sangria, c.sangria) << c.entrada;
    EXPECT_EQ(escribirJSON(r->raiz, r->estilo), c.salida) << c.entrada;
  }
}

TEST(Json, ValoresComoEstanOCanonicos) {
  // The literal holding U+2028 is split before its b because a C++ hex escape takes every hex
  // digit that follows, and b is one.
  const std::pair<std::string, std::string> casos[] = {
      // Numbers keep their literal text.
      {R"({"a":1.50,"b":1e3,"c":-0,"d":12345678901234567890123,"e":-1.0E+2})",
       "{\n  \"a\": 1.50,\n  \"b\": 1e3,\n  \"c\": -0,\n  \"d\": 12345678901234567890123,\n  \"e\": -1.0E+2\n}"},
      // Strings are decoded and written in one canonical escaping.
      {R"({"s":"\u0041\/\"\\\b\f\n\r\t\u0001\u001f <&> \u007f"})",
       "{\n  \"s\": \"A/\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f <&> \x7f\"\n}"},
      {R"({"\u0061":"\ud83d\ude00 \u00e9"})", "{\n  \"a\": \"\xF0\x9F\x98\x80 \xC3\xA9\"\n}"},
      {"{\"s\":\"a\xE2\x80\xA8" "b\xE2\x80\xA9\"}", "{\n  \"s\": \"a\\u2028b\\u2029\"\n}"},
      // What decoding cannot give back keeps its token as the file had it.
      {"{\"s\":\"x\xFFy\",\"t\":\"\\ud800\\u0041\",\"k\xFE\":1}",
       "{\n  \"s\": \"x\xFFy\",\n  \"t\": \"\\ud800\\u0041\",\n  \"k\xFE\": 1\n}"},
      {R"({"a":true,"b":false,"c":null,"d":"","e":[[]]})",
       "{\n  \"a\": true,\n  \"b\": false,\n  \"c\": null,\n  \"d\": \"\",\n  \"e\": [\n    []\n  ]\n}"},
  };
  for (const auto& [entrada, salida] : casos) {
    EXPECT_EQ(Ida(entrada), salida) << entrada;
    // The canonical form must be a fixed point; otherwise each edit of a file would change lines
    // nobody touched.
    EXPECT_EQ(Ida(salida), salida) << "second pass of " << entrada;
  }
}

// Decoded text is for comparing and showing, not for writing back: anything but a string gives "",
// and what cannot be decoded becomes U+FFFD, although the writer would keep the original token.
TEST(Json, TextoDeUnValor) {
  auto r = leerJSON("{\"a\":\"x\\u00e9\\n\",\"b\":1,\"c\":\"x\xFF\",\"d\":[\"e\"],\"f\":\"\\udc00\"}");
  ASSERT_TRUE(r);
  const nodo& raiz = r->raiz;
  EXPECT_EQ(texto(raiz.en("a")), "x\xC3\xA9\n");
  EXPECT_EQ(texto(raiz.en("b")), "");
  EXPECT_EQ(texto(raiz.en("c")), "x\xEF\xBF\xBD");
  EXPECT_EQ(texto(raiz.en("d")), "");
  EXPECT_EQ(texto(raiz.en("f")), "\xEF\xBF\xBD");
  EXPECT_EQ(texto(raiz.en("no")), "");
  // Chained lookups need no check between steps: a missing member passes its null on, and a number
  // has no members to find.
  EXPECT_EQ(en(en(&raiz, "no"), "x"), nullptr);
  EXPECT_EQ(en(raiz.en("b"), "x"), nullptr);
}

// With a repeated key, reading, replacing and removing all act on the first occurrence and leave
// the later one alone.
TEST(Json, ClavesRepetidasYEdicion) {
  auto r = leerJSON(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(r);
  nodo& raiz = r->raiz;
  EXPECT_EQ(raiz.en("a")->crudo(), "1");
  // An existing key keeps its position when its value is replaced, while a new key goes to the
  // end.
  raiz.poner("a", valor("x"));
  raiz.poner("nuevo", lista({"p", "q"}));
  EXPECT_EQ(escribirJSON(raiz, r->estilo),
            "{\n  \"a\": \"x\",\n  \"b\": 2,\n  \"a\": 3,\n  \"nuevo\": [\n    \"p\",\n    \"q\"\n  ]\n}");
  // Only the first "a" goes, so the one holding 3 becomes the one found below. Removing a key that
  // is not there changes nothing.
  raiz.quitar("a");
  raiz.quitar("ninguna");
  EXPECT_EQ(escribirJSON(raiz, r->estilo),
            "{\n  \"b\": 2,\n  \"a\": 3,\n  \"nuevo\": [\n    \"p\",\n    \"q\"\n  ]\n}");
  EXPECT_EQ(raiz.en("a")->crudo(), "3");
}

// The lone surrogate in the key has no decoded form, so its token must survive edits that shift
// the members around it.
TEST(Json, EdicionConClavesQueGuardanSuToken) {
  auto r = leerJSON("{\"a\":1,\"\\udfaa\":2,\"b\":3}");
  ASSERT_TRUE(r);
  r->raiz.quitar("a");
  r->raiz.poner("c", valor(4));
  EXPECT_EQ(escribirJSON(r->raiz, r->estilo), "{\n  \"\\udfaa\": 2,\n  \"b\": 3,\n  \"c\": 4\n}");
}

// Nodes read from a file point into its bytes; whatever leaves a tree must
// stay whole after that tree and its bytes are gone.
TEST(Json, NodosQueSalenDeSuArbolNoDependenDeEl) {
  // Declared outside the inner block so that they outlive the tree they are taken from.
  nodo valorSuelto, objeto, elemento, copiaRaiz, raiz;
  {
    auto a = leerJSON(std::string(R"({"n": 1.50, "s": "texto \"citado\"", "o": {"clave": [1, "dos"], "\ud800": true},)"
                                  R"( "l": ["uno", {"k": "v"}, "tres"]})"));
    ASSERT_TRUE(a);
    // Four ways out of the tree: a moved value, a copied object, a copied list element and a copy
    // of the whole root. The move empties only the value; the member "s" keeps its key, which is
    // why copiaRaiz still lists it further down.
    valorSuelto = std::move(*a->raiz.en("s"));
    objeto = *a->raiz.en("o");
    elemento = a->raiz.en("l")->hijos()[1];
    copiaRaiz = a->raiz;
    // Edits inside the tree move members between blocks.
    a->raiz.en("l")->quitarSi([](const nodo& h) { return h.crudo() == "\"uno\""; });
    a->raiz.en("l")->anadir(valor("cuatro"));
    EXPECT_EQ(escribirJSON(*a->raiz.en("l"), a->estilo), "[\n  {\n    \"k\": \"v\"\n  },\n  \"tres\",\n  \"cuatro\"\n]");
  }
  EXPECT_EQ(valorSuelto.texto(), "texto \"citado\"");
  {
    auto b = leerJSON(std::string(R"({"x": 0})"));
    ASSERT_TRUE(b);
    // The nodes now enter a second tree with its own bytes. "x" exists there and is replaced where
    // it stands; "s" and "o" are appended, which gives the order x, s, o.
    b->raiz.poner("s", std::move(valorSuelto));
    b->raiz.poner("o", std::move(objeto));
    b->raiz.poner("x", std::move(elemento));
    EXPECT_EQ(escribirJSON(b->raiz, b->estilo),
              "{\n  \"x\": {\n    \"k\": \"v\"\n  },\n  \"s\": \"texto \\\"citado\\\"\",\n"
              "  \"o\": {\n    \"clave\": [\n      1,\n      \"dos\"\n    ],\n    \"\\ud800\": true\n  }\n}");
    // Moves the root out before b is destroyed, so the nodes have by now changed trees twice.
    raiz = std::move(b->raiz);
  }
  EXPECT_EQ(copiaRaiz.claves(), (std::vector<std::string>{"n", "s", "o", "l"}));
  EXPECT_EQ(copiaRaiz.en("n")->crudo(), "1.50");
  EXPECT_EQ(copiaRaiz.en("o")->claves(), (std::vector<std::string>{"clave", "\xEF\xBF\xBD"}));
  EXPECT_EQ(raiz.en("o")->en("clave")->hijos()[1].texto(), "dos");
}

// Built values hold the same canonical tokens the writer uses: only what needs escaping is
// escaped, so <, >, & and / stay plain. A numero keeps its text as given, unlike a string holding
// the same digits, which would get quotes.
TEST(Json, ValorYLista) {
  EXPECT_EQ(valor("a<b>&c/\"").crudo(), R"("a<b>&c/\"")");
  EXPECT_EQ(valor(std::string("\xE2\x80\xA8")).crudo(), R"("\u2028")");
  EXPECT_EQ(valor(numero{"1.50"}).crudo(), "1.50");
  EXPECT_EQ(valor(-42).crudo(), "-42");
  EXPECT_EQ(valor(true).crudo(), "true");
  EXPECT_EQ(valor(nullptr).crudo(), "null");
  EXPECT_EQ(lista({}).tipo, 'l');
  EXPECT_TRUE(lista({}).hijos().empty());
}

// A default nodo takes members straight away, so an object can be built without setting its tipo.
TEST(Json, EscribirNodoDelEjemplo) {
  nodo kobrel;
  kobrel.poner("command", valor("/Applications/Kobrel.app/Contents/MacOS/kobrel"));
  kobrel.poner("args", lista({"mcp"}));
  nodo servidores;
  servidores.poner("kobrel", kobrel);
  nodo raiz;
  raiz.poner("mcpServers", servidores);
  std::string b;
  escribirNodo(b, raiz, "  ", "");
  EXPECT_EQ(b,
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"kobrel\": {\n"
            "      \"command\": \"/Applications/Kobrel.app/Contents/MacOS/kobrel\",\n"
            "      \"args\": [\n"
            "        \"mcp\"\n"
            "      ]\n"
            "    }\n"
            "  }\n"
            "}");
  b.clear();
  // The prefix goes on each line after the first, ahead of the units: "mcp" sits two levels down
  // and gets > and two tabs. The first line has none because the caller has already placed it.
  escribirNodo(b, kobrel, "\t", ">");
  EXPECT_EQ(b, "{\n>\t\"command\": \"/Applications/Kobrel.app/Contents/MacOS/kobrel\",\n>\t\"args\": [\n>\t\t\"mcp\"\n>\t]\n>}");
}

// Messages tell apart an end between tokens ("se acaba antes de tiempo") and an end inside one
// ("se corta a medias"). Trailing text is reported before the wrong root type, as "[1] x" shows.
// In 01 the number ends at 0, so the 1 is blamed as following the pair. An offending byte is shown
// as the code point of the same value: 0xC3 prints as U+00C3.
TEST(Json, Errores) {
  const std::pair<std::string, std::string> casos[] = {
      {"[1]", "no es un objeto JSON"},
      {"\"texto\"", "no es un objeto JSON"},
      {"[1] x", "lleva algo detrás del JSON"},
      {"{}{}", "lleva algo detrás del JSON"},
      {"0 1", "lleva algo detrás del JSON"},
      {"{} // nota", "lleva algo detrás del JSON"},
      {"// nota\n{}", "hay un carácter que no vale, '/', donde debía empezar un valor"},
      {"{\"a\": 1 /* nota */}", "hay un carácter que no vale, '/', después de un par clave: valor"},
      {"{\"a\": 1,}", "hay un carácter que no vale, '}', donde debía empezar una clave"},
      {"{\"a\": [1,]}", "hay un carácter que no vale, ']', donde debía empezar un valor"},
      {"{\"a\": [1 2]}", "hay un carácter que no vale, '2', después de un elemento de una lista"},
      {"{\"a\" 1}", "hay un carácter que no vale, '1', después de una clave"},
      {"{1: 2}", "hay un carácter que no vale, '1'"},
      {"{\"a\": 01}", "hay un carácter que no vale, '1', después de un par clave: valor"},
      {"{\"a\": NaN}", "hay un carácter que no vale, 'N', donde debía empezar un valor"},
      {"{\"a\": -}", "hay un carácter que no vale, '}', dentro de un número"},
      {"{\"a\": 1.}", "hay un carácter que no vale, '}', después del punto decimal de un número"},
      {"{\"a\": 1e+}", "hay un carácter que no vale, '}', dentro del exponente de un número"},
      {"{\"a\": nul}", "hay un carácter que no vale, '}', dentro de null (debía ir 'l')"},
      {"{\"a\": \"\t\"}", "hay un carácter que no vale, '\\t', dentro de un texto"},
      {"{\"a\": \"\\x\"}", "hay un carácter que no vale, 'x', dentro de un escape de un texto"},
      {"{\"a\": \"\\u00g0\"}", "hay un carácter que no vale, 'g', dentro de un escape \\u"},
      {"{\"a\": \xC3\xA9}", "hay un carácter que no vale, '\xC3\x83', donde debía empezar un valor"},
      {"{\"a\": \x85}", "hay un carácter que no vale, '\\u0085', donde debía empezar un valor"},
      {"{", "el JSON se acaba antes de tiempo"},
      {"{\"a\": 1", "el JSON se acaba antes de tiempo"},
      {"{\"a\": tru", "el JSON se corta a medias"},
      {"{\"a\": \"abc", "el JSON se corta a medias"},
      {"{\"a\": 1.", "el JSON se corta a medias"},
  };
  for (const auto& [entrada, esperado] : casos) {
    auto r = leerJSON(entrada);
    ASSERT_FALSE(r) << entrada;
    EXPECT_EQ(r.error().Texto(), esperado) << entrada;
  }
}

TEST(Json, ProfundidadLimitada) {
  // 10000 levels read; one more is refused, also 100,000 without a crash.
  std::string hondo = "{\"a\":" + std::string(9999, '[') + std::string(9999, ']') + "}";
  // The root object is one level and the 9999 lists are the rest, 10000 in all; the next input has
  // one list more.
  EXPECT_TRUE(leerJSON(hondo));
  hondo = "{\"a\":" + std::string(10000, '[') + std::string(10000, ']') + "}";
  auto r = leerJSON(hondo);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "tiene demasiados niveles uno dentro de otro");
  // These lists are never closed, yet the error is about depth and not about the early end: the
  // limit acts on the way down.
  r = leerJSON("{\"a\":" + std::string(100000, '['));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "tiene demasiados niveles uno dentro de otro");
}

// However deep the nesting, the file written stays within a small factor of
// the one read: levels indented past a few dozen bytes go on one line,
// compact. What is written reads back to itself.
TEST(Json, LoEscritoNoCreceConLaProfundidad) {
  // Each level costs seven bytes, so 9999 of them make 69,994. Indented by two spaces throughout,
  // the opening lines alone would need about 100 million bytes; the factor of 2 allows 141,012.
  const auto objetos = [](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += "{\"a\": ";
    return t + "1" + std::string(n, '}');
  };
  // With n = 14 the text has 2,099 bytes. Each of the 1000 elements takes a line of about 33
  // bytes, 30 of them indentation, hence the larger factor of 20, which allows 43,004.
  const auto ancha = [](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += "{\"a\": ";
    t += "[1";
    for (int i = 1; i < 1000; ++i) t += ",1";
    return t + "]" + std::string(n, '}');
  };
  const struct {
    std::string nombre, texto;
    std::size_t factor;
  } casos[] = {
      {"listas", "{\"a\":" + std::string(9998, '[') + "1" + std::string(9998, ']') + "}", 2},
      {"objetos", objetos(9999), 2},
      {"sangría de tabuladores", "{\n\t\"a\": " + objetos(2000) + "}", 2},
      // A wide list at the deepest indented level: one line per element.
      {"ancha en lo hondo", ancha(14), 20},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto l = leerJSON(c.texto);
    ASSERT_TRUE(l) << l.error().Texto();
    const std::string escrito = escribirJSON(l->raiz, l->estilo);
    EXPECT_LE(escrito.size(), c.factor * c.texto.size() + 1024);
    auto otra = leerJSON(escrito);
    ASSERT_TRUE(otra) << otra.error().Texto();
    // The layout found in the written text must lead to the same choice of indented and compact
    // levels, or a second save would rearrange the file.
    EXPECT_EQ(escribirJSON(otra->raiz, otra->estilo), escrito);
  }
  // Shallow files keep their layout: one member or element per line.
  auto l = leerJSON("{\"a\": {\"b\": [1, 2]}}");
  EXPECT_EQ(escribirJSON(l->raiz, l->estilo), "{\n  \"a\": {\n    \"b\": [\n      1,\n      2\n    ]\n  }\n}");
}

// The cases of the JSON parsing test suite: every accepted document reads
// (or is refused only for not being an object) and writes back stably;
// every malformed one is refused, except the blank ones, which read as an
// empty object.
TEST(Json, SuiteDeAnalisis) {
  // The prefix of the file name carries the expected verdict: y_ must be accepted, n_ refused.
  // Files with another prefix are read but nothing is demanded of them.
  const fs::path dir = fs::path(KOBREL_RAIZ) / "pruebas/conectar/json-test-suite";
  const std::vector<std::string> blancosQueSeLeen = {
      "n_structure_no_data.json", "n_single_space.json", "n_structure_UTF8_BOM_no_data.json"};
  int si = 0, no = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string nombre = e.path().filename();
    if (!nombre.ends_with(".json")) continue;
    auto datos = comun::archivos::Leer(e.path());
    ASSERT_TRUE(datos) << nombre;
    auto r = leerJSON(*datos);
    if (nombre.starts_with("y_")) {
      ++si;
      // Valid JSON may have a list or a scalar at its root, so this one error is allowed and no
      // other.
      if (!r) {
        EXPECT_EQ(r.error().Texto(), "no es un objeto JSON") << nombre;
        continue;
      }
      const std::string salida = escribirJSON(r->raiz, r->estilo);
      EXPECT_TRUE(comun::json::Validar(salida)) << nombre;
      EXPECT_EQ(Ida(salida), salida) << nombre;
    } else if (nombre.starts_with("n_")) {
      ++no;
      if (std::ranges::find(blancosQueSeLeen, nombre) != blancosQueSeLeen.end()) {
        ASSERT_TRUE(r) << nombre;
        EXPECT_TRUE(r->raiz.claves().empty()) << nombre;
      } else {
        EXPECT_FALSE(r) << nombre;
      }
    }
  }
  // Without these minimums, a directory with few or no cases would pass with nothing checked.
  EXPECT_GT(si, 90);
  EXPECT_GT(no, 180);
}

// The tree of each fixture and of what we write for it, as an independent
// parser sees them (order, repeated keys, number texts, decoded strings),
// must be the same.
TEST(Json, ArbolesIgualesSegunOtroAnalizador) {
  const fs::path raiz = fs::path(KOBREL_RAIZ) / "pruebas/conectar";
  KOBREL_REQUIERE_PAR(fs::exists(raiz / "node_modules/jsonc-parser") && std::system("node --version >/dev/null 2>&1") == 0,
                      "node o jsonc-parser (npm ci en pruebas/conectar)");
  // The process id keeps runs going on at the same time out of each other's directory.
  const fs::path tmp = fs::temp_directory_path() / ("kobrel-arboles-" + std::to_string(getpid()));
  fs::create_directories(tmp);
  std::vector<std::string> pares;
  int n = 0;
  for (const auto& e : fs::directory_iterator(raiz / "arboles")) {
    auto datos = comun::archivos::Leer(e.path());
    ASSERT_TRUE(datos);
    auto r = leerJSON(*datos);
    ASSERT_TRUE(r) << e.path() << ": " << r.error().Texto();
    const fs::path salida = tmp / e.path().filename();
    ASSERT_TRUE(comun::archivos::Escribir(salida, escribirJSON(r->raiz, r->estilo), 0644));
    pares.push_back(e.path().string() + " " + salida.string());
    ++n;
  }
  EXPECT_GE(n, 12);
  std::string orden = "node " + (raiz / "arbol.js").string();
  for (const auto& p : pares) orden += " " + p;
  // Joins the script's errors to the captured output, so a failure below can show them.
  orden += " 2>&1";
  FILE* f = popen(orden.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string salida;
  char buf[4096];
  std::size_t leidos;
  while ((leidos = fread(buf, 1, sizeof buf, f)) > 0) salida.append(buf, leidos);
  // The pipe is read to its end first; closing it earlier could cut the script off while it is
  // still writing and spoil its exit status.
  const int estado = pclose(f);
  fs::remove_all(tmp);
  EXPECT_EQ(estado, 0) << salida;
  // The exit status alone would not show how many pairs were compared, so the printed count must
  // match the number of fixtures.
  EXPECT_THAT(salida, testing::HasSubstr("iguales: " + std::to_string(n)));
}

}  // namespace
}  // namespace conectar
