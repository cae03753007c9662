/*
 * Checks the plugin's files, its zip archive and its installation through Claude's command. The
 * zip is examined with the system's unzip and zipinfo as well as byte by byte. For the
 * installation no real Claude runs: the fixture puts a function in its place that notes each call
 * and edits settings.json in a temporary home, and the code under test then reads that file back.
 * A test can therefore check both the commands run and the state they leave.
 */
#include "conectar/cowork.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <ios>

#include "conectar/ayuda_test.h"
#include "conectar/conectar.h"
#include "conectar/textos.h"

namespace conectar {
namespace {

using prueba::Casa;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr char kPrograma[] = "/Applications/Kobrel.app/Contents/MacOS/kobrel";

// Runs a shell line and returns its output with the error stream mixed in. The exit status is
// dropped, so a tool that is not installed shows up as the shell's message in a failed comparison.
std::string Ejecutar(const std::string& orden) {
  std::string salida;
  FILE* f = popen((orden + " 2>&1").c_str(), "r");
  if (!f) return "";
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) salida.append(buf, n);
  pclose(f);
  return salida;
}

// Reads two bytes, low one first, as zip stores its numbers: 08 00 gives 8. The casts matter
// because a plain char of 0x80 or more may be negative and would spoil the result. The caller
// makes sure that i + 1 is inside the string.
unsigned U16(const std::string& b, std::size_t i) {
  return static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8);
}

TEST(Plugin, SusTresArchivos) {
  auto a = archivosDelPlugin("kobrel", {"/a/k&b", {"mcp"}}, "es", "1.2.3");
  ASSERT_TRUE(a);
  EXPECT_TRUE(kWebDelFabricante.starts_with("https://")) << "every build gives the plugin an https author address";
  EXPECT_EQ((*a)[".claude-plugin/plugin.json"],
            "{\n  \"author\": {\n    \"name\": \"Torvanek\",\n    \"url\": \"" + std::string(kWebDelFabricante) +
                "\"\n  },\n  \"description\": \"" + std::string(kDescripcionDelPlugin) +
                "\",\n  \"displayName\": \"Kobrel\",\n  \"name\": \"kobrel\",\n  \"version\": \"1.2.3\"\n}\n");
  EXPECT_EQ((*a)[".mcp.json"],
            "{\n  \"mcpServers\": {\n    \"kobrel\": {\n      \"args\": [\n        \"mcp\"\n      ],\n      \"command\": "
            "\"/a/k\\u0026b\"\n    }\n  }\n}\n");
  const std::string skill = (*a)["skills/kobrel/SKILL.md"];
  EXPECT_EQ(skill.find(marcaPropia), std::string::npos);
  // Putting the marker line back has to give the full skill text again, which shows that nothing
  // else was cut. The two line feeds checked next are the end of the last line and the blank line
  // that stood before the marker.
  EXPECT_EQ(skill + std::string(marcaPropia) + "\n", habilidad("es"));
  EXPECT_TRUE(skill.ends_with("\n\n"));
}

TEST(Plugin, ArchivoZip) {
  Casa casa;
  Entorno e = casa.EntornoDePrueba(kPrograma);
  auto zip = PluginDeCowork(e, "en", "0.20.0");
  ASSERT_TRUE(zip);
  // Building twice from the same input has to give the same bytes, so nothing like the current
  // time may get into the archive.
  EXPECT_EQ(*zip, *PluginDeCowork(e, "en", "0.20.0"));
  casa.Escribir("k.zip", *zip);
  const std::string k = casa.Ruta("k.zip");
  EXPECT_THAT(Ejecutar("unzip -t " + k), HasSubstr("No errors detected"));
  // The comparison is exact, so it fixes the order of the entries and also that there are no
  // separate entries for folders.
  EXPECT_EQ(Ejecutar("unzip -Z1 " + k), "kobrel/.claude-plugin/plugin.json\nkobrel/.mcp.json\nkobrel/skills/kobrel/SKILL.md\n");
  auto archivos = archivosDelPlugin("kobrel", {kPrograma, {"mcp"}}, "en", "0.20.0");
  EXPECT_EQ(Ejecutar("unzip -p " + k + " kobrel/skills/kobrel/SKILL.md"), (*archivos)["skills/kobrel/SKILL.md"]);
  EXPECT_EQ(Ejecutar("unzip -p " + k + " kobrel/.mcp.json"), (*archivos)[".mcp.json"]);
  // A valid date and a regular file's mode, as zipinfo reads them, and as
  // unzip puts the files on disk.
  for (const char* entrada : {"kobrel/.claude-plugin/plugin.json", "kobrel/.mcp.json", "kobrel/skills/kobrel/SKILL.md"}) {
    // With -T, zipinfo prints the date as digits, year first, so the fixed date of 1 January 1980
    // at midnight reads 19800101.000000.
    const std::string linea = Ejecutar("zipinfo -T -s " + k + " " + entrada);
    EXPECT_TRUE(linea.starts_with("-rw-r--r--")) << linea;
    EXPECT_THAT(linea, HasSubstr(" 19800101.000000 " + std::string(entrada))) << linea;
  }
  Ejecutar("cd " + casa.Ruta() + " && unzip -q " + k);
  struct stat st {};
  ASSERT_EQ(::stat(casa.Ruta("kobrel/skills/kobrel/SKILL.md").c_str(), &st), 0);
  // The mode in the archive has to survive unpacking: a regular file that owner, group and others
  // can all read.
  EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & 0444) == 0444) << std::oct << st.st_mode;
  const std::string info = Ejecutar("zipinfo -v " + k);
  EXPECT_THAT(info, HasSubstr("compression method:                             deflated"));
  std::size_t sinExtra = 0;
  for (std::size_t i = info.find("length of extra field:"); i != std::string::npos;
       i = info.find("length of extra field:", i + 1)) {
    // The label is 22 characters long, so the search for the number starts right after it and
    // skips the padding. Comparing seven characters from there accepts "0 bytes" but not "10
    // bytes", which begins with "1". Each match adds one to the count.
    sinExtra += info.compare(info.find_first_not_of(' ', i + 22), 7, "0 bytes") == 0;
  }
  EXPECT_EQ(sinExtra, 3u);
  // Every central record: Deflate, no extra field.
  std::size_t central = 0;
  // Tries each position for the signature that opens a central directory record. Counted from
  // there, the compression method is at byte 10, where 8 means Deflate, and the length of the
  // extra field is at byte 30.
  for (std::size_t i = 0; i + 4 <= zip->size(); ++i) {
    if (zip->compare(i, 4, "PK\x01\x02") != 0) continue;
    ++central;
    EXPECT_EQ(U16(*zip, i + 10), 8u);
    EXPECT_EQ(U16(*zip, i + 30), 0u);
  }
  EXPECT_EQ(central, 3u);
  // The archive's end record closes with the length of its comment, so with no comment the last
  // two bytes are zero.
  EXPECT_EQ(U16(*zip, zip->size() - 2), 0u);  // no archive comment
}

TEST(Plugin, MismaRuta) {
  EXPECT_TRUE(mismaRuta("/a/Plugin-De-Claude/", "/a/plugin-de-claude"));
  EXPECT_TRUE(mismaRuta("/a/./b/../plugin-de-claude", "/a/plugin-de-claude"));
  EXPECT_FALSE(mismaRuta("/a/otra", "/a/plugin-de-claude"));
}

class PluginConOrdenTest : public testing::Test {
 protected:
  PluginConOrdenTest() {
    // The function holds a pointer to the fixture, so copies of e_ inside a piece still write to
    // the same corridas_ and obey a falla_ set later on.
    e_.ClaudeDePlugins = [this](const Argumentos& args) {
      std::string linea;
      for (const auto& a : args) linea += (linea.empty() ? "" : " ") + a;
      corridas_.push_back(linea);
      // The call has been noted by now, but the settings stay untouched, as with a command that
      // fails before doing anything.
      if (!falla_.empty()) return Corrida{falla_, std::unexpected(comun::Error(falla_))};
      const std::string rel = "casa/.claude/settings.json";
      auto l = leerJSON(casa_.Existe(rel) ? casa_.Leer(rel) : "");
      nodo& raiz = l->raiz;
      if (linea.starts_with("plugin marketplace add ")) {
        // Builds the nesting that marketplaceSuyo() walks, with args[3] as the folder, since the
        // arguments are "plugin", "marketplace", "add" and the path.
        nodo source;
        source.poner("source", valor("directory"));
        source.poner("path", valor(args[3]));
        nodo torvanek;
        torvanek.poner("source", source);
        if (!raiz.en("extraKnownMarketplaces")) raiz.poner("extraKnownMarketplaces", nodo{});
        raiz.en("extraKnownMarketplaces")->poner("torvanek", torvanek);
      } else if (linea.starts_with("plugin install ")) {
        if (!raiz.en("enabledPlugins")) raiz.poner("enabledPlugins", nodo{});
        raiz.en("enabledPlugins")->poner(args[2], valor(true));
      } else if (linea == "plugin marketplace remove torvanek") {
        // Removing the marketplace also drops the plugin's entry here, so one command is enough to
        // leave nothing installed.
        if (nodo* m = raiz.en("extraKnownMarketplaces")) m->quitar("torvanek");
        if (nodo* p = raiz.en("enabledPlugins")) p->quitar("kobrel-torvanek@torvanek");
      }
      casa_.Escribir(rel, escribirJSON(raiz, l->estilo));
      return Corrida{"", {}};
    };
  }

  // Builds the list anew on each call, so the answer reflects the settings and files of that
  // moment. An empty Programa comes back if the key is not found.
  const Programa Cowork() {
    for (auto& p : Programas(e_, "es")) {
      if (p.Clave == "cowork") return p;
    }
    return {};
  }

  // casa_ has to be declared before e_, because members are initialised in this order and e_ is
  // made from it.
  Casa casa_;
  Entorno e_ = casa_.EntornoDePrueba(kPrograma);
  std::vector<std::string> corridas_;
  std::string falla_;
};

TEST_F(PluginConOrdenTest, SinOrdenParaInstalar) {
  e_.ClaudeDePlugins = nullptr;
  pluginConOrden p(e_);
  EXPECT_EQ(p.puesta(), false);  // Claude Desktop is not here either
  EXPECT_EQ(p.poner("es").error().Texto(), SinOrdenDePlugins);
  // This file brings Claude Desktop's folder into being, which turns the plain "no" of puesta()
  // into an error about the lacking command.
  casa_.Escribir("casa/AppData/Roaming/Claude/config.json", "{}");
  EXPECT_EQ(p.puesta().error().Texto(), SinOrdenDePlugins);
  EXPECT_EQ(Cowork().Problema, SinOrdenDePlugins);
  // poner() has to refuse before it writes anything.
  EXPECT_FALSE(casa_.Existe("ajustes/plugin-de-claude"));
}

TEST_F(PluginConOrdenTest, ConectarVolverAConectarYDesconectar) {
  pluginConOrden p(e_);
  Cambio v = p.vista("es");
  EXPECT_EQ(v.Archivo, e_.DirDelPlugin);
  EXPECT_EQ(v.Que, kSeCreaYSeInstala);
  const std::string d = e_.DirDelPlugin;
  EXPECT_TRUE(v.Texto.starts_with(std::string(kVistaDelPlugin) + "\n" + d + "/.claude-plugin/marketplace.json\n" + d +
                                  "/plugins/kobrel-torvanek/.claude-plugin/plugin.json\n" + d +
                                  "/plugins/kobrel-torvanek/.mcp.json\n" + d +
                                  "/plugins/kobrel-torvanek/skills/kobrel/SKILL.md\n\n"));
  EXPECT_THAT(v.Texto, HasSubstr("claude plugin marketplace add \"" + d + "\"\nclaude plugin install kobrel-torvanek@torvanek\n\n"));
  EXPECT_TRUE(v.Texto.ends_with(kDespuesReinicia));

  Hecho h;
  ASSERT_TRUE(Conectar(e_, "cowork", "es", h));
  // Exact list and order: the marketplace has to be known before a plugin can be installed from
  // it, and no "remove" runs when the name was free.
  EXPECT_THAT(corridas_, ElementsAre("plugin marketplace add " + d, "plugin install kobrel-torvanek@torvanek"));
  EXPECT_EQ(h.Cambios[0].Que, kSeCreaYSeInstala);
  EXPECT_THAT(casa_.Leer("ajustes/plugin-de-claude/.claude-plugin/marketplace.json"),
              HasSubstr("\"source\": \"./plugins/kobrel-torvanek\""));
  const Programa c = Cowork();
  EXPECT_FALSE(c.Instalado);  // no Claude Desktop here, yet connected
  EXPECT_TRUE(c.Conectado);
  EXPECT_TRUE(c.AlDia);
  // The files on disk hold the Spanish skill text, so they are out of date for English.
  EXPECT_FALSE(pluginConOrden(e_).alDia("en"));

  corridas_.clear();
  ASSERT_TRUE(Conectar(e_, "cowork", "en", h));  // installed: files only
  EXPECT_TRUE(corridas_.empty());
  EXPECT_TRUE(pluginConOrden(e_).alDia("en"));

  ASSERT_TRUE(Desconectar(e_, "cowork", h));
  EXPECT_THAT(corridas_, ElementsAre("plugin marketplace remove torvanek"));
  EXPECT_FALSE(casa_.Existe("ajustes/plugin-de-claude"));
}

TEST_F(PluginConOrdenTest, QueCuentaComoInstalado) {
  pluginConOrden p(e_);
  const std::string d = e_.DirDelPlugin;
  // In order: switched off but present; the same folder in other letter case, with "." and a final
  // slash; our name pointing to another folder; and a known marketplace without the plugin.
  const std::pair<std::string, bool> casos[] = {
      {R"({"enabledPlugins": {"kobrel-torvanek@torvanek": false}, "extraKnownMarketplaces": {"torvanek": {"source": {"path": ")" +
           d + R"("}}}})",
       true},
      {R"({"enabledPlugins": {"kobrel-torvanek@torvanek": true}, "extraKnownMarketplaces": {"torvanek": {"source": {"path": ")" +
           casa_.Ruta("AJUSTES/./plugin-de-claude/") + R"("}}}})",
       true},
      {R"({"enabledPlugins": {"kobrel-torvanek@torvanek": true}, "extraKnownMarketplaces": {"torvanek": {"source": {"path": "/otro"}}}})",
       false},
      {R"({"enabledPlugins": {}, "extraKnownMarketplaces": {"torvanek": {"source": {"path": ")" + d + R"("}}}})", false},
  };
  for (const auto& [ajustes, instalado] : casos) {
    casa_.Escribir("casa/.claude/settings.json", ajustes);
    EXPECT_EQ(p.instalado(), instalado) << ajustes;
  }
  // A marketplace of that name elsewhere is removed before ours is added.
  casa_.Escribir("casa/.claude/settings.json", casos[2].first);
  ASSERT_TRUE(p.poner("es"));
  EXPECT_THAT(corridas_, ElementsAre("plugin marketplace remove torvanek", "plugin marketplace add " + d,
                                     "plugin install kobrel-torvanek@torvanek"));
  // Valid JSON but not an object, so the question ends in an error instead of a "no".
  casa_.Escribir("casa/.claude/settings.json", "[]");
  EXPECT_EQ(p.puesta().error().Texto(), "no entiendo " + casa_.Ruta("casa/.claude/settings.json") +
                                            " (no es un objeto JSON): arréglalo, o conecta Cowork a mano");
}

TEST_F(PluginConOrdenTest, FallosDeLaOrden) {
  pluginConOrden p(e_);
  falla_ = "la orden «claude plugin marketplace add» ha fallado: exit status 1 x";
  // The first command's error comes back word for word, and the second command is not tried.
  EXPECT_EQ(p.poner("es").error().Texto(), falla_);
  EXPECT_TRUE(casa_.Existe("ajustes/plugin-de-claude/.claude-plugin/marketplace.json"));  // written files stay
  // Not installed: disconnecting runs nothing and deletes the folder.
  corridas_.clear();
  EXPECT_TRUE(p.hay());
  ASSERT_TRUE(p.quitar());
  EXPECT_TRUE(corridas_.empty());
  EXPECT_FALSE(casa_.Existe("ajustes/plugin-de-claude"));
  // A command that runs but installs nothing.
  falla_.clear();
  // p holds its own copy of the environment, so the new function takes effect in a piece made
  // after this line.
  e_.ClaudeDePlugins = [](const Argumentos&) { return Corrida{"", {}}; };
  EXPECT_EQ(pluginConOrden(e_).poner("es").error().Texto(), "la orden de Claude no lo ha dejado instalado");
}

}  // namespace
}  // namespace conectar
