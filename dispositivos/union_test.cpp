// A device that joins a vault over a folder store with notes of its own in
// its folder: a note the vault deleted before it joined comes back on every
// device; the notes of a device whose changes were taken out of the vault
// by hand do not reach it, and its status says so until that device syncs
// again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "dispositivos/ayuda_test.h"
#include "dispositivos/estado.h"
#include "sincronizar/estado.h"

namespace {

namespace fs = std::filesystem;
using pruebas::Dispositivo;

class Union : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("KOBREL_LLAVERO"); }

  std::string Boveda() const { return "carpeta:" + t_.ruta() + "/boveda"; }

  // d1 activates the vault with its folder; `d` joins it.
  void Activar(Dispositivo& d1) {
    d1.ConMemoria();
    auto p = d1.Usar().Activar(ctx_, Boveda());
    ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
    auto codigo = d1.Usar().Codigo();
    ASSERT_TRUE(codigo);
    palabras_ = pruebas::Palabras(*codigo);
    id_ = codigo->Llaves().ID;
  }
  void Unir(Dispositivo& d) {
    d.ConMemoria();
    fs::remove(d.Memoria() + "/perfil.md");
    auto p = d.Usar().Unirse(ctx_, palabras_, Boveda());
    ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
  }
  void Pasar(Dispositivo& d) {
    auto p = d.Usar().Pasar(ctx_);
    ASSERT_TRUE(p.resultado) << d.Dir() << ": " << p.resultado.error().Texto();
  }
  std::string Id(Dispositivo& d) {
    auto e = sincronizar::LeerEstado(d.Dir() + "/sincronizacion/estado.json");
    EXPECT_TRUE(e);
    return e ? e->Dispositivo : "";
  }
  dispositivos::Visible Ultima(Dispositivo& d) {
    d.Usar();
    auto e = dispositivos::LeerEstado();
    EXPECT_TRUE(e && e->Ultima);
    return e && e->Ultima ? *e->Ultima : dispositivos::Visible{};
  }

  // Every file of a memory folder, conflict copies included, with its content.
  static std::map<std::string, std::string> Contenido(const std::string& carpeta) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::recursive_directory_iterator(carpeta)) {
      if (!e.is_regular_file() || e.path().filename().string().starts_with(".")) continue;
      std::ifstream f(e.path(), std::ios::binary);
      m[fs::relative(e.path(), carpeta).string()] = std::string(std::istreambuf_iterator<char>(f), {});
    }
    return m;
  }

  pruebas::CarpetaTemporal t_;
  const comun::Contexto ctx_;
  std::string palabras_;
  std::string id_;
};

// d2 deletes a note and sends it (its first change, and its first snapshot,
// without the note); d3 joins holding that note. d1 reads the deletion
// before d3 joins, or the two in one pass.
TEST_F(Union, LaNotaQueTraeQuienSeUneVuelveATodos) {
  const struct {
    const char* nombre;
    bool d1LeeAntes;  // d1 passes between the deletion and the join
  } casos[] = {
      {"d1 leyó el borrado antes de la unión", true},
      {"d1 lee el borrado y la nota en una pasada", false},
  };
  int n = 0;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const std::string sufijo = "-" + std::to_string(++n);
    fs::remove_all(t_.ruta() + "/boveda");
    Dispositivo d1{t_, "d1" + sufijo}, d2{t_, "d2" + sufijo}, d3{t_, "d3" + sufijo};
    d1.Escribir("notas/n.md", "la nota\n");
    ASSERT_NO_FATAL_FAILURE(Activar(d1));
    ASSERT_NO_FATAL_FAILURE(Unir(d2));
    ASSERT_EQ(d2.Leer("memoria/notas/n.md"), "la nota\n");
    fs::remove(d2.Memoria() + "/notas/n.md");
    ASSERT_NO_FATAL_FAILURE(Pasar(d2));
    if (caso.d1LeeAntes) {
      ASSERT_NO_FATAL_FAILURE(Pasar(d1));
      ASSERT_FALSE(fs::exists(d1.Memoria() + "/notas/n.md"));
    }
    d3.Escribir("notas/n.md", "la nota\n");
    ASSERT_NO_FATAL_FAILURE(Unir(d3));
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
      for (Dispositivo* d : {&d1, &d2, &d3}) ASSERT_NO_FATAL_FAILURE(Pasar(*d));
    }
    for (Dispositivo* d : {&d1, &d2, &d3}) {
      SCOPED_TRACE(d->Dir());
      EXPECT_EQ(d->Leer("memoria/notas/n.md"), "la nota\n");
      EXPECT_FALSE(fs::exists(d->Memoria() + "/conflictos"));
      EXPECT_EQ(Contenido(d->Memoria()), Contenido(d1.Memoria()));
    }
  }
}

// d1's changes and every snapshot are taken out of the vault while d1 is
// off; d3 joins: it does not get d1's note, and its status names d1 (and
// not d2, whose changes are there). Once d1 syncs again (and sends
// everything anew), d3 gets the note and its status no longer names d1.
TEST_F(Union, QuienSeUneDiceQueLeFaltaLoDeUnDispositivoQuitado) {
  Dispositivo d1{t_, "d1"}, d2{t_, "d2"}, d3{t_, "d3"};
  d1.Escribir("notas/de-d1.md", "solo la escribió d1\n");
  ASSERT_NO_FATAL_FAILURE(Activar(d1));
  d2.Escribir("notas/de-d2.md", "la escribió d2\n");
  ASSERT_NO_FATAL_FAILURE(Unir(d2));
  ASSERT_EQ(d2.Leer("memoria/notas/de-d1.md"), "solo la escribió d1\n");
  EXPECT_TRUE(Ultima(d2).Faltan.empty());

  const std::string boveda = t_.ruta() + "/boveda/" + id_;
  fs::remove_all(boveda + "/cambios/" + Id(d1));
  fs::remove_all(boveda + "/fotos");
  ASSERT_NO_FATAL_FAILURE(Pasar(d2));
  ASSERT_NO_FATAL_FAILURE(Unir(d3));
  EXPECT_FALSE(fs::exists(d3.Memoria() + "/notas/de-d1.md"));
  EXPECT_EQ(d3.Leer("memoria/notas/de-d2.md"), "la escribió d2\n");
  auto ultima = Ultima(d3);
  EXPECT_TRUE(ultima.Bien);
  EXPECT_EQ(ultima.Faltan, std::vector<std::string>{"d1"});

  ASSERT_NO_FATAL_FAILURE(Pasar(d1));
  ASSERT_NO_FATAL_FAILURE(Pasar(d3));
  EXPECT_EQ(d3.Leer("memoria/notas/de-d1.md"), "solo la escribió d1\n");
  EXPECT_TRUE(Ultima(d3).Faltan.empty());
}

}  // namespace
