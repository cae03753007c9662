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
#include <map>
#include <memory>
#include <mutex>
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
    a.OlvidarLoSellado();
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

// A store that counts the fetches of each object, and fails the fetch of
// the one it is told to with a system error, as the folder store words one.
class Contado : public pruebas::Envuelto {
 public:
  using Envuelto::Envuelto;
  comun::Resultado<std::string> Traer(const comun::Contexto& ctx, std::string_view nombre) const override {
    {
      std::lock_guard g(mu_);
      ++traidos_[std::string(nombre)];
      if (nombre == fallido_) {
        const std::string texto = "no he podido leer " + std::string(nombre) + " del almacén";
        return std::unexpected(
            comun::Error::Envolver(texto, comun::Error::DelSistema(texto, EIO), &almacen::ErrDelObjeto));
      }
    }
    return dentro_->Traer(ctx, nombre);
  }
  int Traidos(const std::string& nombre) const {
    std::lock_guard g(mu_);
    const auto it = traidos_.find(nombre);
    return it == traidos_.end() ? 0 : it->second;
  }
  void Fallar(std::string nombre) {
    std::lock_guard g(mu_);
    fallido_ = std::move(nombre);
  }

 private:
  mutable std::mutex mu_;
  mutable std::map<std::string, int> traidos_;
  std::string fallido_;
};

// What a row does to A's change 3 for B: a damage to its object, or (none)
// a fetch that fails. It returns what makes the change readable again.
struct Ilegible {
  const char* caso;
  const Dano* dano;
  // Whether the store lists the change while it cannot be read; when not,
  // its number is missing while later ones are listed.
  bool listado = true;
  // Whether the first edit on top of change 3 is another device's (C,
  // which read 3 before it was spoiled), and the second A's on top of it.
  bool deOtro = false;
};
const Ilegible kIlegibles[] = {
    {"bytes cambiados en medio", &kDanos[0]},
    {"vacío", &kDanos[1]},
    {"cortado", &kDanos[2]},
    {"no se puede leer", nullptr},
    {"no está todavía (falta su número)", &kDanos[3], false},
    {"vacío, y encima un cambio de otro dispositivo", &kDanos[1], true, true},
    {"no está todavía, y encima un cambio de otro dispositivo", &kDanos[3], false, true},
};

// A's changes 1 to 5 (nota.md, uno.md, dos.md, and dos.md edited twice:
// 4 on top of 3, 5 on top of 4) and B, which reads through a store that
// counts its fetches; B's first pass comes after change 1. In a row
// `deOtro`, the first edit of dos.md on top of 3 is C's and the second
// A's change 4, made on top of C's; C's id sorts before A's, so that B
// reads C first.
class Retenidos : public EsperaParcial {
 protected:
  struct Escena {
    std::string boveda;
    std::shared_ptr<Contado> contado;
    std::unique_ptr<Equipo> a, b, c;
    // The object names of the change A spoiled and of the two edits on top
    // of it.
    std::string tres, cuatro, cinco;
    std::function<void()> curar;
  };
  Escena Nueva(const Ilegible& fila) {
    const std::string raiz = Fila();
    Escena e{BovedaDe(raiz)};
    auto almacen = pruebas::BovedaEnCarpeta(e.boveda);
    e.contado = std::make_shared<Contado>(almacen);
    e.a = std::make_unique<Equipo>(almacen, llaves_, "A", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    e.b = std::make_unique<Equipo>(e.contado, llaves_, "B", reloj_, raiz);
    e.a->Escribir("nota.md", "base\n");
    Pasar(*e.a);
    Pasar(*e.b);
    const std::pair<const char*, const char*> pasos[] = {
        {"uno.md", "1\n"}, {"dos.md", "2\n"}, {"dos.md", "2\ncuatro\n"}, {"dos.md", "2\ncuatro\ncinco\n"}};
    for (const auto& [ruta, datos] : pasos) {
      Equipo* quien = e.a.get();
      if (fila.deOtro && std::string_view(datos) == "2\ncuatro\n") {
        e.c = std::make_unique<Equipo>(almacen, llaves_, "C", reloj_, raiz, 0, "aaaaaaaaaaaaa");
        quien = e.c.get();
        Pasar(*quien);
      }
      reloj_.Avanzar(60);
      quien->Escribir(ruta, datos);
      Pasar(*quien);
      if (quien != e.a.get()) Pasar(*e.a);
    }
    EXPECT_EQ(e.a->Estado().SiguienteCambio, fila.deOtro ? 5 : 6);
    e.tres = nombreDeCambio(e.a->id, 3);
    e.cuatro = fila.deOtro ? nombreDeCambio(e.c->id, 1) : nombreDeCambio(e.a->id, 4);
    e.cinco = nombreDeCambio(e.a->id, fila.deOtro ? 4 : 5);
    if (fila.dano != nullptr) {
      e.curar = fila.dano->poner(e.boveda + "/" + e.tres);
      if (fila.deOtro && !fila.listado) {
        // C's snapshot, which holds change 3, is late too: the number stays
        // missing.
        const std::string fotos = e.boveda + "/fotos/" + e.c->id;
        fs::rename(fotos, fotos + ".fuera");
        e.curar = [fotos, antes = e.curar] {
          antes();
          fs::rename(fotos + ".fuera", fotos);
        };
      }
    } else {
      e.contado->Fallar(e.tres);
      e.curar = [c = e.contado] { c->Fallar(""); };
    }
    return e;
  }
};

// While change 3 cannot be read (or its number is missing), the changes
// made on top of it, A's or another device's, are fetched once, not at
// every pass, and are counted as waiting from the first pass on; in the
// pass where change 3 reads, all three come, in order.
TEST_F(Retenidos, LoHechoEncimaDelQueEsperaNoSeTraeOtraVez) {
  for (const Ilegible& fila : kIlegibles) {
    SCOPED_TRACE(fila.caso);
    Escena e = Nueva(fila);
    Equipo& b = *e.b;
    for (int i = 0; i < 3; ++i) {
      reloj_.Avanzar(60);
      Pasar(b);
      EXPECT_EQ(b.ultimo.Esperando, 3) << "pasada " << i;
    }
    EXPECT_EQ(b.Leer("uno.md"), "1\n");
    EXPECT_FALSE(b.Existe("dos.md"));
    EXPECT_EQ(e.contado->Traidos(e.tres), fila.listado ? 3 : 0) << "lo que espera se trae en cada pasada";
    EXPECT_EQ(e.contado->Traidos(e.cuatro), 1);
    EXPECT_EQ(e.contado->Traidos(e.cinco), 1);

    e.curar();
    Pasar(b);
    EXPECT_EQ(b.Leer("dos.md"), "2\ncuatro\ncinco\n");
    EXPECT_EQ(b.ultimo.Esperando, 0);
    EXPECT_FALSE(b.Existe("conflictos"));
    const Estado estado = b.Estado();
    EXPECT_EQ(estado.Vistos.at(e.a->id), deCambio(e.cinco)->numero);
    if (fila.deOtro) {
      EXPECT_EQ(estado.Vistos.at(e.c->id), 1);
    }
    EXPECT_TRUE(estado.Esperando.empty());
    EXPECT_TRUE(estado.Retenidos.empty());
    if (HasFailure()) return;
  }
}

// Change 3 taken out of the store while 4 and 5 wait on it: nothing waits
// on a name no longer listed, so 4 is fetched again, and is held back again
// on the number now missing below it (nothing comes out of order), and not
// fetched again while that number is missing; 5 waits on 4, still there and
// held back. Once 3 is back and whole, all three come.
TEST_F(Retenidos, ElQueEsperaYaNoListadoLosDejaTraerOtraVez) {
  Escena e = Nueva(kIlegibles[1]);
  Equipo& b = *e.b;
  Pasar(b);
  ASSERT_EQ(e.contado->Traidos(e.cuatro), 1);
  const std::string ruta = e.boveda + "/" + e.tres;
  fs::rename(ruta, ruta + ".fuera");
  reloj_.Avanzar(60);
  Pasar(b);
  EXPECT_EQ(e.contado->Traidos(e.cuatro), 2);
  EXPECT_EQ(e.contado->Traidos(e.cinco), 1);
  EXPECT_FALSE(b.Existe("dos.md"));
  EXPECT_EQ(b.ultimo.Esperando, 3);
  reloj_.Avanzar(60);
  Pasar(b);
  EXPECT_EQ(e.contado->Traidos(e.cuatro), 2) << "retenido ahora sobre el número que falta";
  EXPECT_EQ(b.ultimo.Esperando, 3);
  fs::rename(ruta + ".fuera", ruta);
  e.curar();
  reloj_.Avanzar(60);
  Pasar(b);
  EXPECT_EQ(b.Leer("dos.md"), "2\ncuatro\ncinco\n");
  EXPECT_EQ(b.ultimo.Esperando, 0);
  EXPECT_FALSE(b.Existe("conflictos"));
  EXPECT_TRUE(b.Estado().Retenidos.empty());
}

// A day on: a change that still does not open is given up and what was
// made on top of it comes in that pass; one whose fetch still fails, or
// whose number is still missing, waits on, named in the status, and what
// is on top of it is still not fetched.
TEST_F(Retenidos, UnDiaDespues) {
  for (const Ilegible& fila : {kIlegibles[0], kIlegibles[3], kIlegibles[4]}) {
    SCOPED_TRACE(fila.caso);
    Escena e = Nueva(fila);
    Equipo& b = *e.b;
    Pasar(b);
    reloj_.Avanzar(86400);
    Pasar(b);
    if (fila.dano != nullptr && fila.listado) {
      EXPECT_EQ(b.Leer("dos.md"), "2\ncuatro\ncinco\n");
      EXPECT_EQ(b.ultimo.Saltados, 1);
      EXPECT_EQ(b.ultimo.Esperando, 0);
      EXPECT_TRUE(b.Estado().Retenidos.empty());
    } else {
      EXPECT_FALSE(b.Existe("dos.md"));
      EXPECT_EQ(b.ultimo.Esperando, 3);
      const std::map<std::string, std::vector<std::int64_t>> esperan{{"A", {3}}};
      EXPECT_EQ(b.ultimo.Esperan, esperan);
      EXPECT_EQ(e.contado->Traidos(e.cuatro), 1);
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace sincronizar
