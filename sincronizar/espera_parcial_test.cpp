// What waits for an object that cannot be read yet is only what was made on
// top of it: the device's later changes that do not name it come
// meanwhile, the pass says how many changes wait, and once the object is
// whole, or gone, nothing waits any more. A snapshot still on its way at a
// join waits as a change does, and an entry no device wrote at a device's
// number is never counted as a damaged change. Real devices on a folder
// store, each entry made by hand in the vault's folder.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "pruebas/almacen/envuelto.h"
#include "pruebas/carpeta/ayudas.h"
#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/filas.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Equipo;

void EscribirArchivo(const fs::path& ruta, std::string_view datos) {
  pruebas::Poner(ruta.parent_path(), ruta.filename(), std::string(datos));
}

// What a row does to the object at `ruta` (its path on the disk); it
// returns what makes it whole again.
struct Dano {
  const char* caso;
  std::function<std::function<void()>(const std::string& ruta)> poner;
};

std::function<void()> Cambiar(const std::string& ruta, const std::function<std::string(std::string)>& como) {
  const std::string entero = pruebas::Leer(ruta);
  EscribirArchivo(ruta, como(entero));
  return [ruta, entero] { EscribirArchivo(ruta, entero); };
}

const Dano kDanos[] = {
    {"bytes cambiados en medio",
     [](const std::string& ruta) {
       return Cambiar(ruta, [](std::string s) {
         s[s.size() / 2] = static_cast<char>(s[s.size() / 2] ^ 0x5a);
         return s;
       });
     }},
    {"vacío", [](const std::string& ruta) { return Cambiar(ruta, [](std::string) { return std::string(); }); }},
    {"cortado", [](const std::string& ruta) { return Cambiar(ruta, [](std::string s) { return s.substr(0, 30); }); }},
    {"no está todavía (llega tarde)",
     [](const std::string& ruta) {
       fs::rename(ruta, ruta + ".fuera");
       return std::function<void()>([ruta] { fs::rename(ruta + ".fuera", ruta); });
     }},
};

class EsperaParcial : public pruebas::Filas {
 protected:
  void Pasar(Equipo& e) {
    auto r = e.Pasar();
    ASSERT_TRUE(r) << e.motor.Nombre << ": " << r.error().Texto();
  }

  // A row of its own: its vault, and devices A and B that both hold A's
  // first note.
  struct Dos {
    std::string boveda;
    std::unique_ptr<Equipo> a, b;
  };
  Dos Nueva(std::string_view nota) {
    const std::string raiz = Fila();
    Dos d{BovedaDe(raiz)};
    auto almacen = pruebas::BovedaEnCarpeta(d.boveda);
    d.a = std::make_unique<Equipo>(almacen, llaves_, "A", reloj_, raiz);
    d.b = std::make_unique<Equipo>(almacen, llaves_, "B", reloj_, raiz);
    d.a->Escribir("nota.md", nota);
    Pasar(*d.a);
    Pasar(*d.b);
    return d;
  }
};

// A sends a.md, b.md and c.md as changes 2 to 4, and b.md is spoiled for
// B; A then edits b.md (5, made on top of 3) and c.md (6, on top of 4).
// B gets a.md and the latest c.md at once, and edits c.md; b.md waits, and
// so does change 5, and the pass counts both. Once change 3 is whole, B
// gets b.md and nothing is taken twice or copied.
TEST_F(EsperaParcial, SoloEsperaLoHechoEncimaDelQueNoSeLee) {
  for (const Dano& dano : kDanos) {
    SCOPED_TRACE(dano.caso);
    auto [boveda, pa, pb] = Nueva("base\n");
    Equipo& a = *pa;
    Equipo& b = *pb;
    reloj_.Avanzar(60);
    a.Escribir("a.md", "a\n");
    a.Escribir("b.md", "b\n");
    a.Escribir("c.md", "c\n");
    Pasar(a);  // 2: a.md, 3: b.md, 4: c.md
    const auto curar = dano.poner(boveda + "/" + nombreDeCambio(a.id, 3));
    reloj_.Avanzar(60);
    a.Escribir("b.md", "b\notra\n");
    a.Escribir("c.md", "c\notra\n");
    Pasar(a);  // 5: b.md on top of 3, 6: c.md on top of 4
    ASSERT_EQ(a.Estado().SiguienteCambio, 7);

    Pasar(b);
    EXPECT_EQ(b.Leer("a.md"), "a\n");
    EXPECT_EQ(b.Leer("c.md"), "c\notra\n") << "lo que no se hizo sobre el que espera llega";
    EXPECT_FALSE(b.Existe("b.md"));
    EXPECT_EQ(b.ultimo.Esperando, 2) << "el que no se lee y el que se hizo encima";
    EXPECT_EQ(b.ultimo.Saltados, 0);
    EXPECT_EQ(b.Estado().Vistos[a.id], 2) << "el que espera nunca cuenta como leído";

    // What came ahead is agreed like anything read in order: an edit made
    // on top of it goes up, and A takes it as a step forward.
    reloj_.Avanzar(60);
    b.Escribir("c.md", "c\notra\nde B\n");
    Pasar(b);
    EXPECT_EQ(b.ultimo.Subidos, 1);
    EXPECT_EQ(b.ultimo.Esperando, 2);
    Pasar(a);
    EXPECT_EQ(a.Leer("c.md"), "c\notra\nde B\n");

    curar();
    Pasar(b);
    Pasar(a);
    for (Equipo* e : {&a, &b}) {
      SCOPED_TRACE(e->motor.Nombre);
      EXPECT_EQ(e->Leer("b.md"), "b\notra\n");
      EXPECT_EQ(e->Leer("c.md"), "c\notra\nde B\n");
      EXPECT_FALSE(e->Existe("conflictos"));
    }
    EXPECT_EQ(b.ultimo.Esperando, 0);
    EXPECT_EQ(b.Estado().Vistos[a.id], 6);
    EXPECT_TRUE(b.Estado().Esperando.empty());
    EXPECT_TRUE(b.Estado().Adelantados.empty());
    if (HasFailure()) return;
  }
}

// An empty object at one of A's numbers, taken away again later: it is
// waited on while it is there, A's later notes come meanwhile, and once it
// is gone nothing waits for it, not even a day later.
TEST_F(EsperaParcial, UnNombreQueYaNoEstaNoSeEspera) {
  auto [boveda, pa, pb] = Nueva("1\n");
  Equipo& a = *pa;
  Equipo& b = *pb;
  const std::string suelto = boveda + "/" + nombreDeCambio(a.id, 9999);
  EscribirArchivo(suelto, "");
  Pasar(b);
  EXPECT_EQ(b.ultimo.Esperando, 1);
  EXPECT_TRUE(b.Estado().Esperando.contains(nombreDeCambio(a.id, 9999)));
  reloj_.Avanzar(60);
  a.Escribir("dos.md", "2\n");
  Pasar(a);
  Pasar(b);
  EXPECT_EQ(b.Leer("dos.md"), "2\n");
  fs::remove(suelto);
  Pasar(b);
  EXPECT_EQ(b.ultimo.Esperando, 0);
  EXPECT_TRUE(b.Estado().Esperando.empty());
  reloj_.Avanzar(2 * 86400);
  Pasar(b);
  EXPECT_TRUE(b.ultimo.Esperan.empty());
  EXPECT_EQ(b.ultimo.Saltados, 0);
}

// A store that counts the snapshots it delivers.
class Contador : public pruebas::Envuelto {
 public:
  using Envuelto::Envuelto;
  comun::Resultado<std::string> Traer(const comun::Contexto& ctx, std::string_view nombre) const override {
    auto r = dentro_->Traer(ctx, nombre);
    if (r && nombre.starts_with("fotos/")) ++fotos;
    return r;
  }
  mutable std::atomic<int> fotos{0};
};

// A snapshot that is empty or cut when a device joins waits, as a change
// does: the join takes nothing yet and says it is pending; once the
// snapshot is whole it is read, and nothing is counted as damaged.
TEST_F(EsperaParcial, UnaFotoQueLlegaAMediasSeLeeAlUnirse) {
  const Dano danos[] = {kDanos[1], kDanos[2]};
  for (const Dano& dano : danos) {
    SCOPED_TRACE(dano.caso);
    const std::string raiz = Fila();
    const std::string boveda = BovedaDe(raiz);
    auto almacen = pruebas::BovedaEnCarpeta(boveda);
    auto contador = std::make_shared<Contador>(almacen);
    Equipo a(almacen, llaves_, "A", reloj_, raiz);
    a.Escribir("uno.md", "1\n");
    a.Escribir("dos.md", "2\n");
    Pasar(a);
    ASSERT_TRUE(a.ultimo.Foto);
    std::vector<fs::path> fotos;
    for (const auto& f : fs::recursive_directory_iterator(boveda + "/fotos")) {
      if (f.is_regular_file()) fotos.push_back(f.path());
    }
    ASSERT_EQ(fotos.size(), 1u);
    const auto curar = dano.poner(fotos[0]);

    Equipo d(contador, llaves_, "D", reloj_, raiz);
    Pasar(d);
    EXPECT_EQ(d.ultimo.Pendientes, 1);
    EXPECT_EQ(d.ultimo.Saltados, 0);
    EXPECT_FALSE(d.Existe("uno.md"));
    EXPECT_FALSE(d.Estado().Arrancado);
    EXPECT_TRUE(d.Estado().Saltados.empty());
    reloj_.Avanzar(5);
    curar();
    const int antes = contador->fotos;
    Pasar(d);
    EXPECT_EQ(contador->fotos, antes + 1) << "la foto se lee";
    EXPECT_EQ(d.Leer("uno.md"), "1\n");
    EXPECT_EQ(d.Leer("dos.md"), "2\n");
    EXPECT_EQ(d.ultimo.Saltados, 0);
    EXPECT_EQ(d.ultimo.Pendientes, 0);
    const Estado e = d.Estado();
    EXPECT_TRUE(e.Arrancado);
    EXPECT_TRUE(e.Saltados.empty());
    EXPECT_TRUE(e.Esperando.empty());
    if (HasFailure()) return;
  }
}

// An entry no device wrote at A's next number (another program's bytes, or
// an empty object such as an S3 client leaves): A moves past it and says
// so, B gets A's note, and neither counts a damaged change.
TEST_F(EsperaParcial, LoAjenoEnElNumeroDeUnDispositivoNoEstaDanado) {
  const struct {
    const char* caso;
    std::string_view bytes;
  } filas[] = {{"bytes de otro programa", "de otro programa"}, {"objeto vacío", ""}};
  for (const auto& fila : filas) {
    SCOPED_TRACE(fila.caso);
    auto [boveda, pa, pb] = Nueva("1\n");
    Equipo& a = *pa;
    Equipo& b = *pb;
    EscribirArchivo(boveda + "/" + nombreDeCambio(a.id, 2), fila.bytes);
    Pasar(b);
    reloj_.Avanzar(60);
    a.Escribir("dos.md", "2\n");
    Pasar(a);
    Pasar(b);
    EXPECT_EQ(b.Leer("dos.md"), "2\n");
    for (Equipo* e : {&a, &b}) {
      SCOPED_TRACE(e->motor.Nombre);
      EXPECT_EQ(e->ultimo.Saltados, 0);
      EXPECT_EQ(e->ultimo.Esperando, 0);
      EXPECT_TRUE(e->Estado().Esperando.empty());
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace sincronizar
