#include "carpeta/candado.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "comun/proceso.h"
#include "pruebas/carpeta/ayudas.h"

extern char** environ;

namespace carpeta {
namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

std::int64_t NanosDelReloj() {
  timespec t;
  ::clock_gettime(CLOCK_REALTIME, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Another process that holds the lock file `archivo` (util-linux flock) for
// `segundos`, writes the moment it lets go into `soltado` and then ends.
class Ajeno {
 public:
  Ajeno(const std::string& archivo, const std::string& segundos, const std::string& carpeta)
      : listo_(carpeta + "/listo"), soltado_(carpeta + "/soltado") {
    const std::string guion = "touch " + listo_ + "; sleep " + segundos;
    const std::string despues = "date +%s%N > " + soltado_;
    // flock runs the command while holding the lock; the date is taken by a
    // second shell once flock has ended, so it is after the release.
    const std::string todo = "flock " + archivo + " sh -c '" + guion + "'; " + despues;
    const char* argv[] = {"sh", "-c", todo.c_str(), nullptr};
    EXPECT_EQ(::posix_spawnp(&pid_, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    while (::access(listo_.c_str(), F_OK) != 0) std::this_thread::sleep_for(1ms);
  }
  ~Ajeno() {
    int estado;
    if (pid_ > 0) ::waitpid(pid_, &estado, 0);
  }
  // The moment the lock was released, in CLOCK_REALTIME nanoseconds.
  std::int64_t Soltado() {
    int estado;
    ::waitpid(pid_, &estado, 0);
    pid_ = -1;
    return std::stoll(pruebas::Leer(soltado_));
  }

 private:
  pid_t pid_ = -1;
  std::string listo_, soltado_;
};

class Candado_ : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = pruebas::CarpetaNueva();
    lock_ = dir_ + "/" + kArchivoDelCandado;
    esperaDelCandado = 10000ms;
  }
  void TearDown() override { esperaDelCandado = 10000ms; }
  std::string dir_, lock_;
};

TEST_F(Candado_, CarpetaQueNoExisteSinCandadoNiArchivo) {
  const auto antes = Reloj::now();
  Soltar s = Candado(dir_ + "/no");
  EXPECT_FALSE(s.Cerrado());
  EXPECT_LT(Reloj::now() - antes, 1s);
  EXPECT_NE(::access((dir_ + "/no").c_str(), F_OK), 0);
}

TEST_F(Candado_, ElArchivoQuedaVacioYNoEsReentrante) {
  {
    Soltar primero = Candado(dir_);
    ASSERT_TRUE(primero.Cerrado());
    esperaDelCandado = 60ms;
    const auto antes = Reloj::now();
    Soltar segundo = Candado(dir_);  // the same process, a second take
    EXPECT_FALSE(segundo.Cerrado());
    EXPECT_GE(Reloj::now() - antes, 60ms);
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
  Ajeno ajeno(lock_, "0.3", dir_);
  const auto antes = Reloj::now();
  Soltar s = Candado(dir_);
  const std::int64_t tomado = NanosDelReloj();
  ASSERT_TRUE(s.Cerrado());
  EXPECT_GE(Reloj::now() - antes, 200ms);
  const std::int64_t soltado = ajeno.Soltado();
  // Taken right after the release: polling is every 5 ms.
  EXPECT_LT(tomado - soltado, 100'000'000) << "ns after the release";
}

TEST_F(Candado_, TrasLaEsperaSigueSinCandado) {
  Ajeno ajeno(lock_, "1", dir_);
  esperaDelCandado = 150ms;
  const auto antes = Reloj::now();
  Soltar s = Candado(dir_);
  const auto tardo = Reloj::now() - antes;
  EXPECT_FALSE(s.Cerrado());
  EXPECT_GE(tardo, 150ms);
  EXPECT_LT(tardo, 900ms);
}

TEST_F(Candado_, UnEnlaceEnLugarDelArchivoNoSeSigue) {
  pruebas::Poner(dir_, "otro", "intacto");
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

  const auto antes = Reloj::now();
  auto [b, sigueB] = CandadoDe(ruta, 0ms);
  EXPECT_FALSE(sigueB);
  EXPECT_FALSE(b.Cerrado());
  EXPECT_LT(Reloj::now() - antes, 40ms) << "a wait of 0 is a single attempt";

  auto [c, sigueC] = CandadoDe(ruta, 120ms);
  EXPECT_FALSE(sigueC);
  EXPECT_GE(Reloj::now() - antes, 120ms);

  pruebas::Poner(dir_, "archivo", "x");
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
      {EROFS, inicio + ": write /m/aprendizajes.md: read-only file system", false},
  };
  for (const Caso& c : casos) {
    const comun::Error causa = comun::ErrorDeRuta("write", "/m/aprendizajes.md", c.numero);
    // The cause may come wrapped.
    const comun::Error envuelta = comun::Error::Envolver(causa.Texto(), causa);
    const comun::Error e = NoSeGuarda("aprendizajes.md", envuelta);
    EXPECT_EQ(e.Texto(), c.texto);
    EXPECT_EQ(e.Es(errorExplicado), c.explicado) << c.texto;
    EXPECT_EQ(e.Numero(), c.numero);
  }
}

}  // namespace
}  // namespace carpeta
