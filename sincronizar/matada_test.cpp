// A pass killed after it wrote other devices' versions into the folder and
// before it saved its state, on real devices over a folder store: the
// next pass never sends those versions as edits of its own, no device
// copies a version nobody changed, and an inbox line arrives once. And one
// killed after the store took its own changes: the passes after it take
// them back as this device's, even one that stops while doing so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "comun/archivos.h"
#include "pruebas/sincronizar/averias.h"
#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/filas.h"
#include "sincronizar/historia.h"
#include "sincronizar/motor.h"
#include "sincronizar/objetos.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Equipo;

class Matada : public pruebas::Filas {
 protected:
  sincronizar::Informe Pasar(Equipo& e) {
    auto r = e.Pasar();
    EXPECT_TRUE(r) << e.motor.Nombre << ": " << r.error().Texto();
    return r ? *r : sincronizar::Informe{};
  }

  // A pass of `e` killed right before it saved its state: what it wrote
  // into the folder stays, the state is the one it started from.
  void PasarYMorir(Equipo& e) {
    const std::string antes = LeerTodo(e.estado);
    Pasar(e);
    fs::remove(e.estado + ".subiendo");
    std::ofstream(e.estado, std::ios::binary | std::ios::trunc) << antes;
  }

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
        const auto i = Pasar(*e);
        if (i.Subidos + i.Aplicados + i.Pendientes + static_cast<int>(i.Conflictos.size()) > 0) quieto = false;
      }
      if (quieto) return;
    }
    ADD_FAILURE() << "los dispositivos no se quedan quietos";
  }

  // The conflict copies of a folder.
  static std::set<std::string> Copias(const Equipo& e) {
    std::set<std::string> c;
    for (const auto& [ruta, datos] : pruebas::Contenido(e.carpeta)) {
      if (ruta.starts_with("conflictos/")) c.insert(ruta + ": " + datos);
    }
    return c;
  }

  // The contents of the path `ruta` that device `id`'s changes hold.
  std::set<std::string> EnviadoPor(const std::string& raiz, const std::string& id, const std::string& ruta) {
    std::set<std::string> r;
    const std::string carpeta = BovedaDe(raiz) + "/cambios/" + id;
    if (!fs::is_directory(carpeta)) return r;
    auto almacen = pruebas::BovedaEnCarpeta(BovedaDe(raiz));
    for (const auto& f : fs::directory_iterator(carpeta)) {
      cambio c;
      const std::string nombre = "cambios/" + id + "/" + f.path().filename().string();
      if (traer(comun::Contexto(), *almacen, llaves_, nombre, c) && c.Ruta == ruta) r.insert(c.Datos);
    }
    return r;
  }
};

// A makes three versions of a note; B's pass writes the later ones over
// its file and dies before saving its state; A's change of the second
// version then reaches B late (not listed while the third is). B waits
// for that reading instead of sending A's version as its own; when it
// could not tell (the pass that died had written only the second version,
// whose change is the one missing), what it sent loses on every device to
// the version that went past it, with no copy.
TEST_F(Matada, LaVersionDeOtroQueUnaPasadaMuertaEscribioNoSaleComoPropia) {
  struct Caso {
    const char* caso;
    bool vioLaTercera;  // the pass that died wrote the third version too
  };
  const Caso kFilas[] = {
      {"la pasada muerta escribió la segunda y la tercera", true},
      {"la pasada muerta escribió solo la segunda", false},
  };
  for (const Caso& f : kFilas) {
    SCOPED_TRACE(f.caso);
    const std::string raiz = Fila();
    auto almacen = pruebas::BovedaEnCarpeta(BovedaDe(raiz));
    Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
    Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
    a.Escribir("notas/n.md", "v1\n");
    Todos({&a, &b, &c});
    ASSERT_EQ(b.Leer("notas/n.md"), "v1\n");

    const std::string cambios = BovedaDe(raiz) + "/cambios/" + a.id + "/";
    std::string segunda, tercera;
    for (const char* v : {"v2\n", "v3\n"}) {
      reloj_.Avanzar(60);
      a.Escribir("notas/n.md", v);
      Pasar(a);
    }
    for (const auto& o : fs::directory_iterator(cambios)) {
      const std::string n = o.path().filename().string();
      cambio x;
      if (!traer(comun::Contexto(), *almacen, llaves_, "cambios/" + a.id + "/" + n, x)) continue;
      if (x.Datos == "v2\n") segunda = n;
      if (x.Datos == "v3\n") tercera = n;
    }
    ASSERT_FALSE(segunda.empty());
    ASSERT_FALSE(tercera.empty());
    if (!f.vioLaTercera) fs::rename(cambios + tercera, raiz + "/tercera");
    reloj_.Avanzar(30);
    PasarYMorir(b);
    ASSERT_EQ(b.Leer("notas/n.md"), f.vioLaTercera ? "v3\n" : "v2\n");
    if (!f.vioLaTercera) fs::rename(raiz + "/tercera", cambios + tercera);
    // The second version's change is on its way: not listed.
    fs::rename(cambios + segunda, raiz + "/segunda");
    reloj_.Avanzar(30);
    const auto i = Pasar(b);
    if (f.vioLaTercera) {
      EXPECT_EQ(i.Subidos, 0);
      EXPECT_GT(i.Pendientes, 0);
    }
    Pasar(c);
    // Its maker always sees its own change whole.
    fs::rename(raiz + "/segunda", cambios + segunda);
    Todos({&a, &b, &c});

    for (const Equipo* e : {&a, &b, &c}) {
      EXPECT_EQ(e->Leer("notas/n.md"), "v3\n") << e->motor.Nombre;
      EXPECT_EQ(Copias(*e), std::set<std::string>{}) << e->motor.Nombre;
    }
    // The right maker: B never sent A's third version, nor, when it knew
    // it was A's, the second.
    const auto deB = EnviadoPor(raiz, b.id, "notas/n.md");
    EXPECT_FALSE(deB.contains("v3\n"));
    if (f.vioLaTercera) {
      EXPECT_EQ(deB, std::set<std::string>{});
    }
  }
}

// A's pass stores its change of a note and dies before saving (the mark
// stays); the person then edits the note again; the next pass stops while
// taking that change back (a fetch fails) after it has looked at the note.
// What that pass looked at is no file the state saw before the change: the
// pass after takes the change back as A's own, and the edit goes up on top
// of it, with no copy and no new id.
TEST_F(Matada, LoQueUnaPasadaMiroAlTomarDeVueltaNoEsLoQueElEstadoVio) {
  struct Caso {
    const char* caso;
    const char* ruta;  // where A's change and the person's edit are
    bool acordada;     // the note was agreed before A's change
  };
  const Caso kFilas[] = {
      {"una nota acordada", "notas/n.md", true},
      {"una nota nueva", "movidos/m.md", false},
  };
  for (const Caso& f : kFilas) {
    SCOPED_TRACE(f.caso);
    const std::string raiz = Fila();
    auto almacen = pruebas::BovedaEnCarpeta(BovedaDe(raiz));
    auto averiado = std::make_shared<pruebas::Averiado>(almacen);
    Equipo a(averiado, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
    Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    a.Escribir("perfil.md", "perfil\n");
    if (f.acordada) a.Escribir(f.ruta, "v1\n");
    Todos({&a, &b});

    reloj_.Avanzar(60);
    a.Escribir(f.ruta, "v2 de A\n");
    const std::string antes = LeerTodo(a.estado);
    const std::int64_t siguiente = a.Estado().SiguienteCambio;
    Pasar(a);
    std::ofstream(a.estado, std::ios::binary | std::ios::trunc) << antes;
    ASSERT_TRUE(comun::archivos::EscribirNormal(a.estado + ".subiendo", std::to_string(siguiente), 0644));

    reloj_.Avanzar(60);
    a.Escribir(f.ruta, "v3 de la persona\n");
    // The fetch after the first of A's own changes fails.
    const std::string propios = "cambios/" + a.id + "/";
    bool visto = false;
    averiado->alLlamar = [&](pruebas::Op op, std::string_view nombre) {
      if (op != pruebas::Op::kTraer || visto || !nombre.starts_with(propios)) return;
      visto = true;
      averiado->Fallar(pruebas::Op::kTraer, 1, almacen::Error(almacen::ErrLlena));
    };
    reloj_.Avanzar(60);
    EXPECT_FALSE(a.Pasar());
    averiado->alLlamar = nullptr;
    EXPECT_TRUE(visto);

    reloj_.Avanzar(60);
    EXPECT_FALSE(Pasar(a).NuevoId);
    Todos({&a, &b});
    for (const Equipo* e : {&a, &b}) {
      EXPECT_EQ(e->Leer(f.ruta), "v3 de la persona\n") << e->motor.Nombre;
      EXPECT_EQ(Copias(*e), std::set<std::string>{}) << e->motor.Nombre;
    }
  }
}

// B's pass writes A's new note and then C's later version of it, made on
// top of A's past many changes of C's, and dies before saving its state;
// the next pass meets A's version over that file. The file is no edit of
// B's however far on C's version stands in C's line: no copy on any
// device.
TEST_F(Matada, LaVersionQueUnaPasadaMuertaEscribioNoSeCopiaPorLejosQueEste) {
  const std::string raiz = Fila();
  auto almacen = pruebas::BovedaEnCarpeta(BovedaDe(raiz));
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(almacen, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
  a.Escribir("perfil.md", "perfil\n");
  Todos({&a, &b, &c});

  reloj_.Avanzar(60);
  a.Escribir("notas/n.md", "v1\n");
  Pasar(a);
  Pasar(c);
  ASSERT_EQ(c.Leer("notas/n.md"), "v1\n");
  reloj_.Avanzar(60);
  for (int i = 0; i < kMaximoAntepasados + 2; ++i) c.Escribir("otras/o" + std::to_string(i) + ".md", "o\n");
  Pasar(c);
  reloj_.Avanzar(60);
  c.Escribir("notas/n.md", "v2\n");
  Pasar(c);

  reloj_.Avanzar(30);
  PasarYMorir(b);
  ASSERT_EQ(b.Leer("notas/n.md"), "v2\n");
  reloj_.Avanzar(30);
  EXPECT_EQ(Pasar(b).Conflictos, std::vector<std::string>{});
  Todos({&a, &b, &c});
  for (const Equipo* e : {&a, &b, &c}) {
    EXPECT_EQ(e->Leer("notas/n.md"), "v2\n") << e->motor.Nombre;
    EXPECT_EQ(Copias(*e), std::set<std::string>{}) << e->motor.Nombre;
  }
}

}  // namespace
}  // namespace sincronizar
