// The connections checked by the AI programs' own command-line programs
// (pinned in pruebas/conectar/package.json and installed by
// scripts/instalar-dependencias.sh), run offline in a temporary home. A test
// is skipped, saying why, where its program is not installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "comun/json_lector.h"
#include "comun/proceso.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/pares.h"

namespace kobrel {
namespace {

using ::testing::HasSubstr;

const std::string kKobrel = std::string(KOBREL_BUILD) + "/kobrel-dev";
// Hay looks only in this folder, so a copy of the program installed elsewhere on the machine does
// not count.
const std::string kBin = std::string(KOBREL_RAIZ) + "/pruebas/conectar/node_modules/.bin";

class Pares : public ::testing::Test {
 protected:
  // Runs a program with its home, settings and scratch files inside the test's folder, so the
  // user's own configuration stays out of it. A failed launch is recorded with EXPECT, because
  // ASSERT cannot be used in a function that returns a value; the caller then gets an empty Hecho.
  comun::proceso::Hecho Correr(const std::string& programa, std::vector<std::string> args) {
    comun::proceso::Orden o;
    o.programa = programa;
    o.argumentos = std::move(args);
    // kBin comes first in PATH, so a program looked up there by its bare name is the pinned one if
    // it is installed.
    o.entorno = std::vector<std::string>{"HOME=" + Casa(),
                                         "KOBREL_AJUSTES=" + Casa() + "/ajustes/ajustes.json",
                                         "CODEX_HOME=" + Casa() + "/.codex",
                                         "PATH=" + kBin + ":/usr/bin:/bin",
                                         "DISABLE_AUTOUPDATER=1",
                                         "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1",
                                         "TZ=UTC",
                                         // Claude Code's scratch files stay in this test's folder.
                                         "TMPDIR=" + Casa(),
                                         "CLAUDE_CODE_TMPDIR=" + Casa()};
    auto r = comun::proceso::Ejecutar(o);
    EXPECT_TRUE(r);
    return r ? *r : comun::proceso::Hecho{};
  }
  std::string Casa() const { return raiz_.ruta(); }
  // exists follows links, so an entry whose target is gone counts as not installed.
  bool Hay(const std::string& programa) const { return std::filesystem::exists(kBin + "/" + programa); }

  pruebas::CarpetaTemporal raiz_;
};

TEST_F(Pares, CodexLeeElBloque) {
  KOBREL_REQUIERE_PAR(Hay("codex"), "@openai/codex (npm ci en pruebas/conectar)");
  // A setting of the user's that has nothing to do with Kobrel; disconnecting must give back
  // exactly these bytes.
  raiz_.Escribir(".codex/config.toml", "x = 1\n");
  auto h = Correr(kKobrel, {"conectar", "codex"});
  ASSERT_EQ(h.codigo, 0) << h.errores;
  h = Correr(kBin + "/codex", {"mcp", "get", "kobrel", "--json"});
  ASSERT_EQ(h.codigo, 0) << h.errores;
  auto j = comun::json::Leer(h.salida);
  ASSERT_TRUE(j) << h.salida;
  EXPECT_EQ((*j)["transport"]["command"], kKobrel);
  // Compared as parsed JSON, so the spacing of Codex's output does not matter.
  EXPECT_EQ((*j)["transport"]["args"], comun::json::Valor::parse(R"(["mcp"])"));
  ASSERT_EQ(Correr(kKobrel, {"desconectar", "codex"}).codigo, 0);
  EXPECT_EQ(raiz_.Leer(".codex/config.toml"), "x = 1\n");

  // A server of that name defined by hand: refused, and Codex still reads its file.
  raiz_.Escribir(".codex/config.toml", "mcp_servers.kobrel.command = \"x\"\n");
  // The dotted key defines the same TOML table as a [mcp_servers.kobrel] header would. Adding a
  // block for it would define the table twice, which TOML forbids, so connecting has to refuse.
  h = Correr(kKobrel, {"conectar", "codex"});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_THAT(h.errores, HasSubstr("ya hay un servidor «kobrel» que no es el de Kobrel"));
  // Success here shows that the refused attempt left a file Codex can still parse.
  h = Correr(kBin + "/codex", {"mcp", "list"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
}

TEST_F(Pares, ClaudeCodeRegistraElServidor) {
  KOBREL_REQUIERE_PAR(Hay("claude"), "@anthropic-ai/claude-code (npm ci en pruebas/conectar)");
  // Unrelated content, with a nested empty list among it, that must survive both connecting and
  // disconnecting.
  raiz_.Escribir(".claude.json", "{\"numStartups\": 2, \"projects\": {\"/x\": {\"allowedTools\": []}}}");
  auto h = Correr(kKobrel, {"conectar", "claude-code"});
  ASSERT_EQ(h.codigo, 0) << h.errores;
  EXPECT_THAT(h.salida, HasSubstr("(Con la orden de Claude Code, «claude mcp add --scope user kobrel -- \"" + kKobrel +
                                  "\" mcp», se añade, mcpServers)"));
  h = Correr(kBin + "/claude", {"mcp", "get", "kobrel"});
  ASSERT_EQ(h.codigo, 0) << h.errores;
  EXPECT_THAT(h.salida, HasSubstr("Command: " + kKobrel + "\n"));
  EXPECT_THAT(h.salida, HasSubstr("Args: mcp\n"));
  // The name is padded to 16 columns and the id to 15: "Claude Code" and "claude-code" have 11
  // characters each, hence 5 and 4 spaces. The newline makes the state the last thing on the line.
  EXPECT_THAT(Correr(kKobrel, {"programas"}).salida, HasSubstr("  Claude Code     claude-code    conectado\n"));

  ASSERT_EQ(Correr(kKobrel, {"desconectar", "claude-code"}).codigo, 0);
  // Claude Code itself must no longer know the server, whatever Kobrel reports.
  EXPECT_NE(Correr(kBin + "/claude", {"mcp", "get", "kobrel"}).codigo, 0);
  // Compared by value and not as text, so a change in the file's layout does not fail the test.
  auto j = comun::json::Leer(raiz_.Leer(".claude.json"));
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["numStartups"], 2);
  EXPECT_EQ((*j)["projects"]["/x"]["allowedTools"], comun::json::Valor::array());
  EXPECT_FALSE(std::filesystem::exists(Casa() + "/.claude/settings.json"));
}

TEST_F(Pares, ClaudeCodeValidaElPlugin) {
  KOBREL_REQUIERE_PAR(Hay("claude"), "@anthropic-ai/claude-code (npm ci en pruebas/conectar)");
  const std::string zip = Casa() + "/k.zip";
  ASSERT_EQ(Correr(kKobrel, {"cowork", zip}).codigo, 0);
  // The archive carries its own top folder, "kobrel", which is why the next step validates
  // "subido/kobrel" and not "subido".
  ASSERT_EQ(Correr("/usr/bin/unzip", {"-q", zip, "-d", Casa() + "/subido"}).codigo, 0);
  auto h = Correr(kBin + "/claude", {"plugin", "validate", Casa() + "/subido/kobrel"});
  EXPECT_EQ(h.codigo, 0) << h.salida << h.errores;
  EXPECT_THAT(h.salida, HasSubstr("Validation passed"));

  // Connected through the command: marketplace written, plugin installed.
  h = Correr(kKobrel, {"conectar", "cowork"});
  ASSERT_EQ(h.codigo, 0) << h.errores;
  // The plugin's folder sits beside the settings file that KOBREL_AJUSTES names, so it too stays
  // in the temporary home.
  h = Correr(kBin + "/claude", {"plugin", "validate", Casa() + "/ajustes/plugin-de-claude"});
  EXPECT_EQ(h.codigo, 0) << h.salida << h.errores;
  EXPECT_THAT(Correr(kKobrel, {"programas"}).salida, HasSubstr("  Cowork          cowork         conectado\n"));
  ASSERT_EQ(Correr(kKobrel, {"desconectar", "cowork"}).codigo, 0);
  EXPECT_FALSE(std::filesystem::exists(Casa() + "/ajustes/plugin-de-claude"));
  // The padding is part of the text looked for, so a longer state that merely ends in "conectado"
  // would not match.
  EXPECT_THAT(Correr(kKobrel, {"programas"}).salida, Not(HasSubstr("cowork         conectado")));
}

}  // namespace
}  // namespace kobrel
