// A deletion made by a device that had left one of its own versions behind:
// that version lost a conflict there, and the device went on from the
// winner, naming it no more. Another device kept it named beside what it
// agreed (it lost there too). Real devices on a folder store, the store's
// objects hidden by hand so that each device sees what the row needs when
// it passes. The deletion's maker had that version, so the deletion ends
// the note everywhere; the losing version lives on in its conflict copy.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/escondidos.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

using pruebas::Equipo;

class DejadaAtras : public pruebas::Escondidos {};

// A, B and C edit the note, none seeing the others' edits: C's is the
// oldest, then A's, then B's, which B edits once more. A meets B's two
// versions (its own goes to a copy, and A steps on from B's) and C's (kept
// as a copy), and sends B's content again on top of B's last and C's. B
// meets A's version and C's, keeps its own, and agrees what A sent: its
// record still names A's version beside it. A deletes the note.
TEST_F(DejadaAtras, ElBorradoTerminaLaVersionQueSuAutorDejoAtras) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  // Ids that read A's changes before B's and C's.
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  a.Escribir("nota.md", "uno\n");
  for (Equipo* e : {&a, &b, &c}) Pasar(*e);
  c.Escribir("nota.md", "de C\n", 3000);
  a.Escribir("nota.md", "de A\n", 600);
  Pasar(a);
  const auto deA = Cambios(a, 2);
  Esconder(deA);
  b.Escribir("nota.md", "de B\n", 30);
  Pasar(b);
  b.Escribir("nota.md", "de B, otra vez\n", 0);
  Pasar(b);
  const auto deB = Cambios(b);
  Esconder(deB);
  Pasar(c);
  const auto deC = Cambios(c);
  Esconder(deC);
  for (const auto* cambios : {&deA, &deB, &deC}) Mostrar(*cambios);
  Pasar(a);
  ASSERT_EQ(a.Leer("nota.md"), "de B, otra vez\n");
  Pasar(b);
  ASSERT_EQ(b.Leer("nota.md"), "de B, otra vez\n");
  Pasar(c);
  a.Borrar("nota.md");
  Pasar(a);
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    for (Equipo* e : {&b, &c, &a}) Pasar(*e);
  }
  const std::vector<std::string> copias = Copias(a);
  EXPECT_EQ(copias, (std::vector<std::string>{"de C\n", "de A\n"}));
  for (Equipo* e : {&a, &b, &c}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_FALSE(e->Existe("nota.md")) << e->Leer("nota.md");
    EXPECT_EQ(Copias(*e), copias);
  }
}

}  // namespace
}  // namespace sincronizar
