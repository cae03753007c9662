// A device joining with a copy of the notes the vault holds (a folder
// copied from another device, its files dated when they were copied): the
// same notes, not edits of its own. Real devices on a folder store.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/equipo.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;

class CarpetaCopiada : public ::testing::Test {
 protected:
  // One pass of `e`, a minute after the last, which must go well.
  Informe Pasar(pruebas::Equipo& e) {
    reloj_.Avanzar(60);
    auto r = e.Pasar();
    EXPECT_TRUE(r) << e.motor.Nombre << ": " << r.error().Texto();
    return r ? *r : Informe{};
  }

  // The changes and snapshots the store at `boveda` holds (the devices'
  // announcements left out).
  static int Objetos(const std::string& boveda) {
    int n = 0;
    for (const char* d : {"/cambios", "/fotos"}) {
      if (!fs::exists(boveda + d)) continue;
      for (const auto& e : fs::recursive_directory_iterator(boveda + d)) n += e.is_regular_file() ? 1 : 0;
    }
    return n;
  }

  pruebas::CarpetaTemporal t_;
  pruebas::Reloj reloj_;
  boveda::Llaves llaves_ = pruebas::LlavesDePrueba();
};

// A syncs its notes; B joins holding a copy of A's folder, every file dated
// when it was copied. Each file holding the content of the latest version
// at its path is that version: B sends nothing (only the record), the store
// holds no more than before, and the edits either device makes next reach
// the other with no conflict copy. So whether B's first copy takes A's
// snapshot or reads A's changes themselves. A file of the copy holding an
// older content (A edited the note after the copy was taken) is no longer
// the latest version: it stays the person's edit back to that content, as
// before, and its content is kept on both devices.
TEST_F(CarpetaCopiada, UnaCopiaDeLasNotasNoSeEnviaOtraVez) {
  constexpr int kNotas = 30;
  const struct {
    const char* caso;
    bool sinFoto;    // B's first copy reads A's changes, not a snapshot
    bool anterior;   // A edits a note after the copy was taken
  } casos[] = {
      {"desde la foto", false, false},
      {"desde los cambios", true, false},
      {"con una nota anterior", false, true},
  };
  for (const auto& f : casos) {
    SCOPED_TRACE(f.caso);
    const std::string raiz = t_.ruta() + "/" + f.caso;
    const std::string boveda = raiz + "/v/" + llaves_.ID;
    auto almacen = pruebas::BovedaEnCarpeta(boveda);
    pruebas::Equipo a(almacen, llaves_, "A", reloj_, raiz);
    for (int i = 0; i < kNotas; ++i) {
      a.Escribir("notas/n" + std::to_string(i) + ".md", "nota " + std::to_string(i) + "\n");
    }
    ASSERT_TRUE(Pasar(a).Foto);
    reloj_.Avanzar(3600);
    // The copy: the same bytes, every file dated now.
    pruebas::Equipo b(almacen, llaves_, "B", reloj_, raiz);
    for (const auto& [ruta, datos] : pruebas::Contenido(a.carpeta)) b.Escribir(ruta, datos);
    if (f.sinFoto) fs::remove_all(boveda + "/fotos");
    if (f.anterior) {
      a.Escribir("notas/n0.md", "nota 0 editada en A\n");
      Pasar(a);
    }
    const int antes = Objetos(boveda);

    const Informe i = Pasar(b);
    if (f.anterior) {
      // What a copy holding an older content did before: not the same note.
      EXPECT_TRUE(b.Existe("notas/n0.md"));
    } else {
      EXPECT_EQ(i.Subidos, 0);
      EXPECT_TRUE(i.Conflictos.empty());
      EXPECT_EQ(Objetos(boveda), antes);
    }
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
      Pasar(a);
      Pasar(b);
    }
    EXPECT_EQ(pruebas::Contenido(a.carpeta), pruebas::Contenido(b.carpeta));

    a.Escribir("notas/n1.md", "nota 1 editada en A\n");
    b.Escribir("notas/n2.md", "nota 2 editada en B\n");
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
      Pasar(a);
      Pasar(b);
    }
    EXPECT_EQ(pruebas::Contenido(a.carpeta), pruebas::Contenido(b.carpeta));
    EXPECT_EQ(b.Leer("notas/n1.md"), "nota 1 editada en A\n");
    EXPECT_EQ(a.Leer("notas/n2.md"), "nota 2 editada en B\n");
    std::multimap<std::string, std::string> porContenido;
    for (const auto& [ruta, datos] : pruebas::Contenido(a.carpeta)) porContenido.emplace(datos, ruta);
    if (f.anterior) {
      EXPECT_EQ(porContenido.count("nota 0\n"), 1u);
      EXPECT_EQ(porContenido.count("nota 0 editada en A\n"), 1u);
    } else {
      EXPECT_FALSE(fs::exists(a.carpeta + "/conflictos"));
      EXPECT_EQ(pruebas::Contenido(a.carpeta).size(), static_cast<std::size_t>(kNotas));
    }
  }
}

}  // namespace
}  // namespace sincronizar
