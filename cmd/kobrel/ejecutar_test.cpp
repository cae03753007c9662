#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "actualizar/numeros.h"
#include "cmd/kobrel/kobrel.h"
#include "comun/proceso.h"
#include "comun/unicode.h"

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
      {{"ventana", "memoria", "perfil"}, "No he podido abrir la ventana de Kobrel" + falta},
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

}  // namespace
}  // namespace kobrel
