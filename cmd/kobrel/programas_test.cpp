// `kobrel mcp` and `kobrel perfil` as AI programs run them: the built program
// with a settings file of the test's own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comun/proceso.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/desconocidas.h"

extern char** environ;

namespace kobrel {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// KOBREL_BUILD is a string literal set by the build, and the program must already be built there,
// since the tests run it as a separate process.
const std::string kKobrel = std::string(KOBREL_BUILD) + "/kobrel";

// Each test gets a fresh temporary folder that serves as home and holds the settings file. A test
// first writes the files it needs through casa_ or ConCarpeta, then calls Correr and checks the
// exit code and output.
class Programas : public ::testing::Test {
 protected:
  // Runs kobrel with `args`, `entrada` on its standard input, and our settings.
  comun::proceso::Hecho Correr(std::vector<std::string> args, const std::string& entrada = "") {
    comun::proceso::Orden o;
    o.programa = kKobrel;
    o.argumentos = std::move(args);
    o.entrada = entrada;
    // The settings path and the home both lie in the temporary folder, so the person's own are not
    // used; TZ keeps dates from depending on the machine's zone.
    o.entorno = std::vector<std::string>{"KOBREL_AJUSTES=" + Ajustes(), "HOME=" + casa_.ruta(), "TZ=UTC"};
    auto r = comun::proceso::Ejecutar(o);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void. A failed start is recorded and the test goes on with an empty result.
    EXPECT_TRUE(r);
    return r ? *r : comun::proceso::Hecho{};
  }
  std::string Ajustes() const { return casa_.ruta() + "/ajustes.json"; }
  void ConCarpeta(const std::string& extra = "") {
    // `extra` is pasted right after the folder's value, so it must bring its own leading comma, as
    // in `, "idioma": "en"`. The folder named here is not created; the tests do that by writing
    // files in it, or leave it missing.
    casa_.Escribir("ajustes.json", "{\"carpeta\": \"" + casa_.ruta() + "/Kobrel\"" + extra + "}\n");
  }

  pruebas::CarpetaTemporal casa_;
};

TEST_F(Programas, McpAnswersLinesInOrder) {
  // Seven messages go in and six answers are expected, because a notification carries no id and
  // gets none. The last line has no newline at its end and must be answered all the same.
  const std::string entrada =
      R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n"
      "[]\n"
      R"({"jsonrpc":"2.0","id":2,"method":"nada/de/nada"})" "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n"
      R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":"2030-01-01"}})" "\n"
      R"({"jsonrpc":"2.0","id":5,"method":"ping"})";
  const auto h = Correr({"mcp"}, entrada);
  EXPECT_EQ(h.codigo, 0);
  EXPECT_EQ(h.errores, "");
  std::vector<std::string> lineas;
  // Collects only lines closed by a newline; an unfinished tail would be left out and the count
  // below would fall short.
  for (std::size_t i = 0, j; (j = h.salida.find('\n', i)) != std::string::npos; i = j + 1) {
    lineas.push_back(h.salida.substr(i, j - i));
  }
  // Fatal, since the checks below index up to lineas[5].
  ASSERT_EQ(lineas.size(), 6u) << h.salida;
  EXPECT_EQ(lineas[0], R"({"jsonrpc":"2.0","id":1,"result":{}})");
  // With no id to echo, the answer carries null. In JSON-RPC -32600 is an invalid request and
  // -32601, in the next check, an unknown method.
  EXPECT_EQ(lineas[1], R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Una lista vacía no es una petición."}})");
  EXPECT_EQ(lineas[2], R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Kobrel no sabe hacer «nada/de/nada»."}})");
  EXPECT_THAT(lineas[3], HasSubstr(R"("protocolVersion":"2025-06-18","serverInfo":{"name":"kobrel","title":"Kobrel","version":"0.20.0"}})"));
  // The client asked for 2030-01-01, which the server does not speak, so it offers a version of
  // its own; the 2025-06-18 of the previous request is echoed.
  EXPECT_THAT(lineas[4], HasSubstr(R"("protocolVersion":"2025-11-25")"));
  EXPECT_EQ(lineas[5], R"({"jsonrpc":"2.0","id":5,"result":{}})");
}

TEST_F(Programas, McpProvidersReadTheSettingsAtEveryCall) {
  // A search needs the memory folder, so the sentence from carpetaDeLaMemoria comes back as the
  // tool's text.
  const std::string llamada =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"buscar","arguments":{"palabras":"x"}}})" "\n";
  // An empty `ajustes` means no settings file at all, unlike "{}", which is a file without a
  // folder; both must give the same sentence. "{ajustes}" in a text marks where the settings path
  // goes, known only at run time.
  struct Caso {
    std::string ajustes, texto;
  } casos[] = {
      {"", "Kobrel todavía no tiene la carpeta de la memoria: «kobrel instalar» la pone en Kobrel, dentro de tu carpeta de inicio."},
      {"{}", "Kobrel todavía no tiene la carpeta de la memoria: «kobrel instalar» la pone en Kobrel, dentro de tu carpeta de inicio."},
      {R"({"carpeta":"/no/existe/Kobrel"})",
       "No encuentro la carpeta de Kobrel en /no/existe/Kobrel: si se ha movido, pon su ruta nueva en «carpeta», en {ajustes}."},
      // Every text a sentence the AI program can show as it comes.
      {"{", "Los ajustes de Kobrel, {ajustes}, están dañados (el JSON se corta antes de acabar): escribe en ellos la ruta de tu memoria como «carpeta», o bórralos y «kobrel instalar» los hace de nuevo."},
  };
  for (const Caso& c : casos) {
    if (c.ajustes.empty()) {
      // The result is not checked: in the first case there is no file to remove yet.
      unlink(Ajustes().c_str());
    } else {
      casa_.Escribir("ajustes.json", c.ajustes);
    }
    const auto h = Correr({"mcp"}, llamada);
    // A tool that fails is still a proper answer, marked with isError, so the server itself ends
    // with 0.
    EXPECT_EQ(h.codigo, 0);
    std::string texto = c.texto;
    // 9 is the length of "{ajustes}". Texts without the mark stay as they are.
    if (const auto i = texto.find("{ajustes}"); i != std::string::npos) texto.replace(i, 9, Ajustes());
    // The match begins at the opening of the content, so nothing may come before the sentence.
    EXPECT_THAT(h.salida, HasSubstr(R"("content":[{"text":")" + texto)) << c.ajustes;
    EXPECT_THAT(h.salida, HasSubstr(R"("isError":true)"));
  }
  // A file that is not a folder.
  casa_.Escribir("Kobrel", "no soy una carpeta");
  // "Kobrel" now exists as a plain file: stat succeeds and only the S_ISDIR test turns it down,
  // with the same sentence as for a missing folder.
  ConCarpeta(R"(, "idioma": "en")");
  const auto h = Correr({"mcp"}, llamada + R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" "\n");
  EXPECT_THAT(h.salida, HasSubstr("No encuentro la carpeta de Kobrel en " + casa_.ruta() + "/Kobrel:"));
  // The language reaches the tool titles, while the folder sentence checked above is in Spanish
  // whatever the setting.
  EXPECT_THAT(h.salida, HasSubstr(R"("title":"Read the profile")"));
}

TEST_F(Programas, McpEndsWithExitCodeOneWhenItsOutputCloses) {
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  // The reading end is closed before the program starts, so its first write to standard output
  // finds nobody on the other side. Closing it later would leave a moment in which the write could
  // succeed.
  close(tubo[0]);
  // One ping is enough to make the server write an answer.
  casa_.Escribir("entrada", R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 0, (casa_.ruta() + "/entrada").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
  posix_spawn_file_actions_addopen(&acciones, 2, (casa_.ruta() + "/errores").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string ajustes = "KOBREL_AJUSTES=" + Ajustes();
  // The program gets this single variable and nothing from the test's environment. Both arrays
  // must end in a null pointer.
  char* entorno[] = {const_cast<char*>(ajustes.c_str()), nullptr};
  char* argv[] = {const_cast<char*>(kKobrel.c_str()), const_cast<char*>("mcp"), nullptr};
  pid_t pid;
  // posix_spawn returns the error number itself rather than -1, hence the comparison with 0.
  ASSERT_EQ(posix_spawn(&pid, kKobrel.c_str(), &acciones, nullptr, argv, entorno), 0);
  posix_spawn_file_actions_destroy(&acciones);
  close(tubo[1]);
  int estado = 0;
  ASSERT_EQ(waitpid(pid, &estado, 0), pid);
  // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. The server
  // has to survive it and leave through its own error path.
  ASSERT_TRUE(WIFEXITED(estado)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(estado), 1);
  // The whole of standard error is compared: servirMCP prints the error's text and one newline.
  EXPECT_EQ(casa_.Leer("errores"), "no he podido escribir en /dev/stdout: el otro lado ha cerrado\n");
}

TEST_F(Programas, PerfilPrintsTheSessionStartText) {
  {
    // No settings file exists yet. The reason goes to standard output with exit code 0, and the
    // exact comparison also proves that no newline is added, as perfilAlEmpezar does only for a
    // person.
    const auto h = Correr({"perfil"});
    EXPECT_EQ(h.codigo, 0);
    EXPECT_EQ(h.salida, "Kobrel todavía no tiene la carpeta de la memoria: «kobrel instalar» la pone en Kobrel, dentro de tu carpeta de inicio.");
  }
  ConCarpeta();
  // \xC2\xB7 is the UTF-8 form of the middle dot that the expected texts below spell directly. The
  // note ends in a newline here, but the printed text ends without it.
  casa_.Escribir("Kobrel/aprendizajes.md", "# Aprendizajes\n\n- **2026-01-01** \xC2\xB7 Nota uno\n");
  {
    const auto h = Correr({"perfil"});
    EXPECT_EQ(h.codigo, 0);
    // There are notes but no perfil.md, so the text opens with the notice about the missing
    // profile and still ends with the notes.
    EXPECT_THAT(h.salida, StartsWith("La persona todavía no tiene perfil en Kobrel: no hay perfil.md en su carpeta, " +
                                     casa_.ruta() + "/Kobrel."));
    EXPECT_THAT(h.salida, EndsWith("Si te pregunta, el perfil se escribe a mano, en ese perfil.md.\n\n---\n\n# Lo que Kobrel ha apuntado de mí\n\nLo que he dicho en otros "
                                   "chats y Kobrel ha guardado, de lo más antiguo a lo más reciente. Si algo se "
                                   "contradice, vale lo último. Lo que lleva ⚠️ es una deducción, no algo que yo haya "
                                   "dicho.\n\n- **2026-01-01** · Nota uno"));
  }
  casa_.Escribir("Kobrel/perfil.md", "# Perfil\n\nHago muebles.\n");
  // Writes the settings again with English chosen. Kobrel's own headings change language; the
  // profile and the note come out as they were written.
  ConCarpeta(R"(, "idioma": "en")");
  const auto h = Correr({"perfil"});
  EXPECT_EQ(h.codigo, 0);
  EXPECT_THAT(h.salida, StartsWith("This comes from Kobrel"));
  EXPECT_THAT(h.salida, EndsWith("# Perfil\n\nHago muebles.\n\n# What Kobrel has noted about me\n\nWhat I've said in "
                                 "other chats and Kobrel has saved, from oldest to newest. If something contradicts "
                                 "something else, the latest one counts. What carries ⚠️ is an inference, not "
                                 "something I said.\n\n- **2026-01-01** · Nota uno"));
}

// Settings with a key the program does not know, whatever valid JSON it
// holds: every command reads them as without it.
TEST_F(Programas, PerfilSkipsAnUnknownKeyWhateverItHolds) {
  casa_.Escribir("Kobrel/perfil.md", "# Perfil\n\nHago muebles.\n");
  ConCarpeta();
  // The reference output: same folder and profile, without the unknown key. It must succeed, or
  // the comparisons in the loop would prove nothing.
  const auto sin = Correr({"perfil"});
  ASSERT_EQ(sin.codigo, 0) << sin.errores;
  for (const pruebas::ValorDesconocido& v : pruebas::ValoresDesconocidos()) {
    // The settings file is rewritten on each round, so one unknown value is tried at a time and
    // none carries over to the next.
    ConCarpeta(", \"x\": " + v.json);
    const auto h = Correr({"perfil"});
    EXPECT_EQ(h.codigo, 0) << v.nombre << ": " << h.errores;
    EXPECT_EQ(h.salida, sin.salida) << v.nombre;
  }
}

}  // namespace
}  // namespace kobrel
