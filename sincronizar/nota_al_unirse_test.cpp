// A note a device held when it joined again, which the vault had deleted
// meanwhile, comes back as that device's own, and a device that reads it
// before the line it lies beside ends as the devices that read it after:
// the note outlives the deletions whose makers never knew of it, and none
// made on top of it. Real devices on a folder store, the store's objects
// hidden by hand where a row needs one device not to see them yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/escondidos.h"
#include "sincronizar/estado.h"
#include "sincronizar/objetos.h"

namespace sincronizar {
namespace {

using pruebas::Equipo;

class NotaAlUnirse : public pruebas::Escondidos {
 protected:
  // The snapshots in the row's store.
  std::vector<std::string> Fotos(const std::string& raiz) const {
    std::vector<std::string> fotos;
    const std::filesystem::path boveda = BovedaDe(raiz);
    if (!std::filesystem::exists(boveda / "fotos")) return fotos;
    for (const auto& e : std::filesystem::recursive_directory_iterator(boveda / "fotos")) {
      if (e.is_regular_file()) fotos.push_back(std::filesystem::relative(e.path(), boveda).string());
    }
    return fotos;
  }

  // The snapshots device `id` wrote, or, with `otros`, those every other
  // device wrote.
  std::vector<std::string> FotosDe(const std::string& raiz, const std::string& id, bool otros = false) const {
    std::vector<std::string> fotos;
    for (std::string& f : Fotos(raiz)) {
      if (f.starts_with("fotos/" + id + "/") != otros) fotos.push_back(std::move(f));
    }
    return fotos;
  }

  // J leaves the vault and joins it again, every other change and every
  // snapshot hidden: its files go up as notes held when joining, on top of
  // nothing.
  void Unir(const std::string& raiz, Equipo& j, const std::string& id, std::vector<std::string> escondidos) {
    for (std::string& f : Fotos(raiz)) escondidos.push_back(std::move(f));
    UnirSin(j, id, escondidos);
    ASSERT_EQ(Cambios(j).size(), 2u);
  }

  // J leaves the vault and joins it again, its first pass not seeing
  // `escondidos`.
  void UnirSin(Equipo& j, const std::string& id, const std::vector<std::string>& escondidos) {
    Esconder(escondidos);
    ASSERT_TRUE(j.Unirse(id));
    Pasar(j);
    Mostrar(escondidos);
  }
};

// A edits "uno" twice and B deletes "tres"; J, which held "uno", joins
// with it and sends it as its note, then reads A's line: the edits made on
// top of "uno" step its file forward, the note named beside each of them,
// and B's deletion, whose maker never knew of the note, writes it back, as
// on A and B, which read the note after the deletion. The note named beside
// the first edit only was forgotten at the second, and the deletion left J
// without the note every other device holds.
TEST_F(NotaAlUnirse, SigueJuntoATodaLaLineaQueNoLaConocia) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "jjjjjjjjjjjjj");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&a, &b, &j}) Pasar(*d);
  ASSERT_EQ(j.Leer("nota.md"), "uno\n");
  for (const char* nuevo : {"dos\n", "tres\n"}) {
    a.Escribir("nota.md", nuevo, 0);
    Pasar(a);
  }
  Pasar(b);
  b.Borrar("nota.md");
  Pasar(b);

  std::vector<std::string> escondidos = Cambios(a);
  for (const std::string& n : Cambios(b)) escondidos.push_back(n);
  Unir(raiz, j, "kkkkkkkkkkkkk", escondidos);

  Todos({&a, &b, &j});
  TodosTerminanEn({&a, &b, &j}, "uno\n");
}

// B deletes "uno"; J, which held it, joins with it and sends it as its
// note; A reads the note and deletes it. J reads B's deletion before A's:
// the note stays there, agreed beside that deletion, whose maker never knew
// of it, and nothing goes up again. Sent again, the note was a version A's
// deletion never knew of, and it came back on every device.
TEST_F(NotaAlUnirse, UnBorradoQueNoLaConociaNoLaVuelveASubir) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "jjjjjjjjjjjjj");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&a, &b, &j}) Pasar(*d);
  ASSERT_EQ(j.Leer("nota.md"), "uno\n");
  b.Borrar("nota.md");
  Pasar(b);
  const auto deB = Cambios(b);

  std::vector<std::string> escondidos = Cambios(a);
  escondidos.insert(escondidos.end(), deB.begin(), deB.end());
  Unir(raiz, j, "kkkkkkkkkkkkk", escondidos);

  Esconder(deB);
  Pasar(a);
  ASSERT_EQ(a.Leer("nota.md"), "uno\n");
  const int hechos = static_cast<int>(Cambios(a).size());
  a.Borrar("nota.md");
  Pasar(a);
  const auto borradoDeA = Cambios(a, hechos + 1);
  ASSERT_EQ(borradoDeA.size(), 1u);
  Esconder(borradoDeA);
  Mostrar(deB);
  Pasar(j);
  EXPECT_EQ(j.ultimo.Subidos, 0);
  EXPECT_EQ(j.Leer("nota.md"), "uno\n");
  Mostrar(borradoDeA);

  Todos({&a, &b, &j});
  TodosTerminanEn({&a, &b, &j}, "<no existe>");
}


// A edits "uno" to "dos" while B deletes it; A keeps "dos" against that
// deletion and sends it again, B reads it and deletes it. J joins with a
// note of its own, on top of nothing. X reads A's edit and B's first
// deletion, keeping "dos" against it, and meets J's note before A's second
// "dos" and B's deletion made on top of it, which wait for each other: the
// file is no side of a conflict with the note, as on the devices that read
// that deletion first and wrote the note where no file was. X kept "dos"
// as a conflict copy nobody made. In the second row M, which B never
// heard of, joined with a note and deleted it, and X read that deletion
// before J's note: a deletion beside B's holds no content that stands.
TEST_F(NotaAlUnirse, LoGuardadoQueUnBorradoPorLeerTerminaNoEsUnLado) {
  for (const bool otraUnion : {false, true}) {
    SCOPED_TRACE(otraUnion ? "M borra su nota" : "sin M");
    const std::string raiz = Fila();
    auto almacen = Almacen(raiz);
    Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
    Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "xxxxxxxxxxxxx");
    Equipo m(almacen, llaves_, "M", reloj_, raiz, 0, "mmmmmmmmmmmmm");
    Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "jjjjjjjjjjjjj");
    a.Escribir("nota.md", "uno\n");
    a.Escribir("fija.md", "fija\n");
    for (Equipo* d : {&a, &b, &x}) Pasar(*d);
    ASSERT_EQ(x.Leer("nota.md"), "uno\n");
    b.Borrar("nota.md");
    Pasar(b);
    const auto deB = Cambios(b);
    Esconder(deB);
    a.Escribir("nota.md", "dos\n", 0);
    Pasar(a);
    Mostrar(deB);
    Pasar(a);
    ASSERT_EQ(Cambios(a).size(), 4u);
    Pasar(b);
    ASSERT_EQ(b.Leer("nota.md"), "dos\n");
    b.Borrar("nota.md");
    Pasar(b);

    std::vector<std::string> escondidos = Cambios(a);
    for (const std::string& n : Cambios(b)) escondidos.push_back(n);
    if (otraUnion) {
      m.Escribir("nota.md", "otra\n");
      m.Escribir("fija.md", "fija\n");
      Unir(raiz, m, "ccccccccccccc", escondidos);
      Esconder(escondidos);
      m.Borrar("nota.md");
      Pasar(m);
      Mostrar(escondidos);
      ASSERT_EQ(Cambios(m).size(), 3u);
      for (const std::string& n : Cambios(m)) escondidos.push_back(n);
    }
    j.Escribir("nota.md", "nuevo\n");
    j.Escribir("fija.md", "fija\n");
    Unir(raiz, j, "kkkkkkkkkkkkk", escondidos);

    Pasar(x);
    EXPECT_EQ(x.Leer("nota.md"), "nuevo\n");
    EXPECT_EQ(Copias(x), std::vector<std::string>{});
    Todos({&a, &b, &x, &m, &j});
    TodosTerminanEn({&a, &b, &x, &m, &j}, "nuevo\n");
  }
}

// J and K, which held "uno", join with it, each sending it as its note on
// top of nothing, neither knowing of the other. R reads both notes, then A's
// edit and B's deletion made on top of it, whose makers never knew of
// them: the note is written back, named beside the deletion. J deletes its
// own note, never having read K's. K's note outlives that deletion too, on R
// as on the devices that read the deletion before K's note. R named J's
// note alone beside B's deletion, and J's deletion ended K's note on R only.
TEST_F(NotaAlUnirse, CadaNotaJuntoAlBorradoSigueNombrada) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "rrrrrrrrrrrrr");
  Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "jjjjjjjjjjjjj");
  Equipo k(almacen, llaves_, "K", reloj_, raiz, 0, "kkkkkkkkkkkkk");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&a, &b, &r, &j, &k}) Pasar(*d);
  ASSERT_EQ(k.Leer("nota.md"), "uno\n");
  a.Escribir("nota.md", "dos\n", 0);
  Pasar(a);
  Pasar(b);
  ASSERT_EQ(b.Leer("nota.md"), "dos\n");
  b.Borrar("nota.md");
  Pasar(b);
  std::vector<std::string> linea = Cambios(a);
  for (const std::string& n : Cambios(b)) linea.push_back(n);

  Unir(raiz, j, "jjjjjjjjjjjj2", linea);
  std::vector<std::string> sinJ = linea;
  for (const std::string& n : Cambios(j)) sinJ.push_back(n);
  Unir(raiz, k, "kkkkkkkkkkkk2", sinJ);
  const std::vector<std::string> deK = Cambios(k);

  Esconder(linea);
  Pasar(r);
  ASSERT_EQ(r.Leer("nota.md"), "uno\n");
  Esconder(deK);
  j.Borrar("nota.md");
  Pasar(j);
  Mostrar(deK);
  const std::vector<std::string> borradoDeJ = Cambios(j, 3);
  ASSERT_EQ(borradoDeJ.size(), 1u);
  Esconder(borradoDeJ);
  Mostrar(linea);
  Pasar(r);
  ASSERT_EQ(r.Leer("nota.md"), "uno\n");
  Mostrar(borradoDeJ);
  Pasar(r);
  EXPECT_EQ(r.Leer("nota.md"), "uno\n");

  Todos({&a, &b, &r, &j, &k});
  TodosTerminanEn({&a, &b, &r, &j, &k}, "uno\n");
}

// A writes "uno" and B deletes it, writing the first snapshot since (it
// covers the deletion and holds no note). X joins with a note of its own
// and deletes it; R, which read B's deletion, agrees X's deletion beside
// it. J, which held "uno" as a pass wrote it, joins again from that
// snapshot: it never meets B's deletion, keeps "uno" against X's note and
// its deletion, and sends it on top of that deletion, dated as A's
// version. Its line never held A's version: "uno" is J's note beside B's
// deletion, not what that deletion ended sent again, and R writes it, as
// X does, whose record never named B's deletion. Taken for A's version
// sent again, it stayed deleted on R and lived on X.
TEST_F(NotaAlUnirse, SinSuVersionEnLaLineaNoEsUnReenvio) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  // Ids that read B's deletion before X's changes, and J's last.
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "ccccccccccccc");
  Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "ddddddddddddd");
  Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "jjjjjjjjjjjjj");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&a, &b, &r, &j}) Pasar(*d);
  ASSERT_EQ(j.Leer("nota.md"), "uno\n");
  b.Borrar("nota.md");
  Pasar(b);
  const std::vector<std::string> deB = Fotos(raiz);
  Pasar(r);
  ASSERT_FALSE(r.Existe("nota.md"));

  x.Escribir("nota.md", "dos\n");
  x.Escribir("otra.md", "x\n");
  Pasar(x);
  x.Borrar("nota.md");
  Pasar(x);
  Pasar(r);
  ASSERT_FALSE(r.Existe("nota.md"));

  // J restores from B's snapshot, and reads X's changes past it.
  std::vector<std::string> otras;
  for (std::string& f : Fotos(raiz)) {
    if (std::find(deB.begin(), deB.end(), f) == deB.end()) otras.push_back(std::move(f));
  }
  UnirSin(j, "kkkkkkkkkkkkk", otras);
  ASSERT_EQ(j.Leer("nota.md"), "uno\n");

  Pasar(r);
  EXPECT_EQ(r.Leer("nota.md"), "uno\n");
  Todos({&a, &b, &r, &x, &j});
  TodosTerminanEn({&a, &b, &r, &x, &j}, "uno\n");
}

// B deletes "uno", writing the first snapshot since, and writes "tres"
// there. J, which held "uno" as A wrote it, joins again from that snapshot
// and sends "uno" as its note, then meets "tres", loses its note to it as
// a conflict, and deletes the path. R named J's note beside "tres". J's
// deletion was made on top of "tres" only, but J sent it after its own
// note: its maker had the note, and the deletion ends it. Written back,
// the note lived on where J's deletion was read after it, and nowhere else.
TEST_F(NotaAlUnirse, SuPropioBorradoLaTermina) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  // Ids that read B's changes before J's.
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "ccccccccccccc");
  Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "ddddddddddddd");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&a, &b, &r, &j}) Pasar(*d);
  ASSERT_EQ(j.Leer("nota.md"), "uno\n");
  b.Borrar("nota.md");
  Pasar(b);
  b.Escribir("nota.md", "tres\n");
  Pasar(b);

  // J restores from B's snapshot, before "tres".
  std::vector<std::string> escondidos = {Cambios(b).back()};
  for (std::string& f : Fotos(raiz)) {
    if (f.find(b.id) == std::string::npos) escondidos.push_back(std::move(f));
  }
  UnirSin(j, "kkkkkkkkkkkkk", escondidos);
  ASSERT_EQ(Cambios(j).size(), 1u);
  Pasar(j);
  ASSERT_EQ(j.Leer("nota.md"), "tres\n");
  j.Borrar("nota.md");
  Pasar(j);
  Pasar(r);
  EXPECT_FALSE(r.Existe("nota.md")) << r.Leer("nota.md");

  Todos({&a, &b, &r, &j});
  for (Equipo* d : {&a, &b, &r, &j}) {
    SCOPED_TRACE(d->motor.Nombre);
    EXPECT_FALSE(d->Existe("nota.md")) << d->Leer("nota.md");
    EXPECT_EQ(Copias(*d), Copias(j));
  }
}

// J and K, which held "uno" where B deleted it, join again, each sending it
// as its note on top of nothing, neither knowing of the other. X reads J's
// note and deletes it; K edits its note to "dos", and F, which never knew of
// J's note, deletes "dos". X, put back from a copy of itself made before its
// deletion, reads K's note and its edit (J's note named beside "dos"), then
// its own deletion back while F's is still to be read, which keeps the
// record, then F's. J's note, which X's own deletion ended, is no note
// beside F's deletion: written back, it lived on X alone.
TEST_F(NotaAlUnirse, LaQueSuPropioBorradoTerminoNoVuelveTrasUnaCopia) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  // Ids that read J's changes before K's, K's before X's and X's before F's.
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "jjjjjjjjjjjjj");
  Equipo k(almacen, llaves_, "K", reloj_, raiz, 0, "kkkkkkkkkkkkk");
  Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "eeeeeeeeeeeee");
  Equipo f(almacen, llaves_, "F", reloj_, raiz, 0, "fffffffffffff");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&a, &b, &j, &k, &x, &f}) Pasar(*d);
  b.Borrar("nota.md");
  Pasar(b);
  std::vector<std::string> antes = Cambios(a);
  for (const std::string& n : Cambios(b)) antes.push_back(n);

  Unir(raiz, j, "ccccccccccccc", antes);
  const auto notaDeJ = Cambios(j);
  std::vector<std::string> sinJ = antes;
  sinJ.insert(sinJ.end(), notaDeJ.begin(), notaDeJ.end());
  Unir(raiz, k, "ddddddddddddd", sinJ);
  const auto notaDeK = Cambios(k);

  Esconder(notaDeK);
  Pasar(x);
  ASSERT_EQ(x.Leer("nota.md"), "uno\n");
  const std::string copia = raiz + "/copia de X";
  pruebas::CopiarConFechas(raiz + "/X", copia);
  x.Borrar("nota.md");
  Pasar(x);
  const auto borradoDeX = Cambios(x);
  ASSERT_EQ(borradoDeX.size(), 1u);

  Esconder(notaDeJ);
  Esconder(borradoDeX);
  Mostrar(notaDeK);
  Pasar(k);
  k.Escribir("nota.md", "dos\n", 0);
  Pasar(k);
  Pasar(f);
  ASSERT_EQ(f.Leer("nota.md"), "dos\n");
  f.Borrar("nota.md");
  Pasar(f);
  Mostrar(notaDeJ);
  const auto borradoDeF = Cambios(f);

  std::filesystem::remove_all(raiz + "/X");
  pruebas::CopiarConFechas(copia, raiz + "/X");
  Esconder(borradoDeF);
  Pasar(x);
  ASSERT_EQ(x.Leer("nota.md"), "dos\n");
  Mostrar(borradoDeX);
  Mostrar(borradoDeF);
  Pasar(x);
  EXPECT_FALSE(x.Existe("nota.md")) << x.Leer("nota.md");

  Todos({&a, &b, &j, &k, &x, &f});
  TodosTerminanEn({&a, &b, &j, &k, &x, &f}, "<no existe>");
}

// B edits "uno" to "dos", C to "tres" and D deletes it, none seeing the
// others; C keeps "tres" against both and sends it again on top of them,
// and B deletes that. J, which held "uno", joins with it and sends it as
// its note. X reads the note first, beside "uno", and then the whole line:
// "dos" steps its file forward, the note named beside it, and keeps it
// against D's deletion; B's deletion, made on top of what C sent again,
// went past "dos" and ends the file, but its maker never knew of the note,
// whose content the line held: the note is written back, as on the
// devices that read it after that deletion. The note was dropped from X's
// record, and X alone ended without it.
TEST_F(NotaAlUnirse, VuelveCuandoUnBorradoTerminaLoGuardado) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  // Ids that read B's changes before C's, and C's before D's.
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  Equipo d(almacen, llaves_, "D", reloj_, raiz, 0, "ddddddddddddd");
  Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "xxxxxxxxxxxxx");
  Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "jjjjjjjjjjjjj");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* e : {&a, &b, &c, &d, &x, &j}) Pasar(*e);
  ASSERT_EQ(x.Leer("nota.md"), "uno\n");
  ASSERT_EQ(j.Leer("nota.md"), "uno\n");

  b.Escribir("nota.md", "dos\n", 0);
  Pasar(b);
  const auto deB = Cambios(b);
  Esconder(deB);
  c.Escribir("nota.md", "tres\n", 0);
  Pasar(c);
  const auto deC = Cambios(c);
  Esconder(deC);
  d.Borrar("nota.md");
  Pasar(d);
  Mostrar(deB);
  Mostrar(deC);
  Pasar(c);
  ASSERT_EQ(c.Leer("nota.md"), "tres\n");
  Pasar(b);
  ASSERT_EQ(b.Leer("nota.md"), "tres\n");
  const int hechos = static_cast<int>(Cambios(b).size());
  b.Borrar("nota.md");
  Pasar(b);
  ASSERT_EQ(Cambios(b, hechos + 1).size(), 1u);

  std::vector<std::string> escondidos = Cambios(a);
  for (const Equipo* e : {&b, &c, &d}) {
    for (const std::string& n : Cambios(*e)) escondidos.push_back(n);
  }
  Unir(raiz, j, "kkkkkkkkkkkkk", escondidos);
  Esconder(escondidos);
  Pasar(x);
  Mostrar(escondidos);
  Pasar(x);
  EXPECT_EQ(x.Leer("nota.md"), "uno\n");

  Todos({&a, &b, &c, &d, &x, &j});
  for (Equipo* e : {&a, &b, &c, &d, &x, &j}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_EQ(e->Leer("nota.md"), "uno\n");
    EXPECT_EQ(Copias(*e), Copias(a));
  }
}

// R names J's note beside "uno" and keeps it against B's deletion, whose
// maker never knew of it. C's first change is then gone from the store,
// and R fills that gap from B's snapshot, which covers the deletion but
// not the note, and does not hold the path: its writer never knew of the
// note, and R keeps it. Taken for a deletion the snapshot covered, the
// note ended on R alone.
TEST_F(NotaAlUnirse, UnaFotoQueNoLaCubreNoLaTermina) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "ddddddddddddd");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "rrrrrrrrrrrrr");
  Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "jjjjjjjjjjjjj");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&a, &b, &c, &r}) Pasar(*d);
  j.Escribir("nota.md", "uno\n");
  j.Escribir("fija.md", "fija\n");
  Unir(raiz, j, "bkkkkkkkkkkkk", Cambios(a));
  c.Escribir("otra.md", "c1\n");
  Pasar(c);
  const std::vector<std::string> primero = Cambios(c);
  ASSERT_EQ(primero.size(), 1u);

  // B deletes the note's path, its snapshot covering C's change, not J's.
  const std::vector<std::string> deJ = Cambios(j);
  Esconder(deJ);
  Pasar(b);
  b.Borrar("nota.md");
  Pasar(b);
  Mostrar(deJ);

  Esconder(primero);
  std::vector<std::string> deC;
  for (std::string& f : Fotos(raiz)) {
    if (f.starts_with("fotos/" + c.id + "/")) deC.push_back(std::move(f));
  }
  Esconder(deC);
  Pasar(r);
  ASSERT_EQ(r.Leer("nota.md"), "uno\n");
  c.Escribir("otra.md", "c2\n");
  Pasar(c);
  Pasar(r);
  EXPECT_EQ(r.Leer("nota.md"), "uno\n");

  Todos({&a, &b, &c, &r, &j});
  TodosTerminanEn({&a, &b, &c, &r, &j}, "uno\n");
}

// G joins again with "uno" and sends it as its note; F reads it, and B,
// which read it too, deletes it. B's deletion is late in the store when F
// comes to it, and F fills the gap from B's snapshot, whose record names
// G's note, not the deletion. K, which held "uno" as A wrote it, joins
// again from that snapshot, sends its own note, and deletes it. G's note
// was ended by B's deletion, read here: K's deletion, whose maker never
// knew of G's note, leaves nothing standing, as on the devices that read
// B's deletion as a change. Taken for a living note, "uno" stayed on F.
TEST_F(NotaAlUnirse, UnaNotaTerminadaEnUnaFotoNoQuedaAlLado) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo f(almacen, llaves_, "F", reloj_, raiz, 0, "fffffffffffff");
  Equipo g(almacen, llaves_, "G", reloj_, raiz, 0, "ggggggggggggg");
  Equipo k(almacen, llaves_, "K", reloj_, raiz, 0, "kkkkkkkkkkkkk");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&a, &b, &f, &g, &k}) Pasar(*d);
  ASSERT_EQ(k.Leer("nota.md"), "uno\n");
  Unir(raiz, g, "hhhhhhhhhhhhh", Cambios(a));
  Pasar(f);
  Pasar(b);
  b.Borrar("nota.md");
  Pasar(b);
  const std::vector<std::string> borrado = Cambios(b);
  ASSERT_EQ(borrado.size(), 1u);
  ASSERT_FALSE(Fotos(raiz).empty());

  Esconder(borrado);
  b.OlvidarLoSellado();
  b.Escribir("otra.md", "b\n");
  Pasar(b);
  Pasar(f);
  ASSERT_FALSE(f.Existe("nota.md"));
  Mostrar(borrado);

  UnirSin(k, "lllllllllllll", {});
  ASSERT_EQ(Cambios(k).size(), 1u);
  Pasar(f);
  ASSERT_EQ(f.Leer("nota.md"), "uno\n");
  k.Borrar("nota.md");
  Pasar(k);
  Pasar(f);
  EXPECT_FALSE(f.Existe("nota.md"));

  Todos({&a, &b, &f, &g, &k});
  TodosTerminanEn({&a, &b, &f, &g, &k}, "<no existe>");
}

// J joins with "uno" as its note, R reads it, and B deletes it. K joins
// from B's snapshot, which covers that deletion and does not hold the
// path: K sends "uno" as its own note, on top of nothing, and deletes it.
// R fills a gap from K's snapshot, which holds K's note and covers B's
// deletion (R never reads it), then reads K's deletion. The snapshot does
// not name J's note beside K's: B's deletion, made on top of it, ended it,
// as on the devices that read that deletion. Still named beside K's note
// on R, J's note outlived K's deletion there alone. In the second row R
// read A's deletion of "uno" before J's note came, and its record names
// that deletion beside the note: K's snapshot does not name it either, yet
// it stays named on R, for it holds no content to stand beside K's note,
// and what R sends next, made on top of it, ends too what lies beneath it.
TEST_F(NotaAlUnirse, LaQueUnBorradoTerminoNoQuedaJuntoAOtro) {
  for (const bool aBorro : {false, true}) {
    SCOPED_TRACE(aBorro ? "R leyó antes el borrado de A" : "sin borrado de A");
    const std::string raiz = Fila();
    auto almacen = Almacen(raiz);
    Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
    Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "rrrrrrrrrrrrr");
    Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "jjjjjjjjjjjjj");
    Equipo k(almacen, llaves_, "K", reloj_, raiz, 0, "kkkkkkkkkkkkk");
    a.Escribir("fija.md", "fija\n");
    if (aBorro) a.Escribir("nota.md", "uno\n");
    for (Equipo* d : {&a, &b, &r}) Pasar(*d);
    std::string borradoDeA;
    if (aBorro) {
      a.Borrar("nota.md");
      for (Equipo* d : {&a, &b, &r}) Pasar(*d);
      const std::vector<std::string> deA = Cambios(a);
      ASSERT_EQ(deA.size(), 3u);
      borradoDeA = deA.back();
      ASSERT_FALSE(r.Existe("nota.md"));
    }
    j.Escribir("nota.md", "uno\n");
    j.Escribir("fija.md", "fija\n");
    Unir(raiz, j, "jjjjjjjjjjjj2", Cambios(a));
    Pasar(r);
    Pasar(b);
    ASSERT_EQ(r.Leer("nota.md"), "uno\n");
    ASSERT_EQ(b.Leer("nota.md"), "uno\n");
    b.Borrar("nota.md");
    Pasar(b);
    const std::vector<std::string> borradoDeB = Cambios(b);
    ASSERT_EQ(borradoDeB.size(), 1u);

    // K joins from B's snapshot.
    const std::vector<std::string> otras = FotosDe(raiz, b.id, true);
    ASSERT_LT(otras.size(), Fotos(raiz).size());
    k.Escribir("nota.md", "uno\n");
    k.Escribir("fija.md", "fija\n");
    UnirSin(k, "kkkkkkkkkkkk2", otras);
    ASSERT_EQ(k.Leer("nota.md"), "uno\n");
    const std::vector<std::string> deK = FotosDe(raiz, k.id);
    ASSERT_EQ(deK.size(), 1u);
    const int hechos = static_cast<int>(Cambios(k).size());
    k.Borrar("nota.md");
    Pasar(k);
    const std::vector<std::string> borradoDeK = Cambios(k, hechos + 1);
    ASSERT_EQ(borradoDeK.size(), 1u);

    // R meets a gap in B's changes, and fills it from K's snapshot.
    b.Escribir("otra.md", "b\n");
    Pasar(b);
    std::vector<std::string> escondidos = borradoDeB;
    escondidos.insert(escondidos.end(), borradoDeK.begin(), borradoDeK.end());
    for (std::string& f : Fotos(raiz)) {
      if (f != deK.front()) escondidos.push_back(std::move(f));
    }
    Esconder(escondidos);
    Pasar(r);
    Mostrar(escondidos);
    ASSERT_EQ(r.Leer("otra.md"), "b\n");
    ASSERT_EQ(r.Leer("nota.md"), "uno\n");
    if (aBorro) {
      auto estado = LeerEstado(r.estado);
      ASSERT_TRUE(estado.has_value());
      const std::vector<std::string>& bases = estado->Archivos["nota.md"].Bases;
      EXPECT_NE(std::find(bases.begin(), bases.end(), borradoDeA), bases.end())
          << "R's record at nota.md no longer names A's deletion " << borradoDeA;
    }
    Pasar(r);
    EXPECT_FALSE(r.Existe("nota.md")) << r.Leer("nota.md");

    Todos({&a, &b, &r, &j, &k});
    TodosTerminanEn({&a, &b, &r, &j, &k}, "<no existe>");
  }
}

// B's second computer, its clock an hour ahead, deletes "uno", and B reads
// that deletion. B leaves the vault and joins it again; the person writes
// "uno" back on it, dated by B's own clock, before the time the deletion
// carries. B's state from joining is then lost (cut, or gone, with the one
// its save replaced there), and its first copy goes on from that one: it
// takes "uno" from A's snapshot, then reads the deletion. A deletion under
// B's name dated after the file does not tell the file came back from an
// older copy of B: the first copy found it in the folder, and it is the
// person's. It stays and goes up on top of the deletion, and every device
// holds it. It was ended with no copy, and "uno" was lost on every device.
TEST_F(NotaAlUnirse, LaNotaEscritaDeNuevoNoLaTerminaUnBorradoDeSuNombre) {
  for (const bool cortado : {true, false}) {
    SCOPED_TRACE(cortado ? "cortado" : "perdido");
    const std::string raiz = Fila();
    auto almacen = Almacen(raiz);
    Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
    Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    Equipo otro(almacen, llaves_, "B", reloj_, raiz + "/otro", 3600, "ccccccccccccc");
    a.Escribir("nota.md", "uno\n");
    a.Escribir("fija.md", "fija\n");
    for (Equipo* d : {&a, &b, &otro}) Pasar(*d);
    otro.Borrar("nota.md");
    Pasar(otro);
    Pasar(b);
    ASSERT_FALSE(b.Existe("nota.md"));

    ASSERT_TRUE(b.Unirse("ddddddddddddd"));
    b.Escribir("nota.md", "uno\n");
    if (cortado) {
      std::filesystem::resize_file(b.estado, std::filesystem::file_size(b.estado) / 2);
    } else {
      std::filesystem::remove(b.estado);
    }
    // B restores from A's snapshot, which holds "uno", and reads the
    // deletion after it.
    const std::vector<std::string> fotoDelOtro = FotosDe(raiz, otro.id);
    Esconder(fotoDelOtro);
    Pasar(b);
    Mostrar(fotoDelOtro);
    EXPECT_EQ(b.Leer("nota.md"), "uno\n");

    Todos({&a, &b, &otro});
    TodosTerminanEn({&a, &b, &otro}, "uno\n");
  }
}

// A edits "uno" to "dos" and B deletes it. C, which never saw the note,
// writes "cero" there on top of nothing and deletes it. J, holding "uno",
// joins again seeing only C's line: it keeps "uno" against C's deletion and
// sends it on top of that deletion alone, a note of a line that never held
// A's edit. R reads C's line and J's note before A's edit and B's deletion:
// the edit, made on top of "uno" by a device that never knew of the note,
// steps the file forward with the note named beside it, and B's deletion
// writes the note back, as on the devices that read the note after that
// deletion. The edit forgot the note, and R ended without it.
TEST_F(NotaAlUnirse, LaGuardadaContraOtroBorradoSigueJuntoALaLinea) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "jjjjjjjjjjjjj");
  Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "rrrrrrrrrrrrr");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&a, &b, &j, &r}) Pasar(*d);
  ASSERT_EQ(r.Leer("nota.md"), "uno\n");
  a.Escribir("nota.md", "dos\n", 0);
  Pasar(a);
  Pasar(b);
  b.Borrar("nota.md");
  Pasar(b);
  std::vector<std::string> lineaDeA = Cambios(a);
  for (const std::string& n : Cambios(b)) lineaDeA.push_back(n);
  for (std::string& f : Fotos(raiz)) lineaDeA.push_back(std::move(f));

  Esconder(lineaDeA);
  c.Escribir("otra.md", "otra\n");
  Pasar(c);
  c.Escribir("nota.md", "cero\n");
  Pasar(c);
  c.Borrar("nota.md");
  Pasar(c);
  ASSERT_TRUE(j.Unirse("kkkkkkkkkkkkk"));
  Pasar(j);
  ASSERT_EQ(j.Leer("nota.md"), "uno\n");
  Pasar(r);
  ASSERT_EQ(r.Leer("nota.md"), "uno\n");
  Mostrar(lineaDeA);
  Pasar(r);
  EXPECT_EQ(r.Leer("nota.md"), "uno\n");

  Todos({&a, &b, &c, &j, &r});
  TodosTerminanEn({&a, &b, &c, &j, &r}, "uno\n", Copias(a));
}

// C edits "uno" to "dos", B edits that to "tres" and deletes it. J, holding
// "uno", joins again and sends it as its note. R, whose person deleted
// "uno" before it read any of this, reads B's line first (it waits on C's
// edit), then C's edit (a later version not read yet resolved it: the
// record stays), then J's note, which it writes where its deletion left no
// file, named beside "uno". B's edit, made on top of "uno" through C's by a
// device that never knew of the note, is a step forward from the file's
// content (desdeLoTenido): the note stays named beside it, and B's deletion
// writes the note back, as on the devices that read the note after that
// deletion. The step forward forgot the note, and R ended without it.
TEST_F(NotaAlUnirse, SigueJuntoAlPasoDesdeLoTenido) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "jjjjjjjjjjjjj");
  Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "rrrrrrrrrrrrr");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&a, &b, &c, &j, &r}) Pasar(*d);
  ASSERT_EQ(r.Leer("nota.md"), "uno\n");
  c.Escribir("nota.md", "dos\n", 0);
  Pasar(c);
  Pasar(b);
  b.Escribir("nota.md", "tres\n", 0);
  Pasar(b);
  b.Borrar("nota.md");
  Pasar(b);
  std::vector<std::string> otros = Cambios(a);
  for (const Equipo* d : {&b, &c}) {
    for (const std::string& n : Cambios(*d)) otros.push_back(n);
  }
  Unir(raiz, j, "kkkkkkkkkkkkk", otros);
  ASSERT_EQ(j.Leer("nota.md"), "uno\n");

  r.Borrar("nota.md");
  Pasar(r);
  EXPECT_EQ(r.Leer("nota.md"), "uno\n");

  Todos({&a, &b, &c, &j, &r});
  TodosTerminanEn({&a, &b, &c, &j, &r}, "uno\n");
}

// R holds "uno" as a pass wrote it from A's edit, dated so. B deletes that
// edit; J, whose person wrote "uno" again, joins with it and sends it as
// its note, then changes the note (an edit, or a deletion) on top of it
// alone. R reads the note beside its file, then B's deletion, which keeps
// the file for the note its maker never knew of, then J's change: the file
// stands for the note now, not for the version the deletion ended, and J's
// change steps forward from it, as on the devices that read the deletion
// first and wrote the note where no file was. Taken for A's edit by its
// time, the file was no note J's change was made on top of: the edit put
// "uno" in a conflict copy no device made. Where A sent "uno" again over
// B's edit it met (the winner of that conflict), R's record names A's
// first edit too, beneath the one B's deletion ended: the deletion's maker
// went past it as well, and J's deletion of the note still ends the file.
TEST_F(NotaAlUnirse, LaGuardadaPorLaNotaEsLaNota) {
  const struct {
    const char* caso;
    bool borra;
    bool reenvia;
    const char* final;
  } filas[] = {
      {"una edición sobre la nota", false, false, "dos\n"},
      {"un borrado sobre la nota", true, false, "<no existe>"},
      {"un borrado sobre la nota, la edición enviada de nuevo", true, true, "<no existe>"},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    const std::string raiz = Fila();
    auto almacen = Almacen(raiz);
    Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
    Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "jjjjjjjjjjjjj");
    Equipo r(almacen, llaves_, "R", reloj_, raiz, 0, "rrrrrrrrrrrrr");
    a.Escribir("nota.md", "cero\n");
    a.Escribir("fija.md", "fija\n");
    for (Equipo* d : {&a, &b, &j, &r}) Pasar(*d);
    if (f.reenvia) {
      b.Escribir("nota.md", "otro\n", 0);
      Pasar(b);
      const auto otroDeB = Cambios(b);
      Esconder(otroDeB);
      reloj_.Avanzar(60);
      a.Escribir("nota.md", "uno\n", 0);
      Pasar(a);
      Pasar(r);
      Mostrar(otroDeB);
      Pasar(a);
    } else {
      a.Escribir("nota.md", "uno\n", 0);
    }
    for (Equipo* d : {&a, &b, &j, &r}) Pasar(*d);
    ASSERT_EQ(r.Leer("nota.md"), "uno\n");
    // The conflict's copy, read, is put away everywhere.
    for (const auto& [ruta, datos] : pruebas::Contenido(a.carpeta)) {
      if (ruta.starts_with("conflictos/")) a.Borrar(ruta);
    }
    for (Equipo* d : {&a, &b, &j, &r}) Pasar(*d);
    ASSERT_TRUE(Copias(r).empty());
    b.Borrar("nota.md");
    Pasar(b);
    const auto deB = Cambios(b);
    reloj_.Avanzar(600);
    j.Escribir("nota.md", "uno\n", 0);

    const auto deA = Cambios(a);
    std::vector<std::string> escondidos = deA;
    escondidos.insert(escondidos.end(), deB.begin(), deB.end());
    Unir(raiz, j, "kkkkkkkkkkkkk", escondidos);
    Esconder(escondidos);
    if (f.borra) {
      j.Borrar("nota.md");
    } else {
      j.Escribir("nota.md", "dos\n", 0);
    }
    Pasar(j);
    const auto deJ = Cambios(j, 3);
    ASSERT_EQ(deJ.size(), 1u);
    Mostrar(deA);

    Esconder(deJ);
    Pasar(r);
    ASSERT_EQ(r.Leer("nota.md"), "uno\n");
    Mostrar(deB);
    Pasar(r);
    ASSERT_EQ(r.Leer("nota.md"), "uno\n");
    Mostrar(deJ);
    Pasar(r);
    EXPECT_EQ(r.Leer("nota.md"), f.final);
    EXPECT_TRUE(Copias(r).empty());

    Todos({&a, &b, &j, &r});
    TodosTerminanEn({&a, &b, &j, &r}, f.final);
  }
}

// B deletes "uno"; J, which held it, joins with it and sends it as its
// note; W, which never knew of the note, writes "dos" there. X reads both
// and deletes the path. Y, which held "dos" as a pass wrote it from W's
// version and met the note and X's deletion, sends "dos" again on top of
// all three, dated as W's version; K, which read W's version alone,
// deletes it. X, put back from a copy of itself made before it read the
// note, reads everything in one pass: its own deletion (read back) ends
// the note and W's version, Y's version brings "dos" back as a pass writes
// it, and K's deletion, made on top of W's version, ends it as on every
// other device. The note, which X's own deletion ended, is no note beside
// K's deletion for Y's version made on top of it: counted so, X kept "dos"
// and sent it again on top of K's deletion, while the devices that read
// X's deletion as another device's agreed the path deleted.
TEST_F(NotaAlUnirse, LaQueSuPropioBorradoTerminoNoGuardaLoEnviadoEncima) {
  const std::string raiz = Fila();
  auto almacen = Almacen(raiz);
  // Ids that make X, put back, read J's note and W's version first, then
  // its own deletion, Y's version and K's deletion, in that order: Y's
  // waits for X's deletion, and K's for W's version, whose id comes last.
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo j(almacen, llaves_, "J", reloj_, raiz, 0, "jjjjjjjjjjjjj");
  Equipo w(almacen, llaves_, "W", reloj_, raiz, 0, "zzzzzzzzzzzzz");
  Equipo x(almacen, llaves_, "X", reloj_, raiz, 0, "eeeeeeeeeeeee");
  Equipo k(almacen, llaves_, "K", reloj_, raiz, 0, "yyyyyyyyyyyyy");
  a.Escribir("nota.md", "uno\n");
  a.Escribir("fija.md", "fija\n");
  for (Equipo* d : {&a, &b, &j, &w, &x, &k}) Pasar(*d);
  b.Borrar("nota.md");
  for (Equipo* d : {&b, &w, &x, &k}) Pasar(*d);
  ASSERT_FALSE(x.Existe("nota.md"));
  const std::string copia = raiz + "/copia de X";
  pruebas::CopiarConFechas(raiz + "/X", copia);
  std::vector<std::string> antes = Cambios(a);
  for (const std::string& n : Cambios(b)) antes.push_back(n);

  Unir(raiz, j, "ccccccccccccc", antes);
  std::string nota;
  for (const std::string& n : Cambios(j)) {
    cambio c;
    ASSERT_TRUE(traer(comun::Contexto(), *almacen, llaves_, n, c));
    if (c.Ruta == "nota.md") nota = n;
  }
  std::vector<std::string> noVistos = Cambios(j);
  Esconder(noVistos);
  w.Escribir("nota.md", "dos\n", 0);
  Pasar(w);
  const auto deW = Cambios(w);
  ASSERT_EQ(deW.size(), 1u);
  Mostrar(noVistos);
  Pasar(x);
  x.Borrar("nota.md");
  Pasar(x);
  const auto borradoDeX = Cambios(x);
  ASSERT_EQ(borradoDeX.size(), 1u);

  // Y's version as its device stores it (the passes that make a device
  // send it so are a long row of their own).
  cambio v;
  ASSERT_TRUE(traer(comun::Contexto(), *almacen, llaves_, deW.front(), v));
  const std::string y = "xxxxxxxxxxxxx";
  ASSERT_TRUE(poner(comun::Contexto(), *almacen, llaves_, "dispositivos/" + y, dispositivo{"Y", reloj_.ahora}));
  const std::string reenviada = nombreDeCambio(y, 1);
  ASSERT_TRUE(poner(comun::Contexto(), *almacen, llaves_, reenviada,
                    cambio{"nota.md", {nota, deW.front(), borradoDeX.front()}, v.Hora, y, "Y", false, "dos\n"}));

  noVistos.push_back(borradoDeX.front());
  noVistos.push_back(reenviada);
  Esconder(noVistos);
  Pasar(k);
  ASSERT_EQ(k.Leer("nota.md"), "dos\n");
  k.Borrar("nota.md");
  Pasar(k);
  Mostrar(noVistos);

  std::filesystem::remove_all(raiz + "/X");
  pruebas::CopiarConFechas(copia, raiz + "/X");
  // Put back while it did not run: its next pass is a process's first.
  x.motor.Revisar = true;
  Pasar(x);
  EXPECT_FALSE(x.Existe("nota.md")) << x.Leer("nota.md");

  Todos({&a, &b, &j, &w, &x, &k});
  TodosTerminanEn({&a, &b, &j, &w, &x, &k}, "<no existe>");
}

}  // namespace
}  // namespace sincronizar
