// A chain of folders inside folders in the memory folder, far deeper than
// any person makes: the pass reads it down to the depth it takes, says what
// it left out, and ends, on the default stack and on a small one, while the
// other notes cross.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/equipo.h"

namespace sincronizar {
namespace {

using pruebas::Equipo;

// Makes `niveles` folders "c", each inside the one before, under
// `carpeta`/"hondo", one descriptor at a time (the full path is far past
// what the system takes); `nota` goes into the folder at level `dondeNota`.
void HacerCadena(const std::string& carpeta, int niveles, int dondeNota, const std::string& nota) {
  int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const char* nombre = "hondo";
  for (int i = 1; i <= niveles; ++i) {
    ASSERT_EQ(::mkdirat(fd, nombre, 0755), 0) << i;
    const int sub = ::openat(fd, nombre, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(sub, 0) << i;
    ::close(fd);
    fd = sub;
    nombre = "c";
    if (i == dondeNota) {
      const int f = ::openat(fd, "nota.md", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(f, 0);
      ASSERT_EQ(::write(f, nota.data(), nota.size()), static_cast<ssize_t>(nota.size()));
      const timespec atras[2] = {{1767225600 - 3600, 0}, {1767225600 - 3600, 0}};
      ::futimens(f, atras);
      ::close(f);
    }
  }
  ::close(fd);
}

// Takes the chain apart from the top, a constant number of descriptors at
// a time: the child of "hondo" moves up beside it and takes its name.
void DeshacerCadena(const std::string& carpeta) {
  const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (;;) {
    const int hondo = ::openat(fd, "hondo", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (hondo < 0) break;
    ::unlinkat(hondo, "nota.md", 0);
    const bool hijo = ::renameat(hondo, "c", fd, "hondo.sube") == 0;
    ::close(hondo);
    ASSERT_EQ(::unlinkat(fd, "hondo", AT_REMOVEDIR), 0);
    if (!hijo) break;
    ASSERT_EQ(::renameat(fd, "hondo.sube", fd, "hondo"), 0);
  }
  ::close(fd);
}

class Hondo : public ::testing::Test {
 protected:
  void SetUp() override { tienda_ = pruebas::BovedaEnCarpeta(t_.ruta() + "/v/" + llaves_.ID); }
  void TearDown() override {
    if (a_) DeshacerCadena(a_->carpeta);
  }

  pruebas::CarpetaTemporal t_;
  pruebas::Reloj reloj_;
  boveda::Llaves llaves_ = pruebas::LlavesDePrueba();
  std::shared_ptr<almacen::Carpeta> tienda_;
  std::unique_ptr<Equipo> a_;
};

// Runs `f` in a thread of its own with a stack of `pila` bytes, as a
// secondary thread of a window runs a pass.
template <typename F>
void ConPila(std::size_t pila, F f) {
  pthread_attr_t attr;
  ASSERT_EQ(::pthread_attr_init(&attr), 0);
  ASSERT_EQ(::pthread_attr_setstacksize(&attr, pila), 0);
  pthread_t hilo;
  auto cuerpo = [](void* p) -> void* {
    (*static_cast<F*>(p))();
    return nullptr;
  };
  ASSERT_EQ(::pthread_create(&hilo, &attr, cuerpo, &f), 0);
  ::pthread_join(hilo, nullptr);
  ::pthread_attr_destroy(&attr);
}

TEST_F(Hondo, UnaCadenaDeCarpetasSinFinNoTumbaLaPasadaYLoDemasCruza) {
  const struct {
    int niveles;
    std::size_t pila;  // 0: the thread's own
  } casos[] = {{15000, 0}, {1000, 512 * 1024}};
  int ronda = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.niveles);
    const std::string n = std::to_string(++ronda);
    if (a_) DeshacerCadena(a_->carpeta);
    a_ = std::make_unique<Equipo>(tienda_, llaves_, "A" + n, reloj_, t_.ruta());
    Equipo b(tienda_, llaves_, "B" + n, reloj_, t_.ruta());
    HacerCadena(a_->carpeta, c.niveles, 10, "a diez niveles\n");
    a_->Escribir("notas/n.md", "de A\n");
    b.Escribir("notas/b.md", "de B\n");

    comun::Resultado<Informe> ra = std::unexpected(comun::Error("sin pasar"));
    const auto pasar = [&] {
      ra = a_->Pasar();
      (void)b.Pasar();
      ra = a_->Pasar();
    };
    if (c.pila == 0) {
      pasar();
    } else {
      ConPila(c.pila, pasar);
    }
    ASSERT_TRUE(ra) << ra.error().Texto();
    ASSERT_TRUE(b.Pasar());
    EXPECT_EQ(b.Leer("notas/n.md"), "de A\n");
    EXPECT_EQ(a_->Leer("notas/b.md"), "de B\n");
    std::string diez = "hondo";
    for (int i = 2; i <= 10; ++i) diez += "/c";
    EXPECT_EQ(b.Leer(diez + "/nota.md"), "a diez niveles\n");
    std::string dejada = "hondo";
    for (std::size_t i = 2; i <= kProfundidadMaxima + 1; ++i) dejada += "/c";
    EXPECT_EQ(a_->ultimo.Hondas, std::vector<std::string>{dejada});
    auto hay = a_->motor.HayCambios();
    ASSERT_TRUE(hay) << hay.error().Texto();
    EXPECT_FALSE(*hay);
  }
}

}  // namespace
}  // namespace sincronizar
