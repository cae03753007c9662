// An inbox merged on three devices that each took in the others' lines in
// their own order, one of them through a pass killed before it saved its
// state: the merge of a later version against a base older than what the
// file and the version share adds none of their lines again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "pruebas/sincronizar/averias.h"
#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/filas.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Equipo;

class BandejaDeTres : public pruebas::Filas {
 protected:
  static std::string LeerTodo(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // Every device, every pass, until nothing moves (bounded).
  void Todos(std::initializer_list<Equipo*> equipos) {
    for (int vuelta = 0; vuelta < 8; ++vuelta) {
      reloj_.Avanzar(30);
      bool quieto = true;
      for (Equipo* e : equipos) {
        auto r = e->Pasar();
        EXPECT_TRUE(r) << e->motor.Nombre << ": " << r.error().Texto();
        if (r && r->Subidos + r->Aplicados + r->Pendientes + static_cast<int>(r->Conflictos.size()) > 0) quieto = false;
      }
      if (quieto) return;
    }
    ADD_FAILURE() << "los dispositivos no se quedan quietos";
  }
};

// B's line «w» and A's line «x» are made at once on the inbox everyone
// holds. C, with a line «c» of its own, takes in x and then w, and its
// file holds c, x, w (the side that sorts first leads); A takes in w and
// holds w, x, then adds «a». C then merges A's version against the base
// its record names, A's first one (x only): the file holds w past it, and
// the version does too, in another order. The same on A when C's file
// comes up. Whether C's pass that took in x and w ends whole, dies at its
// upload, or dies after its upload and before saving its state, every
// device ends with each line once.
TEST_F(BandejaDeTres, UnaPasadaMuertaNoRepiteUnaLinea) {
  enum class Muerte { kNinguna, kAlSubir, kAntesDeGuardar };
  struct Caso {
    const char* caso;
    Muerte muerte;
  };
  const Caso kFilas[] = {
      {"la pasada de C acaba entera", Muerte::kNinguna},
      {"la pasada de C muere al subir su archivo", Muerte::kAlSubir},
      {"la pasada de C muere tras subir, antes de guardar su estado", Muerte::kAntesDeGuardar},
  };
  const std::string kLineas[] = {"# Aprendizajes", "- 1 c", "- 2 w", "- 3 x", "- 4 a"};
  for (const Caso& f : kFilas) {
    SCOPED_TRACE(f.caso);
    const std::string raiz = Fila();
    auto almacen = pruebas::BovedaEnCarpeta(BovedaDe(raiz));
    auto averiado = std::make_shared<pruebas::Averiado>(almacen);
    Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
    Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    Equipo c(averiado, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
    a.Escribir("aprendizajes.md", "# Aprendizajes\n");
    Todos({&a, &b, &c});

    // A's x is on its way while B adds w: both are made on the first inbox.
    Anadir(a, "- 3 x");
    Pasar(a);
    const std::string deA = BovedaDe(raiz) + "/cambios/" + a.id;
    fs::rename(deA, raiz + "/en-camino");
    Anadir(b, "- 2 w");
    Pasar(b);
    fs::rename(raiz + "/en-camino", deA);

    Anadir(c, "- 1 c");
    const std::string estado = LeerTodo(c.estado);
    if (f.muerte == Muerte::kAlSubir) averiado->Fallar(pruebas::Op::kPoner, 1, pruebas::SinRespuesta());
    reloj_.Avanzar(60);
    (void)c.Pasar();
    ASSERT_EQ(c.Leer("aprendizajes.md"), "# Aprendizajes\n- 1 c\n- 3 x\n- 2 w\n");
    if (f.muerte != Muerte::kNinguna) {
      fs::remove(c.estado + ".subiendo");
      std::ofstream(c.estado, std::ios::binary | std::ios::trunc) << estado;
    }
    Pasar(a);
    Anadir(a, "- 4 a");
    Pasar(a);
    Pasar(c);
    Todos({&a, &b, &c});

    const std::string final = c.Leer("aprendizajes.md");
    for (const std::string& l : kLineas) {
      std::size_t veces = 0;
      for (std::size_t p = 0; (p = ("\n" + final).find("\n" + l + "\n", p)) != std::string::npos; ++p) ++veces;
      EXPECT_EQ(veces, 1u) << l << " en\n" << final;
    }
    EXPECT_EQ(a.Leer("aprendizajes.md"), final);
    EXPECT_EQ(b.Leer("aprendizajes.md"), final);
  }
}

}  // namespace
}  // namespace sincronizar
