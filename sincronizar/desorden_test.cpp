// A device that reads the vault's versions in another order than they were
// made (it was behind, put back from a copy of itself, joined again, or
// one of its readings waits) ends on what the devices that read them in
// order end on. Real devices on a folder store, the store's objects hidden
// by hand where a row needs one device not to see them yet.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "pruebas/sincronizar/averias.h"
#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/escondidos.h"
#include "sincronizar/estado.h"
#include "sincronizar/motor.h"
#include "sincronizar/objetos.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Equipo;

class Desorden : public pruebas::Escondidos {};

// A writes a note, B deletes it; E, whose first copy saw none of that,
// then writes the note anew, on top of nothing, dated before A's version.
// C, which still holds A's version as agreed, reads E's note first (its
// id comes first) with B's deletion still to be read: the deletion ends
// C's side of the conflict, so E's note takes the path with no copy, as on
// every device that read the deletion first. Kept as the later side, A's
// version went up again over the deletion, and E's note to a copy.
TEST_F(Desorden, UnBorradoPorLeerTerminaElLadoDelArchivoEnUnConflicto) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "ppppppppppppp");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  Equipo e(almacen, llaves_, "E", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&a, &b, &c}) Pasar(*d);
  ASSERT_EQ(c.Leer("nota.md"), "uno\n");
  b.Borrar("nota.md");
  Pasar(b);
  Pasar(a);
  ASSERT_FALSE(a.Existe("nota.md"));

  const auto vistos = Cambios(a);
  const auto borrado = Cambios(b);
  Esconder(vistos);
  Esconder(borrado);
  Pasar(e);
  e.Escribir("nota.md", "dos\n", 3600);
  Pasar(e);
  ASSERT_EQ(Cambios(e).size(), 1u);
  Mostrar(vistos);
  Mostrar(borrado);

  Pasar(c);
  Todos({&a, &b, &c, &e});
  TodosTerminanEn({&a, &b, &c, &e}, "dos\n");
}

// X and Y edit a note at once; X's edit is the later, and it wins on X,
// which keeps Y's as a copy, sends its own again on top of both, and then
// deletes the note. J, whose first copy sees none of that, sends a note of
// its own at that path on top of nothing. R, which had read X's edit only,
// reads Y's edit first (its id comes first): the conflict agrees Y's side
// and leaves the file holding X's, as X's later version not read yet holds
// it. J's note then meets that file, with X's deletion of it still to be
// read: the file is no edit made on R, so J's note takes the path with no
// copy, as on every device that read the deletion first, whichever of the
// two is dated later. Weighed as R's own side, X's edit went to a copy
// that only X's device made (or, the later side, stayed and J's note went
// to one).
TEST_F(Desorden, UnBorradoPorLeerTerminaLaVersionQueUnConflictoDejoEnElArchivo) {
  struct Caso {
    const char* caso;
    bool alUnirse;       // J's note was in its folder as it joined
    std::int64_t atras;  // how long before J's clock the note is dated
  };
  const Caso casos[] = {
      {"nota que tenía al unirse, posterior", true, 10},
      {"nota escrita tras su primera copia, anterior", false, 7200},
  };
  for (const Caso& f : casos) {
    SCOPED_TRACE(f.caso);
    const std::string raiz = Fila();
    auto almacen = Almacen(raiz);
    Equipo y(almacen, llaves_, "Y", reloj_, raiz, 0, "aaaaaaaaaaaaa");
    Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "ccccccccccccc");
    Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "rrrrrrrrrrrrr");
    x.Escribir("nota.md", "uno\n");
    x.Escribir("fija.md", "fija\n");
    for (Equipo* d : {&x, &y, &r}) Pasar(*d);
    ASSERT_EQ(r.Leer("nota.md"), "uno\n");

    const std::size_t antes = Cambios(x).size();
    x.Escribir("nota.md", "tres\n");
    Pasar(x);
    const auto tres = Cambios(x, static_cast<int>(antes) + 1);
    ASSERT_EQ(tres.size(), 1u);
    Esconder(tres);
    y.Escribir("nota.md", "dos\n", 3600);
    Pasar(y);
    Mostrar(tres);
    const auto dos = Cambios(y, 1);
    Esconder(dos);
    Pasar(r);
    ASSERT_EQ(r.Leer("nota.md"), "tres\n");
    Mostrar(dos);
    Pasar(x);
    ASSERT_EQ(x.Leer("nota.md"), "tres\n");
    ASSERT_EQ(Copias(x), std::vector<std::string>{"dos\n"});
    x.Borrar("nota.md");
    Pasar(x);

    // J's first copy sees nothing of X's and Y's: neither their changes nor
    // X's snapshot.
    std::vector<std::string> ocultos = Cambios(x);
    for (const std::string& n : Cambios(y)) ocultos.push_back(n);
    const fs::path boveda = BovedaDe(raiz);
    if (fs::exists(boveda / "fotos")) {
      for (const auto& e : fs::recursive_directory_iterator(boveda / "fotos")) {
        if (e.is_regular_file()) ocultos.push_back(fs::relative(e.path(), boveda).string());
      }
    }
    Esconder(ocultos);
    if (f.alUnirse) {
      j.Escribir("nota.md", "cuatro\n", f.atras);
      Pasar(j);
    } else {
      Pasar(j);
      j.Escribir("nota.md", "cuatro\n", f.atras);
      Pasar(j);
    }
    ASSERT_EQ(Cambios(j).size(), 1u);
    Mostrar(ocultos);

    Pasar(r);
    EXPECT_EQ(r.Leer("nota.md"), "cuatro\n");
    EXPECT_EQ(Copias(r), std::vector<std::string>{"dos\n"});
    Todos({&x, &y, &j, &r});
    for (Equipo* d : {&x, &y, &j, &r}) {
      SCOPED_TRACE(d->motor.Nombre);
      EXPECT_EQ(d->Leer("nota.md"), "cuatro\n");
      EXPECT_EQ(Copias(*d), std::vector<std::string>{"dos\n"});
    }
  }
}

// C agreed a note A wrote where C had deleted it before, and a copy of C
// is saved; C then sends more, and is put back from the copy. The person
// deletes the note there and writes another one. C's next pass meets its
// own later change as made elsewhere, goes on under a new id, sends the
// new note under it and dies before anything else. The pass after it
// reads the mark beside its state against the id the mark was written
// for: the deletion C agreed long ago is not taken back as this pass's,
// and the person's deletion reaches A.
TEST_F(Desorden, UnaPasadaMuertaBajoElNuevoIdNoDeshaceLoAcordado) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  c.Escribir("nota.md", "uno\n");
  c.Escribir("otra.md", "x\n");
  Pasar(c);
  Pasar(a);
  c.Borrar("nota.md");
  Pasar(c);
  Pasar(a);
  a.Escribir("nota.md", "dos\n");
  Pasar(a);
  Pasar(c);
  ASSERT_EQ(c.Leer("nota.md"), "dos\n");

  // The copy: the device's folder, with its state and what lies beside it.
  const fs::path dispositivo = fs::path(c.estado).parent_path();
  const fs::path copia = fs::path(raiz) / "copia";
  fs::copy(dispositivo, copia, fs::copy_options::recursive);
  c.Escribir("otra.md", "y\n");
  Pasar(c);
  Pasar(a);
  const std::string viejo = c.id;
  fs::remove_all(dispositivo);
  fs::copy(copia, dispositivo, fs::copy_options::recursive);
  c.motor.Revisar = true;
  c.Borrar("nota.md");
  c.Escribir("nueva.md", "nueva\n");

  // The pass dies at the first store call after its first change under a
  // new id went up.
  reloj_.Avanzar(60);
  const pid_t hijo = ::fork();
  ASSERT_NE(hijo, -1);
  if (hijo == 0) {
    auto averiado = std::make_shared<pruebas::Averiado>(almacen);
    bool puesto = false;
    averiado->alLlamar = [&](pruebas::Op op, std::string_view nombre) {
      if (puesto) ::_exit(0);
      puesto = op == pruebas::Op::kPoner && nombre.starts_with("cambios/") &&
               !nombre.starts_with("cambios/" + viejo + "/");
    };
    c.motor.Almacen = averiado;
    (void)c.Pasar();
    ::_exit(1);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << "la pasada no ha subido nada bajo un id nuevo";

  Todos({&a, &c});
  TodosTerminanEn({&a, &c}, "<no existe>");
  for (Equipo* d : {&a, &c}) {
    SCOPED_TRACE(d->motor.Nombre);
    EXPECT_EQ(d->Leer("nueva.md"), "nueva\n");
    EXPECT_EQ(d->Leer("otra.md"), "y\n");
  }
}

// A and B each delete a note, neither knowing of the other's deletion.
// C, which held the note and read neither, leaves the vault and joins it
// again: its first copy sees nothing of A's and B's, and sends the note as
// one it held when it joined. A and B, reading it after their deletions,
// write it back; C, reading the two deletions after its note, keeps it
// through both: neither deletion's maker knew of the note.
TEST_F(Desorden, LaNotaDeUnaUnionSobreviveADosBorradosQueNoLaConocian) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&a, &b, &c}) Pasar(*d);
  ASSERT_EQ(c.Leer("nota.md"), "uno\n");
  a.Borrar("nota.md");
  Pasar(a);
  const auto deA = Cambios(a, 2);
  Esconder(deA);
  b.Borrar("nota.md");
  Pasar(b);
  Mostrar(deA);
  ASSERT_EQ(Cambios(b).size(), 1u);

  const auto todosDeA = Cambios(a);
  const auto todosDeB = Cambios(b);
  Esconder(todosDeA);
  Esconder(todosDeB);
  ASSERT_TRUE(c.Unirse("ddddddddddddd"));
  Pasar(c);
  ASSERT_EQ(Cambios(c).size(), 1u);
  Mostrar(todosDeA);
  Mostrar(todosDeB);

  Todos({&a, &b, &c});
  TodosTerminanEn({&a, &b, &c}, "uno\n");
}

// X writes p.md and edits q.md; Y reads both and deletes q.md. On R, the
// person is still writing p.md as R reads X's changes: X's reading stops
// there, and Y's deletion, made on top of X's edit that R has not read,
// waits with it. Taken in first, the deletion would have counted X's edit
// as taken in (so it changed nothing when it came) and met R's older q.md
// as an edit made here: that one went up again, over the deletion.
TEST_F(Desorden, LoHechoSobreUnCambioQueEsperaEsperaConEl) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo y(almacen, llaves_, "Y", reloj_, raiz, 0, "yyyyyyyyyyyyy");
  Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "rrrrrrrrrrrrr");
  x.Escribir("q.md", "uno\n");
  for (Equipo* d : {&x, &y, &r}) Pasar(*d);
  ASSERT_EQ(r.Leer("q.md"), "uno\n");
  x.Escribir("p.md", "p\n");
  x.Escribir("q.md", "dos\n");
  Pasar(x);
  Pasar(y);
  ASSERT_EQ(y.Leer("q.md"), "dos\n");
  y.Borrar("q.md");
  Pasar(y);

  reloj_.Avanzar(60);
  r.Escribir("p.md", "p\n", 0);
  auto primera = r.Pasar();
  ASSERT_TRUE(primera) << primera.error().Texto();
  EXPECT_GT(primera->Pendientes, 0);

  Todos({&x, &y, &r});
  for (Equipo* d : {&x, &y, &r}) {
    SCOPED_TRACE(d->motor.Nombre);
    EXPECT_EQ(d->Leer("q.md"), "<no existe>");
    EXPECT_EQ(d->Leer("p.md"), "p\n");
    EXPECT_EQ(Copias(*d), std::vector<std::string>{});
  }
}

// A and B each hold a note of the same content at one path, and C's later
// note there wins on both. B keeps its side as a copy and sends it; A reads
// C's note first (C's id comes first), with B's copy still to be read: that
// copy already keeps A's losing content, and A makes none of its own. A
// copy under A's name as well held the same content twice, one nobody
// needed.
TEST_F(Desorden, UnaCopiaPorLeerConElMismoContenidoEsLaCopia) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "ppppppppppppp");
  c.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&c, &b, &a}) Pasar(*d);
  c.Escribir("nota.md", "de C\n", 0);
  Pasar(c);
  b.Escribir("nota.md", "lo mismo\n", 3600);
  Pasar(b);
  ASSERT_EQ(Copias(b), std::vector<std::string>{"lo mismo\n"});
  a.Escribir("nota.md", "lo mismo\n", 1800);
  Pasar(a);

  Todos({&a, &b, &c});
  TodosTerminanEn({&a, &b, &c}, "de C\n", {"lo mismo\n"});
}

// A writes a note and B edits it; B's snapshot holds the edit, whose change
// is not in the store (gone, or not listed yet). C, which read neither, holds
// B's version in its file, as a pass that wrote it from the snapshot and
// stopped before its state knew it leaves it, and then reads A's note: B's
// version was made where A's note had been seen, so the file is a step past
// it and nothing is copied. Taken for an edit made here, it kept A's note as
// a copy nobody's two changes made.
TEST_F(Desorden, UnaVersionDeUnaFotoPorLeerPasaLaQueEntra) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&a, &b, &c}) Pasar(*d);
  a.Escribir("nota.md", "uno\n");
  Pasar(a);
  Pasar(b);
  ASSERT_EQ(b.Leer("nota.md"), "uno\n");
  b.Escribir("nota.md", "dos\n");
  Pasar(b);
  const auto dos = Cambios(b);
  ASSERT_FALSE(dos.empty());
  Esconder(dos);

  c.Escribir("nota.md", "dos\n");
  Pasar(c);
  EXPECT_EQ(c.Leer("nota.md"), "dos\n");
  EXPECT_EQ(Copias(c), std::vector<std::string>{});
  Mostrar(dos);
  Todos({&a, &b, &c});
  TodosTerminanEn({&a, &b, &c}, "dos\n");
}

// X edits a note while B, which has not seen that edit, deletes it. A reads
// X's edit only, and the person deletes the note on A. X keeps its edit
// against B's deletion (it did not know the edit) and sends it again on top
// of both. A then reads B's deletion with its own deletion not sent: that
// one ended X's edit, which B's did not, so it still goes up, on top of
// both; agreed as the same absence, it never went up, and X's edit sent
// again wrote the note back on A.
TEST_F(Desorden, UnBorradoDeAquiDeLoQueOtroBorradoNoConociaSube) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "xxxxxxxxxxxxx");
  x.Escribir("nota.md", "uno\n");
  x.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&x, &b, &a}) Pasar(*d);
  const int deX = static_cast<int>(Cambios(x).size());
  x.Escribir("nota.md", "dos\n");
  Pasar(x);
  const auto edicion = Cambios(x, deX + 1);
  ASSERT_EQ(edicion.size(), 1u);
  Esconder(edicion);
  const int deB = static_cast<int>(Cambios(b).size());
  b.Borrar("nota.md");
  Pasar(b);
  const auto borrado = Cambios(b, deB + 1);
  ASSERT_EQ(borrado.size(), 1u);
  Esconder(borrado);
  Mostrar(edicion);
  Pasar(a);
  ASSERT_EQ(a.Leer("nota.md"), "dos\n");
  a.Borrar("nota.md");
  Mostrar(borrado);
  Pasar(x);
  ASSERT_EQ(x.Leer("nota.md"), "dos\n");
  ASSERT_EQ(Cambios(x, deX + 1).size(), 2u);

  Todos({&a, &b, &x});
  TodosTerminanEn({&a, &b, &x}, "<no existe>");
}

// X writes a note and B deletes it. P, whose first copy saw none of that,
// then has the person write the note anew with X's very content, on top of
// nothing, dated otherwise. R, which still holds X's version as agreed,
// reads P's note and B's deletion in its devices' order: P's note first
// only joins the content agreed, and the deletion, made on top of X's
// version alone, ends that version as its line held it, not P's note. The
// note stays on every device, whichever of the two R reads first, as on
// the devices that read the deletion before the note.
TEST_F(Desorden, UnaNotaEscritaDeNuevoConElContenidoBorradoSobreviveAlBorrado) {
  const struct {
    const char* caso;
    const char* idDeP;
  } casos[] = {
      {"la nota antes que el borrado", "aaaaaaaaaaaaa"},
      {"el borrado antes que la nota", "zzzzzzzzzzzzz"},
  };
  for (const auto& f : casos) {
    SCOPED_TRACE(f.caso);
    const std::string raiz = Fila();
    auto almacen = Almacen(raiz);
    Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "ccccccccccccc");
    Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "rrrrrrrrrrrrr");
    Equipo p(almacen, llaves_, "P", reloj_, raiz, 0, f.idDeP);
    x.Escribir("nota.md", "uno\n");
    x.Escribir("fija.md", "fija\n");
    for (Equipo* d : {&x, &b, &r}) Pasar(*d);
    ASSERT_EQ(r.Leer("nota.md"), "uno\n");
    b.Borrar("nota.md");
    Pasar(b);
    Pasar(x);
    ASSERT_FALSE(x.Existe("nota.md"));

    const auto vistos = Cambios(x);
    const auto borrado = Cambios(b);
    Esconder(vistos);
    Esconder(borrado);
    Pasar(p);
    p.Escribir("nota.md", "uno\n", 3600);
    Pasar(p);
    ASSERT_EQ(Cambios(p).size(), 1u);
    Mostrar(vistos);
    Mostrar(borrado);

    Pasar(r);
    EXPECT_EQ(r.Leer("nota.md"), "uno\n");
    Todos({&x, &b, &r, &p});
    TodosTerminanEn({&x, &b, &r, &p}, "uno\n");
  }
}

// X writes a note and B deletes it; C's first copy comes from B's
// snapshot, which holds no trace of the note. The person then writes the
// note back on C with X's old content, while X writes it anew on top of
// the deletion. C's file has no record, and X's new version descends from
// the content it holds, but the file is not dated as the version that
// held it: the person wrote it, and it is kept on every device beside X's
// new version.
TEST_F(Desorden, UnaNotaEscritaDeNuevoSinRegistroNoSePierdeBajoLaSiguiente) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "xxxxxxxxxxxxx");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  x.Escribir("nota.md", "uno\n");
  x.Escribir("fija.md", "fija\n");
  Pasar(x);
  Pasar(b);
  b.Borrar("nota.md");
  Pasar(b);  // its first upload: a snapshot without the note
  Pasar(x);
  ASSERT_FALSE(x.Existe("nota.md"));
  Pasar(c);
  Pasar(c);
  ASSERT_FALSE(c.Estado().Archivos.contains("nota.md"));
  x.Escribir("nota.md", "de X\n");
  Pasar(x);
  c.Escribir("nota.md", "uno\n");
  Pasar(c);
  Todos({&x, &b, &c});
  for (Equipo* e : {&x, &b, &c}) {
    SCOPED_TRACE(e->motor.Nombre);
    std::vector<std::string> hay = Copias(*e);
    hay.push_back(e->Leer("nota.md"));
    std::sort(hay.begin(), hay.end());
    EXPECT_EQ(hay, (std::vector<std::string>{"de X\n", "uno\n"}));
  }
}

// Q edits the note; S, joined since, puts it back to its first content
// (an undo, made on top of Q's version) and writes its first snapshot. R,
// which holds Q's version as a pass wrote it, loses its state and makes
// its first copy from that snapshot before S's change can be read. Q's
// version is not read yet there, and it was made on top of an earlier
// version of the same content as S's undo, at another time: not on top of
// the undo, which is made on top of it. The undo takes the path on R as on
// every device.
TEST_F(Desorden, UnaVueltaAtrasDeUnaFotoPasaLaVersionQueDeshace) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo p(almacen, llaves_, "P", reloj_, raiz, 0, "ppppppppppppp");
  Equipo q(almacen, llaves_, "Q", reloj_, raiz, 0, "qqqqqqqqqqqqq");
  Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "rrrrrrrrrrrrr");
  Equipo s(almacen, llaves_, "S", reloj_, raiz, 0, "sssssssssssss");
  p.Escribir("nota.md", "uno\n");
  p.Escribir("fija.md", "fija\n");
  for (Equipo* e : {&p, &q, &r}) Pasar(*e);
  q.Escribir("nota.md", "dos\n");
  Pasar(q);
  for (Equipo* e : {&p, &r, &s}) Pasar(*e);
  ASSERT_EQ(r.Leer("nota.md"), "dos\n");
  s.Escribir("nota.md", "uno\n");
  Pasar(s);  // its first upload: a snapshot holding the undo
  const std::vector<std::string> deS = Cambios(s);
  ASSERT_EQ(deS.size(), 1u);
  Esconder(deS);
  std::filesystem::remove(r.estado);
  std::filesystem::remove(r.estado + kEstadoAnterior);
  ASSERT_TRUE(r.Rehacer("ttttttttttttt"));
  Pasar(r);
  Mostrar(deS);
  Todos({&p, &q, &r, &s});
  TodosTerminanEn({&p, &q, &r, &s}, "uno\n");
}

// A writes "uno"; B, which never read it, writes "uno" anew a minute later,
// on top of nothing; D reads both, and its record names both beside the
// one content. D's other computer, under D's id, read B's note alone and
// deleted it; C read A's alone and deleted it. D reads its own deletion
// back first, C's still to be read: that deletion changes nothing now, and
// the record still names B's note beneath it. C's deletion then ends A's
// version, and B's note, dated apart from it, is no note beside that
// deletion: D's own deletion ended it as any other device's does. Taken
// for a note written again beside C's deletion, it stayed on D alone.
TEST_F(Desorden, LoQueSuPropioBorradoTerminoNoQuedaJuntoAOtro) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  Equipo d(almacen, llaves_, "D", reloj_, raiz, 0, "ddddddddddddd");
  Equipo otro(almacen, llaves_, "D", reloj_, raiz + "/otro", 0, "ddddddddddddd");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* e : {&a, &b, &c, &d, &otro}) Pasar(*e);
  a.Escribir("nota.md", "uno\n");
  Pasar(a);
  const std::vector<std::string> deA = Cambios(a, 2);
  ASSERT_EQ(deA.size(), 1u);
  reloj_.Avanzar(60);
  b.Escribir("nota.md", "uno\n");
  Esconder(deA);
  Pasar(b);
  Mostrar(deA);
  const std::vector<std::string> deB = Cambios(b);
  ASSERT_EQ(deB.size(), 1u);
  Esconder(deB);
  Pasar(d);
  Mostrar(deB);
  ASSERT_EQ(d.Leer("nota.md"), "uno\n");
  Pasar(d);
  auto estado = LeerEstado(d.estado);
  ASSERT_TRUE(estado.has_value());
  ASSERT_EQ(estado->Archivos["nota.md"].Bases.size(), 2u);

  // D's other computer reads B's note alone and deletes it.
  Esconder(deA);
  Pasar(otro);
  ASSERT_EQ(otro.Leer("nota.md"), "uno\n");
  otro.Borrar("nota.md");
  Pasar(otro);
  Mostrar(deA);
  const std::vector<std::string> deOtro = Cambios(otro);
  ASSERT_EQ(deOtro.size(), 1u);

  // C reads A's version alone and deletes it.
  std::vector<std::string> escondidos = deB;
  escondidos.push_back(deOtro.front());
  Esconder(escondidos);
  Pasar(c);
  ASSERT_EQ(c.Leer("nota.md"), "uno\n");
  c.Borrar("nota.md");
  Pasar(c);
  Mostrar(escondidos);
  ASSERT_EQ(Cambios(c).size(), 1u);

  Pasar(d);
  EXPECT_FALSE(d.Existe("nota.md")) << d.Leer("nota.md");
  Todos({&a, &b, &c, &d, &otro});
  TodosTerminanEn({&a, &b, &c, &d, &otro}, "<no existe>");
}

// X writes a note and R takes it in. W, whose first copy saw none of it,
// then has the person write the note with X's very content, dated
// otherwise, and W's next pass sends it as its own edit on top of X's
// version (its first upload, with its first snapshot) before sending
// another note. Meanwhile the person deletes or edits the note on R. R
// reads W's note as its change, or from W's snapshot where that change is
// not listed yet: either way the same edit, made without knowing R's act,
// which it meets as any other. Taken from the snapshot for the content
// agreed come again, it was ended by R's deletion on every device, or gone
// under R's edit with no copy.
TEST_F(Desorden, LaNotaEscritaDeNuevoDeUnaFotoEsLaMismaEdicionQueSuCambio) {
  const struct {
    const char* caso;
    bool borra;      // R deletes the note; else it edits it
    bool escondido;  // W's change is not listed as R passes: R reads W's snapshot
  } casos[] = {
      {"borrada en R, leída como cambio", true, false},
      {"borrada en R, leída de la foto", true, true},
      {"editada en R, leída como cambio", false, false},
      {"editada en R, leída de la foto", false, true},
  };
  for (const auto& f : casos) {
    SCOPED_TRACE(f.caso);
    const std::string raiz = Fila();
    auto almacen = Almacen(raiz);
    Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "xxxxxxxxxxxxx");
    Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "rrrrrrrrrrrrr");
    Equipo w(almacen, llaves_, "W", reloj_, raiz, 0, "wwwwwwwwwwwww");
    x.Escribir("fija.md", "fija\n");
    for (Equipo* d : {&x, &r, &w}) Pasar(*d);
    x.Escribir("nota.md", "uno\n");
    Pasar(x);
    Pasar(r);
    ASSERT_EQ(r.Leer("nota.md"), "uno\n");

    w.Escribir("nota.md", "uno\n");
    Pasar(w);
    const auto nota = Cambios(w);
    ASSERT_EQ(nota.size(), 1u);
    w.Escribir("otra.md", "otra\n");
    Pasar(w);
    ASSERT_EQ(Cambios(w).size(), 2u);
    if (f.borra) {
      r.Borrar("nota.md");
    } else {
      r.Escribir("nota.md", "de R\n");
    }
    if (f.escondido) Esconder(nota);
    Pasar(r);
    if (f.escondido) Mostrar(nota);

    Todos({&x, &r, &w});
    for (Equipo* e : {&x, &r, &w}) {
      SCOPED_TRACE(e->motor.Nombre);
      std::vector<std::string> hay = Copias(*e);
      hay.push_back(e->Leer("nota.md"));
      std::sort(hay.begin(), hay.end());
      const std::vector<std::string> todo =
          f.borra ? std::vector<std::string>{"uno\n"} : std::vector<std::string>{"de R\n", "uno\n"};
      EXPECT_EQ(hay, todo);
    }
  }
}
}  // namespace
}  // namespace sincronizar
