// Another device's change that cannot be read yet is read later: a store
// kept in step by a file-sync program shows objects late, out of order, cut
// or empty before they are whole, and a read may fail for a moment. Real
// devices on a real folder store, each entry made by hand in the vault's
// folder: nothing made on top of the change that waits is applied (what was
// not made on top of it comes meanwhile), no conflict copy
// appears that no device made, and once the object is whole and readable
// the notes reach every device within three passes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <span>

#include "pruebas/almacen/envuelto.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/otra_vez.h"
#include "pruebas/sincronizar/averias.h"
#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/filas.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Equipo;

// A store that fails the fetch of the objects it is told with a system
// error, as the folder store words one.
class Fallon : public pruebas::Envuelto {
 public:
  using Envuelto::Envuelto;

  void Fallar(const std::string& nombre, int e) {
    std::lock_guard g(mu_);
    fallos_[nombre] = e;
  }
  void Curar() {
    std::lock_guard g(mu_);
    fallos_.clear();
  }

  comun::Resultado<std::string> Traer(const comun::Contexto& ctx, std::string_view nombre) const override {
    {
      std::lock_guard g(mu_);
      if (const auto it = fallos_.find(std::string(nombre)); it != fallos_.end()) {
        const std::string texto = "no he podido leer " + std::string(nombre) + " del almacén";
        return std::unexpected(comun::Error::Envolver(texto, comun::Error::DelSistema(texto, it->second),
                                                      &almacen::ErrDelObjeto));
      }
    }
    return dentro_->Traer(ctx, nombre);
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, int> fallos_;
};

void EscribirArchivo(const std::string& ruta, std::string_view datos) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f.write(datos.data(), static_cast<std::streamsize>(datos.size()));
}

std::string LeerArchivo(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// What a row does to the object at `ruta` (its path on the disk) or to the
// reader's store; it returns what makes the object whole and readable again.
struct Falta {
  const char* caso;
  std::function<std::function<void()>(const std::string& ruta, const std::string& nombre, Fallon& lector)> poner;
};

const Falta kFaltas[] = {
    {"fuera de orden: llega después del siguiente",
     [](const std::string& ruta, const std::string&, Fallon&) {
       fs::rename(ruta, ruta + ".fuera");
       return std::function<void()>([ruta] { fs::rename(ruta + ".fuera", ruta); });
     }},
    {"cortado por la mitad",
     [](const std::string& ruta, const std::string&, Fallon&) {
       const std::string entero = LeerArchivo(ruta);
       EscribirArchivo(ruta, entero.substr(0, entero.size() / 2));
       return std::function<void()>([ruta, entero] { EscribirArchivo(ruta, entero); });
     }},
    {"vacío",
     [](const std::string& ruta, const std::string&, Fallon&) {
       const std::string entero = LeerArchivo(ruta);
       EscribirArchivo(ruta, "");
       return std::function<void()>([ruta, entero] { EscribirArchivo(ruta, entero); });
     }},
    {"error de lectura EIO",
     [](const std::string&, const std::string& nombre, Fallon& lector) {
       lector.Fallar(nombre, EIO);
       return std::function<void()>([&lector] { lector.Curar(); });
     }},
    {"tiempo agotado al leer",
     [](const std::string&, const std::string& nombre, Fallon& lector) {
       lector.Fallar(nombre, ETIMEDOUT);
       return std::function<void()>([&lector] { lector.Curar(); });
     }},
    {"permiso denegado al leer",
     [](const std::string&, const std::string& nombre, Fallon& lector) {
       lector.Fallar(nombre, EACCES);
       return std::function<void()>([&lector] { lector.Curar(); });
     }},
};

class Espera : public pruebas::Filas {
 protected:
  // The rows of `tabla`, each in a vault of its own: A edits nota.md
  // (change 2) and writes otra.md (change 3); the row spoils change 2 for
  // B; B passes, C (which reads change 2 whole) edits nota.md on top of it,
  // A edits it again; B passes; the row heals; then B and a device that
  // joins get everything, and nobody holds a conflict copy.
  void Recorrer(std::span<const Falta> tabla);
};

void Espera::Recorrer(std::span<const Falta> tabla) {
  for (const Falta& falta : tabla) {
    SCOPED_TRACE(falta.caso);
    const std::string raiz = Fila();
    const std::string boveda = BovedaDe(raiz);
    auto almacen = pruebas::BovedaEnCarpeta(boveda);
    auto lector = std::make_shared<Fallon>(almacen);
    // A, C and D read the store as it is; B through `lector`. The ids fix
    // the order B reads them in: C's change before A's.
    Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "zzzzzzzzzzzza");
    Equipo b(lector, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
    Equipo c(almacen, llaves_, "C", reloj_, raiz, 0, "ccccccccccccc");
    const auto pasar = [&](Equipo& e) {
      auto r = e.Pasar();
      ASSERT_TRUE(r) << e.motor.Nombre << ": " << r.error().Texto();
    };
    a.Escribir("nota.md", "v1\n");
    pasar(a);
    pasar(b);
    pasar(c);
    reloj_.Avanzar(60);
    a.Escribir("nota.md", "v2\n");
    a.Escribir("otra.md", "otra\n");
    pasar(a);  // 2: nota.md, 3: otra.md
    const std::string dos = nombreDeCambio(a.id, 2);
    pasar(c);
    ASSERT_EQ(c.Leer("nota.md"), "v2\n");
    const auto curar = falta.poner(boveda + "/" + dos, dos, *lector);
    a.OlvidarLoSellado();
    for (int i = 0; i < 2; ++i) {
      pasar(b);
      EXPECT_EQ(b.Leer("nota.md"), "v1\n");
      EXPECT_EQ(b.Leer("otra.md"), "otra\n") << "lo de A que no se hizo sobre el que espera llega";
      EXPECT_EQ(b.Estado().Vistos[a.id], 1);
      EXPECT_EQ(b.ultimo.Saltados, 0);
    }
    {
      // C writes no snapshot now: one would hold change 2, and B would take
      // it from there.
      Estado e = c.Estado();
      e.UltimaFoto = reloj_.ahora;
      ASSERT_TRUE(e.Guardar(c.estado));
    }
    reloj_.Avanzar(60);
    c.Escribir("nota.md", "v2\nde C\n");
    pasar(c);  // made on top of A's change 2
    reloj_.Avanzar(60);
    a.Escribir("otra.md", "otra\nde A\n");
    pasar(a);
    pasar(b);
    EXPECT_EQ(b.Leer("nota.md"), "v1\n") << "lo hecho sobre el que espera también espera";
    EXPECT_FALSE(b.Existe("conflictos"));
    curar();
    for (int i = 0; i < 3; ++i) pasar(b);
    pasar(a);
    pasar(c);
    for (Equipo* e : {&a, &b, &c}) {
      SCOPED_TRACE(e->motor.Nombre);
      EXPECT_EQ(e->Leer("nota.md"), "v2\nde C\n");
      EXPECT_EQ(e->Leer("otra.md"), "otra\nde A\n");
      EXPECT_FALSE(e->Existe("conflictos"));
    }
    EXPECT_TRUE(b.Estado().Esperando.empty());
    Equipo d(almacen, llaves_, "D", reloj_, raiz);
    pasar(d);
    EXPECT_EQ(d.Leer("nota.md"), "v2\nde C\n");
    EXPECT_EQ(d.Leer("otra.md"), "otra\nde A\n");
    if (HasFailure()) return;
  }
}

TEST_F(Espera, LoQueNoSePuedeLeerTodaviaSeLeeDespues) { Recorrer(kFaltas); }

// An object written before objects were readable by others, that the
// person opens later: as a user that is not root, the reader cannot open
// it until then.
TEST_F(Espera, UnPermisoQueSeAbreDespues) {
  KOBREL_COMO_NADIE();
  const Falta cerrado[] = {{"sin permiso de lectura hasta que se abre",
                            [](const std::string& ruta, const std::string&, Fallon&) {
                              EXPECT_EQ(::chmod(ruta.c_str(), 0), 0);
                              return std::function<void()>([ruta] { ::chmod(ruta.c_str(), 0644); });
                            }}};
  Recorrer(cerrado);
}

// A device that finds its next number taken by an object that is not its
// own, or whose upload may not have been kept, moves past it and says so in
// its next change: readers do not wait on that number.
TEST_F(Espera, UnNumeroSaltadoAPropositoNoSeEspera) {
  const std::string raiz = t_.ruta();
  const std::string boveda = raiz + "/v/" + llaves_.ID;
  auto almacen = std::make_shared<pruebas::Averiado>(pruebas::BovedaEnCarpeta(boveda));
  Equipo a(almacen, llaves_, "A", reloj_, raiz);
  Equipo b(almacen, llaves_, "B", reloj_, raiz);
  a.Escribir("uno.md", "1");
  ASSERT_TRUE(a.Pasar());
  ASSERT_TRUE(b.Pasar());
  // A foreign object at A's next number.
  ASSERT_TRUE(almacen->Poner(comun::Contexto(), nombreDeCambio(a.id, 2), "de otro programa"));
  reloj_.Avanzar(60);
  a.Escribir("dos.md", "2");
  ASSERT_TRUE(a.Pasar());
  EXPECT_EQ(a.Estado().SiguienteCambio, 4);
  ASSERT_TRUE(b.Pasar());
  EXPECT_EQ(b.Leer("dos.md"), "2");
  EXPECT_EQ(b.Estado().Vistos[a.id], 3);
  EXPECT_TRUE(b.Estado().Esperando.empty());
  EXPECT_EQ(b.ultimo.Saltados, 0);
  // An upload whose reply is lost and which was never kept: its number
  // stays used, and the next change names it as unused.
  reloj_.Avanzar(60);
  a.Escribir("tres.md", "3");
  almacen->Fallar(pruebas::Op::kPoner, 1, pruebas::SinRespuesta());
  ASSERT_FALSE(a.Pasar());
  reloj_.Avanzar(60);
  ASSERT_TRUE(a.Pasar());
  EXPECT_EQ(a.Estado().SiguienteCambio, 6);
  EXPECT_FALSE(fs::exists(boveda + "/" + nombreDeCambio(a.id, 4)));
  ASSERT_TRUE(b.Pasar());
  EXPECT_EQ(b.Leer("tres.md"), "3");
  EXPECT_EQ(b.Estado().Vistos[a.id], 5);
  EXPECT_TRUE(b.Estado().Esperando.empty());
}

// A "vistos" past every change a device has in the store (edited by hand,
// or left from a store emptied and filled again) is brought back, so that
// device's notes arrive again.
TEST_F(Espera, UnVistoPasadoDeLoQueHaySeTraeAtras) {
  const std::string raiz = t_.ruta();
  auto almacen = pruebas::BovedaEnCarpeta(raiz + "/v/" + llaves_.ID);
  Equipo a(almacen, llaves_, "A", reloj_, raiz);
  Equipo b(almacen, llaves_, "B", reloj_, raiz);
  a.Escribir("uno.md", "1");
  ASSERT_TRUE(a.Pasar());
  ASSERT_TRUE(b.Pasar());
  Estado e = b.Estado();
  e.Vistos[a.id] = 50;
  ASSERT_TRUE(e.Guardar(b.estado));
  ASSERT_TRUE(b.Pasar());
  EXPECT_EQ(b.Estado().Vistos[a.id], 1);
  reloj_.Avanzar(60);
  a.Escribir("dos.md", "2");
  ASSERT_TRUE(a.Pasar());
  ASSERT_TRUE(b.Pasar());
  EXPECT_EQ(b.Leer("dos.md"), "2");
}

// A file kept against a concurrent version goes up again on top of both;
// the other device, which could not read that yet, edited the file in the
// meantime on top of both too. When it reads the version sent again, which
// holds only what it took in already, its edit stays and no conflict copy
// is made: the one conflict gives one copy.
TEST_F(Espera, UnaVersionEnviadaOtraVezNoEsUnConflicto) {
  const std::string raiz = t_.ruta();
  auto almacen = pruebas::BovedaEnCarpeta(raiz + "/v/" + llaves_.ID);
  auto lector = std::make_shared<Fallon>(almacen);
  Equipo a(almacen, llaves_, "A", reloj_, raiz, 0, "aaaaaaaaaaaaa");
  Equipo b(lector, llaves_, "B", reloj_, raiz, 0, "bbbbbbbbbbbbb");
  const auto pasar = [&](Equipo& e) {
    auto r = e.Pasar();
    ASSERT_TRUE(r) << e.motor.Nombre << ": " << r.error().Texto();
  };
  a.Escribir("nota.md", "uno\n");
  pasar(a);
  pasar(b);
  reloj_.Avanzar(60);
  a.Escribir("nota.md", "de A\n", 5);
  b.Escribir("nota.md", "de B\n", 30);
  lector->Fallar(nombreDeCambio(a.id, 2), EIO);
  pasar(a);  // 2: "de A"
  pasar(b);  // waits on it, and sends "de B"
  lector->Curar();
  pasar(b);  // "de A" is the later: "de B" goes to a copy
  ASSERT_EQ(b.Leer("nota.md"), "de A\n");
  pasar(a);  // keeps "de A" against "de B", and sends it again on top of both
  const std::string otraVez = nombreDeCambio(a.id, 3);
  cambio c;
  ASSERT_TRUE(traer({}, *almacen, llaves_, otraVez, c));
  ASSERT_EQ(c.Datos, "de A\n");
  ASSERT_EQ(c.Bases.size(), 2u);
  lector->Fallar(otraVez, EIO);
  reloj_.Avanzar(60);
  b.Escribir("nota.md", "de B, otra vez\n");
  pasar(b);  // the edit goes up on top of both
  lector->Curar();
  for (int i = 0; i < 2; ++i) {
    pasar(b);
    pasar(a);
  }
  for (Equipo* e : {&a, &b}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_EQ(e->Leer("nota.md"), "de B, otra vez\n");
    std::vector<std::string> copias;
    for (const auto& [ruta, datos] : pruebas::Contenido(e->carpeta)) {
      if (ruta.starts_with("conflictos/")) copias.push_back(datos);
    }
    EXPECT_EQ(copias, std::vector<std::string>{"de B\n"});
  }
}

}  // namespace
}  // namespace sincronizar
