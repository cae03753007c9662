// A note a device joining again sent on top of nothing, and a note beside
// it that a device kept against the note's deletion. Real devices on a
// folder store. A version made on top of the deletion and of that note (a
// device that kept the note against the deletion, sending it again) meets
// a file the person deleted after the note was written, not one the first
// deletion left absent: the person's deletion goes up, and the note ends
// everywhere. A file a pass wrote and nobody touched since (dated the time
// of the version it holds) is no edit made here: a deletion made on top of
// that version ends it, whatever the device agreed since, and the same
// content sent again at that time (or at the time of a version beneath,
// down a line that only sent that content again) changes nothing where
// that deletion left no file (nor does a later deletion of another note
// bring it back, nor does it on a first copy from a snapshot that lacks
// the path, or on a gap in the deletion's line filled from one); a note a device joining sent beside the deletion outlives it,
// and so does a version sent on top of that note, or on top of the content
// the person wrote again beside the deletion.
#include <gtest/gtest.h>

#include <filesystem>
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

class BorradoTrasUnion : public pruebas::Escondidos {
 protected:
  void NadaDeUnaNotaNuevaBorrada(const std::string& raiz, const std::shared_ptr<almacen::Carpeta>& almacen,
                                 Equipo& a, Equipo& w, Equipo& c, Equipo& x);
  // K, which holds W's note, reads a later change of W's with W's deletion
  // `despues` missing: a gap in W's line, which K fills from a snapshot.
  void UnHuecoEnLaLineaDeW(Equipo& w, Equipo& k, const std::vector<std::string>& despues) {
    w.Escribir("fija.md", "w2\n");
    Pasar(w);
    Esconder(despues);
    Pasar(k);
    ASSERT_FALSE(k.Existe("nota.md"));
    ASSERT_EQ(k.Leer("fija.md"), "w2\n");
    Mostrar(despues);
  }
};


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

// X joins with "dos" and deletes it there; A reads both. W, which never
// met X's note or its deletion, writes "uno" at the path and deletes it
// (straight away, or after an edit of its own: its line stepped forward
// from "uno"). C reads W's note first, then X's note (left for its
// deletion to resolve) and X's deletion, whose maker never knew of "uno":
// C keeps "uno" against it and sends it again, unchanged, on top of W's
// note and X's deletion, before it reads the rest of W's line. Neither
// W's deletion nor what C sent was made on top of the other, but what C
// sent changes nothing of W's note: W's deletion ends it on C, and A,
// which reads W's line first, writes nothing. Kept, the note came back
// everywhere, or only where W's line was read first. Nor does it on J,
// new, whose first copy takes A's snapshot, written after W's deletion and
// before what C sent: the snapshot lacks the path, and J, with no record
// of it, never reads W's deletion. Written there, the note stayed on J
// alone. Nor does it on K, which took W's note as A did and then misses
// W's deletion, filling that gap with A's snapshot: its record agrees the
// path deleted and names W's note, the version the snapshot's coverage
// ended, not the deletion, which K never reads; what C sent, made on top
// of that note and beside the deletion, is no step forward past it.
TEST_F(BorradoTrasUnion, LoReenviadoSinTocarNoDeshaceElBorrado) {
  const struct {
    const char* caso;
    bool editada;  // W edits its note before it deletes it
    bool otraNota;  // then a note written anew there is deleted
    bool foto;      // a device new takes a snapshot that covers W's deletion only
    bool hueco;     // and K, which holds W's note, fills a gap in W's line with it
  } casos[] = {
      {"borrada sin tocar", false, false, false, false},
      {"borrada tras una edición", true, false, false, false},
      {"y luego otra nota borrada", false, true, false, false},
      {"y una primera copia desde una foto sin la nota", false, false, true, false},
      {"y un hueco llenado desde esa foto donde estaba la nota", false, false, true, true},
  };
  for (const auto& f : casos) {
    SCOPED_TRACE(f.caso);
    const std::string raiz = Fila();
    auto almacen = Almacen(raiz);
    // Ids that read A first, then W, C and X.
    Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
    Equipo w(almacen, llaves_, "W", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
    Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "ddddddddddddd");
    for (Equipo* e : {&a, &w, &c}) Pasar(*e);
    x.Escribir("nota.md", "dos\n");
    x.Escribir("otra.md", "x\n");
    Pasar(x);
    x.Borrar("nota.md");
    Pasar(x);
    Pasar(a);
    ASSERT_FALSE(a.Existe("nota.md"));
    std::unique_ptr<Equipo> k;
    if (f.hueco) {
      k = std::make_unique<Equipo>(almacen, llaves_, "K", reloj_, raiz, 0, "fffffffffffff");
      Pasar(*k);
    }
    const std::vector<std::string> deX = Cambios(x);
    Esconder(deX);
    w.Escribir("nota.md", "uno\n");
    w.Escribir("fija.md", "w\n");
    Pasar(w);
    Pasar(c);
    ASSERT_EQ(c.Leer("nota.md"), "uno\n");
    if (k) {
      Pasar(*k);
      ASSERT_EQ(k->Leer("nota.md"), "uno\n");
    }
    const int hechos = static_cast<int>(Cambios(w).size());
    if (f.editada) {
      w.Escribir("nota.md", "tres\n");
      Pasar(w);
    }
    w.Borrar("nota.md");
    Pasar(w);
    const std::vector<std::string> despues = Cambios(w, hechos + 1);
    ASSERT_EQ(despues.size(), f.editada ? 2u : 1u);
    Esconder(despues);
    Mostrar(deX);
    Pasar(c);
    ASSERT_EQ(c.ultimo.Subidos, 1);
    const std::vector<std::string> otraVez = Cambios(c);
    if (f.foto) {
      Esconder(otraVez);
      a.Escribir("de-a.md", "a\n");
    }
    Mostrar(despues);
    Pasar(a);
    EXPECT_FALSE(a.Existe("nota.md"));
    if (f.foto) {
      ASSERT_TRUE(a.ultimo.Foto);
      if (k) {
        ASSERT_NO_FATAL_FAILURE(UnHuecoEnLaLineaDeW(w, *k, despues));
      }
      Mostrar(otraVez);
      if (k) {
        Pasar(*k);
        EXPECT_FALSE(k->Existe("nota.md")) << k->Leer("nota.md");
        Todos({&a, &w, &c, &x, k.get()});
        TodosTerminanEn({&a, &w, &c, &x, k.get()}, "<no existe>");
        continue;
      }
      Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "eeeeeeeeeeeee");
      Pasar(j);
      EXPECT_FALSE(j.Existe("nota.md")) << j.Leer("nota.md");
      Todos({&a, &w, &c, &x, &j});
      TodosTerminanEn({&a, &w, &c, &x, &j}, "<no existe>");
      continue;
    }

    Todos({&a, &w, &c, &x});
    TodosTerminanEn({&a, &w, &c, &x}, "<no existe>");
    if (f.otraNota) NadaDeUnaNotaNuevaBorrada(raiz, almacen, a, w, c, x);
  }
}

// K joins holding A's note as the person left it, not dated as A's
// version: the content of the latest version there, the same note, so K
// sends nothing (only the record). R, which held A's version as a pass
// wrote it, joins again as R': nor does it send anything. A deletes the
// note and writes a snapshot. J, new, takes that snapshot, which lacks the
// path: the note stays deleted everywhere, J's folder included.
TEST_F(BorradoTrasUnion, LoReenviadoComoUnaVersionDebajoNoVuelveTrasUnaFoto) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "a\n");
  for (Equipo* e : {&a, &r}) Pasar(*e);
  Equipo k(almacen, llaves_, "K", reloj_, raiz, 0, "ccccccccccccc");
  k.Escribir("nota.md", "uno\n", 500);
  Pasar(k);
  ASSERT_EQ(Cambios(k).size(), 0u);
  for (Equipo* e : {&a, &r}) Pasar(*e);
  ASSERT_TRUE(r.Unirse("ddddddddddddd"));
  Pasar(r);
  const std::vector<std::string> otraVez = Cambios(r);
  ASSERT_EQ(otraVez.size(), 0u);
  Esconder(otraVez);
  a.Borrar("nota.md");
  Pasar(a);
  reloj_.Avanzar(8 * 86400);
  a.Escribir("de-a.md", "a\n");
  Pasar(a);
  ASSERT_TRUE(a.ultimo.Foto);
  Mostrar(otraVez);
  Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "eeeeeeeeeeeee");
  Pasar(j);
  EXPECT_FALSE(j.Existe("nota.md")) << j.Leer("nota.md");
  Todos({&a, &r, &k, &j});
  TodosTerminanEn({&a, &r, &k, &j}, "<no existe>");
}

void BorradoTrasUnion::NadaDeUnaNotaNuevaBorrada(const std::string& raiz,
                                                 const std::shared_ptr<almacen::Carpeta>& almacen, Equipo& a,
                                                 Equipo& w, Equipo& c, Equipo& x) {
  // What C sent again, named beside W's deletion, never lost here as a
  // conflict, even with a copy of its content in the folder: J, new, whose
  // first copy sees none of it, writes a note at the path on top of
  // nothing and deletes it, and that deletion, made beside what the others
  // agreed, does not bring back what C sent.
  c.Escribir("conflictos/copia.md", "uno\n");
  Todos({&a, &w, &c, &x});
  // J's first copy sees none of it: its note is made on top of nothing.
  std::vector<std::string> ocultos;
  for (const Equipo* e : {&a, &w, &c, &x}) {
    for (const std::string& n : Cambios(*e)) ocultos.push_back(n);
  }
  const std::filesystem::path boveda = BovedaDe(raiz);
  if (std::filesystem::exists(boveda / "fotos")) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(boveda / "fotos")) {
      if (e.is_regular_file()) ocultos.push_back(std::filesystem::relative(e.path(), boveda).string());
    }
  }
  Esconder(ocultos);
  Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "eeeeeeeeeeeee");
  Pasar(j);
  j.Escribir("nota.md", "de J\n");
  j.Escribir("de-j.md", "j\n");
  Pasar(j);
  j.Borrar("nota.md");
  Pasar(j);
  Mostrar(ocultos);
  Todos({&a, &w, &c, &x, &j});
  TodosTerminanEn({&a, &w, &c, &x, &j}, "<no existe>", {"uno\n"});
}

// X joins with "uno" before A writes it; X's note comes late. A deletes
// "uno", and B writes "dos", edits it to "tres" and deletes it. C holds
// "dos" as a pass wrote it, and reads X's note (of a content its line
// held: C agrees it, and "dos" waits to go up again on top of it), then
// B's edit (left for B's deletion to resolve) and B's deletion. The
// deletion ends "dos", and X's note, whose makers never knew of it, is
// written back, as on the devices that read it where no file was. Kept,
// "dos" went up again on top of the deletion and came back everywhere.
TEST_F(BorradoTrasUnion, ElBorradoTerminaLoQueUnaPasadaEscribio) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  // Ids that read X's note before B's changes.
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "ccccccccccccc");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ddddddddddddd");
  for (Equipo* e : {&a, &b, &c}) Pasar(*e);
  x.Escribir("nota.md", "uno\n");
  Pasar(x);
  const std::vector<std::string> deX = Cambios(x);
  Esconder(deX);
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "a\n");
  for (Equipo* e : {&a, &b, &c}) Pasar(*e);
  a.Borrar("nota.md");
  for (Equipo* e : {&a, &b, &c}) Pasar(*e);
  b.Escribir("nota.md", "dos\n");
  Pasar(b);
  Pasar(c);
  ASSERT_EQ(c.Leer("nota.md"), "dos\n");
  b.Escribir("nota.md", "tres\n");
  Pasar(b);
  b.Borrar("nota.md");
  Pasar(b);
  Mostrar(deX);
  Pasar(c);
  EXPECT_EQ(c.Leer("nota.md"), "uno\n");

  Todos({&a, &x, &b, &c});
  TodosTerminanEn({&a, &x, &b, &c}, "uno\n");
}

// X writes "cero" and A edits it to "uno"; B deletes "uno". X joins again
// holding "cero", meeting none of it (it comes late): its note goes up on
// top of nothing. A reads X's note, an earlier content of its line dated
// as that version, and sends "uno" again on top of it; then B's deletion,
// whose maker never knew of the note, made on top of A's own "uno". The
// deletion does not end "uno" on A: what A sent is the note's next step,
// and B, which writes the note back beside its deletion, steps forward to
// it. Ended, the note was lost on A alone.
TEST_F(BorradoTrasUnion, LoEnviadoSobreUnaNotaDeUnaUnionSobreviveAlBorrado) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "ccccccccccccc");
  x.Escribir("nota.md", "cero\n");
  x.Escribir("otra.md", "x\n");
  for (Equipo* e : {&x, &a, &b}) Pasar(*e);
  a.Escribir("nota.md", "uno\n");
  Pasar(a);
  Pasar(b);
  ASSERT_EQ(b.Leer("nota.md"), "uno\n");
  b.Borrar("nota.md");
  Pasar(b);
  const std::vector<std::string> borrado = Cambios(b);
  const std::vector<std::string> antes = {Cambios(x)[0], Cambios(a)[0]};
  Esconder(borrado);
  Esconder(antes);
  ASSERT_TRUE(x.Unirse("ddddddddddddd"));
  Pasar(x);
  Mostrar(antes);
  Pasar(a);
  ASSERT_EQ(a.Leer("nota.md"), "uno\n");
  ASSERT_EQ(a.ultimo.Subidos, 1);
  Mostrar(borrado);
  Pasar(a);
  EXPECT_EQ(a.Leer("nota.md"), "uno\n");

  Todos({&a, &b, &x});
  TodosTerminanEn({&a, &b, &x}, "uno\n");
}

// A writes "dos" and every device takes it, dated as A's version. B joins
// again holding "dos" dated otherwise: the content of the latest version
// there, the same note, so B sends nothing. C, new, takes it; B joins
// again and sends nothing either. C deletes the note. X, which never read
// that deletion, joins again holding "dos" as a pass wrote it from A's
// version, the latest it sees there: it sends nothing, and the deletion,
// once shown, ends the note everywhere, X included.
TEST_F(BorradoTrasUnion, LoReenviadoConLaHoraDeDebajoNoDeshaceElBorrado) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "ddddddddddddd");
  a.Escribir("nota.md", "dos\n");
  a.Escribir("otra.md", "a\n");
  for (Equipo* e : {&a, &b, &x}) Pasar(*e);
  b.Fechar("nota.md", 300);
  ASSERT_TRUE(b.Unirse("eeeeeeeeeeeee"));
  Pasar(b);
  ASSERT_EQ(Cambios(b).size(), 0u);
  for (Equipo* e : {&a, &x}) Pasar(*e);
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  Pasar(c);
  ASSERT_EQ(c.Leer("nota.md"), "dos\n");
  ASSERT_EQ(c.ultimo.Subidos, 0);
  b.Fechar("nota.md", 300);
  ASSERT_TRUE(b.Unirse("ggggggggggggg"));
  Pasar(b);
  const std::vector<std::string> deB = Cambios(b);
  ASSERT_EQ(deB.size(), 0u);
  for (Equipo* e : {&a, &c, &x}) Pasar(*e);
  c.Borrar("nota.md");
  Pasar(c);
  std::vector<std::string> borrado = Cambios(c);
  ASSERT_EQ(borrado.size(), 1u);
  // C's snapshot too: X's first copy takes B's, which covers B's last version.
  const std::filesystem::path boveda = BovedaDe(raiz);
  for (const auto& e : std::filesystem::recursive_directory_iterator(boveda / "fotos" / c.id)) {
    if (e.is_regular_file()) borrado.push_back(std::filesystem::relative(e.path(), boveda).string());
  }
  Esconder(borrado);
  ASSERT_TRUE(x.Unirse("fffffffffffff"));
  Pasar(x);
  const std::vector<std::string> deX = Cambios(x);
  ASSERT_EQ(deX.size(), 0u);
  Mostrar(borrado);
  Todos({&c, &a, &b, &x});
  TodosTerminanEn({&a, &b, &c, &x}, "<no existe>");
}

// A writes "uno"; the others take it (X's file dated as A's version). C
// deletes it, and the deletion comes late. B edits it to "dos" and back to
// "uno": the person's undo, dated when it was made. S, new, reads it all and
// writes a snapshot. X joins again holding "uno" as a pass wrote it, takes
// the snapshot, whose version is the latest there and holds the file's
// content: X sends nothing, and agrees B's "uno". Then C's deletion, made
// on top of A's "uno": the file's content at the file's time, but what X
// agreed is B's "uno", written again beside the deletion, which the
// deletion's maker never knew of and which C writes back. The deletion does
// not end it on X. Ended, the note was lost on X alone.
TEST_F(BorradoTrasUnion, LoEnviadoSobreUnContenidoEscritoDeNuevoSobreviveAlBorrado) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "ddddddddddddd");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("otra.md", "a\n");
  for (Equipo* e : {&a, &b, &c, &x}) Pasar(*e);
  ASSERT_EQ(x.Leer("nota.md"), "uno\n");
  c.Borrar("nota.md");
  Pasar(c);
  const std::vector<std::string> borrado = Cambios(c);
  Esconder(borrado);
  reloj_.Avanzar(60);
  b.Escribir("nota.md", "dos\n");
  Pasar(b);
  reloj_.Avanzar(60);
  b.Escribir("nota.md", "uno\n");
  Pasar(b);
  Equipo s(almacen, llaves_, "S", reloj_, raiz, 0, "eeeeeeeeeeeee");
  s.Escribir("de-s.md", "s\n");
  Pasar(s);
  ASSERT_TRUE(s.ultimo.Foto);
  ASSERT_TRUE(x.Unirse("fffffffffffff"));
  Pasar(x);
  ASSERT_EQ(x.ultimo.Subidos, 0);
  Mostrar(borrado);
  Pasar(x);
  EXPECT_EQ(x.Leer("nota.md"), "uno\n");

  Todos({&a, &b, &c, &x, &s});
  TodosTerminanEn({&a, &b, &c, &x, &s}, "uno\n");
}

// A edits "cero" to "uno"; X writes it, dated as A's version; B deletes
// "uno" (it comes late). The person on A edits the note to "dos" and back
// to "uno": that content written again beside the deletion, which B never
// knew of. X joins again holding "uno" dated as A's first version, and its
// first copy sends the file up on top of the version written again. B's
// deletion ends the note on no device: on X it did, since the file held a
// version's content dated that version's time, as if a pass had written it
// and nothing else.
TEST_F(BorradoTrasUnion, LoEscritoDeNuevoJuntoAlBorradoSobreviveEnQuienSeUne) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "ccccccccccccc");
  a.Escribir("nota.md", "cero\n");
  a.Escribir("otra.md", "x\n");
  for (Equipo* e : {&a, &b, &x}) Pasar(*e);
  a.Escribir("nota.md", "uno\n");
  for (Equipo* e : {&a, &b, &x}) Pasar(*e);
  ASSERT_EQ(x.Leer("nota.md"), "uno\n");
  b.Borrar("nota.md");
  Pasar(b);
  const std::vector<std::string> borrado = Cambios(b);
  Esconder(borrado);
  reloj_.Avanzar(100);
  a.Escribir("nota.md", "dos\n");
  Pasar(a);
  reloj_.Avanzar(8 * 86400);  // A's next pass writes a snapshot: X joins from it
  a.Escribir("nota.md", "uno\n");
  Pasar(a);
  ASSERT_TRUE(x.Unirse("ddddddddddddd"));
  Pasar(x);
  ASSERT_EQ(x.Leer("nota.md"), "uno\n");
  Mostrar(borrado);
  for (Equipo* e : {&x, &a, &b}) Pasar(*e);
  EXPECT_EQ(x.Leer("nota.md"), "uno\n");

  Todos({&a, &b, &x});
  TodosTerminanEn({&a, &b, &x}, "uno\n");
}

// B deletes the note holding "uno", as a pass wrote it. Meanwhile A joins
// again, and the person there writes the note anew with that very content
// (it was missing from the copy A was put back to). With B's deletion not
// sent yet, that content is the latest version's there: the same note, so
// A's first copy sends nothing (only the record), and B's deletion, made on
// top of that version, ends it on both devices, as on a folder copied from
// another device. With B's deletion sent before A joins, the content is
// that of a version deleted since: the person's note written again, which
// A's first copy sends up, and it outlives the deletion everywhere.
TEST_F(BorradoTrasUnion, LoEscritoDeNuevoAlUnirseSobreviveAlBorradoDeSuContenido) {
  for (const bool borradoAntes : {false, true}) {
    SCOPED_TRACE(borradoAntes ? "el borrado ya subido" : "el borrado sin subir");
    const std::string raiz = Fila();
    auto almacen = Almacen(raiz);
    Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
    Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    a.Escribir("nota.md", "uno\n");
    a.Escribir("otra.md", "x\n");
    for (Equipo* e : {&a, &b}) Pasar(*e);
    ASSERT_EQ(b.Leer("nota.md"), "uno\n");
    b.Borrar("nota.md");
    if (borradoAntes) Pasar(b);
    reloj_.Avanzar(100);
    a.Borrar("nota.md");
    a.Escribir("nota.md", "uno\n", 5);
    ASSERT_TRUE(a.Unirse("ccccccccccccc"));
    Pasar(a);
    EXPECT_EQ(Cambios(a).size(), borradoAntes ? 1u : 0u);
    for (Equipo* e : {&b, &a, &b}) Pasar(*e);
    const std::string queda = borradoAntes ? "uno\n" : "<no existe>";
    EXPECT_EQ(b.Leer("nota.md"), queda);

    Todos({&a, &b});
    TodosTerminanEn({&a, &b}, queda);
  }
}

}  // namespace
}  // namespace sincronizar
