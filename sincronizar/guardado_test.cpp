// When a pass saves its state: never naming an object the store has not made
// durable, and during uploads at most every few seconds.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/equipo.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

// A folder store that keeps apart the objects placed since its last Asentar,
// moves the clock a second at every Poner, and before each Poner hands the
// state on the disk to `alPoner`.
class Asentando : public almacen::Carpeta {
 public:
  Asentando(std::string raiz, pruebas::Reloj& reloj) : almacen::Carpeta(std::move(raiz)), reloj_(reloj) {
    (void)Crear();
  }

  comun::Resultado<void> Poner(const comun::Contexto& ctx, std::string_view nombre,
                               std::string_view datos) const override {
    if (alPoner) alPoner();
    auto r = almacen::Carpeta::Poner(ctx, nombre, datos);
    std::lock_guard g(mu_);
    if (r) sueltos_.insert(std::string(nombre));
    reloj_.Avanzar(1);
    return r;
  }
  comun::Resultado<void> Asentar(const comun::Contexto& ctx) const override {
    auto r = almacen::Carpeta::Asentar(ctx);
    std::lock_guard g(mu_);
    ++asentados;
    if (r) {
      seguros_.insert(sueltos_.begin(), sueltos_.end());
      sueltos_.clear();
    }
    return r;
  }
  bool Seguro(const std::string& nombre) const {
    std::lock_guard g(mu_);
    return seguros_.contains(nombre);
  }

  std::function<void()> alPoner;
  mutable int asentados = 0;

 private:
  pruebas::Reloj& reloj_;
  mutable std::mutex mu_;
  mutable std::set<std::string> sueltos_, seguros_;
};

class Guardado : public ::testing::Test {
 protected:
  // Every change the saved state names as this device's is durable.
  void NombraSoloSeguros(const pruebas::Equipo& e, int* nombrados = nullptr) {
    const Estado s = e.Estado();
    int n = 0;
    for (const auto& [ruta, reg] : s.Archivos) {
      for (const std::string& base : reg.Bases) {
        EXPECT_TRUE(almacen_->Seguro(base)) << ruta << " nombra " << base << " sin asentar";
        ++n;
      }
    }
    if (nombrados) *nombrados = n;
  }

  pruebas::CarpetaTemporal t_;
  pruebas::Reloj reloj_;
  boveda::Llaves llaves_ = pruebas::LlavesDePrueba();
  std::shared_ptr<Asentando> almacen_ = std::make_shared<Asentando>(t_.ruta() + "/v/" + llaves_.ID, reloj_);
};

TEST_F(Guardado, ElEstadoNombraSoloObjetosAsentados) {
  pruebas::Equipo a(almacen_, llaves_, "A", reloj_, t_.ruta());
  for (int i = 0; i < 30; ++i) a.Escribir("n" + std::to_string(100 + i) + ".md", "nota " + std::to_string(i));
  // A second passes at every upload: the state is saved a few times during
  // the pass, and each time only with what the store made durable.
  int maximo = 0;
  almacen_->alPoner = [&] {
    int n = 0;
    NombraSoloSeguros(a, &n);
    maximo = std::max(maximo, n);
  };
  ASSERT_TRUE(a.Pasar());
  almacen_->alPoner = nullptr;
  EXPECT_GT(maximo, 0) << "la pasada no ha guardado nada por el camino";
  int n = 0;
  NombraSoloSeguros(a, &n);
  EXPECT_EQ(n, 30);
  // Far fewer batches than objects (the announcement, 30 changes and the
  // snapshot).
  EXPECT_LE(almacen_->asentados, 20);
}

TEST_F(Guardado, SinQuePaseElTiempoLasSubidasGuardanAlFinal) {
  pruebas::Equipo a(almacen_, llaves_, "A", reloj_, t_.ruta());
  ASSERT_TRUE(a.Pasar());
  for (int i = 0; i < 45; ++i) a.Escribir("n" + std::to_string(100 + i) + ".md", "nota " + std::to_string(i));
  const pruebas::Reloj parado = reloj_;
  // The clock stands still: no save in the middle, one at the end.
  almacen_->alPoner = [&] {
    reloj_ = parado;
    EXPECT_TRUE(a.Estado().Archivos.empty());
  };
  ASSERT_TRUE(a.Pasar());
  almacen_->alPoner = nullptr;
  EXPECT_EQ(a.Estado().Archivos.size(), 45u);
  NombraSoloSeguros(a);
}

}  // namespace
}  // namespace sincronizar
