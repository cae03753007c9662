// A chain of folders inside folders in the memory folder, far deeper than
// any person makes: the pass reads it down to the depth it takes, says what
// it left out, and ends, on the default stack and on a small one, while the
// other notes cross.
#include <gtest/gtest.h>

#include <string>

#include "pruebas/carpeta/cadena.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/equipo.h"

namespace sincronizar {
namespace {

using pruebas::ConPila;
using pruebas::DeshacerCadena;
using pruebas::Equipo;
using pruebas::HacerCadena;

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
