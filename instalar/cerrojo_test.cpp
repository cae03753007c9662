/*
 * Tests the named single-instance locks on real files inside a sandbox home. The fixture points
 * HOME at a temporary folder, a separate open descriptor plays the part of another process, and a
 * fake clock replaces real sleeping, so long waits finish at once. A lock won through Unico stays
 * held until the test program ends; the tests stay apart because each has its own home and so its
 * own lock files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "instalar/ayuda_test.h"
#include "instalar/instalar.h"

namespace instalar {
namespace {

using std::chrono::milliseconds;

// Another holder of a lock: a descriptor of its own holds it as another
// process would (advisory locks belong to the open file, not the process).
comun::Descriptor Tomar(const std::string& ruta) {
  // O_CREAT makes the file but not its folder, so callers create the lock folder first. The lock
  // lasts as long as the returned descriptor, which the caller therefore has to keep in a
  // variable.
  comun::Descriptor fd(::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  EXPECT_TRUE(fd.valido());
  EXPECT_EQ(::flock(fd.get(), LOCK_EX | LOCK_NB), 0);
  return fd;
}

// Tries the lock through a descriptor of its own and gives it up on return. A missing file answers
// false, just as a held one does.
bool Libre(const std::string& ruta) {
  comun::Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.valido() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

bool Existe(const std::string& ruta) {
  struct stat st;
  return ::lstat(ruta.c_str(), &st) == 0;
}

// A clock that moves only when the lock sleeps; each sleep may run a step.
struct RelojFalso {
  std::chrono::steady_clock::time_point t{};
  std::vector<milliseconds> sueños;
  std::function<void()> alDormir = [] {};
  Reloj reloj() {
    // Both functions capture this object, so it has to outlive the Reloj made from it and must not
    // be moved meanwhile.
    return {.ahora = [this] { return t; },
            .dormir = [this](milliseconds d) {
              sueños.push_back(d);
              // Time moves before the step runs, so a step that counts the pauses already sees the
              // current one.
              t += d;
              alDormir();
            }};
  }
};

class CerrojoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    v_.Poner("HOME", casa_.ruta());
    // A fixed umask leaves 0755 and 0644 untouched, so the mode checks do not depend on who runs
    // the tests.
    antes_ = ::umask(022);
  }
  void TearDown() override { ::umask(antes_); }

  std::string Carpeta() const { return casa_.ruta() + "/Library/Caches/Kobrel"; }

  pruebas::CarpetaTemporal casa_;
  // Declared after the folder and so destroyed before it: HOME is back to its old value when the
  // folder goes.
  prueba::Variables v_;
  mode_t antes_ = 0;
};

TEST_F(CerrojoTest, DondeEstanLosCerrojos) {
  EXPECT_EQ(rutaDelCerrojo("sincronizar"), Carpeta() + "/sincronizar.cerrojo");
  v_.Poner("HOME", std::nullopt);
  v_.Poner("TMPDIR", "/var/tmp/k");
  EXPECT_EQ(rutaDelCerrojo("x"), "/var/tmp/k/Kobrel/x.cerrojo");
  v_.Poner("TMPDIR", std::nullopt);
  EXPECT_EQ(rutaDelCerrojo("x"), "/tmp/Kobrel/x.cerrojo");
  // An empty variable has to lead to the same folder as an unset one.
  v_.Poner("HOME", "");
  v_.Poner("TMPDIR", "");
  EXPECT_EQ(rutaDelCerrojo("x"), "/tmp/Kobrel/x.cerrojo");
}

TEST_F(CerrojoTest, ElPrimeroLoTomaYLoGuardaHastaElFinal) {
  EXPECT_FALSE(EnMarcha("ventana"));
  EXPECT_FALSE(Existe(Carpeta())) << "la sonda no crea nada";

  ASSERT_TRUE(Unico("ventana", milliseconds(0)));
  const std::string ruta = Carpeta() + "/ventana.cerrojo";
  struct stat st;
  ASSERT_EQ(::stat(Carpeta().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE(EnMarcha("ventana"));
  EXPECT_FALSE(Libre(ruta));
  // The conflict arises even within one process, since Unico opens the file anew and flock treats
  // the two open files as rivals.
  EXPECT_FALSE(Unico("ventana", milliseconds(0))) << "otro intento del mismo nombre no lo consigue";
  EXPECT_FALSE(EnMarcha("otra"));
}

TEST_F(CerrojoTest, SinEsperaSeIntentaUnaVez) {
  (void)comun::archivos::CrearCarpetas(Carpeta(), 0755);
  auto otro = Tomar(Carpeta() + "/a.cerrojo");
  RelojFalso r;
  EXPECT_FALSE(Unico("a", milliseconds(0), r.reloj()));
  EXPECT_TRUE(r.sueños.empty());
  EXPECT_TRUE(EnMarcha("a"));
}

TEST_F(CerrojoTest, EsperaEnPasosDeMedioSegundoHastaElPlazo) {
  (void)comun::archivos::CrearCarpetas(Carpeta(), 0755);
  auto otro = Tomar(Carpeta() + "/b.cerrojo");
  RelojFalso r;
  // Attempts fall at 0, 500, 1000, 1500 and 2000 ms; the last one finds the limit reached and
  // gives up without sleeping, hence four pauses.
  EXPECT_FALSE(Unico("b", milliseconds(2000), r.reloj()));
  EXPECT_EQ(r.sueños, std::vector<milliseconds>(4, milliseconds(500)));

  // The holder ends during the third pause: the next attempt takes it.
  RelojFalso s;
  s.alDormir = [&] {
    if (s.sueños.size() == 3) otro.Cerrar();
  };
  // The fourth attempt, at 1500 ms, succeeds long before the limit of 30000.
  EXPECT_TRUE(Unico("b", milliseconds(30000), s.reloj()));
  EXPECT_EQ(s.sueños.size(), 3u);
  EXPECT_FALSE(Libre(Carpeta() + "/b.cerrojo"));
}

TEST_F(CerrojoTest, UnCerrojoAbandonadoNoCuentaComoEnMarcha) {
  (void)comun::archivos::CrearCarpetas(Carpeta(), 0755);
  auto otro = Tomar(rutaDelCerrojo("c"));
  EXPECT_TRUE(EnMarcha("c"));
  // Closing frees the lock but leaves the file, so the file's presence alone proves nothing.
  otro.Cerrar();
  EXPECT_FALSE(EnMarcha("c"));
  EXPECT_TRUE(Existe(rutaDelCerrojo("c")));
  EXPECT_TRUE(Unico("c", milliseconds(0)));
}

TEST_F(CerrojoTest, NoSigueEnlacesYSiNoPuedeAbrirSigueSolo) {
  (void)comun::archivos::CrearCarpetas(Carpeta(), 0755);
  const std::string destino = casa_.ruta() + "/destino";
  casa_.Escribir("destino", "");
  ASSERT_EQ(::symlink(destino.c_str(), (Carpeta() + "/enlace.cerrojo").c_str()), 0);
  auto otro = Tomar(destino);
  // Opening with O_NOFOLLOW fails on the link itself, so the probe says no and Unico answers true
  // without holding anything.
  EXPECT_FALSE(EnMarcha("enlace"));
  EXPECT_TRUE(Unico("enlace", milliseconds(0)));
  otro.Cerrar();
  EXPECT_TRUE(Libre(destino)) << "el destino del enlace no se ha tocado";

  // No lock folder can be made: alone, as far as it can tell.
  v_.Poner("HOME", casa_.ruta() + "/destino");
  // HOME now names a regular file, beneath which no folder can be created.
  EXPECT_TRUE(Unico("x", milliseconds(0)));
  EXPECT_FALSE(EnMarcha("x"));
}

}  // namespace
}  // namespace instalar
