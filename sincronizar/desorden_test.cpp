// A device that reads the vault's versions in another order than they were
// made (it was behind, put back from a copy of itself, joined again, or
// one of its readings waits) ends on what the devices that read them in
// order end on. Real devices on a folder store, the store's objects hidden
// by hand where a row needs one device not to see them yet.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "pruebas/sincronizar/averias.h"
#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/filas.h"
#include "sincronizar/motor.h"
#include "sincronizar/objetos.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Equipo;

class Desorden : public pruebas::Filas {
 protected:
  // The row's store.
  std::shared_ptr<almacen::Carpeta> Almacen(const std::string& raiz) {
    boveda_ = BovedaDe(raiz);
    return pruebas::BovedaEnCarpeta(boveda_);
  }

  void Pasar(Equipo& e) {
    reloj_.Avanzar(60);
    auto r = e.Pasar();
    ASSERT_TRUE(r) << e.motor.Nombre << ": " << r.error().Texto();
  }

  // Every device, every pass, until nothing moves (bounded).
  void Todos(std::initializer_list<Equipo*> equipos) {
    for (int vuelta = 0; vuelta < 8; ++vuelta) {
      bool quieto = true;
      for (Equipo* e : equipos) {
        Pasar(*e);
        const auto& i = e->ultimo;
        if (i.Subidos + i.Aplicados + i.Pendientes + static_cast<int>(i.Conflictos.size()) > 0) quieto = false;
      }
      if (quieto) return;
    }
    ADD_FAILURE() << "los dispositivos no se quedan quietos";
  }

  // Device `e`'s changes in the store from number `desde` on.
  std::vector<std::string> Cambios(const Equipo& e, int desde = 1) const {
    std::vector<std::string> nombres;
    for (int n = desde; fs::exists(boveda_ + "/" + nombreDeCambio(e.id, n)); ++n) {
      nombres.push_back(nombreDeCambio(e.id, n));
    }
    return nombres;
  }

  // Hides the changes named from every device until shown again.
  void Esconder(const std::vector<std::string>& nombres) const {
    for (const std::string& n : nombres) fs::rename(boveda_ + "/" + n, boveda_ + "/" + n + ".fuera");
  }
  void Mostrar(const std::vector<std::string>& nombres) const {
    for (const std::string& n : nombres) fs::rename(boveda_ + "/" + n + ".fuera", boveda_ + "/" + n);
  }

  // What the conflict copies of a folder hold.
  static std::vector<std::string> Copias(const Equipo& e) {
    std::vector<std::string> copias;
    for (const auto& [ruta, datos] : pruebas::Contenido(e.carpeta)) {
      if (ruta.starts_with("conflictos/")) copias.push_back(datos);
    }
    return copias;
  }

  // Every device holds `nota` in nota.md ("<no existe>": none) and no
  // conflict copy.
  static void TodosTerminanEn(std::initializer_list<Equipo*> equipos, const std::string& nota) {
    for (Equipo* e : equipos) {
      SCOPED_TRACE(e->motor.Nombre);
      EXPECT_EQ(e->Leer("nota.md"), nota);
      EXPECT_EQ(Copias(*e), std::vector<std::string>{});
    }
  }

 private:
  std::string boveda_;
};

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

}  // namespace
}  // namespace sincronizar
