#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "actualizar/numeros.h"
#include "cmd/kobrel/kobrel.h"
#include "comun/proceso.h"
#include "comun/unicode.h"
#include "pruebas/pares.h"

namespace kobrel {
namespace {

std::string Lineas(std::string_view t, std::size_t desde, std::size_t n) {
  std::string s;
  std::size_t linea = 1;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (linea >= desde && linea < desde + n) s += t[i];
    if (t[i] == '\n') ++linea;
  }
  return s;
}

TEST(Uso, VeinticincoLineasYColumnas) {
  const std::string_view u = uso();
  ASSERT_FALSE(u.empty());
  EXPECT_EQ(u.back(), '\n');
  std::size_t lineas = 0;
  std::size_t inicio = 0;
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (u[i] != '\n') continue;
    const std::string_view l = u.substr(inicio, i - inicio);
    ++lineas;
    inicio = i + 1;
    if (l.substr(0, 2) != "  ") continue;
    // Descriptions begin after 31 characters (counted as code points).
    const std::string cabeza(l.substr(0, l.find("  kobrel desconectar") == 0 ? 32 : 31));
    const std::size_t puntos = comun::unicode::UnidadesUTF16(cabeza);
    EXPECT_EQ(puntos, cabeza.size()) << l;
    if (l.find("  kobrel desconectar") != 0) {
      EXPECT_NE(l[31], ' ') << l;
    }
  }
  EXPECT_EQ(lineas, 25u);
  EXPECT_EQ(Lineas(u, 25, 1), "  kobrel version               dice qué versión es\n");
}

TEST(Tabla, CodigosYSalidas) {
  struct Caso {
    Argumentos args;
    int codigo;
    std::string salida;
    std::string errores;
  } casos[] = {
      {{}, 2, "", std::string(uso())},
      {{"--help", "extra"}, 0, std::string(uso()), ""},
      {{"/?"}, 0, std::string(uso()), ""},
      {{"ayuda"}, 0, std::string(uso()), ""},
      {{"version", "de-mas"}, 2, "", std::string(uso())},
      {{"desinstalar", "x"}, 2, "", std::string(uso())},
      {{"ventana", "a", "b", "c"}, 2, "", std::string(uso())},
      {{"sincronizar", "x"}, 2, "", std::string(uso())},
      {{"hola"}, 2, "", "No conozco «hola».\n\n" + std::string(uso())},
      {{"Version"}, 2, "", "No conozco «Version».\n\n" + std::string(uso())},
      {{"comprobar"}, 2, "", std::string(uso())},
      {{"comprobar", "a", "b"}, 2, "", std::string(uso())},
      {{"instalar", "x"}, 2, "", std::string(uso())},
      {{"instalar", "--sin-tienda", "x"}, 2, "", std::string(uso())},
      {{"listo", "--todo"}, 2, "", std::string(uso())},
      {{"listo", "--ver", "x"}, 2, "", std::string(uso())},
      {{"cowork"}, 2, "", std::string(uso())},
      {{"perfil", "x"}, 2, "", std::string(uso())},
  };
  for (const Caso& c : casos) {
    std::ostringstream salida, errores;
    std::string nombre;
    for (const std::string& a : c.args) nombre += a + " ";
    EXPECT_EQ(ejecutar(c.args, salida, errores), c.codigo) << nombre;
    EXPECT_EQ(salida.str(), c.salida) << nombre;
    EXPECT_EQ(errores.str(), c.errores) << nombre;
  }
}

TEST(Tabla, VersionDeDesarrollo) {
  EXPECT_TRUE(actualizar::numeros("0.20.0").publicada);
  EXPECT_TRUE(actualizar::numeros(version).publicada);
  for (const char* v : {"0.20.0-dev", "0.20", "1.2.3.4", "", "1..2", "v1.2.3", "1.2.3."}) {
    EXPECT_FALSE(actualizar::numeros(v).publicada) << v;
  }
}

// The programs themselves, as a person runs them.
struct Corrida {
  int codigo;
  std::string salida, errores;
};
Corrida Correr(const std::string& programa, Argumentos args,
               std::optional<std::vector<std::string>> entorno = std::nullopt) {
  auto r = comun::proceso::Ejecutar(
      {.programa = std::string(KOBREL_BUILD) + "/" + programa, .argumentos = args, .entorno = std::move(entorno)});
  EXPECT_TRUE(r);
  return {r->codigo, r->salida, r->errores};
}

TEST(Programa, VersionesYUso) {
  EXPECT_EQ(Correr("kobrel", {"version"}).salida, "0.20.0\n");
  EXPECT_EQ(Correr("kobrel", {"-psn_0_4711", "version"}).salida, "0.20.0\n");
  const Corrida dev = Correr("kobrel-dev", {"version"});
  EXPECT_EQ(dev.salida, "0.20.0-dev\n");
  EXPECT_FALSE(actualizar::numeros(dev.salida.substr(0, dev.salida.size() - 1)).publicada);
  const Corrida nada = Correr("kobrel", {});
  EXPECT_EQ(nada.codigo, 2);
  EXPECT_EQ(nada.errores, uso());
  const Corrida mcp = Correr("kobrel", {"mcp", "extra"});
  EXPECT_EQ(mcp.codigo, 2);
  EXPECT_EQ(mcp.errores, uso());
}

// Without the system's scripting host every window command says so in one
// sentence, and the detached start of «Tus dispositivos» starts no copy. The
// development build takes its system programs from an empty folder, so the
// host is missing whatever this computer has.
TEST(Programa, SinAnfitrionDeGuionesCadaVentanaLoDice) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string vacia = std::string(tmp && *tmp ? tmp : "/tmp") + "/sin-herramientas";
  ASSERT_TRUE(::mkdir(vacia.c_str(), 0700) == 0 || errno == EEXIST);
  std::vector<std::string> entorno;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("KOBREL_HERRAMIENTAS=")) entorno.emplace_back(*e);
  }
  entorno.push_back("KOBREL_HERRAMIENTAS=" + vacia);
  const std::string falta = ": este ordenador no tiene osascript, el anfitrión de guiones de macOS.\n";
  struct Caso {
    Argumentos args;
    std::string errores;
  } casos[] = {
      {{"ventana"}, "No he podido abrir la ventana de Kobrel" + falta},
      {{"ventana", "dispositivos", "codigo"}, "No he podido abrir la ventana de Kobrel" + falta},
      {{"dispositivos"}, "No he podido abrir «Tus dispositivos»" + falta},
      {{"dispositivos", "codigo"}, "No he podido abrir «Tus dispositivos»" + falta},
  };
  for (const Caso& c : casos) {
    const Corrida r = Correr("kobrel-dev", c.args, entorno);
    EXPECT_EQ(r.codigo, 1) << c.args[0];
    EXPECT_EQ(r.salida, "") << c.args[0];
    EXPECT_EQ(r.errores, c.errores) << c.args[0];
  }
  const Corrida sinc = Correr("kobrel-dev", {"sincronizar"}, entorno);
  EXPECT_EQ(sinc.codigo, 1);
  EXPECT_EQ(sinc.errores,
            "La sincronización no está activa: actívala en «Tus dispositivos» (kobrel dispositivos).\n");
}

// The session-start hook takes the text byte for byte, with no line break
// added; a person at a terminal gets the prompt back on a line of its own.
TEST(Programa, ElPerfilAcabaLaLineaSoloEnUnaTerminal) {
  const char* tmp = std::getenv("TMPDIR");
  const std::vector<std::string> entorno = {"PATH=/usr/bin:/bin", "HOME=" + std::string(tmp && *tmp ? tmp : "/tmp"),
                                            "KOBREL_AJUSTES=" + std::string(tmp && *tmp ? tmp : "/tmp") + "/no.json"};
  const std::string texto = "Kobrel todavía no tiene la carpeta de la memoria: «kobrel instalar» la pone en Kobrel, dentro de tu carpeta de inicio.";
  EXPECT_EQ(Correr("kobrel", {"perfil"}, entorno).salida, texto);
  KOBREL_PROGRAMA_PAR(script, "script", "util-linux");
  auto r = comun::proceso::Ejecutar({.programa = script,
                                     .argumentos = {"-q", "-e", "-c", std::string(KOBREL_BUILD) + "/kobrel perfil",
                                                    "/dev/null"},
                                     .entorno = entorno});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->salida, texto + "\r\n");  // the terminal writes its line break as CR LF
}

// What each command says when it cannot do its work, or has nothing to do:
// one sentence, on the stream of its kind, with the exit code that tells
// which. Each case runs in a home of its own under TMPDIR.
TEST(Programa, CadaMensajeUnaFraseEnSuSalida) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string raiz = std::string(tmp && *tmp ? tmp : "/tmp") + "/mensajes";
  const std::string vacia = raiz + "/sin-herramientas";
  std::filesystem::create_directories(vacia);
  const std::string sinHome = "no sé cuál es tu carpeta de inicio: falta la variable HOME.";
  const std::string uso(kobrel::uso());
  const std::string danados =
      "los ajustes de Kobrel, {casa}/Library/Application Support/Kobrel/ajustes.json, están dañados (el JSON se corta "
      "antes de acabar): escribe en ellos la ruta de tu memoria como «carpeta», o bórralos y «kobrel instalar» los "
      "hace de nuevo.";
  // kCarpetaPerdida: the settings name a folder that is not there;
  // kConPrograma: an empty memory folder and Cursor, not connected.
  // kAjustesDanados: a settings file that is no JSON.
  enum Casa { kSinHome, kNoExiste, kVacia, kConCarpetaVacia, kCarpetaPerdida, kConPrograma, kAjustesDanados };
  enum Salida { kSalida, kErrores };
  struct Caso {
    std::string programa;
    Argumentos args;
    Casa casa;
    Salida donde;
    int codigo;
    std::string frase;  // "{casa}" stands for the case's home
  } casos[] = {
      // Without a home there is no memory to give: the hook's failure.
      {"kobrel", {"perfil"}, kSinHome, kErrores, 1, "No sé cuál es tu carpeta de inicio: falta la variable HOME.\n"},
      {"kobrel", {"programas"}, kSinHome, kErrores, 1, "No sé cuál es tu carpeta de inicio: falta la variable HOME.\n"},
      {"kobrel", {"conectar", "codex"}, kSinHome, kErrores, 1,
       "No sé cuál es tu carpeta de inicio: falta la variable HOME.\n"},
      {"kobrel", {"listo"}, kSinHome, kErrores, 1, "No sé cuál es tu carpeta de inicio: falta la variable HOME.\n"},
      {"kobrel", {"conectar", "codex"}, kNoExiste, kErrores, 1, "Tu carpeta de inicio, {casa}, no existe.\n"},
      {"kobrel", {"programas"}, kNoExiste, kErrores, 1, "Tu carpeta de inicio, {casa}, no existe.\n"},
      {"kobrel", {"listo"}, kNoExiste, kErrores, 1, "Tu carpeta de inicio, {casa}, no existe.\n"},
      {"kobrel", {"perfil"}, kNoExiste, kErrores, 1, "Tu carpeta de inicio, {casa}, no existe.\n"},
      {"kobrel", {"instalar"}, kSinHome, kErrores, 1, "No he podido instalar Kobrel: " + sinHome + "\n"},
      {"kobrel", {"desinstalar"}, kSinHome, kErrores, 1, "Kobrel no se ha podido desinstalar: " + sinHome + "\n"},
      {"kobrel", {"instalar", "--sin-tienda"}, kNoExiste, kErrores, 1,
       "No he podido instalar Kobrel: tu carpeta de inicio, {casa}, no existe.\n"},
      {"kobrel", {"desinstalar"}, kVacia, kSalida, 0, "Kobrel no estaba instalado: no había nada que quitar.\n"},
      {"kobrel", {"cowork", "{casa}/no/existe/x.zip"}, kVacia, kErrores, 1,
       "No he podido hacer el plugin: la carpeta {casa}/no/existe no existe.\n"},
      // What works on this computer, which has no window: the commands, the
      // settings file and the README's way to start the folder.
      {"kobrel", {"listo"}, kConCarpetaVacia, kErrores, 1,
       "No está todo listo: tu carpeta de la memoria, {casa}/Kobrel, está sin empezar (le faltan perfil.md, "
       "quien-soy.md y aprendizajes.md), y se empieza copiando en ella las plantillas, desde la raíz del "
       "repositorio de Kobrel: cp plantillas/perfil.md plantillas/quien-soy.md plantillas/aprendizajes.md "
       "{casa}/Kobrel/.\n"},
      {"kobrel", {"listo"}, kConPrograma, kErrores, 1,
       "No he podido abrir «Dejarlo todo listo»: este ordenador no tiene osascript, el anfitrión de guiones de "
       "macOS. Aquí, «kobrel conectar cursor» hace lo mismo con tus programas de IA, sin ventana.\n"},
      {"kobrel", {"perfil"}, kVacia, kSalida, 0,
       "Kobrel todavía no tiene la carpeta de la memoria: «kobrel instalar» la pone en Kobrel, dentro de tu carpeta "
       "de inicio."},
      {"kobrel", {"perfil"}, kConCarpetaVacia, kSalida, 0,
       "La persona todavía no tiene perfil en Kobrel: no hay perfil.md en su carpeta, {casa}/Kobrel. Contesta como "
       "siempre; lo que apuntes con recordar se guarda igual. Si te pregunta, el perfil se escribe a mano, en ese "
       "perfil.md."},
      {"kobrel", {"perfil"}, kCarpetaPerdida, kSalida, 0,
       "No encuentro la carpeta de Kobrel en {casa}/Kobrel: si se ha movido, pon su ruta nueva en «carpeta», en "
       "{casa}/Library/Application Support/Kobrel/ajustes.json."},
      {"kobrel", {"instalar", "--sin-tienda"}, kVacia, kSalida, 0,
       "Kobrel está instalado. Tu memoria irá en {casa}/Kobrel, que todavía está sin empezar: se empieza copiando en "
       "ella las plantillas, desde la raíz del repositorio de Kobrel: cp plantillas/perfil.md plantillas/quien-soy.md "
       "plantillas/aprendizajes.md {casa}/Kobrel/.\n"},
      // Damaged settings are mended by hand in their file, wherever they are read.
      {"kobrel", {"perfil"}, kAjustesDanados, kSalida, 0, "L" + danados.substr(1)},
      {"kobrel", {"listo"}, kAjustesDanados, kErrores, 1, "L" + danados.substr(1) + "\n"},
      {"kobrel", {"sincronizar"}, kAjustesDanados, kErrores, 1, "No puedo sincronizar: " + danados + "\n"},
      {"kobrel", {"instalar", "--sin-tienda"}, kAjustesDanados, kErrores, 1,
       "No he podido instalar Kobrel: " + danados + "\n"},
      {"kobrel-prueba", {"dispositivos", "palabras"}, kVacia, kErrores, 1,
       "No puedo leer el código en el Llavero: este ordenador no tiene security, la orden del Llavero de macOS.\n"},
      // A window that cannot open, in a home where nothing is installed.
      {"kobrel", {"ventana"}, kVacia, kErrores, 1,
       "No he podido abrir la ventana de Kobrel: este ordenador no tiene osascript, el anfitrión de guiones de "
       "macOS.\n"},
      {"kobrel", {"ventana", "x"}, kVacia, kErrores, 2, uso},
      {"kobrel", {"ventana", "memoria", "perfil"}, kVacia, kErrores, 2, uso},
      {"kobrel", {"dispositivos", "x"}, kVacia, kErrores, 2, uso},
  };
  int n = 0;
  for (const Caso& c : casos) {
    const std::string casa = raiz + "/casa" + std::to_string(n++);
    const auto conCasa = [&](std::string t) {
      for (std::size_t i = t.find("{casa}"); i != std::string::npos; i = t.find("{casa}", i + casa.size())) {
        t.replace(i, 6, casa);
      }
      return t;
    };
    std::vector<std::string> entorno = {"PATH=/usr/bin:/bin", "TMPDIR=" + raiz, "KOBREL_HERRAMIENTAS=" + vacia};
    if (c.casa != kSinHome) entorno.push_back("HOME=" + casa);
    if (c.casa != kSinHome && c.casa != kNoExiste) std::filesystem::create_directories(casa);
    if (c.casa == kConPrograma) std::filesystem::create_directories(casa + "/.cursor");
    if (c.casa == kAjustesDanados) {
      std::filesystem::create_directories(casa + "/Library/Application Support/Kobrel");
      std::ofstream(casa + "/Library/Application Support/Kobrel/ajustes.json") << "{";
    }
    if (c.casa == kConCarpetaVacia || c.casa == kCarpetaPerdida || c.casa == kConPrograma) {
      if (c.casa != kCarpetaPerdida) std::filesystem::create_directories(casa + "/Kobrel");
      std::filesystem::create_directories(casa + "/Library/Application Support/Kobrel");
      std::ofstream(casa + "/Library/Application Support/Kobrel/ajustes.json") << "{\"carpeta\": \"" << casa
                                                                                 << "/Kobrel\"}\n";
    }
    Argumentos args;
    for (const std::string& a : c.args) args.push_back(conCasa(a));
    const Corrida r = Correr(c.programa, args, entorno);
    std::string nombre = c.programa;
    for (const std::string& a : c.args) nombre += " " + a;
    EXPECT_EQ(r.codigo, c.codigo) << nombre << "\n" << r.errores;
    EXPECT_EQ(c.donde == kSalida ? r.salida : r.errores, conCasa(c.frase)) << nombre;
    // The sentence is said once: never also on the other stream.
    const std::string otra = c.donde == kSalida ? r.errores : r.salida;
    EXPECT_EQ(otra.find(conCasa(c.frase).substr(0, 20)), std::string::npos) << nombre << ": " << otra;
    if (c.casa == kNoExiste) EXPECT_FALSE(std::filesystem::exists(casa)) << nombre << " made the home";
    // What cannot be done, or has nothing to do, writes nothing: installing
    // is the one command here whose job is to write into an empty home.
    if (c.casa == kVacia && c.args.front() != "instalar") {
      EXPECT_TRUE(std::filesystem::is_empty(casa)) << nombre << " wrote into the home";
    }
  }
  std::filesystem::remove_all(raiz);
}

}  // namespace
}  // namespace kobrel
