// A content sent again (a device that kept its version against another one
// sends it up once more, on top of both) meets an edit made on top of that
// content elsewhere. Real devices on a folder store, the store's objects
// hidden by hand so that each device sees what the row needs when it
// passes: whichever device holds which of the two, and in whichever order
// it reads them, every device ends on the edit, with the one conflict
// copy of the first conflict.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/filas.h"
#include "sincronizar/motor.h"
#include "sincronizar/objetos.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Equipo;

class Reenviada : public pruebas::Filas {
 protected:
  void Pasar(Equipo& e) {
    reloj_.Avanzar(60);
    auto r = e.Pasar();
    ASSERT_TRUE(r) << e.motor.Nombre << ": " << r.error().Texto();
  }

  // What the conflict copies of a folder hold, in the order of their names.
  static std::vector<std::string> Copias(const Equipo& e) {
    std::vector<std::string> copias;
    for (const auto& [ruta, datos] : pruebas::Contenido(e.carpeta)) {
      if (ruta.starts_with("conflictos/")) copias.push_back(datos);
    }
    return copias;
  }
};

// A's clock runs an hour ahead. A edits the note; C takes that edit and
// edits it again (the edit made on top of A's content, earlier by the
// clock); B, which had seen neither, edited the note too. A meets B's
// version, keeps its own (the later by its clock) and sends it again on top
// of both, dated as A wrote it. The content A sends again is the one C's
// edit was made on top of: it brings C nothing new. A takes C's edit as a
// step forward; C, and D which took C's edit before A's version came, keep
// it, as they would in the other order. Weighed by the time A's content
// carries, the old content would win where the edit is held and lose where
// it is not.
TEST_F(Reenviada, UnaEdicionSobreElContenidoReenviadoGanaEnTodos) {
  const std::string raiz = Fila();
  const std::string boveda = BovedaDe(raiz);
  auto almacen = pruebas::BovedaEnCarpeta(boveda);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 3600, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  Equipo d(almacen, llaves_, "D", reloj_, raiz, 0, "ddddddddddddd");
  // Hides the change `nombre` from every device until shown again.
  const auto esconder = [&](const std::string& nombre) {
    fs::rename(boveda + "/" + nombre, boveda + "/" + nombre + ".fuera");
  };
  const auto mostrar = [&](const std::string& nombre) {
    fs::rename(boveda + "/" + nombre + ".fuera", boveda + "/" + nombre);
  };
  a.Escribir("nota.md", "uno\n");
  for (Equipo* e : {&a, &b, &c, &d}) Pasar(*e);
  a.Escribir("nota.md", "de A\n");
  Pasar(a);  // 2: made on top of 1
  const std::string deA = nombreDeCambio(a.id, 2);
  Pasar(c);
  ASSERT_EQ(c.Leer("nota.md"), "de A\n");
  c.Escribir("nota.md", "de C\n");
  Pasar(c);  // made on top of A's 2
  const std::string deC = nombreDeCambio(c.id, 1);
  Pasar(d);
  ASSERT_EQ(d.Leer("nota.md"), "de C\n");
  esconder(deA);
  esconder(deC);
  b.Escribir("nota.md", "de B\n");
  Pasar(b);  // made on top of A's 1
  mostrar(deA);
  Pasar(a);  // keeps "de A" against "de B", and sends it again on top of both
  ASSERT_EQ(a.Leer("nota.md"), "de A\n");
  // Its changes 3 and 4: the copy of "de B", and "de A" again.
  cambio otraVez;
  ASSERT_TRUE(traer({}, *almacen, llaves_, nombreDeCambio(a.id, 4), otraVez));
  ASSERT_EQ(otraVez.Ruta, "nota.md");
  ASSERT_EQ(otraVez.Datos, "de A\n");
  ASSERT_EQ(otraVez.Bases, (std::vector<std::string>{deA, nombreDeCambio(b.id, 1)}));
  mostrar(deC);
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    for (Equipo* e : {&d, &c, &a, &b}) Pasar(*e);
  }
  for (Equipo* e : {&a, &b, &c, &d}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_EQ(e->Leer("nota.md"), "de C\n");
    EXPECT_EQ(Copias(*e), std::vector<std::string>{"de B\n"});
  }
}

}  // namespace
}  // namespace sincronizar
