/*
 * Tests the window lock, the cache folder check, script quoting and the window loop. The loop
 * tests use either the fake host or small shell scripts that play the window's side by printing
 * event lines. Tiny controllers at the other end close at once or record what reaches them. The
 * most delicate cases concern the end of a window: output nobody wants any more must still be
 * read, or the script and the loop would wait for each other.
 */
#include "pruebas/pares.h"
#include "ventanas/guion.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "comun/proceso.h"
#include "mac/herramientas.h"
#include "pruebas/ventanas/casa.h"

namespace ventanas {
namespace {

namespace fs = std::filesystem;

using GuionTest = pruebas::CasaDeVentanas;
using pruebas::AnfitrionDeShell;

TEST_F(GuionTest, ElCerrojoDeUnaVentana) {
  EXPECT_EQ(carpetaDeCache(), cache_);
  fs::create_directories(cache_);
  std::ofstream(cache_ + "/ventana-delante");  // left by a crash
  Cerrojo primero = unaSola();
  EXPECT_TRUE(primero.seguir);
  EXPECT_TRUE(primero.archivo.valido());
  EXPECT_EQ(primero.delante, cache_ + "/ventana-delante");
  // Taking the lock clears the old request, so the new window is not told to come forward at its
  // first check.
  EXPECT_FALSE(fs::exists(primero.delante));

  // Held elsewhere (another open description of the file): do not go on.
  Cerrojo otro = cerrojoDe("ventana");
  // `flock` belongs to the open file description, so a second open conflicts even within one
  // process. That lets one test play both sides.
  EXPECT_FALSE(otro.seguir);
  EXPECT_FALSE(otro.archivo.valido());
  // Each name has its own lock file: an open devices window does not stop the canvas.
  EXPECT_TRUE(cerrojoDe("lienzo").seguir);

  // A lock file that cannot be opened: go on without a lock.
  fs::create_directories(cache_ + "/raro.cerrojo");
  // A folder at the lock's path cannot be opened for writing, whatever the user's rights, so the
  // failure is certain.
  Cerrojo sin = cerrojoDe("raro");
  EXPECT_TRUE(sin.seguir);
  EXPECT_FALSE(sin.archivo.valido());

  // Freed when the file is closed.
  primero.archivo.Cerrar();
  EXPECT_TRUE(unaSola().seguir);
}

TEST_F(GuionTest, SoloSeEscribenGuionesEnUnaCarpetaSegura) {
  ASSERT_TRUE(prepararCache(cache_));
  struct stat st {};
  ASSERT_EQ(::stat(cache_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string abierta = casa_.ruta() + "/abierta";
  fs::create_directories(abierta);
  ::chmod(abierta.c_str(), 0777);
  const std::string enlace = casa_.ruta() + "/enlace";
  // The link leads to the folder that has just passed the check, so being a link is the only
  // reason to refuse it.
  fs::create_directory_symlink(cache_, enlace);
  const std::string archivo = casa_.ruta() + "/archivo";
  std::ofstream(archivo) << "x";
  for (const std::string& mala : {abierta, enlace, archivo}) {
    auto r = prepararCache(mala);
    ASSERT_FALSE(r) << mala;
    EXPECT_EQ(r.error().Texto(), "la carpeta " + mala +
                                     " no es segura para los guiones de las ventanas: tiene que ser una carpeta "
                                     "tuya en la que nadie más pueda escribir");
  }
}

TEST(CadenaJS, TextosListosParaPegarEnUnGuion) {
  EXPECT_EQ(cadenaJS("Kobrel \"listo\" \\ </script> & \u2028\u2029\n\x01é"),
            "\"Kobrel \\\"listo\\\" \\\\ \\u003c/script\\u003e \\u0026 \\u2028\\u2029\\n\\u0001é\"");
}

// Closes as soon as it is started, after one page.
class Breve : public Controlador {
 public:
  void Empezar(std::shared_ptr<Lienzo> l) override {
    l->Enviar({.Tipo = "pagina", .Elementos = {{.Tipo = "titulo", .Texto = "Hola"}}});
    l->Cerrar();
    // The mailbox still accepts this function, since it closes only after the loop. It must not
    // run because the loop sees the close before taking another item.
    l->EnHilo([] { ADD_FAILURE() << "ran after the close"; });
  }
  void Atender(const Suceso&) override {}
};

TEST_F(GuionTest, SinGanchosElGuionNoLosVeYNoSeBorraNingunEspejo) {
  KOBREL_REQUIERE_PAR(comun::proceso::Buscar("node", "/usr/local/bin:/usr/bin:/bin").has_value(), "node (apt nodejs)");
  UsarElFalso();
  const std::string espejo = casa_.ruta() + "/espejo.json";
  std::ofstream(espejo) << "de otro";
  ::setenv("KOBREL_VENTANA_ESPEJO", espejo.c_str(), 1);

  // The run without hooks comes first because it has to leave the file in place; the second run
  // then shows that it is removed.
  for (bool ganchos : {false, true}) {
    UsarGanchosDePrueba(ganchos);
    Breve breve;
    auto r = AbrirLienzo("Prueba", "", breve);
    ASSERT_TRUE(r) << r.error().Texto();
    // With hooks on, the mirror goes when `correrVentana` returns, so it is already missing here.
    EXPECT_EQ(fs::exists(espejo), !ganchos);
    if (!ganchos) {
      std::ifstream f(espejo);
      std::string texto;
      std::getline(f, texto);
      EXPECT_EQ(texto, "de otro");  // the script never saw the variable
    }
  }
  // The switch is global to the process, so it is turned off again for the tests that follow.
  UsarGanchosDePrueba(false);
}

// Thousands of events are waiting when this one closes; a single one delivered afterwards fails
// the test.
class Cierra : public Controlador {
 public:
  void Empezar(std::shared_ptr<Lienzo> l) override { l->Cerrar(); }
  void Atender(const Suceso&) override { ADD_FAILURE() << "an event after the close"; }
};

// Never closes the window itself, so only the script's side can end it.
class Cuenta : public Controlador {
 public:
  void Empezar(std::shared_ptr<Lienzo>) override { ++empezado; }
  void Atender(const Suceso& s) override { ids.push_back(s.ID); }
  int empezado = 0;
  std::vector<std::string> ids;
};

TEST_F(GuionTest, LaSalidaSeVaciaHastaElFinalAunqueElBucleHayaTerminado) {
  // Far more than a pipe holds after "lista", then the script waits for the
  // end of its input: without draining, the wait would never end.
  mac::Usar(mac::Herramientas::En(AnfitrionDeShell(casa_.ruta() + "/h1",
      "echo '{\"tipo\":\"lista\"}'\n"
      "i=0; while [ $i -lt 8000 ]; do echo '{\"tipo\":\"boton\",\"id\":\"x\"}'; i=$((i+1)); done\n"
      "cat >/dev/null\n")));
  // An event line is 26 bytes with its line feed, so 8000 of them make 208,000 bytes, while a pipe
  // commonly holds 64 KiB.
  Cierra cierra;
  EXPECT_TRUE(AbrirLienzo("Prueba", "", cierra));

  // An over-long event line ends the conversation as a closed window, and
  // the rest of the output is still drained.
  mac::Usar(mac::Herramientas::En(AnfitrionDeShell(casa_.ruta() + "/h2",
      "echo '{\"tipo\":\"lista\"}'\n"
      "echo '{\"tipo\":\"boton\",\"id\":\"antes\"}'\n"
      "head -c 3000000 /dev/zero | tr '\\0' x\n"
      "echo\n"
      "echo '{\"tipo\":\"boton\",\"id\":\"despues\"}'\n"
      "cat >/dev/null\n")));
  Cuenta cuenta;
  // Still a success: "lista" had arrived, so the over-long line ends a window that did open.
  EXPECT_TRUE(AbrirLienzo("Prueba", "", cuenta));
  EXPECT_EQ(cuenta.empezado, 1);
  // "antes" came whole before the long line. "despues" follows it and is drained without being
  // read as an event.
  EXPECT_EQ(cuenta.ids, std::vector<std::string>{"antes"});
}

TEST_F(GuionTest, UnaOrdenDeUnaVez) {
  UsarElFalso();
  std::ofstream(casa_.ruta() + "/falso/abiertos") << "com.x\n";
  // The fake host finds the identifier com.x of this script in the list of open programs written
  // above, hence "true".
  auto r = osascript("Application('x').running() && \"count > 0\" WithBundleIdentifier('com.x')", {});
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(*r, "true");
  std::ofstream(casa_.ruta() + "/falso/falla") << "  sin permiso\n";
  r = osascript("x", {"a"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "el programa de ventanas del sistema ha terminado con el código 1");
}

}  // namespace
}  // namespace ventanas
