// A device that has not finished its first copy (joined, or its state made
// again with a new id) and a snapshot that jumps over deletions: a file the
// vault has deleted never comes back to it, whatever passes its copy took,
// and a file its folder held is weighed as the person's.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/equipo.h"
#include "sincronizar/estado.h"
#include "sincronizar/motor.h"
#include "sincronizar/objetos.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;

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

// A writes n, B edits it, and the person on A writes n back to its first
// content, which A sends and its snapshot then holds; C's edit, made on top
// of n's first version, is held back from the store meanwhile. A's state is
// then lost whole, and the person writes n's first content again. A's first
// copy takes the snapshot's version for the file, then meets C's edit, made
// on top of an earlier version of that content: the file, which the folder
// held, may be the person's edit back to that content, and holds a version
// only dated as it, as on every other device. C's edit is no step forward
// from it: it is weighed as a conflict (the file, later, stays; C's edit
// goes to a copy), as B and C weigh it against A's version, and every
// device ends alike, the first content once.
TEST_F(PrimeraCopia, LoHalladoNoEsUnaVersionAnteriorDeSuContenido) {
  pruebas::Equipo c{almacen_, llaves_, "C", reloj_, t_.ruta(), 0, "ccccccccccccc"};
  a_.Escribir("notas/n.md", "uno\n");
  Pasar(a_);
  Pasar(b_);
  Pasar(c);
  reloj_.Avanzar(60);
  c.Escribir("notas/n.md", "de C\n");
  Pasar(c);
  const std::string deC = t_.ruta() + "/v/" + llaves_.ID + "/" + nombreDeCambio(c.id, 1);
  const std::string apartado = t_.ruta() + "/apartado";
  fs::rename(deC, apartado);
  reloj_.Avanzar(60);
  b_.Escribir("notas/n.md", "de B\n");
  Pasar(b_);
  Pasar(a_);
  ASSERT_EQ(a_.Leer("notas/n.md"), "de B\n");
  reloj_.Avanzar(60);
  a_.Escribir("notas/n.md", "uno\n");
  Pasar(a_);
  reloj_.Avanzar(8 * 86400);
  a_.Escribir("notas/w.md", "uve doble\n");
  ASSERT_TRUE(Pasar(a_).Foto);

  a_.Escribir("notas/n.md", "uno\n", 0);
  fs::remove(a_.estado);
  fs::remove(a_.estado + kEstadoAnterior);
  ASSERT_TRUE(a_.Rehacer("ddddddddddddd"));
  fs::rename(apartado, deC);
  reloj_.Avanzar(30);
  Pasar(a_);
  std::vector<std::string> copias;
  for (const auto& [ruta, datos] : pruebas::Contenido(a_.carpeta)) {
    if (ruta.starts_with("conflictos/")) copias.push_back(datos);
  }
  EXPECT_EQ(a_.Leer("notas/n.md"), "uno\n");
  EXPECT_EQ(copias, std::vector<std::string>{"de C\n"});
  for (int vuelta = 0; vuelta < 4; ++vuelta) {
    reloj_.Avanzar(30);
    Pasar(a_);
    Pasar(b_);
    Pasar(c);
  }
  EXPECT_EQ(pruebas::Contenido(a_.carpeta), pruebas::Contenido(b_.carpeta));
  EXPECT_EQ(pruebas::Contenido(a_.carpeta), pruebas::Contenido(c.carpeta));
  std::multiset<std::string> contenidos;
  for (const auto& [ruta, datos] : pruebas::Contenido(a_.carpeta)) contenidos.insert(datos);
  EXPECT_EQ(contenidos.count("uno\n"), 1u);
}

}  // namespace
}  // namespace sincronizar
