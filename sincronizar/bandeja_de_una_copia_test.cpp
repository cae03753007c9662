// An inbox on a device that runs from a copy of itself: put back from a
// backup saved with the upload mark beside its state, or copied to a second
// computer whose store folder a file-sync program keeps in step with the
// first one's. Every device that read the same versions ends on the same
// text, holding every line appended.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "pruebas/sincronizar/averias.h"
#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/filas.h"
#include "pruebas/sincronizar/nube.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Contenido;
using pruebas::Equipo;

class BandejaDeUnaCopia : public pruebas::Filas {
 protected:
  // Every device passes, in turn, three times; `entre` runs after each pass.
  void Vueltas(std::initializer_list<Equipo*> equipos, const std::function<void()>& entre = {}) {
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
      for (Equipo* e : equipos) {
        Pasar(*e);
        if (entre) entre();
      }
    }
  }

  // The inbox is `bandeja` on every device, and the folders are alike.
  static void Iguales(std::initializer_list<Equipo*> equipos, const std::string& bandeja) {
    const Equipo& primero = **equipos.begin();
    for (const Equipo* e : equipos) {
      SCOPED_TRACE(e->carpeta);
      EXPECT_EQ(e->Leer("aprendizajes.md"), bandeja);
      EXPECT_EQ(Contenido(e->carpeta), Contenido(primero.carpeta));
    }
  }
};

// A's upload loses its reply, so the mark of its numbers stays beside the
// state, and A's whole set is saved then. A goes on: it sends the note the
// lost reply was about, takes in B's line and sends one of its own on top.
// Put back from the saved set, A finds those changes past the mark; its
// inbox is still the file the saved state last saw, at the content it
// agreed, so they were not made from this folder: they are read as made
// elsewhere under its id, and the inbox takes both lines.
TEST_F(BandejaDeUnaCopia, PuestaAtrasConSuMarcaTomaLoQueMandoDespues) {
  const std::string raiz = Fila();
  auto almacen = pruebas::BovedaEnCarpeta(BovedaDe(raiz));
  auto averiado = std::make_shared<pruebas::Averiado>(almacen);
  Equipo a(averiado, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  a.Escribir("aprendizajes.md", "# Aprendizajes\n- 1 de A\n");
  a.Escribir("x.md", "x\n");
  Vueltas({&a, &b});

  reloj_.Avanzar(60);
  a.Escribir("x.md", "x de A\n");
  averiado->Fallar(pruebas::Op::kPoner, 1, pruebas::SinRespuesta());
  reloj_.Avanzar(60);
  (void)a.Pasar();
  ASSERT_TRUE(fs::exists(a.estado + ".subiendo"));
  pruebas::CopiarConFechas(raiz + "/A", raiz + "/copia");

  Pasar(a);
  Anadir(b, "- 2 de B");
  Pasar(b);
  Pasar(a);
  Anadir(a, "- 3 de A");
  Pasar(a);
  Pasar(b);

  fs::remove_all(raiz + "/A");
  pruebas::CopiarConFechas(raiz + "/copia", raiz + "/A");
  Vueltas({&a, &b});
  Iguales({&a, &b}, "# Aprendizajes\n- 1 de A\n- 2 de B\n- 3 de A\n");
  EXPECT_EQ(a.Leer("x.md"), "x de A\n");
}

// A has only taken in B's inbox when it is copied, with its id and a store
// folder of its own, to a second computer. Each computer appends a line and
// sends it as the id's first change, and each then writes the id's first
// snapshot. The file-sync program keeps one of the two changes at that
// number. The computer whose change was put aside tells the other's object
// from its own, though its snapshot came after it, and takes its line in.
// Either way the program settles the clash.
TEST_F(BandejaDeUnaCopia, DosOrdenadoresConUnIdYSuPrimeraFoto) {
  for (const std::uint64_t semilla : {1u, 2u}) {
    SCOPED_TRACE(semilla);
    const std::string raiz = Fila();
    const std::string otraBoveda = raiz + "/v2/" + llaves_.ID;
    auto almacen = pruebas::BovedaEnCarpeta(BovedaDe(raiz));
    auto almacen2 = pruebas::BovedaEnCarpeta(otraBoveda);
    pruebas::Nube nube(BovedaDe(raiz), otraBoveda, semilla);
    Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
    Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    b.Escribir("aprendizajes.md", "# Aprendizajes\n- 1 de B\n");
    Vueltas({&b, &a});
    (void)nube.Sincronizar();

    Equipo a2(almacen2, llaves_, "A2", reloj_, raiz);
    fs::remove_all(a2.carpeta);
    pruebas::CopiarConFechas(a.carpeta, a2.carpeta);
    Estado e = a.Estado();
    e.Carpeta = a2.carpeta;
    ASSERT_TRUE(e.Guardar(a2.estado));
    a2.id = e.Dispositivo;
    a2.motor.Nombre = "A";

    Anadir(a, "- 2 de A");
    Anadir(a2, "- 3 de A2");
    Pasar(a);
    Pasar(a2);
    ASSERT_TRUE(a.ultimo.Foto);
    ASSERT_TRUE(a2.ultimo.Foto);
    (void)nube.Sincronizar();
    Vueltas({&a, &a2, &b}, [&] { (void)nube.Sincronizar(); });

    const std::string bandeja = b.Leer("aprendizajes.md");
    for (const char* l : {"- 1 de B\n", "- 2 de A\n", "- 3 de A2\n"}) {
      EXPECT_NE(bandeja.find(l), std::string::npos) << l << " en\n" << bandeja;
    }
    Iguales({&a, &a2, &b}, bandeja);
  }
}

}  // namespace
}  // namespace sincronizar
