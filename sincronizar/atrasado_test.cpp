// A device whose clock is behind the others edits a note on top of a
// version that won a conflict, and a device that reads the losing version
// late meets that edit: every device keeps the edit, with the losing
// version as one conflict copy.
#include <gtest/gtest.h>

#include <filesystem>

#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/equipo.h"
#include "sincronizar/estado.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

Informe Pasar(pruebas::Equipo& e) {
  auto r = e.Pasar();
  EXPECT_TRUE(r) << r.error().Texto();
  return r ? *r : Informe{};
}

// The conflict copies of a folder, by content.
std::multiset<std::string> Copias(const pruebas::Equipo& e) {
  std::multiset<std::string> c;
  for (const auto& [ruta, datos] : pruebas::Contenido(e.carpeta)) {
    if (ruta.starts_with("conflictos/")) c.insert(datos);
  }
  return c;
}

TEST(RelojAtrasado, UnaEdicionSobreLaGanadoraNoCedeAnteLaPerdedoraLeidaTarde) {
  pruebas::CarpetaTemporal t;
  pruebas::Reloj reloj;
  const boveda::Llaves llaves = pruebas::LlavesDePrueba();
  const std::string boveda = t.ruta() + "/v/" + llaves.ID;
  auto almacen = pruebas::BovedaEnCarpeta(boveda);
  pruebas::Equipo a{almacen, llaves, "A", reloj, t.ruta(), 0, "aaaaaaaaaaaaa"};
  pruebas::Equipo b{almacen, llaves, "B", reloj, t.ruta(), 0, "bbbbbbbbbbbbb"};
  // An hour behind the others.
  pruebas::Equipo c{almacen, llaves, "C", reloj, t.ruta(), -3600, "ccccccccccccc"};
  const auto todos = [&] {
    for (int vuelta = 0; vuelta < 6; ++vuelta) {
      reloj.Avanzar(30);
      for (pruebas::Equipo* e : {&a, &b, &c}) Pasar(*e);
    }
  };
  a.Escribir("notas/n.md", "base\n");
  todos();
  ASSERT_EQ(c.Leer("notas/n.md"), "base\n");

  // A's edit goes up, and stays out of the others' sight (a file-sync
  // program delivers it late) while B edits without having read it.
  a.Escribir("notas/n.md", "de A\n");
  Pasar(a);
  std::filesystem::path deA;
  for (const auto& f : std::filesystem::directory_iterator(boveda + "/cambios/" + a.id)) {
    if (deA.empty() || f.path().filename() > deA.filename()) deA = f.path();
  }
  const std::filesystem::path fuera = t.ruta() + "/fuera";
  std::filesystem::rename(deA, fuera);
  reloj.Avanzar(60);
  b.Escribir("notas/n.md", "de B\n");
  Pasar(b);
  // A meets B's later edit: it wins, and A's goes to a copy.
  Pasar(a);
  ASSERT_EQ(a.Leer("notas/n.md"), "de B\n");
  // C takes B's edit and edits on top of it, dated by its clock before A's.
  Pasar(c);
  ASSERT_EQ(c.Leer("notas/n.md"), "de B\n");
  reloj.Avanzar(60);
  c.Escribir("notas/n.md", "de C\n");
  Pasar(c);
  Pasar(a);
  Pasar(b);
  ASSERT_EQ(a.Leer("notas/n.md"), "de C\n");
  ASSERT_EQ(b.Leer("notas/n.md"), "de C\n");

  // A's edit reaches B now: it lost to B's, which C's was made on top of.
  std::filesystem::rename(fuera, deA);
  todos();
  for (const pruebas::Equipo* e : {&a, &b, &c}) {
    EXPECT_EQ(e->Leer("notas/n.md"), "de C\n") << e->motor.Nombre;
    EXPECT_EQ(Copias(*e), std::multiset<std::string>{"de A\n"}) << e->motor.Nombre;
  }
  EXPECT_EQ(pruebas::Contenido(a.carpeta), pruebas::Contenido(b.carpeta));
  EXPECT_EQ(pruebas::Contenido(a.carpeta), pruebas::Contenido(c.carpeta));
}

}  // namespace
}  // namespace sincronizar
