// `kobrel listo` and the set-up assistant's environment, in a sandbox home:
// KOBREL_CASA, KOBREL_AJUSTES and HOME set together.
#include "cmd/kobrel/listo.h"
#include "cmd/kobrel/kobrel.h"
#include "listo/listo.h"
#include "plantillas/plantillas.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "comun/json_lector.h"
#include "comun/tiempo.h"
#include "comun/proceso.h"
#include "listo/copiar.h"
#include "listo/cowork.h"
#include "listo/estado.h"
#include "listo/sistema_darwin.h"
#include "mac/herramientas.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/pares.h"
#include "ventanas/guion.h"

namespace kobrel {
namespace {

namespace fs = std::filesystem;

// The tests reach the code in two ways: by calling the functions in this process, which see the
// variables set in SetUp, and by running a built program through Correr, with an environment
// passed explicitly. Both point at the same temporary root, so either side can check the files the
// other wrote.
class Listo : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KOBREL_CASA", Casa().c_str(), 1);
    ::setenv("HOME", Casa().c_str(), 1);
    ::setenv("KOBREL_AJUSTES", Ajustes().c_str(), 1);
    ::unsetenv("KOBREL_ABIERTOS");
  }

  std::string Casa() const { return raiz_.ruta() + "/h"; }
  std::string Ajustes() const { return raiz_.ruta() + "/ajustes/ajustes.json"; }
  std::string Kobrel() const { return Casa() + "/Kobrel"; }
  // `extra` goes straight after the folder's value, so it has to bring its own comma, as in ",
  // \"idioma\": \"en\"".
  void ConCarpeta(const std::string& extra = "") {
    raiz_.Escribir("ajustes/ajustes.json", "{\"carpeta\": \"" + Kobrel() + "\"" + extra + "}\n");
  }

  // Runs a build of the program with `args` and the given environment.
  comun::proceso::Hecho Correr(const std::vector<std::string>& args, std::vector<std::string> entorno = {},
                               const std::string& programa = "kobrel") {
    comun::proceso::Orden o;
    o.programa = std::string(KOBREL_BUILD) + "/" + programa;
    o.argumentos = args;
    // An empty list means the plain sandbox. A test that passes its own list must name all the
    // variables it needs; PATH alone is added to both.
    if (entorno.empty()) {
      entorno = {"KOBREL_CASA=" + Casa(), "HOME=" + Casa(), "KOBREL_AJUSTES=" + Ajustes()};
    }
    entorno.push_back("PATH=/usr/bin:/bin");
    o.entorno = entorno;
    auto r = comun::proceso::Ejecutar(o);
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one. A failed start thus yields an empty result and the test goes on.
    EXPECT_TRUE(r);
    return r ? *r : comun::proceso::Hecho{};
  }

  pruebas::CarpetaTemporal raiz_;
};

TEST_F(Listo, SinCarpetaNoHayNadaQueHacer) {
  // Damaged settings say so, and how they are mended: installing again
  // would stop at them too.
  const std::string danados = "Los ajustes de Kobrel, " + raiz_.ruta() +
                              "/ajustes/ajustes.json, están dañados (hay un carácter que no vale, 'e', donde debía "
                              "empezar una clave): escribe en ellos la ruta de tu memoria como «carpeta», o bórralos y "
                              "«kobrel instalar» los hace de nuevo.\n";
  const std::string sinCarpeta = "Kobrel no tiene carpeta todavía: instálalo antes.\n";
  // The first case stands for no settings file at all, so it has to come before the ones that
  // write it. The damaged text breaks at its 'e', where a key in quotes was due.
  const std::pair<std::string, std::string> casos[] = {
      {"", sinCarpeta}, {"{\"idioma\": \"es\"}\n", sinCarpeta}, {"{ esto no es json", danados}};
  for (const auto& [ajustes, frase] : casos) {
    if (!ajustes.empty()) raiz_.Escribir("ajustes/ajustes.json", ajustes);
    // "--ver" is refused for the same reasons as the plain command, because the settings are
    // checked before the arguments.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"listo"}, {"listo", "--ver"}}) {
      const auto h = Correr(args);
      EXPECT_EQ(h.codigo, 1) << ajustes;
      EXPECT_EQ(h.salida, "");
      EXPECT_EQ(h.errores, frase) << ajustes;
    }
  }
}

TEST_F(Listo, VerSinNadaEncontrado) {
  ConCarpeta();
  const auto h = Correr({"listo", "--ver"});
  EXPECT_EQ(h.codigo, 0);
  // Empty lists are printed as null, and the result is still a success: finding nothing is an
  // answer.
  EXPECT_EQ(h.salida,
            "{\n  \"memorias\": null,\n  \"programas\": null,\n  \"obsidian\": false,\n  \"claudeAbierto\": false,\n"
            "  \"cowork\": false\n}\n");
  EXPECT_EQ(h.errores, "");
}

TEST_F(Listo, VerUnaMemoriaAnteriorYLosProgramas) {
  ConCarpeta();
  const std::string vieja = "h/Documents/Asistente";
  raiz_.Escribir(vieja + "/quien-soy.md", "# Quién soy\n");
  raiz_.Escribir(vieja + "/aprendizajes.md", "- algo\n");
  raiz_.Escribir(vieja + "/clientes/acme.md", "acme");
  raiz_.Escribir(vieja + "/.git/HEAD", "ref: refs/heads/main\n");
  // The link points at a file already counted, and it must not count a second time.
  fs::create_symlink("quien-soy.md", raiz_.ruta() + "/" + vieja + "/enlace.md");
  // This folder is what makes Cursor appear among the programs below.
  fs::create_directories(Casa() + "/.cursor");
  fs::create_directories(Casa() + "/AppData/Roaming/obsidian");
  raiz_.Escribir("h/AppData/Roaming/obsidian/obsidian.json", R"({"vaults":{}})");

  const auto h = Correr({"listo", "--ver"});
  ASSERT_EQ(h.codigo, 0) << h.errores;
  auto v = comun::json::Leer(h.salida);
  ASSERT_TRUE(v) << h.salida;
  // An assertion, because the next line takes the first element.
  ASSERT_EQ((*v)["memorias"].size(), 1u);
  const auto& m = (*v)["memorias"][0];
  // The three files add up to 24 bytes: 13 for "# Quién soy" with its newline, where the é takes
  // two, 7 for "- algo" with its newline and 4 for "acme". Neither .git/HEAD nor the link is in
  // the count, though .git does set "git" to true.
  EXPECT_EQ(m.dump(), R"({"ruta":")" + raiz_.ruta() + "/" + vieja +
                          R"(","archivos":3,"bytes":24,"git":true,"grande":false})");
  ASSERT_EQ((*v)["programas"].size(), 1u);
  EXPECT_EQ((*v)["programas"][0]["clave"], "cursor");
  EXPECT_EQ((*v)["obsidian"], true);
  EXPECT_EQ((*v)["cowork"], false);
}

// A memory over the limit is shown by "--ver" but cannot be brought over, so the plain command
// behaves as with nothing to do and goes on to check the memory folder.
TEST_F(Listo, SoloUnaMemoriaDemasiadoGrandeNoEsNadaQueHacer) {
  ConCarpeta();
  raiz_.Escribir("h/Asistente/aprendizajes.md", "- algo\n");
  raiz_.Escribir("h/Asistente/grande.bin", "");
  // truncate stretches the file to the limit without writing the content, which keeps the test
  // quick. The 7 bytes of aprendizajes.md then take the memory over it.
  ASSERT_EQ(::truncate((Casa() + "/Asistente/grande.bin").c_str(), listo::kLimiteDeBytes), 0);
  const auto ver = Correr({"listo", "--ver"});
  EXPECT_NE(ver.salida.find("\"grande\": true"), std::string::npos) << ver.salida;

  // All is ready only once the memory folder passes its check: missing, then
  // empty, then started with the templates.
  auto h = Correr({"listo"});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.salida, "");
  EXPECT_TRUE(h.errores.starts_with("No está todo listo: no puedo comprobar tu carpeta de la memoria, " + Kobrel()))
      << h.errores;
  fs::create_directories(Kobrel());
  h = Correr({"listo"});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.errores, "No está todo listo: tu carpeta de la memoria, " + Kobrel() +
                           ", está sin empezar (le faltan perfil.md, quien-soy.md y aprendizajes.md), y se empieza "
                           "copiando en ella las plantillas, desde la raíz del repositorio de Kobrel: cp "
                           "plantillas/perfil.md plantillas/quien-soy.md plantillas/aprendizajes.md " +
                           Kobrel() + "/.\n");
  // One file present is enough for the folder to stop counting as "sin empezar", and an unclosed
  // comment is not a valid profile, so the third kind of message appears.
  raiz_.Escribir("h/Kobrel/perfil.md", "<!--");
  h = Correr({"listo"});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.errores, "No está todo listo: tu carpeta de la memoria, " + Kobrel() +
                           ", no vale todavía para Kobrel, y «kobrel comprobar " + Kobrel() + "» dice qué le falta.\n");
  // The templates also overwrite the broken perfil.md, and with that the folder passes its check.
  for (const auto& [nombre, texto] : plantillas::DeUnaCarpetaNueva()) raiz_.Escribir("h/Kobrel/" + nombre, texto);
  h = Correr({"listo"});
  EXPECT_EQ(h.codigo, 0) << h.errores;
  EXPECT_EQ(h.salida, "No hay nada que dejar listo: está todo.\n");
}

// KOBREL_CASA moves the home's paths, while the state and the copies follow the settings file
// named in KOBREL_AJUSTES.
TEST_F(Listo, ElEntornoDeLaCajaDeArena) {
  ConCarpeta(", \"idioma\": \"en\"");
  auto e = entornoDeListo(Kobrel());
  ASSERT_TRUE(e) << e.error().Texto();
  EXPECT_EQ(e->Carpeta, Kobrel());
  EXPECT_EQ(e->Casa, Casa());
  EXPECT_EQ(e->Documentos, Casa() + "/Documents");
  EXPECT_EQ(e->Descargas, Casa() + "/Downloads");
  EXPECT_EQ(e->Obsidian, Casa() + "/AppData/Roaming/obsidian/obsidian.json");
  EXPECT_EQ(e->Estado, raiz_.ruta() + "/ajustes/listo.json");
  EXPECT_EQ(e->Copias, raiz_.ruta() + "/ajustes/copias");
  EXPECT_EQ(e->Idioma, "en");
  EXPECT_EQ(e->Version, std::string(version));
  // No clock is set by entornoDeListo.
  EXPECT_FALSE(e->Ahora);
  ASSERT_TRUE(e->Sistema);
  // The environment for programs is built by a separate call, and it has to land in the same
  // sandbox home.
  EXPECT_EQ(e->Programas.Casa, Casa());

  ConCarpeta(", \"idioma\": \"EN\"");
  // Two capitals are not the code "en", so the language falls back to Spanish.
  EXPECT_EQ(entornoDeListo(Kobrel())->Idioma, "es");
}

TEST_F(Listo, ElEscritorioDePrueba) {
  sistemaDePrueba s(Casa());
  EXPECT_FALSE(s.Abierto("claude-desktop"));
  ::setenv("KOBREL_ABIERTOS", "claude-desktop, obsidian", 1);
  EXPECT_TRUE(s.Abierto("claude-desktop"));
  // The list has a space after its comma, and that space is part of the name compared.
  EXPECT_FALSE(s.Abierto("obsidian"));
  EXPECT_FALSE(s.Abierto("Claude-desktop"));
  ::setenv("KOBREL_ABIERTOS", "cursor,obsidian", 1);
  // The variable is read at each call, so changing it takes effect on the same object. This name
  // is the last piece, with no comma behind it.
  EXPECT_TRUE(s.Abierto("obsidian"));

  // Nothing has created the home yet, and the link is written straight into it.
  fs::create_directories(Casa());
  ASSERT_TRUE(s.MostrarEnClaude());
  EXPECT_EQ(raiz_.Leer("h/claude-mostrado.txt"), std::string(listo::kEnlaceDePlugins) + "\n");
  EXPECT_TRUE(s.ReiniciarClaude({}));

  raiz_.Escribir("vieja memoria/quien-soy.md", "yo");
  ASSERT_TRUE(s.Papelera(raiz_.ruta() + "/vieja memoria"));
  EXPECT_EQ(raiz_.Leer("h/Papelera/vieja memoria/quien-soy.md"), "yo");
  // The trash folder can be made, so the failure comes from the rename itself, and the message
  // carries both paths and the cause.
  auto r = s.Papelera(raiz_.ruta() + "/no-existe");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no he podido mover " + raiz_.ruta() + "/no-existe a " + Casa() +
                                   "/Papelera/no-existe: no existe");
}

// The earlier memory goes to the Trash only if the copy is complete. The test breaks that
// condition after the import and then restores it.
TEST_F(Listo, TraerYMandarALaPapeleraEnLaCaja) {
  ConCarpeta();
  raiz_.Escribir("h/Asistente/quien-soy.md", "yo\n");
  raiz_.Escribir("h/Asistente/notas/a.md", "a\n");
  auto e = entornoDeListo(Kobrel());
  ASSERT_TRUE(e);
  // Besides copying, this records the import that AlaPapelera relies on afterwards.
  auto [t, fallo] = listo::Traer(*e, Casa() + "/Asistente");
  ASSERT_FALSE(fallo) << fallo->Texto();
  // The copy still says "a", so the original now holds something the Kobrel folder lacks, and
  // moving it away would lose that.
  raiz_.Escribir("h/Asistente/notas/a.md", "cambiado\n");
  auto r = listo::AlaPapelera(*e);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "en " + Casa() +
                                   "/Asistente hay cosas que no están en tu carpeta de Kobrel: notas/a.md. No la "
                                   "mando a la papelera");
  // With the old bytes back, the same request goes through: contents are compared again at each
  // call, not remembered from the refusal.
  raiz_.Escribir("h/Asistente/notas/a.md", "a\n");
  r = listo::AlaPapelera(*e);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(*r, Casa() + "/Asistente está en la papelera, por si la necesitas.");
  EXPECT_EQ(raiz_.Leer("h/Papelera/Asistente/quien-soy.md"), "yo\n");
  EXPECT_FALSE(fs::exists(Casa() + "/Asistente"));
}

TEST_F(Listo, CoworkPendienteAlArrancar) {
  ConCarpeta();
  raiz_.Escribir("ajustes/listo.json", "{\"coworkPendiente\": true}\n");
  // This folder is the sign that Claude Desktop is installed.
  fs::create_directories(Casa() + "/AppData/Roaming/Claude");
  conectarCoworkPendiente();  // the sandbox has no plugin command: it waits
  // The text stays exactly as planted, so the pending mark survives for the next start.
  EXPECT_EQ(raiz_.Leer("ajustes/listo.json"), "{\"coworkPendiente\": true}\n");
  fs::remove_all(Casa() + "/AppData/Roaming/Claude");
  conectarCoworkPendiente();  // Claude Desktop has gone: nothing to wait for
  // The mark is removed and the file itself stays, as an empty object.
  EXPECT_EQ(raiz_.Leer("ajustes/listo.json"), "{}\n");
}

TEST_F(Listo, EnseñarCoworkEnLaCaja) {
  // Damaged settings must not take the explanation away: the environment falls back to Spanish and
  // to an empty folder.
  raiz_.Escribir("ajustes/ajustes.json", "{ dañados");
  fs::create_directories(Casa());
  ::setenv("KOBREL_ABIERTOS", "claude-desktop", 1);
  // One millisecond replaces the default wait after the restart, which would only slow the test
  // down.
  const std::string t = enseñarCowork(std::chrono::milliseconds(1));
  // rfind with position 0 looks at the start alone, so this checks a prefix.
  EXPECT_EQ(t.rfind("He cerrado Claude Desktop y te lo he vuelto a abrir en ", 0), 0u) << t;
  EXPECT_EQ(raiz_.Leer("h/claude-mostrado.txt"), std::string(listo::kEnlaceDePlugins) + "\n");
}

TEST_F(Listo, ElPuentePreguntaPorLoTraido) {
  ConCarpeta();
  auto r = listoDelPuente("listo");
  ASSERT_TRUE(r) << r.error().Texto();
  // Without a recorded import the key "memoria" is absent, not null.
  EXPECT_EQ(puente::Codificar(*r), R"({"obsidian":{"apuntada":false,"instalado":false}})");

  raiz_.Escribir("h/Vieja/quien-soy.md", "yo\n");
  raiz_.Escribir("h/Vieja/.oculto/x", "x");
  auto e = entornoDeListo(Kobrel());
  ASSERT_TRUE(e);
  // The destination already has this file with other content, so the import leaves it alone and
  // lists it as not copied.
  raiz_.Escribir("h/Kobrel/.oculto/x", "otro");
  e->Carpeta = Kobrel() + "/";  // recorded with a trailing "/"
  auto [t, fallo] = listo::Traer(*e, Casa() + "/Vieja");
  ASSERT_FALSE(fallo) << fallo->Texto();
  // The time is taken from the record that Traer returned, because the answer has to repeat it to
  // the last digit.
  const std::string cuando = comun::tiempo::RFC3339Nano(t.Cuando);
  // The settings name the folder without the trailing slash, so the import is found only if the
  // two paths are compared after cleaning.
  r = listoDelPuente("listo");
  ASSERT_TRUE(r);
  EXPECT_EQ(puente::Codificar(*r), R"({"memoria":{"cuando":")" + cuando + R"(","existe":true,"git":false,)" +
                                       R"("noCopiados":[".oculto/x"],"nombre":"Vieja","origen":")" + Casa() +
                                       R"(/Vieja","papelera":false},"obsidian":{"apuntada":false,"instalado":false}})");

  // .oculto/x still differs between the two folders, and it was reported as not copied. That does
  // not stop the move here, unlike the changed note in TraerYMandarALaPapeleraEnLaCaja.
  r = listoDelPuente("papelera");
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(puente::Codificar(*r), R"({"texto":")" + Casa() + R"(/Vieja está en la papelera, por si la necesitas."})");
  r = listoDelPuente("listo");
  ASSERT_TRUE(r);
  const std::string j = puente::Codificar(*r);
  // The record outlives the folder: the import is still reported, now as gone from its place and
  // sent to the Trash.
  EXPECT_NE(j.find(R"("existe":false,)"), std::string::npos) << j;
  EXPECT_NE(j.find(R"("papelera":true})"), std::string::npos) << j;

  // Another memory folder in the settings: the import is not its own.
  raiz_.Escribir("ajustes/ajustes.json", "{\"carpeta\": \"" + Casa() + "/Otra\"}\n");
  // The import stays in listo.json, but its destination is no longer the folder in the settings.
  EXPECT_EQ(puente::Codificar(*listoDelPuente("listo")), R"({"obsidian":{"apuntada":false,"instalado":false}})");
}

// A broken state file spoils the operation that reads it and no more than that: with the same file
// in place, "cowork" still writes its archive.
TEST_F(Listo, ElPuenteFallos) {
  ConCarpeta();
  raiz_.Escribir("ajustes/listo.json", "{ roto");
  auto r = listoDelPuente("listo");
  ASSERT_FALSE(r);
  // Just the beginning is compared, since the rest is the JSON reader's own explanation.
  EXPECT_EQ(r.error().Texto().rfind("listo.json no se entiende: ", 0), 0u) << r.error().Texto();
  r = listoDelPuente("otra");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "el puente no sabe hacer «otra»");
  r = listoDelPuente("cowork");
  ASSERT_TRUE(r) << r.error().Texto();
  // The answer gives the full path of the archive, and the next check confirms that the file is
  // there.
  EXPECT_EQ(puente::Codificar(*r), R"({"ruta":")" + Casa() + R"(/Downloads/kobrel-plugin-cowork.zip"})");
  EXPECT_TRUE(fs::exists(Casa() + "/Downloads/kobrel-plugin-cowork.zip"));
}

TEST_F(Listo, MismaCarpetaQue) {
  // Three differences at once, none of which counts: letter case, the slash at the end and the
  // doubled one in the middle.
  EXPECT_TRUE(mismaCarpetaQue("/Users/Ana/Kobrel/", "/users/ana//kobrel"));
  // "./" disappears and "b/.." cancels out, which leaves /a/c against /A/C.
  EXPECT_TRUE(mismaCarpetaQue("/a/./b/../c", "/A/C"));
  // A folder and its subfolder share a beginning but are not the same.
  EXPECT_FALSE(mismaCarpetaQue("/a/b", "/a/b/c"));
}

// Outside the sandbox, with a `claude` able to install plugins on the search
// path, as at the first long-running start after Claude Desktop got it.
TEST_F(Listo, CoworkPendienteSeConectaAlArrancarCuandoClaudePuede) {
  ::unsetenv("KOBREL_CASA");
  // The value is copied into a string because the setenv that follows may invalidate the pointer
  // from getenv.
  const std::string path = ::getenv("PATH");
  ::setenv("PATH", "/usr/bin:/bin", 1);
  ConCarpeta();
  raiz_.Escribir("ajustes/listo.json", "{\n  \"coworkPendiente\": true\n}\n");
  // Without KOBREL_CASA the real layout applies, so Claude Desktop's folder is looked for under
  // Library.
  fs::create_directories(Casa() + "/Library/Application Support/Claude");
  conectarCoworkPendiente();  // no plugin command yet: it waits
  EXPECT_EQ(raiz_.Leer("ajustes/listo.json"), "{\n  \"coworkPendiente\": true\n}\n");

  fs::create_directories(Casa() + "/.local/bin");
  // PATH holds just the system folders at this point, so the command has to be found through the
  // home's .local/bin. copy_file keeps the permissions, and the copy stays executable.
  fs::copy_file(std::string(KOBREL_RAIZ) + "/pruebas/listo/claude", Casa() + "/.local/bin/claude");
  conectarCoworkPendiente();
  ::setenv("PATH", path.c_str(), 1);
  // A finished connection clears the mark, so later starts have nothing pending.
  EXPECT_EQ(raiz_.Leer("ajustes/listo.json"), "{}\n");
  EXPECT_NE(raiz_.Leer("h/.claude/settings.json").find("\"kobrel-torvanek@torvanek\":true"), std::string::npos);
  EXPECT_NE(raiz_.Leer("h/claude-registro").find(std::string("plugin\0install\0kobrel-torvanek@torvanek\0", 40)),
            std::string::npos);
  EXPECT_TRUE(fs::exists(raiz_.ruta() + "/ajustes/plugin-de-claude/.claude-plugin/marketplace.json"));
}

TEST_F(Listo, LasHerramientasDePruebaSoloEnDesarrollo) {
  ConCarpeta();
  fs::create_directories(Casa());
  const std::string falso = raiz_.ruta() + "/falso";
  raiz_.Escribir("falso/abiertos", "com.anthropic.claudefordesktop\n");
  // KOBREL_CASA is left out on purpose: with it the desktop double would answer and no tool would
  // be called.
  const std::vector<std::string> entorno = {"HOME=" + Casa(), "KOBREL_AJUSTES=" + Ajustes(),
                                            "KOBREL_HERRAMIENTAS=" + std::string(KOBREL_RAIZ) + "/pruebas/herramientas",
                                            "KOBREL_FALSO=" + falso};
  auto h = Correr({"listo", "--ver"}, entorno, "kobrel-dev");
  ASSERT_EQ(h.codigo, 0) << h.errores;
  EXPECT_NE(h.salida.find("\"claudeAbierto\": true"), std::string::npos) << h.salida;
  EXPECT_NE(raiz_.Leer("falso/registro").find("com.anthropic.claudefordesktop"), std::string::npos);

  fs::remove(falso + "/registro");
  h = Correr({"listo", "--ver"}, entorno, "kobrel");
  ASSERT_EQ(h.codigo, 0) << h.errores;
  EXPECT_NE(h.salida.find("\"claudeAbierto\": false"), std::string::npos) << h.salida;
  EXPECT_FALSE(fs::exists(falso + "/registro"));
}

// --- The assistant's window through the stand-in scripting host --------------------

// Waits until `cumple` holds, with no time limit of its own: a busy machine
// may take long, and CTest's timeout ends a run that hangs.
template <typename F>
bool Esperar(F cumple) {
  while (!cumple()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Reached only when the condition holds. The value lets a call stand inside ASSERT_TRUE or
  // EXPECT_TRUE.
  return true;
}

class ListoEnVentana : public Listo {
 protected:
  void SetUp() override {
    Listo::SetUp();
    // The scripting host of these tests is a node program, so nothing here can run without it.
    if (pruebas::Programa("node").empty()) KOBREL_FALTA_PAR("node (apt nodejs), el anfitrión de guiones de prueba");
    ConCarpeta();
    raiz_.Escribir("falso/.hay", "");
    raiz_.Escribir("h/Documents/Asistente/quien-soy.md", "# Quién soy\n");  // one earlier memory
  }

  std::string Falso() const { return raiz_.ruta() + "/falso"; }
  std::string Espejo() const { return raiz_.ruta() + "/espejo.json"; }
  std::vector<std::string> Entorno() const {
    return {"KOBREL_CASA=" + Casa(), "HOME=" + Casa(), "KOBREL_AJUSTES=" + Ajustes(),
            "KOBREL_HERRAMIENTAS=" KOBREL_RAIZ "/pruebas/herramientas", "KOBREL_FALSO=" + Falso(),
            "KOBREL_VENTANA_ESPEJO=" + Espejo(), "KOBREL_VENTANA_ORDENES=" + raiz_.ruta() + "/ordenes"};
  }
  // The line is written under another name and then renamed. A rename within one folder is atomic,
  // so the window cannot read half an order.
  void Ordenar(const std::string& linea) {
    raiz_.Escribir("ordenes.nuevo", linea + "\n");
    fs::rename(raiz_.ruta() + "/ordenes.nuevo", raiz_.ruta() + "/ordenes");
  }
};

TEST_F(ListoEnVentana, KobrelListoEnSuVentana) {
  const std::string jq = pruebas::Programa("jq");
  if (jq.empty()) KOBREL_FALTA_PAR("jq (apt jq)");
  comun::proceso::Orden o;
  o.programa = std::string(KOBREL_BUILD) + "/kobrel-dev";
  o.argumentos = {"listo"};
  o.entorno = Entorno();
  o.entorno->push_back("PATH=/usr/bin:/bin");
  // The program is started without waiting for it, because the test has to act while the window is
  // open.
  auto ventana = comun::proceso::Hijo::Empezar(o);
  ASSERT_TRUE(ventana) << ventana.error().Texto();
  // The mirror file appears once the window has been drawn, which makes it the signal to go on.
  ASSERT_TRUE(Esperar([&] { return fs::exists(Espejo()); }));

  // jq prints the title and then each text on a line of its own, so the whole window can be
  // compared as one string.
  comun::proceso::Orden leer{.programa = jq, .argumentos = {"-r", ".titulo, .textos[]", Espejo()}};
  auto textos = comun::proceso::Ejecutar(leer);
  ASSERT_TRUE(textos);
  EXPECT_EQ(textos->salida,
            "Kobrel · Dejarlo todo listo\nDejo Kobrel listo en tu ordenador\nHe encontrado esto:\n"
            "[x] Tu memoria anterior, la carpeta Asistente, en Documentos (1 archivo, 1 KB): la copio en tu carpeta de "
            "Kobrel, la carpeta Kobrel, en tu carpeta de inicio. La de antes no se toca.\n");

  // A second start brings the open window to the front and ends at once.
  const auto segunda = Correr({"listo"}, Entorno(), "kobrel-dev");
  EXPECT_EQ(segunda.codigo, 0) << segunda.errores;
  EXPECT_EQ(segunda.salida + segunda.errores, "");
  // The second program has already ended, but the message may reach the open window's log a little
  // later, hence the wait.
  EXPECT_TRUE(Esperar([&] { return raiz_.Leer("falso/ventana.log").find(R"({"recibido":{"tipo":"delante"}})") != std::string::npos; }));

  Ordenar(R"({"pulsar":"Dejarlo todo listo"})");
  // Pressing the button makes the assistant work and then close, and this returns when the process
  // ends. The copied file and the record can be read after that without a race.
  const comun::proceso::Hecho fin = (*ventana)->Esperar();
  EXPECT_EQ(fin.codigo, 0) << fin.errores;
  EXPECT_EQ(raiz_.Leer("h/Kobrel/quien-soy.md"), "# Quién soy\n");
  auto estado = listo::LeerEstado(raiz_.ruta() + "/ajustes/listo.json");
  ASSERT_TRUE(estado);
  ASSERT_TRUE(estado->Memoria);
  EXPECT_EQ(estado->Memoria->Origen, Casa() + "/Documents/Asistente");
  // The mirror goes away with the window.
  EXPECT_FALSE(fs::exists(Espejo()));
}

TEST_F(ListoEnVentana, LaVersionPublicadaNoAbreElAnfitrionDePrueba) {
  const auto h = Correr({"listo"}, Entorno(), "kobrel");
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.salida, "");
  // The message stops after the cause. The sandbox has an earlier memory but no program to
  // connect, so there is no command to suggest.
  EXPECT_EQ(h.errores, "No he podido abrir «Dejarlo todo listo»: este ordenador no tiene osascript, el anfitrión de "
                       "guiones de macOS.\n");
  EXPECT_FALSE(fs::exists(Espejo()));
  // A window that did not open must not have copied anything.
  EXPECT_FALSE(fs::exists(Casa() + "/Kobrel"));
}

// After an install: the window, or the alert when it cannot open; the
// installer's finishing step runs once either way.
TEST_F(ListoEnVentana, DejarListoTrasInstalar) {
  // dejarListo runs in this process, not in a child, so the variables have to be set here.
  for (const std::string& v : Entorno()) {
    // The cut is at the first "=", so a value may contain others.
    const auto igual = v.find('=');
    ::setenv(v.substr(0, igual).c_str(), v.substr(igual + 1).c_str(), 1);
  }
  mac::Usar(mac::Herramientas::En(KOBREL_RAIZ "/pruebas/herramientas"));
  ventanas::UsarGanchosDePrueba(true);
  int terminadas = 0;
  // Counting the calls shows a step run twice as clearly as one not run.
  const auto terminar = [&]() -> comun::Resultado<void> {
    ++terminadas;
    return {};
  };

  // The person says "Ahora no".
  Ordenar(R"({"pulsar":"Ahora no"})");
  // The order was left before the call because dejarListo does not return until the window has
  // closed.
  EXPECT_TRUE(dejarListo(Kobrel(), terminar));
  EXPECT_EQ(terminadas, 1);
  // Declining copies nothing, yet the result is true: the assistant was shown and the finishing
  // step has run.
  EXPECT_FALSE(fs::exists(Kobrel()));

  // The window cannot open: a grave alert, then the finishing step.
  raiz_.Escribir("falso/ventana-falla", "sin pantalla\n");
  // The result is true here too, since the person saw the alert and the step was run.
  EXPECT_TRUE(dejarListo(Kobrel(), terminar));
  EXPECT_EQ(terminadas, 2);
  // The alert joins the cause to the place where programs can be connected, a text prepared before
  // the window was tried. "critical" is the grave form that dejarListo asks for.
  EXPECT_EQ(raiz_.Leer("falso/dialogos.log"),
            "{\"dialogo\":\"aviso\",\"argumentos\":[\"Kobrel\",\"No he podido abrir «Dejarlo todo listo»: ha terminado "
            "con el código 1 sin pantalla. Puedes conectar tus programas en «Tus IAs», en la ventana de Kobrel, en "
            "Aplicaciones.\",\"critical\"]}\n");

  // Nothing to offer: nothing shown, the finishing step left to the installer.
  fs::remove_all(Casa() + "/Documents/Asistente");
  // Without the earlier memory there is nothing to offer, although the window would still fail. No
  // attempt is made, and the count stays at 2.
  EXPECT_FALSE(dejarListo(Kobrel(), terminar));
  EXPECT_EQ(terminadas, 2);
}

}  // namespace
}  // namespace kobrel
