// A device that has not finished its first copy (joined, or its state made
// again with a new id) and a snapshot that jumps over deletions: a file the
// vault has deleted never comes back to it, whatever passes its copy took.
#include <gtest/gtest.h>

#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/equipo.h"
#include "sincronizar/estado.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

class PrimeraCopia : public ::testing::Test {
 protected:
  // One pass of `e`, which must go well.
  static Informe Pasar(pruebas::Equipo& e) {
    auto r = e.Pasar();
    EXPECT_TRUE(r) << r.error().Texto();
    return r ? *r : Informe{};
  }

  // A writes notes x and y (its first snapshot covers them) and B takes
  // them in.
  void Empezar() {
    a_.Escribir("notas/x.md", "equis\n");
    a_.Escribir("notas/y.md", "i griega\n");
    ASSERT_TRUE(Pasar(a_).Foto);
    Pasar(b_);
    ASSERT_EQ(b_.Leer("notas/x.md"), "equis\n");
  }

  // A deletes x, and a week later writes z: its second snapshot covers the
  // deletion and holds z.
  void BorrarEnA() {
    a_.Borrar("notas/x.md");
    Pasar(a_);
    reloj_.Avanzar(8 * 86400);
    a_.Escribir("notas/z.md", "zeta\n");
    ASSERT_TRUE(Pasar(a_).Foto);
  }

  // Every device until nothing moves; then both folders hold the same.
  void Igualar() {
    for (int vuelta = 0; vuelta < 6; ++vuelta) {
      reloj_.Avanzar(30);
      Pasar(a_);
      Pasar(b_);
    }
    EXPECT_EQ(pruebas::Contenido(a_.carpeta), pruebas::Contenido(b_.carpeta));
    EXPECT_FALSE(b_.Existe("notas/x.md"));
  }

  pruebas::CarpetaTemporal t_;
  pruebas::Reloj reloj_;
  boveda::Llaves llaves_ = pruebas::LlavesDePrueba();
  std::shared_ptr<almacen::Carpeta> almacen_ = pruebas::BovedaEnCarpeta(t_.ruta() + "/v/" + llaves_.ID);
  pruebas::Equipo a_{almacen_, llaves_, "A", reloj_, t_.ruta()};
  pruebas::Equipo b_{almacen_, llaves_, "B", reloj_, t_.ruta()};
};

// B read the deletion, then lost its state. Its first pass meets y being
// written, so the restore stops: the pass leaves the vault alone rather
// than read every change from the start (x's creation among them) on top of
// half a copy; the next pass restores the snapshot that covers the
// deletion.
TEST_F(PrimeraCopia, UnaRestauracionCortadaNoTraeDeVueltaLoBorrado) {
  Empezar();
  BorrarEnA();
  Pasar(b_);
  ASSERT_FALSE(b_.Existe("notas/x.md"));

  ASSERT_TRUE(b_.Rehacer());
  b_.Escribir("notas/y.md", "i griega, a medias\n", 0);
  const Informe primera = Pasar(b_);
  EXPECT_EQ(primera.Pendientes, 1);
  EXPECT_EQ(primera.Subidos, 0);
  EXPECT_FALSE(b_.Existe("notas/x.md"));
  EXPECT_FALSE(b_.Estado().Arrancado);

  Igualar();
  EXPECT_TRUE(b_.Estado().Arrancado);
}

// B's first copy takes the first snapshot (x among it) and stops at z,
// which is being written here. By its next pass A has deleted x and written
// a snapshot that covers the deletion: the restore of that one deletes x
// here too, as reading the deletion would.
TEST_F(PrimeraCopia, UnaFotoQueCubreUnBorradoLoAplicaAntesDeArrancar) {
  a_.Escribir("notas/x.md", "equis\n");
  a_.Escribir("notas/y.md", "i griega\n");
  ASSERT_TRUE(Pasar(a_).Foto);
  a_.Escribir("notas/z.md", "zeta\n");
  Pasar(a_);

  b_.Escribir("notas/z.md", "zeta\n", 0);
  EXPECT_GT(Pasar(b_).Pendientes, 0);
  ASSERT_EQ(b_.Leer("notas/x.md"), "equis\n");
  ASSERT_FALSE(b_.Estado().Arrancado);

  a_.Borrar("notas/x.md");
  Pasar(a_);
  reloj_.Avanzar(8 * 86400);
  a_.Escribir("notas/w.md", "uve doble\n");
  ASSERT_TRUE(Pasar(a_).Foto);

  reloj_.Avanzar(30);
  Pasar(b_);
  EXPECT_FALSE(b_.Existe("notas/x.md"));
  Igualar();
}

}  // namespace
}  // namespace sincronizar
