/*
 * Exercises the lock on real files, with a new folder for each fixture test. Contention comes
 * either from a second take in the same process, which opens the file anew, or from a child shell
 * that holds the lock until told to let go. The final test needs no files: it runs a table of
 * errno values through the wording of failed saves.
 */
#include "carpeta/candado.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "comun/proceso.h"
#include "comun/rutas.h"
#include "pruebas/carpeta/ayudas.h"

extern char** environ;

namespace carpeta {
namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

// Another process that holds the lock file `archivo` (util-linux flock) from
// its construction until Soltar (or its destruction): the test decides when
// the lock goes, so nothing depends on how fast processes start.
class Ajeno {
 public:
  // Returns once the "listo" file exists. The shell creates it only after flock has the lock, so
  // the lock is held by then.
  Ajeno(const std::string& archivo, const std::string& carpeta)
      : listo_(carpeta + "/listo"), suelta_(carpeta + "/suelta") {
    const std::string guion = "touch " + listo_ + "; while [ ! -e " + suelta_ + " ]; do sleep 0.01; done";
    const std::string todo = "flock " + archivo + " sh -c '" + guion + "'";
    const char* argv[] = {"sh", "-c", todo.c_str(), nullptr};
    EXPECT_EQ(::posix_spawnp(&pid_, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    while (pid_ > 0 && ::access(listo_.c_str(), F_OK) != 0) std::this_thread::sleep_for(1ms);
  }
  ~Ajeno() { Soltar(); }
  // Lets the lock go and waits until the holder has ended.
  void Soltar() {
    // After the first call pid_ is -1, so the destructor does nothing when the test has already
    // let the lock go.
    if (pid_ <= 0) return;
    // This file ends the shell's loop, so it has to exist before waitpid or the wait would never
    // finish.
    pruebas::Poner(comun::rutas::Dir(suelta_), comun::rutas::Base(suelta_));
    int estado;
    ::waitpid(pid_, &estado, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string listo_, suelta_;
};

class Candado_ : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = pruebas::CarpetaNueva();
    // The same path Candado builds from the folder, so a test can hold or replace the file from
    // outside.
    lock_ = dir_ + "/" + kArchivoDelCandado;
  }
  std::string dir_, lock_;
};

TEST_F(Candado_, CarpetaQueNoExisteSinCandadoNiArchivo) {
  const auto antes = Reloj::now();
  Soltar s = Candado(dir_ + "/no", 600s);
  EXPECT_FALSE(s.Cerrado());
  // The bound is half the allowed wait: it tells an immediate return from a full wait without
  // depending on the machine's speed.
  EXPECT_LT(Reloj::now() - antes, 300s) << "it waited for a lock it cannot take";
  // Unlike CandadoDe, Candado does not create the folder.
  EXPECT_NE(::access((dir_ + "/no").c_str(), F_OK), 0);
}

TEST_F(Candado_, ElArchivoQuedaVacioYNoEsReentrante) {
  {
    Soltar primero = Candado(dir_);
    ASSERT_TRUE(primero.Cerrado());
    const auto antes = Reloj::now();
    Soltar segundo = Candado(dir_, 60ms);  // the same process, a second take
    EXPECT_FALSE(segundo.Cerrado());
    EXPECT_GE(Reloj::now() - antes, 60ms);
    // Frees the lock while the object is still in scope, so the third take can succeed.
    primero();
    EXPECT_FALSE(primero.Cerrado());
    Soltar tercero = Candado(dir_);
    EXPECT_TRUE(tercero.Cerrado());
  }
  struct stat st;
  ASSERT_EQ(::lstat(lock_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(Candado_, OtroProcesoRetrasaHastaQueLoSuelta) {
  Ajeno ajeno(lock_, dir_);
  std::atomic<bool> tomado{false};
  // Declared outside the thread so that the lock outlives it; it is read only after join, so the
  // two threads never touch it at once.
  Soltar s;
  std::thread escritor([&] {
    s = Candado(dir_, 600s);
    tomado = true;
  });
  // Gives the writer time to take the lock wrongly. If the thread starts late, the check only gets
  // weaker; it cannot fail because of that.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(tomado) << "taken while another process held it";
  // Must come before join, or the writer would keep polling for up to 600 s.
  ajeno.Soltar();
  escritor.join();
  EXPECT_TRUE(s.Cerrado());
}

TEST_F(Candado_, TrasLaEsperaSigueSinCandado) {
  Ajeno ajeno(lock_, dir_);
  const auto antes = Reloj::now();
  Soltar s = Candado(dir_, 150ms);
  EXPECT_FALSE(s.Cerrado());
  EXPECT_GE(Reloj::now() - antes, 150ms);
}

TEST_F(Candado_, UnEnlaceEnLugarDelArchivoNoSeSigue) {
  pruebas::Poner(dir_, "otro", "intacto");
  // O_NOFOLLOW makes the open fail on this link, so Candado returns at once with no lock.
  ASSERT_EQ(::symlink((dir_ + "/otro").c_str(), lock_.c_str()), 0);
  Soltar s = Candado(dir_);
  EXPECT_FALSE(s.Cerrado());
  EXPECT_EQ(pruebas::Leer(dir_ + "/otro"), "intacto");
}

TEST_F(Candado_, UnHijoNoHeredaElCandado) {
  Soltar s = Candado(dir_);
  ASSERT_TRUE(s.Cerrado());
  ASSERT_TRUE(comun::proceso::Lanzar("/bin/sleep", {"2"}, ""));
  s();
  // A single attempt: a lock still held shows up as a failure instead of being waited out.
  auto [otro, sigue] = CandadoDe(lock_, 0ms);
  EXPECT_TRUE(sigue);
  EXPECT_TRUE(otro.Cerrado()) << "a child kept the lock file open";
}

TEST_F(Candado_, CandadoDe) {
  const std::string ruta = dir_ + "/sub/dir/sincronizacion.candado";
  auto [a, sigueA] = CandadoDe(ruta, 0ms);
  EXPECT_TRUE(sigueA);
  EXPECT_TRUE(a.Cerrado());
  struct stat st;
  ASSERT_EQ(::stat((dir_ + "/sub/dir").c_str(), &st), 0);

  // The lock from the first take is still held by a, and no waiting is allowed, so the flag must
  // be false.
  auto [b, sigueB] = CandadoDe(ruta, 0ms);
  EXPECT_FALSE(sigueB);
  EXPECT_FALSE(b.Cerrado());

  const auto antes = Reloj::now();
  auto [c, sigueC] = CandadoDe(ruta, 120ms);
  EXPECT_FALSE(sigueC);
  EXPECT_GE(Reloj::now() - antes, 120ms);

  pruebas::Poner(dir_, "archivo", "x");
  // "archivo" is a regular file, so no folder can be made below it and the 5 s wait is never
  // started.
  auto [d, sigueD] = CandadoDe(dir_ + "/archivo/no/se/puede", 5s);
  EXPECT_TRUE(sigueD) << "a folder that cannot be made: go on unlocked";
  EXPECT_FALSE(d.Cerrado());
}

TEST(NoSeGuarda, Redaccion) {
  struct Caso {
    int numero;
    std::string texto;
    bool explicado;
  };
  const std::string inicio = "no he podido guardar aprendizajes.md";
  const Caso casos[] = {
      {ENOSPC, inicio + ": no queda sitio en el disco. Haz sitio y vuelve a intentarlo", true},
      {EDQUOT, inicio + ": no queda sitio en el disco. Haz sitio y vuelve a intentarlo", true},
      {EACCES, inicio + ": no tengo permiso para escribir en tu carpeta. Mira que no esté en solo lectura", true},
      {EPERM, inicio + ": no tengo permiso para escribir en tu carpeta. Mira que no esté en solo lectura", true},
      {EROFS, inicio + ": no tengo permiso para escribir en tu carpeta. Mira que no esté en solo lectura", true},
      {EIO, inicio + ": el disco ha fallado al leer o escribir", false},
  };
  for (const Caso& c : casos) {
    // The path only goes into the error's text; nothing is opened or written.
    const comun::Error causa = comun::ErrorDeRuta("write", "/m/aprendizajes.md", c.numero);
    // The cause may come wrapped.
    const comun::Error envuelta = comun::Error::Envolver(causa.Texto(), causa);
    const comun::Error e = NoSeGuarda("aprendizajes.md", envuelta);
    EXPECT_EQ(e.Texto(), c.texto);
    EXPECT_EQ(e.Es(errorExplicado), c.explicado) << c.texto;
    // The number must survive both wrappings, the one made above and the one NoSeGuarda adds.
    EXPECT_EQ(e.Numero(), c.numero);
  }
}

}  // namespace
}  // namespace carpeta
