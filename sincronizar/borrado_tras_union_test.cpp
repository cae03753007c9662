// A note a device joining again sent on top of nothing, written back where
// the vault had deleted it, and deleted there by the person once more. Real
// devices on a folder store. A version made on top of the deletion and of
// that note (a device that kept the note against the deletion, sending it
// again) meets a file the person deleted after the note was written, not
// one the first deletion left absent: the person's deletion goes up, and
// the note ends everywhere.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/escondidos.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

using pruebas::Equipo;

class BorradoTrasUnion : public pruebas::Escondidos {};

// X writes the note and the three devices agree it. C deletes it; X leaves
// the vault and joins it again as X' holding the note, meeting neither
// that deletion nor its own earlier version (they come late): the note
// goes up as X''s own, on top of nothing. A reads X''s note (the content it
// holds), then C's deletion, whose maker never knew of the note: A keeps
// it and sends it again on top of both. C writes X''s note back, and the
// person deletes it there again before C reads what A sent.
TEST_F(BorradoTrasUnion, LaNotaBorradaOtraVezNoVuelve) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  // Ids that read X' before C, and A first.
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "ddddddddddddd");
  x.Escribir("nota.md", "uno\n");
  x.Escribir("otra.md", "x\n");
  for (Equipo* e : {&x, &a, &c}) Pasar(*e);
  c.Borrar("nota.md");
  Pasar(c);
  const std::vector<std::string> tarde = {Cambios(x)[0], Cambios(c)[0]};
  Esconder(tarde);
  ASSERT_TRUE(x.Unirse("bbbbbbbbbbbbb"));
  Pasar(x);
  Mostrar(tarde);
  Pasar(c);
  ASSERT_EQ(c.Leer("nota.md"), "uno\n");
  Pasar(a);
  ASSERT_EQ(a.Leer("nota.md"), "uno\n");
  c.Borrar("nota.md");
  Pasar(c);
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    for (Equipo* e : {&a, &c, &x}) Pasar(*e);
  }
  for (Equipo* e : {&a, &c, &x}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_FALSE(e->Existe("nota.md")) << e->Leer("nota.md");
  }
}

}  // namespace
}  // namespace sincronizar
