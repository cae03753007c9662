// A content sent again (a device that kept its version against another one
// sends it up once more, on top of both) meets an edit made on top of that
// content elsewhere. Real devices on a folder store, the store's objects
// hidden by hand so that each device sees what the row needs when it
// passes: whichever device holds which of the two, and in whichever order
// it reads them, every device ends on the edit, with the one conflict
// copy of the first conflict.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/escondidos.h"
#include "sincronizar/motor.h"
#include "sincronizar/objetos.h"

namespace sincronizar {
namespace {

using pruebas::Equipo;

class Reenviada : public pruebas::Escondidos {};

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
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 3600, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  Equipo d(almacen, llaves_, "D", reloj_, raiz, 0, "ddddddddddddd");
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
  Esconder({deA});
  Esconder({deC});
  b.Escribir("nota.md", "de B\n");
  Pasar(b);  // made on top of A's 1
  Mostrar({deA});
  Pasar(a);  // keeps "de A" against "de B", and sends it again on top of both
  ASSERT_EQ(a.Leer("nota.md"), "de A\n");
  // Its changes 3 and 4: the copy of "de B", and "de A" again.
  cambio otraVez;
  ASSERT_TRUE(traer({}, *almacen, llaves_, nombreDeCambio(a.id, 4), otraVez));
  ASSERT_EQ(otraVez.Ruta, "nota.md");
  ASSERT_EQ(otraVez.Datos, "de A\n");
  ASSERT_EQ(otraVez.Bases, (std::vector<std::string>{deA, nombreDeCambio(b.id, 1)}));
  Mostrar({deC});
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    for (Equipo* e : {&d, &c, &a, &b}) Pasar(*e);
  }
  TodosTerminanEn({&a, &b, &c, &d}, "de C\n", {"de B\n"});
}

// P and Q each kept the same version against R's older edit, and each sent
// it again on top of both; then P edited the note back to the content
// beneath that version (an undo). Each side's line holds the other side's
// content somewhere beneath; Q's content is the one the two lines last
// shared, so only P made a change since, and every device ends on P's undo,
// whichever of the two it held and in whichever order it read them: S reads
// P's undo before Q's version, T reads them the other way round.
TEST_F(Reenviada, UnaVueltaAtrasGanaAlContenidoReenviadoQueDeshace) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo p(almacen, llaves_, "P", reloj_, raiz, 3600, "ppppppppppppp");
  Equipo q(almacen, llaves_, "Q", reloj_, raiz, 0, "qqqqqqqqqqqqq");
  Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "rrrrrrrrrrrrr");
  Equipo s(almacen, llaves_, "S", reloj_, raiz, 0, "sssssssssssss");
  Equipo t(almacen, llaves_, "T", reloj_, raiz, 0, "ttttttttttttt");
  p.Escribir("nota.md", "uno\n");
  for (Equipo* e : {&p, &q, &r, &s, &t}) Pasar(*e);
  r.Escribir("nota.md", "de R\n");
  Pasar(r);  // made on top of P's 1
  const std::vector<std::string> deR = Cambios(r, 1);
  Esconder(deR);
  p.Escribir("nota.md", "dos\n");
  Pasar(p);  // made on top of P's 1 too, later by P's clock
  for (Equipo* e : {&q, &s, &t}) Pasar(*e);
  Mostrar(deR);
  const std::string dos = nombreDeCambio(p.id, 2);
  // Q, then P, keep "dos" against "de R", each sending it again on top of both.
  Pasar(q);
  const std::vector<std::string> deQ = Cambios(q, 1);
  Esconder(deQ);
  Pasar(p);
  ASSERT_EQ(p.Leer("nota.md"), "dos\n");
  ASSERT_EQ(q.Leer("nota.md"), "dos\n");
  p.Escribir("nota.md", "uno\n");
  Pasar(p);  // the undo, made on top of P's "dos" sent again
  const std::vector<std::string> deP = Cambios(p, 3);
  Esconder(deP);
  Mostrar(deQ);
  cambio otraVez;
  ASSERT_TRUE(traer({}, *almacen, llaves_, deQ.back(), otraVez));
  ASSERT_EQ(otraVez.Datos, "dos\n");
  ASSERT_EQ(otraVez.Bases, (std::vector<std::string>{dos, deR.front()}));
  Pasar(t);  // Q's version before P's undo
  ASSERT_EQ(t.Leer("nota.md"), "dos\n");
  Mostrar(deP);
  for (int pasada = 0; pasada < 3; ++pasada) {
    for (Equipo* e : {&p, &q, &s, &t, &r}) Pasar(*e);
  }
  TodosTerminanEn({&p, &q, &r, &s, &t}, "uno\n", {"de R\n"});
}

// P edits the note to "dos" and back to "uno" (an undo); R, which saw
// neither, edits "uno"; Q, which holds "dos", keeps it against R's older
// edit and sends it again on top of both, before it reads the undo. Each of
// Q's version and P's undo is made on top of the other's content, and P
// reads R's edit before Q's version. Whatever each device takes, all three
// end alike. (Weighing the undo and Q's version by the nearest versions
// their lines share, while a step forward still counts any shared base,
// left P and R on "dos" and Q on "uno" for good.)
TEST_F(Reenviada, UnaVueltaAtrasFrenteAUnaTerceraTerminaIgualEnTodos) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo p(almacen, llaves_, "P", reloj_, raiz, 3600, "ppppppppppppp");
  Equipo q(almacen, llaves_, "Q", reloj_, raiz, 0, "qqqqqqqqqqqqq");
  Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "rrrrrrrrrrrrr");
  p.Escribir("nota.md", "uno\n");
  for (Equipo* e : {&p, &q, &r}) Pasar(*e);
  p.Escribir("nota.md", "dos\n");
  Pasar(p);  // 2, on top of 1
  Pasar(q);
  p.Escribir("nota.md", "uno\n");
  Pasar(p);  // 3, the undo, on top of 2
  Esconder({nombreDeCambio(p.id, 2)});
  Esconder({nombreDeCambio(p.id, 3)});
  r.Escribir("nota.md", "de R\n");
  Pasar(r);  // on top of P's 1
  Mostrar({nombreDeCambio(p.id, 2)});
  Pasar(q);  // keeps "dos" (the later by P's clock) and sends it again on top of both
  ASSERT_EQ(q.Leer("nota.md"), "dos\n");
  Mostrar({nombreDeCambio(p.id, 3)});
  for (int pasada = 0; pasada < 4; ++pasada) {
    for (Equipo* e : {&p, &q, &r}) Pasar(*e);
  }
  TodosTerminanEn({&q, &r}, p.Leer("nota.md"), Copias(p));
}

}  // namespace
}  // namespace sincronizar
