/*
 * Runs the connection engine against a made-up home folder and checks what it leaves there: file
 * contents to the byte, backups, modes, change lists and the sentences of its errors. Most tests
 * connect a program, look at its files and status, then disconnect and expect the user's own
 * content back. `casa_` holds the files and `e_` the environment passed to the engine calls, so
 * the steps inside a test build on each other and their order matters. One `Hecho` is often passed
 * to several calls in a row, which works because each call reports only its own changes and
 * copies. The last test needs no files and checks the composed texts.
 */
#include "conectar/conectar.h"

#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conectar/ayuda_test.h"
#include "conectar/textos.h"
#include "pruebas/otra_vez.h"

namespace conectar {
namespace {

using prueba::Casa;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr char kPrograma[] = "/Applications/Kobrel.app/Contents/MacOS/kobrel";

// GoogleTest builds a new fixture for each test, so no test sees the files or the changed `e_` of
// another.
class ConectarTest : public testing::Test {
 protected:
  // A copy: the list is often a temporary (De(Programas(...), "cursor")).
  Programa De(const std::vector<Programa>& ps, std::string_view clave) {
    for (const auto& p : ps) {
      if (p.Clave == clave) return p;
    }
    // A key that is not in the list gives an empty Programa with all its flags false, so a lone
    // EXPECT_FALSE on the result does not show that the program was found.
    return {};
  }
  // The mask drops the file type and keeps the special bits: a regular file's 0100600 becomes
  // 0600. A path that cannot be examined gives -1, which equals no mode.
  int Modo(const std::string& ruta) {
    struct stat st;
    return stat(ruta.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }

  // Must stay declared before `e_`: members are initialised in declaration order, and `e_` is made
  // from it.
  Casa casa_;
  Entorno e_ = casa_.EntornoDePrueba(kPrograma);
};

// With an empty home folder the table still lists its five programs and the paths they would use;
// having no files is not a problem to report.
TEST_F(ConectarTest, TablaEnSuOrden) {
  const auto ps = Programas(e_, "es");
  std::vector<std::string> claves;
  for (const auto& p : ps) claves.push_back(p.Clave);
  EXPECT_THAT(claves, ElementsAre("claude-code", "codex", "cursor", "claude-desktop", "cowork"));
  for (const auto& p : ps) {
    EXPECT_FALSE(p.Instalado) << p.Clave;
    EXPECT_FALSE(p.Conectado) << p.Clave;
    EXPECT_EQ(p.Problema, "") << p.Clave;
  }
  // Claude Code names its settings file once, though two pieces live there.
  EXPECT_THAT(De(ps, "claude-code").Archivos,
              ElementsAre(e_.ClaudeJSON, casa_.Ruta("casa/.claude/skills/kobrel/SKILL.md"),
                          casa_.Ruta("casa/.claude/settings.json")));
  EXPECT_EQ(De(ps, "cowork").Reiniciar, std::string(kReiniciarClaudeDesktop) + " Cowork es de los planes de pago de Claude.");
  auto d = buscarDefinicion("vscode");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Texto(),
            "Kobrel no sabe conectar «vscode»: sabe con claude-code, codex, cursor, claude-desktop y cowork.");
  // The lookup of the key fails before the result is filled in, so not even the display name is
  // set.
  Hecho h;
  EXPECT_FALSE(Conectar(e_, "vscode", "es", h));
  EXPECT_EQ(h.Programa, "");
  // Disconnecting has its own sentence, with "desconectar" where the lookup's error says
  // "conectar".
  auto fuera = Desconectar(e_, "vscode", h);
  ASSERT_FALSE(fuera);
  EXPECT_EQ(fuera.error().Texto(),
            "Kobrel no sabe desconectar «vscode»: sabe con claude-code, codex, cursor, claude-desktop y cowork.");
}

TEST_F(ConectarTest, CursorDeIdaYVueltaConCopias) {
  auto vista = Vista(e_, "cursor", "es");
  ASSERT_TRUE(vista);
  // Cursor has two pieces: the server entry in mcp.json and the skill file.
  ASSERT_EQ(vista->size(), 2u);
  EXPECT_EQ((*vista)[0].Que, "Se crea");
  EXPECT_FALSE(casa_.Existe("casa/.cursor"));  // the preview writes nothing

  Hecho h;
  ASSERT_TRUE(Conectar(e_, "cursor", "es", h));
  EXPECT_EQ(h.Programa, "Cursor");
  EXPECT_EQ(h.Reiniciar, kReiniciarCursor);
  EXPECT_TRUE(h.Copias.empty());  // nothing existed to back up
  ASSERT_EQ(h.Cambios.size(), 2u);
  EXPECT_EQ(h.Cambios[0].Que, "Se crea");  // what was done, as the file stood before
  EXPECT_EQ(casa_.Leer("casa/.cursor/skills/kobrel/SKILL.md"), habilidad("es"));
  // De returns by value and the reference keeps that copy alive until the test ends. It is a
  // snapshot: later calls do not change it.
  const auto& cursor = De(Programas(e_, "es"), "cursor");
  EXPECT_TRUE(cursor.Instalado);
  EXPECT_TRUE(cursor.Conectado);
  EXPECT_TRUE(cursor.AlDia);
  EXPECT_FALSE(De(Programas(e_, "en"), "cursor").AlDia);  // the skill is in Spanish

  // Up to date: connecting again changes nothing and backs nothing up; the
  // preview says as much. In English only the skill is put again.
  ASSERT_TRUE(Conectar(e_, "cursor", "es", h));
  // `h` still held two changes from the first call; finding it empty shows that Conectar starts
  // the result anew instead of adding to it.
  EXPECT_TRUE(h.Cambios.empty());
  EXPECT_TRUE(h.Copias.empty());
  EXPECT_FALSE(casa_.Existe("ajustes/copias"));
  EXPECT_THAT(*Vista(e_, "cursor", "es"), ElementsAre());
  vista = Vista(e_, "cursor", "en");
  ASSERT_TRUE(vista);
  ASSERT_EQ(vista->size(), 1u);
  // The server entry does not depend on the language, so mcp.json is still up to date and only the
  // skill differs.
  EXPECT_EQ((*vista)[0].Archivo, casa_.Ruta("casa/.cursor/skills/kobrel/SKILL.md"));

  ASSERT_TRUE(Desconectar(e_, "cursor", h));
  EXPECT_EQ(h.Cambios.size(), 2u);
  // The name is the key, then the date and time of the test environment's clock, here 09:30:15 on
  // 2025-03-04.
  const std::string carpeta = casa_.Ruta("ajustes/copias/cursor-2025-03-04-093015");
  EXPECT_THAT(h.Copias, ElementsAre(carpeta + "/mcp.json", carpeta + "/SKILL.md"));
  EXPECT_EQ(Modo(carpeta), 0700);
  EXPECT_EQ(Modo(carpeta + "/mcp.json"), 0600);
  // Kobrel had created both files, so taking its pieces out removes the files themselves and not
  // just their content.
  EXPECT_FALSE(casa_.Existe("casa/.cursor/mcp.json"));
  EXPECT_FALSE(casa_.Existe("casa/.cursor/skills"));

  // A second run in the same second never overwrites the first's backups.
  ASSERT_TRUE(Conectar(e_, "cursor", "es", h));
  ASSERT_TRUE(Desconectar(e_, "cursor", h));
  // The connection in between found no files and made no copies. The suffix is chosen once per
  // call, so both files of this run land in the same "-2" folder.
  EXPECT_THAT(h.Copias, ElementsAre(carpeta + "-2/mcp.json", carpeta + "-2/SKILL.md"));
  // Nothing left: no change, no backup, no error.
  ASSERT_TRUE(Desconectar(e_, "cursor", h));
  EXPECT_TRUE(h.Cambios.empty());
  EXPECT_TRUE(h.Copias.empty());
}

// A configuration that cannot be read (a folder, a pipe in its place) may
// still hold the entry: disconnecting fails with a sentence naming it, and
// never reports it gone. A missing folder on the way is nothing to remove.
TEST_F(ConectarTest, DesconectarSinPoderLeerElArchivoNoDiceQueEstaHecho) {
  const std::string mcp = casa_.Ruta("casa/.cursor/mcp.json");
  // The entry is Kobrel's own, with its command and arguments, so the failures below come from the
  // file around it and not from a foreign server.
  const std::string entrada = std::string(R"("kobrel": {"command": ")") + kPrograma + R"(", "args": ["mcp"]})";
  // Read but not understood: a comment, a trailing comma.
  const std::string comentario = "{\n  // mío\n  \"mcpServers\": {" + entrada + "}\n}\n";
  const std::string coma = "{\"mcpServers\": {" + entrada + ",}}\n";
  for (const std::string_view forma : {"carpeta", "tuberia", "comentario", "coma"}) {
    SCOPED_TRACE(forma);
    // The skill that would go first stays: nothing is half undone.
    casa_.Escribir("casa/.cursor/skills/kobrel/SKILL.md", habilidad("es"));
    if (forma == "carpeta") {
      ASSERT_EQ(::mkdir(mcp.c_str(), 0755), 0);
    } else if (forma == "tuberia") {
      // Opening a pipe for reading waits for a writer, and there is none here: code that simply
      // opened it would hang the test instead of returning an error.
      ASSERT_EQ(::mkfifo(mcp.c_str(), 0644), 0);
    } else {
      casa_.Escribir("casa/.cursor/mcp.json", forma == "coma" ? coma : comentario);
    }
    Hecho h;
    auto r = Desconectar(e_, "cursor", h);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Texto().find(mcp), std::string::npos) << r.error().Texto();
    EXPECT_NE(r.error().Texto().find(", y no sé si Kobrel sigue ahí: arréglalo, o quítalo a mano"), std::string::npos)
        << r.error().Texto();
    if (forma == "coma" || forma == "comentario") {
      EXPECT_TRUE(r.error().Texto().starts_with("no entiendo " + mcp + " (")) << r.error().Texto();
      // Failures come back joined one per line, so a line break here would mean that the same file
      // had been reported twice.
      EXPECT_EQ(r.error().Texto().find('\n'), std::string::npos) << "one sentence for the file";
      EXPECT_EQ(casa_.Leer("casa/.cursor/mcp.json"), forma == "coma" ? coma : comentario);
    }
    EXPECT_TRUE(h.Cambios.empty());
    EXPECT_EQ(casa_.Leer("casa/.cursor/skills/kobrel/SKILL.md"), habilidad("es"));
    EXPECT_FALSE(casa_.Existe("ajustes/copias"));
    // The path has to be free for the next form, since mkdir and mkfifo fail on a name that
    // exists. A folder needs rmdir; the pipe and the plain files go with unlink.
    forma == "carpeta" ? ::rmdir(mcp.c_str()) : ::unlink(mcp.c_str());
  }
  std::filesystem::remove_all(casa_.Ruta("casa/.cursor"));
  // With a plain file where the folder should be, mcp.json cannot exist below it, so this counts
  // as nothing to remove and not as a failure to read.
  casa_.Escribir("casa/.cursor", "un archivo donde iría la carpeta");
  Hecho h;
  EXPECT_TRUE(Desconectar(e_, "cursor", h));
}

// A step that fails after others have changed their files puts those back:
// the skill cannot be removed (its folder is not this user's to change), so
// the entry already taken out of mcp.json goes back in, byte for byte.
TEST_F(ConectarTest, DesconectarQueFallaAlFinalNoCambiaNada) {
  // The failures below depend on folder permissions, which do not hold root back.
  KOBREL_COMO_NADIE();
  Hecho h;
  ASSERT_TRUE(Conectar(e_, "cursor", "es", h));
  const std::string mcp = casa_.Leer("casa/.cursor/mcp.json");
  const std::string skill = casa_.Ruta("casa/.cursor/skills/kobrel");
  // Deleting a file needs write permission on its folder, not on the file: SKILL.md can still be
  // read but not removed.
  ASSERT_EQ(::chmod(skill.c_str(), 0555), 0);
  // The mode is restored straight after the call, before an ASSERT can end the test and leave
  // behind a folder that cannot be emptied.
  auto r = Desconectar(e_, "cursor", h);
  ::chmod(skill.c_str(), 0755);
  ASSERT_FALSE(r);
  const std::string texto = r.error().Texto();
  const std::size_t donde = texto.find(skill + "/SKILL.md");
  ASSERT_NE(donde, std::string::npos) << texto;
  // The second search starts one character after the first match, so it finds the path only if the
  // text names it again.
  EXPECT_EQ(texto.find(skill + "/SKILL.md", donde + 1), std::string::npos) << "named once: " << texto;
  // What was put back does not count as done, so the list is empty although mcp.json was changed
  // for a moment.
  EXPECT_TRUE(h.Cambios.empty());
  EXPECT_EQ(casa_.Leer("casa/.cursor/mcp.json"), mcp);
  EXPECT_EQ(casa_.Leer("casa/.cursor/skills/kobrel/SKILL.md"), habilidad("es"));
  EXPECT_TRUE(De(Programas(e_, "es"), "cursor").Conectado);

  // Connecting the other way round: mcp.json cannot be written, and the
  // file is named once.
  ASSERT_TRUE(Desconectar(e_, "cursor", h));
  std::filesystem::remove_all(casa_.Ruta("casa/.cursor"));
  casa_.Escribir("casa/.cursor/mcp.json", "{}\n");
  const std::string cursor = casa_.Ruta("casa/.cursor");
  // The folder's mode stops files from being created or renamed in it; the mode of mcp.json itself
  // is not changed.
  ASSERT_EQ(::chmod(cursor.c_str(), 0555), 0);
  r = Conectar(e_, "cursor", "es", h);
  ::chmod(cursor.c_str(), 0755);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no he podido guardar " + cursor + "/mcp.json: no tienes permiso");
  EXPECT_TRUE(h.Cambios.empty());
  EXPECT_EQ(casa_.Leer("casa/.cursor/mcp.json"), "{}\n");
  // The skill is not left behind either: a connection that fails leaves neither piece in place.
  EXPECT_FALSE(casa_.Existe("casa/.cursor/skills"));
}

TEST_F(ConectarTest, ServidorAjenoNoSeToca) {
  // The name and the arguments match Kobrel's; only the command tells that the entry belongs to
  // someone else. An entry with an earlier Kobrel path is treated differently:
  // ServidorPorLaOrdenDeClaude expects it to be replaced.
  const std::string ajeno = R"({"mcpServers": {"kobrel": {"command": "/usr/bin/node", "args": ["mcp"]}}})";
  casa_.Escribir("casa/.cursor/mcp.json", ajeno);
  const auto& cursor = De(Programas(e_, "es"), "cursor");
  EXPECT_EQ(cursor.Problema, "En " + casa_.Ruta("casa/.cursor/mcp.json") +
                                 " ya hay un servidor «kobrel» que no es el de Kobrel, y no lo toco.");
  EXPECT_FALSE(cursor.Conectado);
  Hecho h;
  auto r = Conectar(e_, "cursor", "es", h);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), cursor.Problema);
  EXPECT_FALSE(Vista(e_, "cursor", "es"));
  EXPECT_EQ(casa_.Leer("casa/.cursor/mcp.json"), ajeno);
  EXPECT_FALSE(casa_.Existe("ajustes/copias"));
  // The skill could have been written without trouble; the refusal over mcp.json comes with no
  // change to any piece.
  EXPECT_FALSE(casa_.Existe("casa/.cursor/skills"));
}

TEST_F(ConectarTest, ClaudeDesktopVuelveATenerLoQueTenia) {
  // Each oddity here is lost by a plain parse and rewrite: CRLF line ends, tab indentation, and
  // 1.50, which would come back as 1.5.
  const std::string antes =
      "{\r\n\t\"globalShortcut\": \"Ctrl+Space\",\r\n\t\"mcpServers\": {\r\n\t\t\"filesystem\": {\r\n\t\t\t\"command\": "
      "\"npx\",\r\n\t\t\t\"args\": [\r\n\t\t\t\t\"-y\",\r\n\t\t\t\t\"x\"\r\n\t\t\t]\r\n\t\t}\r\n\t},\r\n\t\"a\": 1.50\r\n}\r\n";
  casa_.Escribir("casa/AppData/Roaming/Claude/claude_desktop_config.json", antes);
  EXPECT_TRUE(De(Programas(e_, "es"), "claude-desktop").Instalado);
  Hecho h;
  ASSERT_TRUE(Conectar(e_, "claude-desktop", "es", h));
  const std::string conectado = casa_.Leer("casa/AppData/Roaming/Claude/claude_desktop_config.json");
  // The new entry goes after the existing server and takes over the file's own tabs and CRLF.
  EXPECT_THAT(conectado, HasSubstr("\t\t},\r\n\t\t\"kobrel\": {\r\n\t\t\t\"command\": \"" + std::string(kPrograma) + "\""));
  EXPECT_THAT(conectado, HasSubstr("\"a\": 1.50\r\n}\r\n"));
  EXPECT_EQ(h.Copias.size(), 1u);
  // The copies are listed with full paths, while Leer wants one relative to the test folder: the
  // root and the slash after it are cut off.
  EXPECT_EQ(casa_.Leer(h.Copias[0].substr(casa_.Ruta().size() + 1)), antes);
  ASSERT_TRUE(Desconectar(e_, "claude-desktop", h));
  EXPECT_EQ(casa_.Leer("casa/AppData/Roaming/Claude/claude_desktop_config.json"), antes);
}

TEST_F(ConectarTest, ClaudeCodeSinGanchoEstaConectadoPeroNoAlDia) {
  // The preview says what the run does: the settings file is made for the
  // permissions, and the hook is added to it.
  auto vista = Vista(e_, "claude-code", "es");
  ASSERT_TRUE(vista);
  std::vector<std::string> ques;
  for (const auto& c : *vista) ques.push_back(c.Que);
  Hecho h;
  ASSERT_TRUE(Conectar(e_, "claude-code", "es", h));
  ASSERT_EQ(h.Cambios.size(), 4u);
  std::vector<std::string> hechos;
  for (const auto& c : h.Cambios) hechos.push_back(c.Que);
  // In order: .claude.json, the skill, the permissions and the hook. No settings file exists at
  // preview time, so a preview that judged each piece alone would say "Se crea" four times; it has
  // to take the earlier pieces into account.
  EXPECT_THAT(ques, ElementsAre("Se crea", "Se crea", "Se crea", "Se añade"));
  EXPECT_EQ(ques, hechos);
  EXPECT_EQ(casa_.Leer("casa/.claude/settings.json"),
            "{\n  \"permissions\": {\n    \"allow\": [\n      \"mcp__kobrel__perfil\",\n      \"mcp__kobrel__recordar\"\n"
            "    ]\n  },\n  \"hooks\": {\n    \"SessionStart\": [\n      {\n        \"matcher\": "
            "\"startup|clear|compact\",\n        \"hooks\": [\n          {\n            \"type\": \"command\",\n         "
            "   \"command\": \"/Applications/Kobrel.app/Contents/MacOS/kobrel\",\n            \"args\": [\n              "
            "\"perfil\"\n            ],\n            \"timeout\": 15\n          }\n        ]\n      }\n    ]\n  }\n}\n");
  EXPECT_TRUE(De(Programas(e_, "es"), "claude-code").AlDia);
  // Without the hook: still connected, no longer up to date.
  ganchoClaude(casa_.Ruta("casa/.claude/settings.json"), kPrograma).quitar();
  const auto& cc = De(Programas(e_, "es"), "claude-code");
  // The missing hook costs only `AlDia`: the server entry, the skill and the permissions are still
  // in place.
  EXPECT_TRUE(cc.Conectado);
  EXPECT_FALSE(cc.AlDia);
  EXPECT_TRUE(cc.Instalado);
  ASSERT_TRUE(Desconectar(e_, "claude-code", h));
  // The hook is already gone by now. Disconnecting accepts that, removes the rest and deletes the
  // settings file, which held nothing else.
  EXPECT_FALSE(casa_.Existe("casa/.claude/settings.json"));
  EXPECT_FALSE(casa_.Existe("casa/.claude.json"));
}

TEST_F(ConectarTest, CodexConSusBloques) {
  casa_.Escribir("casa/.codex/config.toml", "x = 1\n");
  Hecho h;
  ASSERT_TRUE(Conectar(e_, "codex", "es", h));
  const std::string una = casa_.Leer("casa/.codex/config.toml");
  // The block follows the user's text after one blank line, between its two marker lines.
  // `tomlDeCodex` brings no final line break, so one is added before the closing marker.
  EXPECT_EQ(una, "x = 1\n\n" + std::string(kInicioToml) + "\n" + tomlDeCodex(e_) + "\n" + std::string(kFinToml) + "\n");
  EXPECT_TRUE(De(Programas(e_, "es"), "codex").AlDia);
  ASSERT_TRUE(Conectar(e_, "codex", "es", h));
  EXPECT_EQ(casa_.Leer("casa/.codex/config.toml"), una);
  EXPECT_TRUE(h.Cambios.empty());
  EXPECT_TRUE(h.Copias.empty());
  ASSERT_TRUE(Desconectar(e_, "codex", h));
  // The blank line added before the block goes with it, so the user's file ends as it began.
  EXPECT_EQ(casa_.Leer("casa/.codex/config.toml"), "x = 1\n");
  EXPECT_FALSE(casa_.Existe("casa/.codex/AGENTS.md"));
}

TEST_F(ConectarTest, ServidorPorLaOrdenDeClaude) {
  std::vector<std::string> corridas;
  // A stand-in for the command that edits the file as the real one does.
  e_.Claude = [&](const Argumentos& args) -> comun::Resultado<void> {
    std::string linea;
    for (const auto& a : args) linea += (linea.empty() ? "" : " ") + a;
    corridas.push_back(linea);
    // Leer answers "<falta>" for a file that does not exist; it is turned into empty text so that
    // the first "add" starts from an empty object.
    auto l = leerJSON(casa_.Leer("casa/.claude.json") == "<falta>" ? "" : casa_.Leer("casa/.claude.json"));
    // The arguments are taken by position: in `mcp add --scope user kobrel -- <program> mcp`,
    // index 1 is the verb and index 6 the program.
    if (args[1] == "add") {
      nodo entrada;
      entrada.poner("type", valor("stdio"));
      entrada.poner("command", valor(args[6]));
      entrada.poner("args", lista({"mcp"}));
      entrada.poner("env", nodo{});
      if (!l->raiz.en("mcpServers")) l->raiz.poner("mcpServers", nodo{});
      l->raiz.en("mcpServers")->poner("kobrel", entrada);
    } else {
      // Relies on `mcpServers` being there, which holds because the test only reaches a removal
      // after an "add".
      l->raiz.en("mcpServers")->quitar("kobrel");
    }
    casa_.Escribir("casa/.claude.json", escribirJSON(l->raiz, l->estilo));
    return {};
  };
  Hecho h;
  ASSERT_TRUE(Conectar(e_, "claude-code", "es", h));
  EXPECT_THAT(corridas, ElementsAre("mcp add --scope user kobrel -- " + std::string(kPrograma) + " mcp"));
  // The sentence shows the program in double quotes, as one would type it in a shell; the
  // arguments handed to the command carry none.
  EXPECT_EQ(h.Cambios[0].Que, "Con la orden de Claude Code, «claude mcp add --scope user kobrel -- \"" +
                                  std::string(kPrograma) + "\" mcp», se crea");
  corridas.clear();
  ASSERT_TRUE(Conectar(e_, "claude-code", "es", h));
  EXPECT_TRUE(corridas.empty());  // up to date: no command, no change
  EXPECT_TRUE(h.Cambios.empty());
  // The entry now points to the old path, so it is out of date but still Kobrel's: it is removed
  // first and then added with the new one.
  e_.Programa = "/nuevo/kobrel";
  ASSERT_TRUE(Conectar(e_, "claude-code", "es", h));
  EXPECT_THAT(corridas, ElementsAre("mcp remove --scope user kobrel", "mcp add --scope user kobrel -- /nuevo/kobrel mcp"));
  corridas.clear();
  ASSERT_TRUE(Desconectar(e_, "claude-code", h));
  EXPECT_THAT(corridas, ElementsAre("mcp remove --scope user kobrel"));
  EXPECT_EQ(h.Cambios[0].Que, "Se quita, con la orden de Claude Code «claude mcp remove --scope user kobrel»");

  // The program was disconnected just above, so connecting has to run the command again and meets
  // this failure.
  e_.Claude = [](const Argumentos&) -> comun::Resultado<void> {
    return comun::Falla("la orden «claude mcp add» ha fallado: exit status 1 boom");
  };
  auto r = Conectar(e_, "claude-code", "es", h);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), e_.ClaudeJSON + ": la orden «claude mcp add» ha fallado: exit status 1 boom");
  e_.Claude = [](const Argumentos&) -> comun::Resultado<void> { return {}; };  // runs, leaves nothing
  r = Conectar(e_, "claude-code", "es", h);
  // A command that reports success is not enough: the entry is looked for in the file afterwards,
  // and its absence is an error.
  ASSERT_FALSE(r);
  // The file is named once.
  EXPECT_EQ(r.error().Texto(), "la orden de Claude Code no lo ha dejado puesto en " + e_.ClaudeJSON);
}

TEST_F(ConectarTest, FormasJSON) {
  // The values go by position, so this line depends on the order in which Programa declares its
  // fields.
  Programa p{"cursor", "Cursor", true, false, false, "Cierra", {}, ""};
  comun::json::Escritor w;
  Json(w, p);
  // An empty file list is written as [], and an empty `Problema` leaves its key out. Tomar also
  // leaves the writer ready for the next value, as its second use below shows.
  EXPECT_EQ(w.Tomar(),
            R"({"clave":"cursor","nombre":"Cursor","instalado":true,"conectado":false,"alDia":false,"reiniciar":"Cierra","archivos":[]})");
  p.Problema = "mal";
  p.Archivos = {"a"};
  Json(w, p);
  EXPECT_THAT(w.Tomar(), HasSubstr(R"("archivos":["a"],"problema":"mal"})"));
  Hecho h;
  h.Reiniciar = "r";
  h.listasNulas = true;
  comun::json::Escritor w2;
  Json(w2, h);
  EXPECT_EQ(w2.Tomar(), R"({"programa":"","cambios":null,"copias":null,"reiniciar":"r"})");
  // Without the flag, the same empty list of copies is written as [] instead of null.
  h.listasNulas = false;
  h.Cambios.push_back({"f", "Se crea", "", "<x>"});
  comun::json::Escritor w3;
  Json(w3, h);
  EXPECT_EQ(w3.Tomar(),
            R"({"programa":"","cambios":[{"archivo":"f","que":"Se crea","donde":"","texto":"\u003cx\u003e"}],"copias":[],"reiniciar":"r"})");
}

TEST(Textos, ParaLosProgramas) {
  const std::string es = habilidad("es");
  EXPECT_TRUE(es.ends_with("\n\n" + std::string(marcaPropia) + "\n"));
  EXPECT_THAT(es, HasSubstr(instrucciones("es")));
  // A language without texts of its own falls back to Spanish.
  EXPECT_EQ(habilidad("fr"), es);
  EXPECT_NE(habilidad("en"), es);
  EXPECT_THAT(habilidad("en"), HasSubstr(instrucciones("en")));
  EXPECT_TRUE(agentesDeCodex("en").starts_with("## Kobrel\n\n"));
  // This is the inner text of a marked block, like Codex's TOML, so it ends without a line break.
  EXPECT_FALSE(agentesDeCodex("en").ends_with("\n"));
  EXPECT_FALSE(Cowork("es").empty());
  EXPECT_NE(Preferencias("es"), Preferencias("en"));

  Entorno e;
  // Only the path is set, with a quote, a backslash and a letter outside ASCII: the first two must
  // be escaped in the TOML string and the ñ must pass unchanged.
  e.Programa = "/Users/ana/Mis \"cosas\"\\ñ/kobrel";
  EXPECT_EQ(tomlDeCodex(e),
            "[mcp_servers.kobrel]\ncommand = \"/Users/ana/Mis \\\"cosas\\\"\\\\ñ/kobrel\"\nargs = [\"mcp\"]\n\n"
            "[mcp_servers.kobrel.tools.perfil]\napproval_mode = \"approve\"\n\n"
            "[mcp_servers.kobrel.tools.recordar]\napproval_mode = \"approve\"\n\n"
            "[mcp_servers.kobrel.tools.buscar]\napproval_mode = \"prompt\"\n\n"
            "[mcp_servers.kobrel.tools.deshacer]\napproval_mode = \"prompt\"");
  // A control character cannot break the file.
  e.Programa = "/a\tb\x01/kobrel";
  EXPECT_THAT(tomlDeCodex(e), HasSubstr("command = \"/a\\tb\\u0001/kobrel\"\n"));
}

}  // namespace
}  // namespace conectar
