// A device that runs from a copy of itself, over a folder store: put back
// from its own older copy (a backup restore), or copied whole to a second
// computer that goes on syncing beside it under the same id. No note is
// reverted or deleted on any device; what both changed at once becomes at
// most a conflict copy; the copy and the original end under different ids.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <set>

#include "dispositivos/ayuda_test.h"
#include "dispositivos/estado.h"
#include "pruebas/dispositivos/dos_unidos.h"
#include "sincronizar/estado.h"

namespace {

namespace fs = std::filesystem;
using pruebas::Dispositivo;

class Copia : public pruebas::DosUnidos {
 protected:
  void SetUp() override {
    d1_.Escribir("notas/a.md", "a uno\n");
    d1_.Escribir("notas/b.md", "b uno\n");
    ASSERT_NO_FATAL_FAILURE(Unir());
    ASSERT_EQ(d2_.Leer("memoria/notas/a.md"), "a uno\n");
  }

  // Copies the whole folder of `de` (settings, keychain, device folder,
  // memory folder) over `a`'s, every file dated back as a copy keeps it;
  // the paths inside the settings and the state follow the folder.
  void Copiar(const Dispositivo& de, Dispositivo& a) {
    fs::remove_all(a.Dir());
    fs::copy(de.Dir(), a.Dir(), fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(a.Dir())) {
      if (e.is_regular_file()) pruebas::Atrasar(e.path());
    }
    if (de.Dir() == a.Dir()) return;
    a.Usar();
    auto aj = ajustes::Leer();
    ASSERT_TRUE(aj);
    aj->Carpeta = a.Memoria();
    aj->Sincronizacion->Carpeta = a.Memoria();
    ASSERT_TRUE(ajustes::Guardar(*aj));
    const std::string ruta = a.Dir() + "/sincronizacion/estado.json";
    auto e = sincronizar::LeerEstado(ruta);
    ASSERT_TRUE(e);
    e->Carpeta = a.Memoria();
    ASSERT_TRUE(e->Guardar(ruta));
  }

  std::string Id(const Dispositivo& d) const {
    auto e = sincronizar::LeerEstado(d.Dir() + "/sincronizacion/estado.json");
    return e ? e->Dispositivo : "<sin estado>";
  }

  // Every content of the device's memory folder, conflict copies included.
  static std::multiset<std::string> Contenidos(const Dispositivo& d) {
    std::multiset<std::string> c;
    for (const auto& e : fs::recursive_directory_iterator(d.Memoria())) {
      if (e.is_regular_file()) c.insert(d.Leer("memoria/" + fs::relative(e.path(), d.Memoria()).string()));
    }
    return c;
  }

  Dispositivo otro_{t_, "otro"};
};

// d1 is put back from a copy of itself made before it wrote a.md's second
// version and c.md: it takes both in, goes on under a new id, and the edit
// it makes afterwards reverts and deletes nothing anywhere.
TEST_F(Copia, UnDispositivoPuestoDeNuevoDesdeSuCopiaNoDeshaceNada) {
  Copiar(d1_, otro_);  // the backup
  d1_.Escribir("notas/a.md", "a dos, escrita en d1\n");
  d1_.Escribir("notas/c.md", "c, nueva en d1\n");
  Pasar(d1_);
  Pasar(d2_);
  ASSERT_EQ(d2_.Leer("memoria/notas/c.md"), "c, nueva en d1\n");
  const std::string id = Id(d1_);
  Copiar(otro_, d1_);  // the restore
  ASSERT_EQ(d1_.Leer("memoria/notas/a.md"), "a uno\n");
  Pasar(d1_);
  EXPECT_EQ(d1_.Leer("memoria/notas/a.md"), "a dos, escrita en d1\n");
  EXPECT_EQ(d1_.Leer("memoria/notas/c.md"), "c, nueva en d1\n");
  d1_.Escribir("notas/b.md", "b dos, después de volver\n");
  Pasar(d1_);
  Pasar(d2_);
  Pasar(d1_);
  for (const Dispositivo* d : {&d1_, &d2_}) {
    SCOPED_TRACE(d->Dir());
    EXPECT_EQ(d->Leer("memoria/notas/a.md"), "a dos, escrita en d1\n");
    EXPECT_EQ(d->Leer("memoria/notas/b.md"), "b dos, después de volver\n");
    EXPECT_EQ(d->Leer("memoria/notas/c.md"), "c, nueva en d1\n");
    EXPECT_EQ(dispositivos::contarConflictos(d->Memoria()), 0);
  }
  // It went on under a new id: the old one may still be another computer's.
  EXPECT_NE(Id(d1_), id);
}

// d1 put back from a copy of itself made before d2 added a line to the
// inbox and d1 added another on top of it: d1 reads its own later change
// after d2's, which it was made on top of, and no line is lost anywhere.
TEST_F(Copia, LoPropioHechoSobreOtroSeLeeDespuesDeEse) {
  const std::string uno = "- **2026-01-01** · uno\n";
  const std::string dos = "- **2026-01-02** · dos, de d2\n";
  const std::string tres = "- **2026-01-03** · tres, de d1\n";
  d1_.Escribir("aprendizajes.md", uno);
  Pasar(d1_);
  Pasar(d2_);
  ASSERT_EQ(d2_.Leer("memoria/aprendizajes.md"), uno);
  Copiar(d1_, otro_);  // the backup
  d2_.Escribir("aprendizajes.md", uno + dos);
  Pasar(d2_);
  Pasar(d1_);
  ASSERT_EQ(d1_.Leer("memoria/aprendizajes.md"), uno + dos);
  d1_.Escribir("aprendizajes.md", uno + dos + tres);
  Pasar(d1_);
  Copiar(otro_, d1_);  // the restore
  ASSERT_EQ(d1_.Leer("memoria/aprendizajes.md"), uno);
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    Pasar(d1_);
    Pasar(d2_);
  }
  for (const Dispositivo* d : {&d1_, &d2_}) {
    SCOPED_TRACE(d->Dir());
    EXPECT_EQ(d->Leer("memoria/aprendizajes.md"), uno + dos + tres);
    EXPECT_EQ(dispositivos::contarConflictos(d->Memoria()), 0);
  }
}

// d1 copied whole to a second computer, which goes on beside it; both edit,
// one note on both at once. Whatever the order of their passes, no edit is
// lost anywhere (at most a conflict copy), and they end under two ids.
TEST_F(Copia, DosOrdenadoresConUnMismoDispositivoNoSeDeshacenNada) {
  const struct {
    const char* nombre;
    bool copiaPrimero;  // the copy passes before the original
  } casos[] = {{"el original primero", false}, {"la copia primero", true}};
  int ronda = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::string n = std::to_string(++ronda);
    Copiar(d1_, otro_);
    ASSERT_EQ(Id(otro_), Id(d1_));
    d1_.Escribir("notas/d1-" + n + ".md", "de d1, ronda " + n + "\n");
    otro_.Escribir("notas/otro-" + n + ".md", "de la copia, ronda " + n + "\n");
    d1_.Escribir("notas/a.md", "a en d1, ronda " + n + "\n");
    otro_.Escribir("notas/a.md", "a en la copia, ronda " + n + "!\n");
    d2_.Escribir("notas/d2-" + n + ".md", "de d2, ronda " + n + "\n");
    Dispositivo* orden[] = {&d1_, &otro_, &d2_};
    if (c.copiaPrimero) std::swap(orden[0], orden[1]);
    int rehechos = 0;
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
      for (Dispositivo* d : orden) {
        const std::string antes = Id(*d);
        Pasar(*d);
        if (Id(*d) == antes) continue;
        // The one that moved to a new id says so, in one sentence.
        ++rehechos;
        auto e = dispositivos::LeerEstado();
        ASSERT_TRUE(e && e->Ultima);
        EXPECT_TRUE(e->Ultima->Bien);
        EXPECT_TRUE(e->Ultima->Rehecho.starts_with("En el almacén había cambios con el nombre de este dispositivo"))
            << e->Ultima->Rehecho;
      }
    }
    EXPECT_EQ(rehechos, 1);
    EXPECT_NE(Id(otro_), Id(d1_));
    const std::multiset<std::string> referencia = Contenidos(d2_);
    for (const Dispositivo* d : {&d1_, &otro_, &d2_}) {
      SCOPED_TRACE(d->Dir());
      EXPECT_EQ(d->Leer("memoria/notas/d1-" + n + ".md"), "de d1, ronda " + n + "\n");
      EXPECT_EQ(d->Leer("memoria/notas/otro-" + n + ".md"), "de la copia, ronda " + n + "\n");
      EXPECT_EQ(d->Leer("memoria/notas/d2-" + n + ".md"), "de d2, ronda " + n + "\n");
      EXPECT_EQ(d->Leer("memoria/notas/b.md"), "b uno\n");
      const auto todo = Contenidos(*d);
      EXPECT_TRUE(todo.contains("a en d1, ronda " + n + "\n"));
      EXPECT_TRUE(todo.contains("a en la copia, ronda " + n + "!\n"));
      EXPECT_EQ(todo, referencia);
    }
  }
}

// d1 is put back from a copy of itself made while b.md held its second
// content; since the copy, d2 deleted b.md and d1 took the deletion in. The
// person then writes b.md again on d1, before its first pass, with one of
// its earlier contents: that write came after the deletion, and b.md holds
// it on both devices, with no copy. Left as the copy put it back, b.md is
// the copy not yet told of the deletion, and the deletion ends it.
TEST_F(Copia, LoEscritoOtraVezTrasVolverAUnaCopiaDondeSeBorroSeQueda) {
  const struct {
    const char* nombre;
    const char* escrito;  // what the person writes at b.md on d1 after the restore; nothing: left as put back
  } casos[] = {
      {"con lo que tenía en la copia", "b, la segunda\n"},
      {"con lo que tenía antes", "b uno\n"},
      {"sin tocarla", nullptr},
  };
  d1_.Escribir("notas/b.md", "b, la segunda\n");
  Pasar(d1_);
  Pasar(d2_);
  ASSERT_EQ(d2_.Leer("memoria/notas/b.md"), "b, la segunda\n");
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    if (d2_.Leer("memoria/notas/b.md") != "b, la segunda\n") {
      d1_.Escribir("notas/b.md", "b, la segunda\n");
      Pasar(d1_);
      Pasar(d2_);
    }
    ASSERT_EQ(d2_.Leer("memoria/notas/b.md"), "b, la segunda\n");
    Copiar(d1_, otro_);  // the backup
    // d2 deletes the note half an hour before the person writes it again.
    const std::time_t ahora = ::time(nullptr);
    d2_.Usar().Ahora = [ahora] { return comun::tiempo::Instante{ahora - 1800, 0, 0}; };
    std::filesystem::remove(d2_.Memoria() + "/notas/b.md");
    Pasar(d2_);
    d2_.Usar().Ahora = nullptr;
    Pasar(d1_);
    ASSERT_EQ(d1_.Leer("memoria/notas/b.md"), "<no existe>");
    Copiar(otro_, d1_);  // the restore
    ASSERT_EQ(d1_.Leer("memoria/notas/b.md"), "b, la segunda\n");
    if (c.escrito != nullptr) {
      t_.Escribir("d1/memoria/notas/b.md", c.escrito);
      const struct timespec t[2] = {{ahora - 60, 0}, {ahora - 60, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (d1_.Memoria() + "/notas/b.md").c_str(), t, 0), 0);
    }
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
      Pasar(d1_);
      Pasar(d2_);
    }
    for (const Dispositivo* d : {&d1_, &d2_}) {
      SCOPED_TRACE(d->Dir());
      EXPECT_EQ(d->Leer("memoria/notas/b.md"), c.escrito != nullptr ? c.escrito : "<no existe>");
      EXPECT_EQ(dispositivos::contarConflictos(d->Memoria()), 0);
    }
  }
}

}  // namespace
