/*
 * Runs the assistant's steps for Cowork, the plugin download, the connection of programs and the
 * preview text on the real connection engine, inside a temporary home. The engine's `claude`
 * command is replaced by a function that records its arguments and can fail or leave the settings
 * an installation would. The Cowork tests follow the pending mark in the state file through its
 * outcomes. The preview tests compare whole texts, partly built from the engine's own preview, so
 * they pin the layout and order and not the engine's wording.
 */
#include "listo/cowork.h"
#include "listo/listo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "comun/formato.h"
#include "conectar/textos.h"
#include "listo/ayuda_test.h"
#include "listo/estado.h"

namespace listo {
namespace {

namespace fs = std::filesystem;
using prueba::Leer;
using prueba::Poner;

// The assistant's steps against the connection engine in a sandbox home.
class PasosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz_ = prueba::CarpetaNueva();
    casa_ = raiz_ + "/casa";
    ::setenv("KOBREL_CASA", casa_.c_str(), 1);
    entorno_.Carpeta = casa_ + "/Kobrel";
    entorno_.Obsidian = casa_ + "/AppData/Roaming/obsidian/obsidian.json";
    entorno_.Estado = raiz_ + "/ajustes/listo.json";
    entorno_.Copias = raiz_ + "/ajustes/copias";
    entorno_.Descargas = casa_ + "/Downloads";
    entorno_.Idioma = "es";
    entorno_.Version = "0.20.0";
    // Only the program path and the backups folder are passed; the sandbox home reaches the engine
    // through KOBREL_CASA, so the variable has to be set before the engine is used.
    entorno_.Programas = *conectar::EntornoReal("/opt/kobrel/kobrel", entorno_.Copias);
    fs::create_directories(casa_ + "/AppData/Roaming/Claude");  // Claude Desktop is installed
  }
  void TearDown() override { prueba::Borrar(raiz_); }

  // A `claude` that installs plugins as the real one leaves its settings.
  void ConOrdenDePlugins(bool falla = false) {
    entorno_.Programas.ClaudeDePlugins = [this, falla](const conectar::Argumentos& a) {
      // Recorded before the outcome is decided, so failed orders are listed too.
      ordenes_.push_back(a);
      conectar::Corrida c;
      if (falla) {
        c.resultado = comun::Falla("la orden «claude plugin» ha fallado: exit status 1 ");
        return c;
      }
      // Only an install order leaves settings behind; other orders just succeed. For {"plugin",
      // "install", ...} the element at 1 is the verb, and the size check guards that access.
      if (a.size() >= 2 && a[1] == "install") {
        Poner(casa_ + "/.claude/settings.json",
              R"({"extraKnownMarketplaces":{"torvanek":{"source":{"source":"directory","path":")" +
                  entorno_.Programas.DirDelPlugin + R"("}}},"enabledPlugins":{"kobrel-torvanek@torvanek":true}})");
      }
      return c;
    };
  }

  std::string raiz_, casa_;
  Entorno entorno_;
  std::vector<conectar::Argumentos> ordenes_;
};

TEST_F(PasosTest, CoworkPendienteSeConectaCuandoPuede) {
  ASSERT_TRUE(ApuntarCoworkPendiente(entorno_));
  const std::string apuntado = Leer(entorno_.Estado);

  // Claude Desktop cannot install plugins yet: nothing changes.
  auto r = ConectarCoworkPendiente(entorno_);
  ASSERT_TRUE(r);
  // Not being able to connect yet is a success holding false, distinct from the failure that a
  // broken command gives below.
  EXPECT_FALSE(*r);
  EXPECT_EQ(Leer(entorno_.Estado), apuntado);

  // The command fails: the mark stays for the next start.
  ConOrdenDePlugins(true);
  r = ConectarCoworkPendiente(entorno_);
  ASSERT_FALSE(r);
  EXPECT_EQ(Leer(entorno_.Estado), apuntado);

  // It can now: connected, and the mark goes.
  ordenes_.clear();
  ConOrdenDePlugins();
  r = ConectarCoworkPendiente(entorno_);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_TRUE(*r);
  // The mark is taken out of the file, and the file itself stays as an empty object.
  EXPECT_EQ(Leer(entorno_.Estado), "{}\n");
  ASSERT_FALSE(ordenes_.empty());
  // Only the last order is pinned; others may come before it.
  EXPECT_EQ(ordenes_.back(), (conectar::Argumentos{"plugin", "install", "kobrel-torvanek@torvanek"}));
  EXPECT_TRUE(fs::exists(entorno_.Programas.DirDelPlugin));

  // Nothing pending: nothing asked.
  ordenes_.clear();
  // With the mark gone a further start must not install again.
  r = ConectarCoworkPendiente(entorno_);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_TRUE(ordenes_.empty());
}

TEST_F(PasosTest, CoworkPendienteSinClaudeDesktopOYaConectadoSeOlvida) {
  Poner(entorno_.Estado, "{\"coworkPendiente\": true, \"otro\": 1}");
  fs::remove_all(casa_ + "/AppData/Roaming/Claude");
  // The command is available here, so the missing Claude folder is the only reason left for not
  // connecting. The mark is dropped without any order being given, and the unknown "otro" goes
  // with it.
  ConOrdenDePlugins();
  auto r = ConectarCoworkPendiente(entorno_);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(Leer(entorno_.Estado), "{}\n");
  EXPECT_TRUE(ordenes_.empty());
}

TEST_F(PasosTest, PluginEnDescargas) {
  auto [ruta, fallo] = PluginEnDescargas(entorno_);
  ASSERT_FALSE(fallo) << fallo->Texto();
  EXPECT_EQ(ruta, casa_ + "/Downloads/kobrel-plugin-cowork.zip");
  const std::string zip = Leer(ruta);
  // These four bytes open the first entry of a zip archive.
  EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
  // An older file of the same name is replaced, and the second zip must equal the first byte for
  // byte, so nothing that varies between calls may enter it.
  Poner(ruta, "viejo");
  std::tie(ruta, fallo) = PluginEnDescargas(entorno_);
  ASSERT_FALSE(fallo);
  EXPECT_EQ(Leer(ruta), zip);
}

TEST_F(PasosTest, ConectarSigueTrasUnFallo) {
  fs::create_directories(casa_ + "/.cursor");
  // A true value in this map means a failure, the reverse of the results tested above. vscode
  // comes first and fails, as only .cursor exists in the home, and cursor is still connected.
  auto r = Conectar(entorno_, {"vscode", "cursor"});
  ASSERT_EQ(r.size(), 2u);
  ASSERT_TRUE(r.at("vscode"));
  EXPECT_FALSE(r.at("cursor"));
  EXPECT_TRUE(fs::exists(casa_ + "/.cursor/mcp.json"));
}

TEST_F(PasosTest, VistaVaciaYSoloObsidian) {
  const Encontrado nada;
  EXPECT_EQ(Vista(entorno_, nada, "", {}, false, false), "");
  const std::string obs = comun::Formato("— Obsidian —\n%s (Se añade, en vaults)\n    Tu carpeta de Kobrel, %s, como bóveda, la que se abre la próxima vez. Antes, una copia del archivo.\n", entorno_.Obsidian.c_str(), entorno_.Carpeta.c_str());
  // The preview ends without the last line break, hence the cut by one.
  EXPECT_EQ(Vista(entorno_, nada, "", {}, true, false), obs.substr(0, obs.size() - 1));
}

TEST_F(PasosTest, VistaDeTodoEnSuOrden) {
  fs::create_directories(casa_ + "/.cursor");
  // An existing kobrel entry with another command makes the engine refuse Codex, which gives the
  // preview a section that explains a failure.
  Poner(casa_ + "/.codex/config.toml", "[mcp_servers.kobrel]\ncommand = \"otro\"\n");
  Encontrado f;
  for (const conectar::Programa& p : conectar::Programas(entorno_.Programas, "es")) {
    if (p.Clave == "codex" || p.Clave == "cursor") f.Programas.push_back(p);
  }
  ASSERT_EQ(f.Programas.size(), 2u);
  const std::string vieja = casa_ + "/Documents/Asistente";
  // The request is out of order, repeats cursor and names claude-code, which is not among the
  // found programs. The preview shows Codex, then Cursor, once each, and leaves claude-code out.
  const std::string t = Vista(entorno_, f, vieja, {"cursor", "claude-code", "codex", "cursor"}, true, true);

  std::string esperado = comun::Formato("%s\n  Se copia todo lo que hay en %s, menos .git. Lo que ya esté en tu carpeta de Kobrel con otra cosa no se toca. La carpeta de antes se queda como está.\n\n", entorno_.Carpeta.c_str(), vieja.c_str());
  auto codex = conectar::Vista(entorno_.Programas, "codex", "es");
  ASSERT_FALSE(codex);
  esperado += "— Codex —\n  No se puede: " + codex.error().Texto() + "\n\n";
  esperado += "— Cursor —\n";
  auto cursor = conectar::Vista(entorno_.Programas, "cursor", "es");
  ASSERT_TRUE(cursor && cursor->size() == 2u);
  for (const conectar::Cambio& c : *cursor) {
    esperado += c.Archivo + " (" + c.Que + (c.Donde.empty() ? "" : ", " + c.Donde) + ")\n";
    // A change without text shows only its heading line.
    if (c.Texto.empty()) continue;
    std::string sangrado = "    ";
    // Indents each line by four blanks: "a\nb" becomes "    a\n    b".
    for (char ch : c.Texto) sangrado += ch == '\n' ? std::string("\n    ") : std::string(1, ch);
    esperado += sangrado + "\n";
  }
  esperado += "  Antes de cambiar un archivo que ya existe, se guarda una copia.\n\n";
  // The fixture has no plugin command unless a test adds one, so Cowork appears here as left
  // pending.
  esperado += comun::Formato("— Cowork —\n%s (Se apunta)\n    Que Cowork queda pendiente. Claude Desktop todavía no tiene la orden con la que se instalan los plugins; en cuanto la tenga, la app instala con ella el plugin de Kobrel para Cowork, con el servidor MCP de Kobrel de este ordenador, %s, y la habilidad que dice que se lea el perfil al empezar. Lo que escribe entonces es lo de «Cowork» en «Tus IAs».\n\n", entorno_.Estado.c_str(), "/opt/kobrel/kobrel");
  const std::string obs = comun::Formato("— Obsidian —\n%s (Se añade, en vaults)\n    Tu carpeta de Kobrel, %s, como bóveda, la que se abre la próxima vez. Antes, una copia del archivo.\n", entorno_.Obsidian.c_str(), entorno_.Carpeta.c_str());
  esperado += obs.substr(0, obs.size() - 1);
  EXPECT_EQ(t, esperado);
  // A multi-line text is indented line by line.
  EXPECT_NE(t.find("\n      \"command\": \"/opt/kobrel/kobrel\",\n"), std::string::npos) << t;
}

}  // namespace
}  // namespace listo
