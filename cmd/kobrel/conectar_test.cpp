// `kobrel programas`, `kobrel conectar`, `kobrel desconectar` and
// `kobrel cowork` as a person runs them: the built development program in a
// sandbox home (KOBREL_CASA, KOBREL_AJUSTES and HOME set together).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "comun/json_lector.h"
#include "conectar/textos.h"
#include "comun/proceso.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace kobrel {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// This path is also what the program writes as its own command, so the expected texts below are
// built from it.
const std::string kKobrel = std::string(KOBREL_BUILD) + "/kobrel-dev";

// Holds a temporary root with the home in "casa" and the settings in "ajustes", side by side. A
// test gets a fresh one, and the commands it runs share it, so a later command sees what an
// earlier one wrote.
class Conexiones : public ::testing::Test {
 protected:
  // Runs the program with `args` in the sandbox. Entries of `mas` take the place of the sandbox's
  // own variables of the same name. Each must contain its "=": without one the name comes out
  // empty, and every variable set so far would be erased.
  comun::proceso::Hecho Correr(std::vector<std::string> args, std::vector<std::string> mas = {}) {
    comun::proceso::Orden o;
    o.programa = kKobrel;
    o.argumentos = std::move(args);
    std::vector<std::string> entorno = {"KOBREL_CASA=" + Casa(), "KOBREL_AJUSTES=" + raiz_.ruta() + "/ajustes/ajustes.json",
                                        "HOME=" + Casa(), "TZ=UTC", "PATH=/usr/bin:/bin"};
    for (auto& m : mas) {
      // A later value of a variable replaces the earlier one.
      const std::string nombre = m.substr(0, m.find('=') + 1);
      // The name is compared with its "=", so replacing HOME does not touch a variable whose name
      // merely begins that way.
      std::erase_if(entorno, [&](const std::string& e) { return e.starts_with(nombre); });
      entorno.push_back(std::move(m));
    }
    o.entorno = std::move(entorno);
    auto r = comun::proceso::Ejecutar(o);
    EXPECT_TRUE(r);
    // A program that did not start fails the test and gives an empty result, so the checks after
    // it can still run.
    return r ? *r : comun::proceso::Hecho{};
  }
  std::string Casa() const { return raiz_.ruta() + "/casa"; }
  std::string Leer(const std::string& rel) const { return raiz_.Leer("casa/" + rel); }
  bool Existe(const std::string& rel) const { return std::filesystem::exists(Casa() + "/" + rel); }

  pruebas::CarpetaTemporal raiz_;
};

// Follows one connection through preview, writing, listing, removal and a second removal. The
// steps depend on each other: each starts from the files the one before it left.
TEST_F(Conexiones, CursorDeIdaYVuelta) {
  auto h = Correr({"conectar", "cursor", "--ver"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  EXPECT_THAT(h.salida, StartsWith("Esto es lo que escribiría, sin escribir nada:\n\n" + Casa() +
                                   "/.cursor/mcp.json (Se crea, mcpServers)\n    \"kobrel\": {\n      \"command\": \"" +
                                   kKobrel + "\",\n      \"args\": [\n        \"mcp\"\n      ]\n    }\n"));
  // The preview must leave no trace, not even the folder where the file would go.
  EXPECT_FALSE(Existe(".cursor"));

  h = Correr({"conectar", "cursor"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  EXPECT_THAT(h.salida, EndsWith("\nCierra Cursor y vuelve a abrirlo.\n"));
  // There was no file before, so there is nothing to keep a copy of.
  EXPECT_THAT(h.salida, Not(HasSubstr("Copias de cómo estaban:")));
  EXPECT_EQ(Leer(".cursor/mcp.json"), "{\n  \"mcpServers\": {\n    \"kobrel\": {\n      \"command\": \"" + kKobrel +
                                          "\",\n      \"args\": [\n        \"mcp\"\n      ]\n    }\n  }\n}\n");

  h = Correr({"programas"});
  EXPECT_EQ(h.codigo, 0);
  // The whole list is compared, so the order of the programs and the widths of the columns are
  // fixed here too.
  EXPECT_EQ(h.salida,
            "  Claude Code     claude-code    no lo veo instalado\n"
            "  Codex           codex          no lo veo instalado\n"
            "  Cursor          cursor         conectado\n"
            "  Claude Desktop  claude-desktop no lo veo instalado\n"
            "  Cowork          cowork         no lo veo instalado\n");

  h = Correr({"desconectar", "cursor"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  EXPECT_THAT(h.salida, HasSubstr(Casa() + "/.cursor/mcp.json (Se quita, mcpServers)\n    \"kobrel\"\n"));
  // Now a file did exist, so a copy is kept among the settings, outside the home.
  EXPECT_THAT(h.salida, HasSubstr("\nCopias de cómo estaban:\n    " + raiz_.ruta() + "/ajustes/copias/cursor-"));
  // Kobrel's entry was all the file held, so the file itself goes and no empty one is left.
  EXPECT_FALSE(Existe(".cursor/mcp.json"));

  // Nothing of the program left: said, and nothing else.
  h = Correr({"desconectar", "cursor"});
  // Removing what is not there counts as success, so the command can be repeated.
  EXPECT_EQ(h.codigo, 0);
  EXPECT_EQ(h.salida, "Cursor no estaba conectado: no hay nada que quitar.\n");
}

// Without a home folder every command that needs one says so in Spanish, on
// its error output, and ends with 1; HOME unset and HOME empty alike.
TEST_F(Conexiones, SinCarpetaDeInicio) {
  // The settings exist and are named by their own variable, so the missing home is what stops the
  // commands.
  raiz_.Escribir("ajustes/ajustes.json", "{\"carpeta\": \"" + raiz_.ruta() + "/Kobrel\"}\n");
  // May be null when the variable is not set; the program is then given /tmp.
  const char* tmp = std::getenv("TMPDIR");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"programas"}, {"conectar", "codex", "--ver"}, {"conectar", "codex"},
        {"desconectar", "codex"}, {"listo", "--ver"}, {"cowork", raiz_.ruta() + "/plugin.zip"}}) {
    for (const char* casa : {"", "HOME="}) {
      comun::proceso::Orden o;
      o.programa = kKobrel;
      o.argumentos = args;
      o.entorno = std::vector<std::string>{"KOBREL_AJUSTES=" + raiz_.ruta() + "/ajustes/ajustes.json", "TZ=UTC",
                                           "PATH=/usr/bin:/bin", std::string("TMPDIR=") + (tmp ? tmp : "/tmp")};
      // An empty text adds no entry, so in that turn the program has no HOME variable at all; in
      // the other it has one without a value.
      if (*casa) o.entorno->push_back(casa);
      auto h = comun::proceso::Ejecutar(o);
      ASSERT_TRUE(h);
      // 1 is for an order that was understood but could not be done; a wrong form ends with 2.
      EXPECT_EQ(h->codigo, 1) << args[0] << " " << casa;
      // One sentence, with its period, on one line.
      EXPECT_THAT(h->errores, EndsWith("o sé cuál es tu carpeta de inicio: falta la variable HOME.\n"))
          << args[0] << " " << casa;
      // The first newline is also the last character, so the message is a single line.
      EXPECT_EQ(h->errores.find('\n'), h->errores.size() - 1) << h->errores;
      EXPECT_THAT(h->errores, Not(HasSubstr("$HOME"))) << args[0];
    }
  }
  // The failed `cowork` call must not leave its file behind.
  EXPECT_FALSE(std::filesystem::exists(raiz_.ruta() + "/plugin.zip"));

  // A home that is not there is never made, nor anything in it.
  const std::string falta = raiz_.ruta() + "/no/existe";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"conectar", "codex"}, {"programas"}}) {
    comun::proceso::Orden o;
    o.programa = kKobrel;
    o.argumentos = args;
    o.entorno = std::vector<std::string>{"KOBREL_AJUSTES=" + raiz_.ruta() + "/ajustes/ajustes.json", "HOME=" + falta,
                                         "PATH=/usr/bin:/bin", std::string("TMPDIR=") + (tmp ? tmp : "/tmp")};
    auto h = comun::proceso::Ejecutar(o);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->codigo, 1) << args[0];
    EXPECT_EQ(h->salida, "") << args[0];
    EXPECT_EQ(h->errores, "Tu carpeta de inicio, " + falta + ", no existe.\n") << args[0];
  }
  EXPECT_FALSE(std::filesystem::exists(raiz_.ruta() + "/no"));
}

// Separates two kinds of mistake. A wrong number of arguments or an unknown option gives the usage
// and code 2; a well-formed call with a program Kobrel does not know gives one sentence and code
// 1.
TEST_F(Conexiones, FormasQueNoSonYProgramasQueNoConoce) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"conectar"}, {"conectar", "codex", "--otro"}, {"conectar", "codex", "--ver", "x"},
        {"desconectar"}, {"desconectar", "a", "b"}, {"programas", "x"}}) {
    auto h = Correr(args);
    EXPECT_EQ(h.codigo, 2) << args[0];
    EXPECT_THAT(h.errores, StartsWith("Uso:")) << args[0];
    EXPECT_EQ(h.salida, "");
  }
  auto h = Correr({"conectar", "vscode"});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.salida, "");
  EXPECT_EQ(h.errores, "Kobrel no sabe conectar «vscode»: sabe con claude-code, codex, cursor, claude-desktop y cowork.\n");
}

// What each command says, as one sentence with its period on the stream
// that tells success from failure, by the home it meets.
TEST_F(Conexiones, LoQueDiceCadaOrden) {
  // The states of the home a row can start from: empty, Codex already connected, a Cursor file
  // with a comment, one that cannot be read, and Claude's folder without the command that installs
  // plugins.
  enum class Hogar { kVacia, kCodexAlDia, kCursorConComentario, kCursorIlegible, kCoworkSinOrden };
  // Builds the home from nothing for each row. The settings go too, since they hold the copies,
  // and those of one row would spoil the check of another.
  const auto preparar = [&](Hogar casa) {
    std::filesystem::remove_all(Casa());
    std::filesystem::remove_all(raiz_.ruta() + "/ajustes");
    std::filesystem::create_directories(Casa());
    switch (casa) {
      case Hogar::kVacia: break;
      // Connected by the program itself, so the home is up to date by its own measure and not by a
      // text repeated here.
      case Hogar::kCodexAlDia: ASSERT_EQ(Correr({"conectar", "codex"}).codigo, 0); break;
      case Hogar::kCursorConComentario:
        // The entry is Kobrel's own, but the comment is not valid JSON. The row expects a refusal,
        // and the file must stay as it is.
        raiz_.Escribir("casa/.cursor/mcp.json", "{\n  // el mío\n  \"mcpServers\": {\"kobrel\": {\"command\": \"" + kKobrel +
                                                    "\", \"args\": [\"mcp\"]}}\n}\n");
        break;
      // A folder stands where the file should be, so it exists and yet cannot be read as a file.
      case Hogar::kCursorIlegible: std::filesystem::create_directories(Casa() + "/.cursor/mcp.json"); break;
      case Hogar::kCoworkSinOrden: raiz_.Escribir("casa/AppData/Roaming/Claude/config.json", "{}"); break;
    }
  };
  const struct {
    std::vector<std::string> args;
    Hogar casa;
    bool enErrores;  // the sentence goes to standard error, else to standard output
    int codigo;
    std::string texto;  // in that stream; {casa} stands for the home
  } casos[] = {
      {{"desconectar", "codex"}, Hogar::kVacia, false, 0, "Codex no estaba conectado: no hay nada que quitar.\n"},
      {{"desconectar", "vscode"}, Hogar::kVacia, true, 1,
       "Kobrel no sabe desconectar «vscode»: sabe con claude-code, codex, cursor, claude-desktop y cowork.\n"},
      {{"conectar", "vscode", "--ver"}, Hogar::kVacia, true, 1,
       "Kobrel no sabe conectar «vscode»: sabe con claude-code, codex, cursor, claude-desktop y cowork.\n"},
      {{"conectar", "codex"}, Hogar::kCodexAlDia, false, 0, "Codex ya está conectado y al día: no hay nada que cambiar.\n"},
      {{"conectar", "codex", "--ver"}, Hogar::kCodexAlDia, false, 0,
       "Codex ya está conectado y al día: no hay nada que cambiar.\n"},
      {{"conectar", "claude-code", "--ver"}, Hogar::kVacia, false, 0,
       "\n{casa}/.claude/settings.json (Se crea, permissions › allow)\n"},
      {{"conectar", "claude-code", "--ver"}, Hogar::kVacia, false, 0,
       "\n{casa}/.claude/settings.json (Se añade, hooks › SessionStart)\n"},
      {{"desconectar", "cursor"}, Hogar::kCursorConComentario, true, 1,
       "No entiendo {casa}/.cursor/mcp.json ("},
      {{"desconectar", "cursor"}, Hogar::kCursorIlegible, true, 1,
       ", y no sé si Kobrel sigue ahí: arréglalo, o quítalo a mano.\n"},
      // Without the command that installs plugins, and without Claude
      // Desktop seen: the sentence alone, with no file of the plugin before it.
      {{"conectar", "cowork"}, Hogar::kVacia, true, 1, std::string(conectar::SinOrdenDePlugins) + "\n"},
      {{"programas"}, Hogar::kCoworkSinOrden, false, 0,
       "  Cowork          cowork         no se puede conectar\n" + std::string(33, ' ') + "No encuentro la orden"},
  };
  for (const auto& c : casos) {
    std::string llamada;
    for (const auto& a : c.args) llamada += " " + a;
    // Names the call and the number of its home in every failure of this turn, as the rows share
    // the same checks.
    SCOPED_TRACE(llamada + " en la casa " + std::to_string(static_cast<int>(c.casa)));
    preparar(c.casa);
    // Read before the command runs, to be compared with the file afterwards.
    const std::string antes = c.casa == Hogar::kCursorConComentario ? Leer(".cursor/mcp.json") : "";
    auto h = Correr(c.args);
    EXPECT_EQ(h.codigo, c.codigo) << h.errores;
    std::string texto = c.texto;
    // 6 is the length of "{casa}". A row may hold it once, as only the first is replaced.
    if (const auto k = texto.find("{casa}"); k != std::string::npos) texto.replace(k, 6, Casa());
    const std::string& flujo = c.enErrores ? h.errores : h.salida;
    EXPECT_THAT(flujo, HasSubstr(texto));
    // A preview on an empty home ends with a listing of what would be written, so only its newline
    // is asked for. Everything else, the `--ver` of a program already up to date included, ends
    // with a sentence and its period.
    EXPECT_THAT(flujo, EndsWith(c.args.back() == "--ver" && !c.enErrores && c.casa == Hogar::kVacia ? "\n" : ".\n"));
    // A failure says nothing on the other stream: no restart hint.
    if (c.enErrores) EXPECT_EQ(h.salida, "");
    // A failure names no file of Kobrel's own (the Cowork plugin's among them).
    if (c.enErrores) {
      EXPECT_EQ(h.errores.find(raiz_.ruta() + "/ajustes"), std::string::npos) << h.errores;
    }
    if (!c.enErrores) EXPECT_EQ(h.errores, "");
    if (c.casa == Hogar::kCursorConComentario) EXPECT_EQ(Leer(".cursor/mcp.json"), antes);
    // Connecting again what is up to date writes nothing, so it must make no copy either.
    if (c.casa == Hogar::kCodexAlDia) EXPECT_FALSE(std::filesystem::exists(raiz_.ruta() + "/ajustes/copias"));
  }
}

// With no `claude` command on the search path, the program edits the files itself. Connecting and
// disconnecting must give back the person's files byte for byte.
TEST_F(Conexiones, ClaudeCodeSinOrdenEditaSusArchivos) {
  // 1.50 is there on purpose of the comparison below: read as a number and written again it would
  // become 1.5, and the check would fail.
  raiz_.Escribir("casa/.claude.json", "{\n  \"numStartups\": 3,\n  \"projects\": {\n    \"/x\": {\n      \"lastCost\": 1.50\n    }\n  }\n}\n");
  raiz_.Escribir("casa/.claude/settings.json", "{\n  \"model\": \"opus\"\n}\n");
  auto h = Correr({"conectar", "claude-code"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  // An existing file the pieces are added to.
  EXPECT_THAT(h.salida, HasSubstr("/.claude/settings.json (Se añade, permissions › allow)\n"));
  EXPECT_THAT(h.salida, HasSubstr("/.claude/settings.json (Se añade, hooks › SessionStart)\n"));
  // The person's "model" keeps its place and the new keys come after it, in the indentation the
  // file already had.
  EXPECT_EQ(Leer(".claude/settings.json"),
            "{\n  \"model\": \"opus\",\n  \"permissions\": {\n    \"allow\": [\n      \"mcp__kobrel__perfil\",\n      "
            "\"mcp__kobrel__recordar\"\n    ]\n  },\n  \"hooks\": {\n    \"SessionStart\": [\n      {\n        \"matcher\": "
            "\"startup|clear|compact\",\n        \"hooks\": [\n          {\n            \"type\": \"command\",\n            "
            "\"command\": \"" + kKobrel + "\",\n            \"args\": [\n              \"perfil\"\n            ],\n            "
            "\"timeout\": 15\n          }\n        ]\n      }\n    ]\n  }\n}\n");
  EXPECT_THAT(Correr({"programas"}).salida, HasSubstr("  Claude Code     claude-code    conectado\n"));
  h = Correr({"desconectar", "claude-code"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  EXPECT_EQ(Leer(".claude.json"), "{\n  \"numStartups\": 3,\n  \"projects\": {\n    \"/x\": {\n      \"lastCost\": 1.50\n    }\n  }\n}\n");
  EXPECT_EQ(Leer(".claude/settings.json"), "{\n  \"model\": \"opus\"\n}\n");
  // Nor may a folder made for the connection be left over.
  EXPECT_FALSE(Existe(".claude/skills"));
}

// Codex's settings are TOML, to which Kobrel adds a marked block after the person's own lines. The
// test covers adding it, not adding it twice, taking it out and leaving alone a server that is not
// Kobrel's.
TEST_F(Conexiones, CodexYSusBloques) {
  raiz_.Escribir("casa/.codex/config.toml", "x = 1\n");
  auto h = Correr({"conectar", "codex"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  // Kept to be compared after the second connection: the same call again must change no byte.
  const std::string una = Leer(".codex/config.toml");
  EXPECT_THAT(una, StartsWith("x = 1\n\n# Kobrel: inicio. "));
  EXPECT_EQ(Correr({"conectar", "codex"}).codigo, 0);
  EXPECT_EQ(Leer(".codex/config.toml"), una);
  h = Correr({"conectar", "codex", "--ver"});
  EXPECT_EQ(h.salida, "Codex ya está conectado y al día: no hay nada que cambiar.\n");
  EXPECT_EQ(Correr({"desconectar", "codex"}).codigo, 0);
  // The blank line put before the block goes with it, so the file is as it was.
  EXPECT_EQ(Leer(".codex/config.toml"), "x = 1\n");
  EXPECT_FALSE(Existe(".codex/AGENTS.md"));

  // In TOML this dotted key defines the same server as a table headed [mcp_servers.kobrel] would.
  // The program has to notice it in this form too, and refuse without writing.
  raiz_.Escribir("casa/.codex/config.toml", "mcp_servers.kobrel.command = \"x\"\n");
  h = Correr({"conectar", "codex"});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.errores, "En " + Casa() + "/.codex/config.toml ya hay un servidor «kobrel» que no es el de Kobrel, y no lo toco.\n");
  EXPECT_EQ(Leer(".codex/config.toml"), "mcp_servers.kobrel.command = \"x\"\n");
}

// AI programs are told to start the installed copy when there is one, unless
// the sandbox home says this copy is the one under test.
TEST_F(Conexiones, ElProgramaQueSeLesDa) {
  raiz_.Escribir("casa/.codex/config.toml", "");
  const std::string instalada = Casa() + "/Applications/Kobrel.app/Contents/MacOS/kobrel";
  // Replaces the sandbox's value through Correr's rule, leaving the variable empty; the program
  // then chooses as it would outside the sandbox.
  const std::vector<std::string> sinCasa = {"KOBREL_CASA="};
  // There is no installed copy yet, so the program gives its own path.
  EXPECT_THAT(Correr({"conectar", "codex", "--ver"}, sinCasa).salida, HasSubstr('"' + kKobrel + '"'));
  // An empty file is enough: the preview only needs it to be there and does not run it.
  raiz_.Escribir("casa/Applications/Kobrel.app/Contents/MacOS/kobrel", "");
  auto h = Correr({"conectar", "codex", "--ver"}, sinCasa);
  EXPECT_THAT(h.salida, HasSubstr('"' + instalada + '"'));
  EXPECT_THAT(h.salida, Not(HasSubstr(kKobrel)));
  // The same home, now with the sandbox variable set again: the installed copy is there but is
  // passed over.
  EXPECT_THAT(Correr({"conectar", "codex", "--ver"}).salida, HasSubstr('"' + kKobrel + '"'));
}

// Claude Desktop is seen through its settings folder, but the command that installs plugins is not
// there. The list has to say why Cowork cannot be connected, and the plugin can still be written
// to a file and uploaded by hand.
TEST_F(Conexiones, CoworkSinOrdenDePluginsYSuArchivo) {
  raiz_.Escribir("casa/AppData/Roaming/Claude/config.json", "{}");
  auto h = Correr({"programas"});
  // 33 spaces bring the reason under the state: 2 of margin, 16 for the name and 15 for the key.
  // Cowork is the last program, so its reason closes the list.
  EXPECT_THAT(h.salida, EndsWith("  Cowork          cowork         no se puede conectar\n" + std::string(33, ' ') +
                                 std::string(conectar::SinOrdenDePlugins) + "\n"));
  EXPECT_THAT(h.salida, HasSubstr("  Claude Desktop  claude-desktop sin conectar\n"));

  const std::string zip = raiz_.ruta() + "/k.zip";
  h = Correr({"cowork", zip});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  EXPECT_EQ(h.salida, "El plugin de Kobrel para Cowork está en " + zip +
                          ". Súbelo en Claude Desktop, en Personalización › Plugins › Agregar › Subir plugin. El plugin "
                          "arranca " +
                          kKobrel + ", que no es el Kobrel instalado: si mueves o borras ese archivo, el plugin deja de "
                          "funcionar.\n");
  const std::string primero = raiz_.Leer("k.zip");
  EXPECT_EQ(Correr({"cowork", zip}).codigo, 0);
  // The second file must be equal byte for byte, so nothing that varies from one run to the next,
  // such as the time, may get into it.
  EXPECT_EQ(raiz_.Leer("k.zip"), primero);
  // The folder for the file must already exist; the program names the missing one and does not
  // make it.
  h = Correr({"cowork", raiz_.ruta() + "/no/hay/carpeta.zip"});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.errores, "No he podido hacer el plugin: la carpeta " + raiz_.ruta() + "/no/hay no existe.\n");
  EXPECT_EQ(h.salida, "");
}

// Outside the sandbox, with the stand-in `claude` command on the search path.
TEST_F(Conexiones, ConLaOrdenDeClaudeDeMentira) {
  // Outside the sandbox a home that does not exist is an error, so it is made first.
  std::filesystem::create_directories(Casa());
  const std::string herramientas = std::string(KOBREL_RAIZ) + "/pruebas/herramientas";
  const std::string registro = raiz_.ruta() + "/registro.txt";
  const auto fuera = [&](std::vector<std::string> args, std::vector<std::string> mas = {}) {
    comun::proceso::Orden o;
    o.programa = kKobrel;
    o.argumentos = std::move(args);
    std::vector<std::string> entorno = {"KOBREL_AJUSTES=" + raiz_.ruta() + "/ajustes/ajustes.json", "HOME=" + Casa(),
                                        "PATH=" + herramientas + ":/usr/bin:/bin", "KOBREL_CLAUDE_REGISTRO=" + registro};
    for (auto& m : mas) {
      // A later value of a variable replaces the earlier one.
      const std::string nombre = m.substr(0, m.find('=') + 1);
      std::erase_if(entorno, [&](const std::string& e) { return e.starts_with(nombre); });
      entorno.push_back(std::move(m));
    }
    o.entorno = std::move(entorno);
    return *comun::proceso::Ejecutar(o);
  };
  auto h = fuera({"conectar", "cowork"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  const std::string d = raiz_.ruta() + "/ajustes/plugin-de-claude";
  // The order matters: the plugin is installed from the marketplace, so that has to be added
  // first. The whole text is compared, so an extra call would fail too.
  EXPECT_EQ(raiz_.Leer("registro.txt"), "plugin marketplace add " + d + "\nplugin install kobrel-torvanek@torvanek\n");
  // The folder given to the command has to hold the marketplace's list and the plugin with its
  // server and its skill.
  for (const char* rel : {"/.claude-plugin/marketplace.json", "/plugins/kobrel-torvanek/.claude-plugin/plugin.json",
                          "/plugins/kobrel-torvanek/.mcp.json", "/plugins/kobrel-torvanek/skills/kobrel/SKILL.md"}) {
    EXPECT_TRUE(std::filesystem::exists(d + rel)) << rel;
  }
  EXPECT_THAT(fuera({"programas"}).salida, HasSubstr("  Cowork          cowork         conectado\n"));

  h = fuera({"conectar", "claude-code"}, {"KOBREL_CLAUDE_FALLA=boom"});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.errores, Casa() + "/.claude.json: la orden «claude mcp add --scope user kobrel -- " + kKobrel +
                           " mcp» ha fallado: ha terminado con el código 1 boom.\n");
  // The failed attempt must not stand in the way: the same call works once the command does.
  h = fuera({"conectar", "claude-code"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  EXPECT_THAT(fuera({"programas"}).salida, HasSubstr("  Claude Code     claude-code    conectado\n"));
}

// What a Cursor connection writes starts the program as an MCP server.
TEST_F(Conexiones, LaEntradaArrancaElServidor) {
  // Nothing after this makes sense without the file, so a failure here ends the test.
  ASSERT_EQ(Correr({"conectar", "cursor"}).codigo, 0);
  auto mcp = comun::json::Leer(Leer(".cursor/mcp.json"));
  ASSERT_TRUE(mcp);
  // Command and arguments are taken from the file as Cursor would take them, so a wrong path or
  // argument shows up as a server that does not answer.
  const auto& entrada = (*mcp)["mcpServers"]["kobrel"];
  comun::proceso::Orden o;
  o.programa = entrada["command"].get<std::string>();
  o.argumentos = entrada["args"].get<std::vector<std::string>>();
  // One request on one line, as MCP asks on standard input. The input ends after it, and the
  // server must then finish with code 0.
  o.entrada = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"prueba","version":"1"}}})" "\n";
  // Without KOBREL_CASA or a search path: the entry has to work with little more than the home and
  // the settings.
  o.entorno = std::vector<std::string>{"KOBREL_AJUSTES=" + raiz_.ruta() + "/ajustes/ajustes.json", "HOME=" + Casa()};
  auto r = comun::proceso::Ejecutar(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->codigo, 0) << r->errores;
  // The answer carries the request's id and a result; an error would have no "result" after the
  // id.
  EXPECT_THAT(r->salida, HasSubstr(R"("id":1,"result":{)"));
  EXPECT_THAT(r->salida, HasSubstr("\"serverInfo\""));
}

}  // namespace
}  // namespace kobrel
