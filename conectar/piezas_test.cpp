/*
 * Runs the pieces against files on disk, reached through Casa, and compares exact bytes, change
 * descriptions and error sentences. The usual path is to write a starting file, ask puesta, hay
 * and alDia, apply poner, read the file back and then call quitar. Each fixture holds its own Casa
 * and piece, and googletest builds a new fixture for every test, so no file contents are expected
 * from an earlier one. Where formatting is not the point, results are parsed again with leerJSON
 * and only their structure is checked.
 */
#include "conectar/piezas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conectar/ayuda_test.h"
#include "conectar/textos.h"

namespace conectar {
namespace {

using prueba::Casa;
using testing::HasSubstr;

constexpr char kPrograma[] = "/Applications/Kobrel.app/Contents/MacOS/kobrel";

// "type" and "env" stay unset, so the expected entry has just "command" and "args".
valorDelServidor Sencillo(std::string programa = kPrograma) {
  valorDelServidor v;
  v.command = std::move(programa);
  v.args = std::vector<std::string>{"mcp"};
  return v;
}

TEST(ArrancaKobrel, QuienEsDelPrograma) {
  struct Caso {
    std::string entrada;
    bool suya;
  };
  // The accepted commands differ in folder, case, separator or trailing slash, which the base name
  // ignores. In the last case the base name is "kobrel mcp": an argument inside the command string
  // is not split off, so it does not match.
  const Caso casos[] = {
      {R"({"command": "/Applications/Kobrel.app/Contents/MacOS/kobrel", "args": ["mcp"]})", true},
      {R"({"command": "/otra/parte/KOBREL", "args": ["mcp"]})", true},
      {R"({"command": "C:\\Programas\\Kobrel\\Kobrel.EXE", "args": ["mcp"]})", true},
      {R"({"command": "kobrel/", "args": ["mcp"]})", true},
      {R"({"command": "/x/kobrel", "args": ["mcp", "--otro"]})", false},
      {R"({"command": "/x/kobrel", "args": []})", false},
      {R"({"command": "/x/kobrel", "args": "mcp"})", false},
      {R"({"command": "/x/kobrel", "args": [1]})", false},
      {R"({"command": "/x/kobrel"})", false},
      {R"({"command": "/x/node", "args": ["mcp"]})", false},
      {R"({"command": "/x/kobrel mcp", "args": ["mcp"]})", false},
  };
  for (const auto& c : casos) {
    auto r = leerJSON(c.entrada);
    ASSERT_TRUE(r);
    EXPECT_EQ(arrancaKobrel(&r->raiz, kPrograma, "mcp"), c.suya) << c.entrada;
  }
  // The base name of the program path itself counts too.
  auto r = leerJSON(R"({"command": "/opt/Mi-Copia", "args": ["perfil"]})");
  // Both paths reduce to "mi-copia", although neither folder nor case agrees and the name is not
  // "kobrel".
  EXPECT_TRUE(arrancaKobrel(&r->raiz, "/elsewhere/mi-copia", "perfil"));
  EXPECT_FALSE(arrancaKobrel(nullptr, kPrograma, "mcp"));
}

class ServidorJSONTest : public testing::Test {
 protected:
  // The order of these members matters: ruta_ is built from casa_, and pieza_ from ruta_.
  Casa casa_;
  std::string ruta_ = casa_.Ruta("cfg/mcp.json");
  servidorJSON pieza_{ruta_, Sencillo()};
};

TEST_F(ServidorJSONTest, ArchivoQueFaltaSeCreaYSeBorraAlQuitar) {
  // A result equals false only when it holds a value, so an error from puesta would fail this
  // check too.
  EXPECT_EQ(pieza_.puesta(), false);
  EXPECT_FALSE(pieza_.hay());
  // The preview starts the entry at the margin, while the file below nests the same text two
  // levels deeper.
  EXPECT_EQ(pieza_.vista("es"),
            (Cambio{ruta_, "Se crea", "mcpServers",
                    "\"kobrel\": {\n  \"command\": \"/Applications/Kobrel.app/Contents/MacOS/kobrel\",\n  "
                    "\"args\": [\n    \"mcp\"\n  ]\n}"}));
  ASSERT_TRUE(pieza_.poner("es"));
  EXPECT_EQ(casa_.Leer("cfg/mcp.json"),
            "{\n  \"mcpServers\": {\n    \"kobrel\": {\n      \"command\": "
            "\"/Applications/Kobrel.app/Contents/MacOS/kobrel\",\n      \"args\": [\n        \"mcp\"\n      ]\n    }\n  "
            "}\n}\n");
  EXPECT_EQ(pieza_.puesta(), true);
  // Asked in another language than the one given to poner: the entry holds no translated text, so
  // the answer is the same.
  EXPECT_TRUE(pieza_.alDia("en"));
  EXPECT_EQ(pieza_.vista("es").Que, "Se pone al día");
  auto c = pieza_.quitar();
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (Cambio{ruta_, "Se quita", "mcpServers", "\"kobrel\""}));
  // Removing the only server empties "mcpServers", which empties the root, and then the file is
  // deleted instead of being left as "{}".
  EXPECT_FALSE(casa_.Existe("cfg/mcp.json"));
}

TEST_F(ServidorJSONTest, GuardaLoAjenoYSuEstilo) {
  // The byte order mark, CRLF line ends, tabs, the spelling 1.50 and the missing final newline
  // must all survive. The values on one line do not: the whole tree is written again, so they come
  // out spread over several lines.
  const std::string antes =
      "\xEF\xBB\xBF{\r\n\t\"zeta\": 1.50,\r\n\t\"mcpServers\": {\r\n\t\t\"otro\": {\"command\": \"x\"}\r\n\t},\r\n"
      "\t\"a\": [true]\r\n}";
  casa_.Escribir("cfg/mcp.json", antes);
  ASSERT_TRUE(pieza_.poner("es"));
  EXPECT_EQ(casa_.Leer("cfg/mcp.json"),
            "\xEF\xBB\xBF{\r\n\t\"zeta\": 1.50,\r\n\t\"mcpServers\": {\r\n\t\t\"otro\": {\r\n\t\t\t\"command\": "
            "\"x\"\r\n\t\t},\r\n\t\t\"kobrel\": {\r\n\t\t\t\"command\": "
            "\"/Applications/Kobrel.app/Contents/MacOS/kobrel\",\r\n\t\t\t\"args\": [\r\n\t\t\t\t\"mcp\"\r\n\t\t\t]\r\n\t\t}"
            "\r\n\t},\r\n\t\"a\": [\r\n\t\ttrue\r\n\t]\r\n}");
  ASSERT_TRUE(pieza_.quitar());
  // Removal does not bring back the starting bytes: "otro" and "a" stay expanded, and only the
  // "kobrel" member is gone.
  EXPECT_EQ(casa_.Leer("cfg/mcp.json"),
            "\xEF\xBB\xBF{\r\n\t\"zeta\": 1.50,\r\n\t\"mcpServers\": {\r\n\t\t\"otro\": {\r\n\t\t\t\"command\": "
            "\"x\"\r\n\t\t}\r\n\t},\r\n\t\"a\": [\r\n\t\ttrue\r\n\t]\r\n}");
}

TEST_F(ServidorJSONTest, EntradaPropiaViejaYAjena) {
  // An own entry naming an older path: not in place, present, replaced in place.
  casa_.Escribir("cfg/mcp.json", R"({"mcpServers": {"kobrel": {"command": "/viejo/kobrel", "args": ["mcp"]}, "b": {}}})");
  EXPECT_EQ(pieza_.puesta(), false);
  EXPECT_FALSE(pieza_.alDia("es"));
  EXPECT_TRUE(pieza_.hay());
  ASSERT_TRUE(pieza_.poner("es"));
  auto l = leerJSON(casa_.Leer("cfg/mcp.json"));
  // "kobrel" is still before "b", which shows that the old entry was overwritten and not removed
  // and appended.
  EXPECT_EQ(l->raiz.en("mcpServers")->claves(), (std::vector<std::string>{"kobrel", "b"}));
  EXPECT_EQ(pieza_.puesta(), true);

  // A foreign entry: refused, never counted as ours.
  casa_.Escribir("cfg/mcp.json", R"({"mcpServers": {"kobrel": {"command": "/x/kobrel", "args": ["mcp", "-v"]}}})");
  // The base name matches, but the second argument "-v" makes the entry foreign.
  auto p = pieza_.puesta();
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Texto(), "En " + ruta_ + " ya hay un servidor «kobrel» que no es el de Kobrel, y no lo toco.");
  EXPECT_FALSE(pieza_.hay());
  EXPECT_FALSE(pieza_.alDia("es"));
}

TEST_F(ServidorJSONTest, ArchivosQueNoSeEntienden) {
  const std::pair<std::string, std::string> casos[] = {
      {"[1]", "no es un objeto JSON"},
      {"{} x", "lleva algo detrás del JSON"},
      {"{\"a\": 1,}", "hay un carácter que no vale, '}', donde debía empezar una clave"},
  };
  for (const auto& [contenido, razon] : casos) {
    casa_.Escribir("cfg/mcp.json", contenido);
    // Each case breaks the parse in another way: a root that is not an object, text after the end,
    // and a trailing comma. The parser's reason must show up inside the sentence for the person.
    auto p = pieza_.puesta();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().Texto(), "no entiendo " + ruta_ + " (" + razon + "): arréglalo, o conecta el programa a mano");
    EXPECT_FALSE(pieza_.hay());
  }
  casa_.Escribir("cfg/mcp.json", R"({"mcpServers": []})");
  // A list instead of an object holds no entry, so puesta answers false without an error; the
  // refusal comes from poner, before anything is written.
  EXPECT_EQ(pieza_.puesta(), false);
  auto r = pieza_.poner("es");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "«mcpServers» no es un objeto");
  EXPECT_EQ(casa_.Leer("cfg/mcp.json"), R"({"mcpServers": []})");
  // A file that lost its entry between `hay` and `quitar`: nothing written.
  casa_.Escribir("cfg/mcp.json", "{\"x\":1}");
  EXPECT_TRUE(pieza_.quitar());
  // The compact spacing is the proof: writing the tree again would have spread it over several
  // lines.
  EXPECT_EQ(casa_.Leer("cfg/mcp.json"), "{\"x\":1}");
}

// A key given twice: the program's own JSON reader keeps the last
// "mcpServers" and the last "kobrel" in it, so that is where the entry is
// looked for, written and removed.
TEST_F(ServidorJSONTest, McpServersRepetidoSeEscribeDondeLeeElPrograma) {
  const std::string viejo = R"({"command": "/viejo/kobrel", "args": ["mcp"]})";
  const struct {
    // V stands for an entry with an old path and K for the one poner writes; both are filled in by
    // the function below.
    std::string antes, puesto;
  } casos[] = {
      {R"({"mcpServers": {"a": {}}, "x": 1, "mcpServers": {"b": {}}})",
       R"({"mcpServers": {"a": {}}, "x": 1, "mcpServers": {"b": {}, "kobrel": K}})"},
      {R"({"mcpServers": {"kobrel": V}, "mcpServers": {"b": {}}})",
       R"({"mcpServers": {"kobrel": V}, "mcpServers": {"b": {}, "kobrel": K}})"},
      {R"({"mcpServers": {"kobrel": V, "c": 1, "kobrel": V}})", R"({"mcpServers": {"kobrel": V, "c": 1, "kobrel": K}})"},
  };
  // Fills in the marks, then parses and writes the text, so that the expected and the actual file
  // share one formatting and differ only in members and their order.
  const auto con = [&](std::string t) {
    for (const auto& [marca, valor] : {std::pair<std::string, std::string>{"V", viejo},
                                       {"K", R"({"command": "/Applications/Kobrel.app/Contents/MacOS/kobrel", "args": ["mcp"]})"}}) {
      // Searching for the colon and space as well keeps letters inside keys and paths untouched,
      // and i + 2 skips those two characters. The loop ends because neither inserted entry
      // contains the searched text.
      for (std::size_t i; (i = t.find(": " + marca)) != std::string::npos;) t.replace(i + 2, 1, valor);
    }
    auto l = leerJSON(t);
    EXPECT_TRUE(l) << t;
    return l ? escribirJSON(l->raiz, l->estilo) : std::string();
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.antes);
    casa_.Escribir("cfg/mcp.json", con(c.antes));
    // False for three reasons: no entry at all, an entry only in a list that is not the last, and
    // a last entry with an old path.
    EXPECT_EQ(pieza_.puesta(), false);
    ASSERT_TRUE(pieza_.poner("es"));
    EXPECT_EQ(casa_.Leer("cfg/mcp.json"), con(c.puesto));
    EXPECT_EQ(pieza_.puesta(), true);
    EXPECT_TRUE(pieza_.hay());
    ASSERT_TRUE(pieza_.quitar());
    // Removal goes further than writing: in the second case poner left the old entry in the first
    // list, and quitar clears that one as well.
    EXPECT_EQ(casa_.Leer("cfg/mcp.json").find("kobrel"), std::string::npos) << casa_.Leer("cfg/mcp.json");
  }
}

TEST_F(ServidorJSONTest, UnMcpServersVacioSeVaAlDesconectar) {
  casa_.Escribir("cfg/mcp.json", "{\"otro\": 1, \"mcpServers\": {}}\n");
  ASSERT_TRUE(pieza_.poner("es"));
  ASSERT_TRUE(pieza_.quitar());
  // The empty "mcpServers" was there before poner, but the piece keeps no record of that, so it
  // goes once it is empty again.
  EXPECT_EQ(casa_.Leer("cfg/mcp.json"), "{\n  \"otro\": 1\n}\n");
}

class ListaJSONTest : public testing::Test {
 protected:
  Casa casa_;
  std::string ruta_ = casa_.Ruta(".claude/settings.json");
  listaJSON pieza_{ruta_, {"permissions", "allow"}, {"mcp__kobrel__perfil", "mcp__kobrel__recordar"}};
};

TEST_F(ListaJSONTest, SinArchivoCreaExactamenteEsto) {
  // The place joins the key path with "›", and the text lists the values without the brackets of
  // the list.
  EXPECT_EQ(pieza_.vista("es"), (Cambio{ruta_, "Se crea", "permissions › allow",
                                        "\"mcp__kobrel__perfil\",\n\"mcp__kobrel__recordar\""}));
  ASSERT_TRUE(pieza_.poner("es"));
  EXPECT_EQ(casa_.Leer(".claude/settings.json"),
            "{\n  \"permissions\": {\n    \"allow\": [\n      \"mcp__kobrel__perfil\",\n      "
            "\"mcp__kobrel__recordar\"\n    ]\n  }\n}\n");
  EXPECT_EQ(pieza_.puesta(), true);
  auto c = pieza_.quitar();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Que, "Se quita");
  // The removal climbs: the emptied "allow" goes, then "permissions", then the file.
  EXPECT_FALSE(casa_.Existe(".claude/settings.json"));
}

TEST_F(ListaJSONTest, SoloTocaLoSuyo) {
  casa_.Escribir(".claude/settings.json",
                 R"x({"permissions": {"allow": ["Bash(ls)", "mcp__kobrel__perfil", "MCP__KOBREL__RECORDAR", 7, )x"
                 R"x("mcp__kobrel__\u0070erfil"], "deny": []}, "model": "opus"})x");
  // One own value is enough for hay, while puesta needs both; the one in capitals does not count
  // as "mcp__kobrel__recordar".
  EXPECT_TRUE(pieza_.hay());
  EXPECT_EQ(pieza_.puesta(), false);
  EXPECT_EQ(pieza_.vista("es").Que, "Se añade");
  ASSERT_TRUE(pieza_.poner("es"));
  auto l = leerJSON(casa_.Leer(".claude/settings.json"));
  std::vector<std::string> allow;
  for (const auto& h : l->raiz.en("permissions")->en("allow")->hijos()) allow.emplace_back(h.crudo());
  // Only the absent value is appended. The repeated one stays, its escape now written as a plain
  // p, and neither the foreign strings nor the number 7 move.
  EXPECT_EQ(allow, (std::vector<std::string>{"\"Bash(ls)\"", "\"mcp__kobrel__perfil\"", "\"MCP__KOBREL__RECORDAR\"",
                                             "7", "\"mcp__kobrel__perfil\"", "\"mcp__kobrel__recordar\""}));
  ASSERT_TRUE(pieza_.quitar());
  // Both copies of the own value go, the escaped one included, while the string in capitals stays
  // because the comparison is by exact case.
  EXPECT_EQ(casa_.Leer(".claude/settings.json"),
            "{\n  \"permissions\": {\n    \"allow\": [\n      \"Bash(ls)\",\n      \"MCP__KOBREL__RECORDAR\",\n      "
            "7\n    ],\n    \"deny\": []\n  },\n  \"model\": \"opus\"\n}");
}

TEST_F(ListaJSONTest, FormaQueNoEsLaEsperada) {
  for (const auto& [contenido, nombre] : std::vector<std::pair<std::string, std::string>>{
           {R"({"permissions": "todo"})", "permissions"}, {R"({"permissions": {"allow": {}}})", "allow"}}) {
    casa_.Escribir(".claude/settings.json", contenido);
    // An unexpected shape is not an error for puesta or hay in this piece; poner is the one that
    // refuses, naming the key that is wrong and leaving the file alone.
    EXPECT_EQ(pieza_.puesta(), false);
    EXPECT_FALSE(pieza_.hay());
    auto r = pieza_.poner("es");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Texto(), "«" + nombre + "» no tiene la forma que espera Claude Code");
    EXPECT_EQ(casa_.Leer(".claude/settings.json"), contenido);
  }
  // "allow" emptied goes, "permissions" keeps its other members.
  casa_.Escribir(".claude/settings.json", R"({"permissions": {"allow": ["mcp__kobrel__perfil"], "ask": ["x"]}})");
  ASSERT_TRUE(pieza_.quitar());
  EXPECT_EQ(casa_.Leer(".claude/settings.json"), "{\n  \"permissions\": {\n    \"ask\": [\n      \"x\"\n    ]\n  }\n}");
}

class GanchoTest : public testing::Test {
 protected:
  Casa casa_;
  std::string ruta_ = casa_.Ruta(".claude/settings.json");
  ganchoClaude pieza_{ruta_, kPrograma};
  // Written from the margin, so the same text serves for the preview and for the entry read back
  // from the file.
  const std::string entrada_ =
      "{\n  \"matcher\": \"startup|clear|compact\",\n  \"hooks\": [\n    {\n      \"type\": \"command\",\n      "
      "\"command\": \"/Applications/Kobrel.app/Contents/MacOS/kobrel\",\n      \"args\": [\n        \"perfil\"\n      "
      "],\n      \"timeout\": 15\n    }\n  ]\n}";
};

TEST_F(GanchoTest, PonerVistaYQuitar) {
  EXPECT_TRUE(pieza_.nueva());
  EXPECT_EQ(pieza_.vista("es"), (Cambio{ruta_, "Se crea", "hooks › SessionStart", entrada_}));
  ASSERT_TRUE(pieza_.poner("es"));
  EXPECT_EQ(pieza_.puesta(), true);
  EXPECT_TRUE(pieza_.alDia("es"));
  auto l = leerJSON(casa_.Leer(".claude/settings.json"));
  std::string hay;
  // The empty prefix writes the nested entry as if it stood alone, which makes it comparable with
  // entrada_.
  escribirNodo(hay, l->raiz.en("hooks")->en("SessionStart")->hijos().front(), "  ", "");
  EXPECT_EQ(hay, entrada_);
  ASSERT_TRUE(pieza_.quitar());
  EXPECT_FALSE(casa_.Existe(".claude/settings.json"));
}

TEST_F(GanchoTest, EntradasPropiasAjenasYViejas) {
  // Four entries in order: ours with an old path, one that shares its hook list with another
  // command, one with the argument inside the command string, and ours with a timeout of 30
  // instead of 15. The second and third count as foreign.
  casa_.Escribir(
      ".claude/settings.json",
      R"({"hooks": {"SessionStart": [)"
      R"({"hooks": [{"type": "command", "command": "/viejo/KOBREL.exe", "args": ["perfil"]}]},)"
      R"({"hooks": [{"type": "command", "command": "/x/kobrel", "args": ["perfil"]}, {"type": "command", "command": "y"}]},)"
      R"({"hooks": [{"type": "command", "command": "/Applications/Kobrel.app/Contents/MacOS/kobrel perfil"}]},)"
      R"({"matcher": "startup|clear|compact", "hooks": [{"type": "command", "command": "/Applications/Kobrel.app/Contents/MacOS/kobrel", "args": ["perfil"], "timeout": 30}]})"
      R"(], "Stop": []}})");
  EXPECT_TRUE(pieza_.hay());
  EXPECT_EQ(pieza_.puesta(), true);     // the exact entry is there
  EXPECT_FALSE(pieza_.alDia("es"));     // with its timeout changed by hand
  ASSERT_TRUE(pieza_.poner("es"));
  auto l = leerJSON(casa_.Leer(".claude/settings.json"));
  const auto& lista = l->raiz.en("hooks")->en("SessionStart")->hijos();
  // Four entries less the two of ours, plus the new one, make three. lista refers into l, so it
  // must not be used after l is assigned again below.
  ASSERT_EQ(lista.size(), 3u);  // the two foreign entries, then a fresh one
  EXPECT_EQ(lista[0].en("hooks")->hijos().size(), 2u);
  EXPECT_TRUE(pieza_.alDia("es"));
  ASSERT_TRUE(pieza_.quitar());
  l = leerJSON(casa_.Leer(".claude/settings.json"));
  EXPECT_EQ(l->raiz.en("hooks")->en("SessionStart")->hijos().size(), 2u);
  // "Stop" stays although it is empty, since it is not the list this piece edits.
  EXPECT_NE(l->raiz.en("hooks")->en("Stop"), nullptr);
}

TEST_F(GanchoTest, FormaQueNoEsLaEsperada) {
  for (const std::string contenido : {R"({"hooks": []})", R"({"hooks": {"SessionStart": {}}})"}) {
    casa_.Escribir(".claude/settings.json", contenido);
    // Unlike the permission list, this piece already reports the unexpected shape from puesta, and
    // hay turns that into false.
    auto p = pieza_.puesta();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().Texto(), "En " + ruta_ + ", «hooks» no tiene la forma que espera Claude Code, y no lo toco.");
    EXPECT_FALSE(pieza_.hay());
  }
}

class ArchivoPropioTest : public testing::Test {
 protected:
  Casa casa_;
  std::string ruta_ = casa_.Ruta(".claude/skills/kobrel/SKILL.md");
  // The two languages give different texts, which lets the tests tell an outdated file from one in
  // another language. Both end with the mark that identifies the file.
  archivoPropio pieza_{ruta_, [](std::string_view idioma) {
                         return std::string(idioma == "en" ? "Hello" : "Hola") + "\n\n" + std::string(marcaPropia) +
                                "\n";
                       }};
};

TEST_F(ArchivoPropioTest, SuyoAjenoYAlDia) {
  EXPECT_EQ(pieza_.puesta(), false);
  EXPECT_EQ(pieza_.vista("es").Que, "Se crea");
  casa_.Escribir(".claude/skills/kobrel/SKILL.md", "mío");
  auto p = pieza_.puesta();
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Texto(), "Ya hay un " + ruta_ + " que no es de Kobrel, y no lo toco.");
  EXPECT_FALSE(pieza_.hay());
  // The mark may stand anywhere in the text to make the file ours; being up to date needs the
  // whole text to match.
  casa_.Escribir(".claude/skills/kobrel/SKILL.md", "antes " + std::string(marcaPropia) + " después");
  EXPECT_EQ(pieza_.puesta(), true);
  EXPECT_FALSE(pieza_.alDia("es"));
  // Line ends are not part of the comparison: the CRLF copy equals the text built with plain
  // newlines.
  casa_.Escribir(".claude/skills/kobrel/SKILL.md", "Hola\r\n\r\n" + std::string(marcaPropia) + "\r\n");
  EXPECT_TRUE(pieza_.alDia("es"));
  EXPECT_FALSE(pieza_.alDia("en"));
}

TEST_F(ArchivoPropioTest, QuitarBorraLasCarpetasSoloSiQuedanVacias) {
  ASSERT_TRUE(pieza_.poner("es"));
  // A neighbour skill keeps the "skills" folder from being empty, so only the "kobrel" folder may
  // go.
  casa_.Escribir(".claude/skills/otra/SKILL.md", "x");
  auto c = pieza_.quitar();
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (Cambio{ruta_, "Se borra", "", ""}));
  EXPECT_FALSE(casa_.Existe(".claude/skills/kobrel"));
  EXPECT_TRUE(casa_.Existe(".claude/skills/otra/SKILL.md"));
  ASSERT_TRUE(pieza_.poner("es"));
  std::filesystem::remove_all(casa_.Ruta(".claude/skills/otra"));
  ASSERT_TRUE(pieza_.quitar());
  // With the neighbour gone, "skills" is empty and goes too, but the climb stops before ".claude".
  EXPECT_FALSE(casa_.Existe(".claude/skills"));
  EXPECT_TRUE(casa_.Existe(".claude"));
}

class BloqueTest : public testing::Test {
 protected:
  Casa casa_;
  std::string toml_ = casa_.Ruta(".codex/config.toml");
  std::string md_ = casa_.Ruta(".codex/AGENTS.md");
  // The TOML text ignores the language; the Markdown one has two versions, so that alDia can be
  // tested for each.
  bloque deToml_{toml_, true, [](std::string_view) { return std::string("[mcp_servers.kobrel]\ncommand = \"k\""); }};
  bloque deMarkdown_{md_, false, [](std::string_view i) { return std::string(i == "en" ? "## Kobrel\n\nHi" : "## Kobrel\n\nHola"); }};
  // The whole block with its start and end lines and no final newline, which the tests add
  // themselves.
  std::string Completo() const { return std::string(kInicioToml) + "\n[mcp_servers.kobrel]\ncommand = \"k\"\n" + std::string(kFinToml); }
};

TEST_F(BloqueTest, MarcasExactas) {
  // The sizes are in bytes, so an accented letter or a quote mark such as « counts as more than
  // one. The marks are how earlier files are recognised: a changed one would no longer be found in
  // them.
  EXPECT_EQ(marcaPropia.size(), 87u);
  EXPECT_EQ(kInicioToml.size(), 87u);
  EXPECT_EQ(kFinToml.size(), 13u);
  EXPECT_EQ(kInicioMarkdown.size(), 94u);
  EXPECT_EQ(kFinMarkdown.size(), 20u);
  EXPECT_EQ(SinOrdenDePlugins.size(), 307u);
}

TEST_F(BloqueTest, PonerAlFinalEsEstableYQuitarDejaLoDeAntes) {
  casa_.Escribir(".codex/config.toml", "x = 1\n");
  EXPECT_EQ(deToml_.vista("es").Que, "Se añade al final");
  ASSERT_TRUE(deToml_.poner("es"));
  const std::string una = casa_.Leer(".codex/config.toml");
  // One blank line separates the block from the text of the file.
  EXPECT_EQ(una, "x = 1\n\n" + Completo() + "\n");
  EXPECT_EQ(deToml_.puesta(), true);
  EXPECT_TRUE(deToml_.alDia("es"));
  ASSERT_TRUE(deToml_.poner("es"));
  // The second run gives the same bytes: the blank line before the block goes with it and is added
  // again, so blank lines do not pile up.
  EXPECT_EQ(casa_.Leer(".codex/config.toml"), una);
  auto c = deToml_.quitar();
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (Cambio{toml_, "Se quita lo que añadió Kobrel", "", ""}));
  EXPECT_EQ(casa_.Leer(".codex/config.toml"), "x = 1\n");
}

TEST_F(BloqueTest, BloqueEnMedioSeMueveAlFinalConCRLF) {
  // The start line has spaces around it and must still be recognised, and the old body between the
  // marks must not survive.
  casa_.Escribir(".codex/config.toml", "a = 1\r\n\r\n  " + std::string(kInicioToml) + "  \r\nviejo\r\n" +
                                           std::string(kFinToml) + "\r\nb = 2\r\n");
  EXPECT_TRUE(deToml_.hay());
  EXPECT_FALSE(deToml_.alDia("es"));
  ASSERT_TRUE(deToml_.poner("es"));
  // The blank line before the old block goes too, which leaves "a = 1" directly above "b = 2"; the
  // block then returns at the end.
  std::string esperado = "a = 1\nb = 2\n\n" + Completo() + "\n";
  std::string crlf;
  // The file used CRLF, so the expected text gets a carriage return before each newline.
  for (char ch : esperado) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  EXPECT_EQ(casa_.Leer(".codex/config.toml"), crlf);
}

TEST_F(BloqueTest, SoloElBloqueSeBorraYSinFinNoSeToca) {
  ASSERT_TRUE(deMarkdown_.poner("en"));
  // In a new file the block starts at the first line, with no blank line above it.
  EXPECT_EQ(casa_.Leer(".codex/AGENTS.md"),
            std::string(kInicioMarkdown) + "\n## Kobrel\n\nHi\n" + std::string(kFinMarkdown) + "\n");
  EXPECT_FALSE(deMarkdown_.alDia("es"));
  ASSERT_TRUE(deMarkdown_.quitar());
  EXPECT_FALSE(casa_.Existe(".codex/AGENTS.md"));

  const std::string roto = "texto\n" + std::string(kInicioMarkdown) + "\nsin fin\n";
  casa_.Escribir(".codex/AGENTS.md", roto);
  // The start line alone is enough for hay. The other operations cannot tell where the block ends,
  // so they fail with one and the same sentence and the file stays as it was.
  EXPECT_TRUE(deMarkdown_.hay());
  const std::string error =
      "lo de Kobrel en " + md_ + " no tiene su línea de fin, «" + std::string(kFinMarkdown) + "»: arréglalo a mano";
  for (auto r : {deMarkdown_.puesta().error(), deMarkdown_.poner("es").error(), deMarkdown_.quitar().error()}) {
    EXPECT_EQ(r.Texto(), error);
  }
  EXPECT_EQ(casa_.Leer(".codex/AGENTS.md"), roto);
}

TEST_F(BloqueTest, ServidoresKobrelDeFueraEnElToml) {
  const std::string ajeno = "En " + toml_ + " ya hay un servidor «kobrel» que no es el de Kobrel, y no lo toco.";
  const std::string definido =
      toml_ + " ya define mcp_servers de una forma en la que Kobrel no sabe añadirse: conéctalo a mano";
  // A table header or dotted key that leads into mcp_servers.kobrel gives the first error, and an
  // inline table assigned to mcp_servers or to kobrel gives the second. In the last case both
  // names belong to the table "otra", so they do not clash.
  const std::pair<std::string, std::string> casos[] = {
      {"[mcp_servers.kobrel]\ncommand = \"x\"\n", ajeno},
      {"[ mcp_servers . \"kobrel\" ] # mío\n", ajeno},
      {"[[mcp_servers.kobrel.tools]]\n", ajeno},
      {"[mcp_servers.'kobrel']\n", ajeno},
      {"mcp_servers.kobrel.command = \"x\"\n", ajeno},
      {"[mcp_servers]\nkobrel.command = \"x\"\n", ajeno},
      {"mcp_servers = { kobrel = { command = \"x\" } }\n", definido},
      {"[mcp_servers]\n\"kobrel\" = { command = \"x\" }\n", definido},
      {"[mcp_servers.otro]\ncommand = \"y\"\n", ""},
      {"mcp_servers.otro.command = \"y\"\n", ""},
      {"[otra]\nkobrel = 1\nmcp_servers = 2\n", ""},
  };
  for (const auto& [contenido, error] : casos) {
    casa_.Escribir(".codex/config.toml", contenido);
    auto p = deToml_.puesta();
    if (error.empty()) {
      // This checks that there is no error, not that the piece is in place: these files contain no
      // block.
      EXPECT_TRUE(p) << contenido;
    } else {
      ASSERT_FALSE(p) << contenido;
      EXPECT_EQ(p.error().Texto(), error) << contenido;
    }
  }
}

}  // namespace
}  // namespace conectar
