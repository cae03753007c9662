// A deletion read before the versions it was made on top of: another
// device's reading stops short of them for this pass (a file it touches is
// being written here), so the deletion is taken as it is, ahead of them.
// Real devices on a folder store. A file that is no edit made here (still
// the content agreed, or a version of the deletion's line as a pass wrote
// it) ends as the deletion ended it, on every device; an edit made here
// stays, as a deletion never ends one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/filas.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

using pruebas::Equipo;

class BorradoAdelantado : public pruebas::Filas {};

// D writes the note and another file, and the three devices agree them. D
// edits the other file, then the note twice; C takes all of it and deletes
// the note. On B the person is writing the other file as B passes: D's
// reading stops at D's change of it for that pass, and C's deletion, made
// on top of D's last edit, is taken ahead of D's edits. B's note is still
// the first content, which D's edits went past and C's deletion ended.
// In the second row B's note is an edit made on B before it passed: it
// stays, and goes up again.
TEST_F(BorradoAdelantado, TerminaLaNotaQueSusVersionesDejaronAtras) {
  struct Caso {
    const char* que;
    bool editadaEnB;
  };
  for (const Caso& caso : {Caso{"la nota como se acordó", false}, Caso{"la nota editada en B", true}}) {
    SCOPED_TRACE(caso.que);
    const std::string raiz = Fila();
    auto almacen = pruebas::BovedaEnCarpeta(BovedaDe(raiz));
    // Ids that read C's changes before D's.
    Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
    Equipo d(almacen, llaves_, "D", reloj_, raiz, 0, "ddddddddddddd");
    d.Escribir("nota.md", "uno\n");
    d.Escribir("otra.md", "x\n");
    for (Equipo* e : {&d, &c, &b}) Pasar(*e);
    ASSERT_EQ(b.Leer("nota.md"), "uno\n");
    d.Escribir("otra.md", "y\n");
    Pasar(d);
    d.Escribir("nota.md", "dos\n");
    Pasar(d);
    d.Escribir("nota.md", "tres\n");
    Pasar(d);
    Pasar(c);
    ASSERT_EQ(c.Leer("nota.md"), "tres\n");
    c.Borrar("nota.md");
    Pasar(c);
    if (caso.editadaEnB) b.Escribir("nota.md", "de B\n", 300);
    reloj_.Avanzar(60);
    b.Escribir("otra.md", "z\n", 0);  // being written as B passes
    auto r = b.Pasar();
    ASSERT_TRUE(r) << r.error().Texto();
    ASSERT_GT(r->Pendientes, 0);
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
      for (Equipo* e : {&b, &c, &d}) Pasar(*e);
    }
    for (Equipo* e : {&b, &c, &d}) {
      SCOPED_TRACE(e->motor.Nombre);
      if (caso.editadaEnB) {
        EXPECT_EQ(e->Leer("nota.md"), "de B\n");
      } else {
        EXPECT_FALSE(e->Existe("nota.md")) << e->Leer("nota.md");
      }
    }
  }
}

}  // namespace
}  // namespace sincronizar
