/*
 * Runs real children, mostly /bin/sh, and checks their output, exit codes, signals and error
 * texts. Where a test must know how far a child has got, the child writes a file in the temporary
 * folder under a ".tmp" name and renames it, so a reader never finds it half written. Waits on
 * such files poll for them instead of trusting one fixed sleep.
 */
#include "comun/proceso.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "comun/archivos.h"

namespace comun::proceso {
namespace {

TEST(Proceso, ArgumentosSinShellYEntradaVacia) {
  // The "sh" after the script becomes $0, and the three arguments that follow arrive as "$@".
  // printf repeats its format for each, so "$(x)" and ";" returning untouched shows that they were
  // passed literally.
  Orden o{.programa = "/bin/sh", .argumentos = {"-c", "printf '%s|' \"$@\"; cat; echo err >&2", "sh", "a b", "$(x)", ";"}};
  auto r = Ejecutar(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->salida, "a b|$(x)|;|");  // standard input is /dev/null: cat reads nothing
  EXPECT_EQ(r->errores, "err\n");
  EXPECT_EQ(r->codigo, 0);
  o.entrada = "hola";
  o.argumentos = {"-c", "cat; exit 3"};
  r = Ejecutar(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->salida, "hola");
  EXPECT_EQ(r->codigo, 3);
}

TEST(Proceso, SalidasJuntasEnSuOrden) {
  Orden o{.programa = "/bin/sh", .argumentos = {"-c", "echo 1; echo 2 >&2; echo 3"}, .juntarErrores = true};
  auto r = Ejecutar(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->salida, "1\n2\n3\n");
  EXPECT_EQ(r->errores, "");
}

TEST(Proceso, EntornoYCarpeta) {
  // echo and pwd are built into the shell, so the script works in an environment that holds
  // nothing but X.
  Orden o{.programa = "/bin/sh", .argumentos = {"-c", "echo \"$X\"; pwd"}, .entorno = std::vector<std::string>{"X=1"},
          .carpeta = "/"};
  auto r = Ejecutar(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->salida, "1\n/\n");
}

TEST(Proceso, ElLimiteMata) {
  // The sleep far outlasts the limit, so a quick return with SIGKILL can only come from the kill.
  auto r = Ejecutar({.programa = "/bin/sleep", .argumentos = {"600"}, .limite = std::chrono::milliseconds(100)});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->agotado);
  EXPECT_EQ(r->senal, SIGKILL);
}

// The end of the context kills the child and everything it started. The
// context ends only once the grandchild has written its process id, so the
// test holds however slowly the children start.
TEST(Proceso, ElFinDelContextoMataAlGrupoEntero) {
  const std::string pid = testing::TempDir() + "/kobrel-nieto-" + std::to_string(getpid());
  // A file left by an earlier run with the same process id would cancel the context too soon.
  unlink(pid.c_str());
  const Contexto ctx;
  std::atomic<bool> acabada{false};
  // Cancels once the file exists. acabada is the other way out: if Ejecutar returned without the
  // file ever appearing, join would otherwise hang.
  std::thread vigia([&] {
    while (access(pid.c_str(), F_OK) != 0 && !acabada) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ctx.Cancelar();
  });
  // The inner shell expands $$ to its own process id, and exec keeps that id for the sleep, so the
  // file names the process that must die.
  Orden o{.programa = "/bin/sh",
          .argumentos = {"-c", "sh -c 'echo $$ > " + pid + ".tmp; mv " + pid + ".tmp " + pid + "; exec sleep 600' & sleep 600"},
          .contexto = &ctx};
  auto r = Ejecutar(o);
  acabada = true;
  vigia.join();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->agotado);
  EXPECT_EQ(r->senal, SIGKILL);
  auto texto = archivos::Leer(pid);
  ASSERT_TRUE(texto);
  const pid_t nieto = std::stoi(*texto);
  // Killed with the group: gone, or a zombie that nobody has reaped yet.
  const auto vivo = [&] {
    std::ifstream stat("/proc/" + std::to_string(nieto) + "/stat");
    std::string campo, estado;
    // The line starts like "123 (sleep) S": campo takes the first two fields and estado the third.
    // When the process is gone the file does not open, the reads fail and the result is false.
    return static_cast<bool>(stat >> campo >> campo >> estado) && estado != "Z";
  };
  // At most 6000 waits of 10 ms, about a minute, since the kill takes effect asynchronously.
  for (int i = 0; i < 6000 && vivo(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(vivo()) << "the grandchild outlived its group";
  unlink(pid.c_str());
}

TEST(Proceso, SinProgramaEsError) {
  auto r = Ejecutar({.programa = "/no/existe"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no he podido ejecutar /no/existe: no existe");
}

TEST(Proceso, BuscarSaltaLasEntradasRelativas) {
  const std::string dir = testing::TempDir() + "/kobrel-buscar";
  ASSERT_TRUE(archivos::CrearCarpetas(dir + "/bin", 0755));
  ASSERT_TRUE(archivos::Escribir(dir + "/bin/herramienta", "#!/bin/sh\n", 0755));
  ASSERT_TRUE(archivos::Escribir(dir + "/bin/sinpermiso", "", 0644));
  // From this folder "bin" really does lead to herramienta, so the failure below shows that the
  // entry was skipped, not that it was absent.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_FALSE(Buscar("herramienta", "bin::."));
  EXPECT_EQ(*Buscar("herramienta", "bin:" + dir + "/bin"), dir + "/bin/herramienta");
  auto r = Buscar("sinpermiso", dir + "/bin");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "no encuentro el programa sinpermiso en las carpetas de programas (PATH)");
  EXPECT_EQ(*Buscar("/bin/sh", ""), "/bin/sh");
}

TEST(Proceso, LanzarSeparaDeLaSesion) {
  const std::string salida = testing::TempDir() + "/kobrel-lanzado";
  unlink(salida.c_str());
  // ps prints the session id of the shell without a heading, and stol below skips any leading
  // spaces.
  ASSERT_TRUE(Lanzar("/bin/sh", {"-c", "ps -o sid= -p $$ > " + salida + ".tmp; mv " + salida + ".tmp " + salida}, "/"));
  // The detached child may start late on a busy machine: wait for its file,
  // bounded far beyond any normal start.
  std::string sid;
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (sid.empty() && std::chrono::steady_clock::now() < hasta) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (auto r = archivos::Leer(salida)) sid = *r;
  }
  ASSERT_FALSE(sid.empty());
  EXPECT_NE(std::stol(sid), static_cast<long>(getsid(0)));
  EXPECT_FALSE(Lanzar("/no/existe", {}, ""));
}

TEST(Proceso, EsteEjecutable) {
  auto r = EsteEjecutable();
  ASSERT_TRUE(r);
  EXPECT_NE(r->find("comun_test"), std::string::npos);
}

}  // namespace
}  // namespace comun::proceso

namespace comun::proceso {
namespace {

TEST(Hijo, HablaPorTuberiasYRecogeSusErrores) {
  Orden o{.programa = "/bin/sh",
          .argumentos = {"-c", "echo lista; while read l; do echo \"eco $l\"; echo \"$l\" >&2; done; exit 3"}};
  auto h = Hijo::Empezar(o);
  ASSERT_TRUE(h) << h.error().Texto();
  // The shell's read loop ends only when the input is closed, after which it exits with 3; the
  // output is then read to its end before Esperar.
  for (const char* l : {"uno\n", "dos\n"}) ASSERT_TRUE(archivos::EscribirTodo((*h)->Entrada(), l, "hijo"));
  (*h)->CerrarEntrada();
  std::string salida;
  char buf[256];
  ssize_t n;
  while ((n = read((*h)->Salida(), buf, sizeof buf)) > 0) salida.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(salida, "lista\neco uno\neco dos\n");
  const Hecho fin = (*h)->Esperar();
  EXPECT_EQ(fin.codigo, 3);
  EXPECT_EQ(TextoDelFin(fin), "ha terminado con el código 3");
  EXPECT_EQ(fin.errores, "uno\ndos\n");

  auto sin = Hijo::Empezar({.programa = "/no/esta"});
  ASSERT_FALSE(sin);
  EXPECT_EQ(sin.error().Texto(), "no he podido ejecutar /no/esta: no existe");
}

}  // namespace
}  // namespace comun::proceso
