// Entries of the vault that no device wrote: each is that entry's fault,
// never the pass's. Two devices on a real folder store, the entry written by
// hand into the vault's folder: later notes cross both ways while it is
// there and after it is gone, a third device that joins gets every note, no
// pass waits on the entry, and none reads it into memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <span>

#include "comun/formato.h"
#include "pruebas/almacen/entradas.h"
#include "pruebas/almacen/envuelto.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/otra_vez.h"
#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/filas.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Contenido;
using pruebas::Equipo;

// A folder store that cannot deliver the objects it is told (as one does a
// special file, or one too large), and counts what is fetched, by name.
class Estropeado : public pruebas::Envuelto {
 public:
  using Envuelto::Envuelto;

  void Estropear(const std::string& nombre) {
    std::lock_guard g(mu_);
    rotos_.insert(nombre);
  }
  int Traidos(const std::string& nombre) const {
    std::lock_guard g(mu_);
    const auto it = traidos_.find(nombre);
    return it == traidos_.end() ? 0 : it->second;
  }

  comun::Resultado<std::string> Traer(const comun::Contexto& ctx, std::string_view nombre) const override {
    {
      std::lock_guard g(mu_);
      ++traidos_[std::string(nombre)];
      if (rotos_.contains(std::string(nombre))) {
        return std::unexpected(comun::Error::Envolver(std::string(nombre) + ": no es un archivo normal",
                                                      almacen::Error(almacen::ErrDelObjeto)));
      }
    }
    return dentro_->Traer(ctx, nombre);
  }

 private:
  mutable std::mutex mu_;
  std::set<std::string> rotos_;
  mutable std::map<std::string, int> traidos_;
};

// What a row gets to write its entry with.
struct Boveda {
  std::string raiz;  // the vault's folder in the store
  std::string a;     // the first device's id
  std::string b;     // the second's
  Estropeado& almacen;

  // Writes `datos` at `nombre` inside the vault's folder.
  void Escribir(const std::string& nombre, std::string_view datos) const {
    const fs::path p = fs::path(raiz) / nombre;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(datos.data(), static_cast<std::streamsize>(datos.size()));
  }

  // A name in the first device's folder, past every number it uses here.
  std::string Suyo() const { return "cambios/" + a + "/000000000099"; }

  // A folder beside the vault's, holding copies of the first device's
  // changes.
  std::string Fuera() const {
    const std::string fuera = fs::path(raiz).parent_path().parent_path() / "fuera";
    fs::copy(raiz + "/cambios/" + a, fuera, fs::copy_options::recursive);
    return fuera;
  }
};

std::string Azar(std::size_t n) {
  std::mt19937 g(65);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g());
  return s;
}

// One entry per row: the function writes it and returns what to remove to
// take it away again (relative to the vault's folder); `saltados`, what the
// second device's next pass counts as passed over, apart from damaged
// changes: an object under a device's name that is no change at all (a name
// no device makes is nobody's change and is not counted; one that sorts
// before what it has read is not listed again); `espera`, an object that may still become readable, fetched again
// at every pass.
struct Ajeno {
  const char* caso;
  std::function<std::string(const Boveda&)> poner;
  int saltados;
  bool espera = false;
};

const Ajeno kAjenos[] = {
    {"nombre fuera del alfabeto",
     [](const Boveda& v) {
       v.Escribir("cambios/a+b/000000000001", Azar(200));
       return std::string("cambios/a+b");
     },
     0},
    {"copia de la carpeta de un dispositivo",
     [](const Boveda& v) {
       fs::copy(v.raiz + "/cambios/" + v.a, v.raiz + "/cambios/" + v.a + " (1)", fs::copy_options::recursive);
       return "cambios/" + v.a + " (1)";
     },
     0},
    {"número con signo",
     [](const Boveda& v) {
       fs::copy_file(v.raiz + "/cambios/" + v.a + "/000000000001", v.raiz + "/cambios/" + v.a + "/+00000000001");
       return "cambios/" + v.a + "/+00000000001";
     },
     0},
    {"carpeta de dispositivo que no es ASCII",
     [](const Boveda& v) {
       v.Escribir("cambios/\xc3\xb1u/000000000001", Azar(200));
       return std::string("cambios/\xc3\xb1u");
     },
     0},
    {"foto bajo una carpeta fuera del alfabeto",
     [](const Boveda& v) {
       v.Escribir("fotos/a+b/000000000001_" + v.a + "-999", Azar(200));
       return std::string("fotos/a+b");
     },
     0},
    {"cambio que el almacén no entrega",
     [](const Boveda& v) {
       const std::string n = "cambios/" + v.a + "/000000000050";
       v.Escribir(n, Azar(200));
       v.almacen.Estropear(n);
       return n;
     },
     1},
    {"foto que el almacén no entrega",
     [](const Boveda& v) {
       const std::string n = "fotos/" + v.b + "/000000000009_" + v.a + "-1." + v.b + "-99";
       v.Escribir(n, Azar(200));
       v.almacen.Estropear(n);
       return n;
     },
     0},
    // What another program leaves under a device's own name: the first
    // device meets each of these as its own object too.
    {"tubería",
     [](const Boveda& v) {
       const std::string n = v.Suyo();
       EXPECT_EQ(::mkfifo((v.raiz + "/" + n).c_str(), 0600), 0);
       return n;
     },
     1},
    {"enlace a /dev/zero",
     [](const Boveda& v) {
       const std::string n = v.Suyo();
       fs::create_symlink("/dev/zero", v.raiz + "/" + n);
       return n;
     },
     1},
    {"archivo disperso de 1,1 GiB",
     [](const Boveda& v) {
       const std::string n = v.Suyo();
       EXPECT_TRUE(pruebas::Disperso(v.raiz + "/" + n, (off_t{11} << 30) / 10));
       return n;
     },
     1},
    {"enlace a una carpeta como objeto",
     [](const Boveda& v) {
       const std::string n = v.Suyo();
       fs::create_directory_symlink(v.Fuera(), v.raiz + "/" + n);
       return n;
     },
     1},
    {"enlace a una carpeta como carpeta de dispositivo",
     [](const Boveda& v) {
       // Named as a device would be, leading to copies of real changes.
       const std::string n = "cambios/zzzzzzzzzzzzz";
       fs::create_directory_symlink(v.Fuera(), v.raiz + "/" + n);
       return n;
     },
     0},
    {"2100 carpetas anidadas",
     [](const Boveda& v) {
       const std::string n = v.Suyo();
       EXPECT_TRUE(pruebas::Anidadas(v.raiz + "/" + n, 2100));
       return n;
     },
     1},
};

// Objects of the first device's own folder that the test's user cannot
// read; they hold only for a user that is not root.
const Ajeno kIlegibles[] = {
    {"objeto propio de 1 GiB que no se puede leer",
     [](const Boveda& v) {
       const std::string n = v.Suyo();
       EXPECT_TRUE(pruebas::Disperso(v.raiz + "/" + n, off_t{1} << 30, 0));
       return n;
     },
     1},
    {"objeto propio pequeño que no se puede leer",
     [](const Boveda& v) {
       const std::string n = v.Suyo();
       v.Escribir(n, Azar(200));
       EXPECT_EQ(::chmod((v.raiz + "/" + n).c_str(), 0), 0);
       return n;
     },
     0, true},
};

class Ajenos : public pruebas::Filas {
 protected:
  void Recorrer(std::span<const Ajeno> tabla);
};

// Every row of `tabla`, each in a vault of its own.
void Ajenos::Recorrer(std::span<const Ajeno> tabla) {
  for (const Ajeno& ajeno : tabla) {
    SCOPED_TRACE(ajeno.caso);
    const std::string raiz = Fila();
    const std::string boveda = BovedaDe(raiz);
    auto almacen = std::make_shared<Estropeado>(pruebas::BovedaEnCarpeta(boveda));
    std::vector<std::unique_ptr<Equipo>> equipos;
    const auto nuevo = [&](const std::string& nombre) -> Equipo& {
      equipos.push_back(std::make_unique<Equipo>(almacen, llaves_, nombre, reloj_, raiz));
      return *equipos.back();
    };
    int notas = 0;
    // A new note on `e`, and a pass of `e` and then of `otro`: both succeed,
    // and the note is on both.
    const auto cruza = [&](Equipo& e, Equipo& otro) {
      const std::string ruta = comun::Formato("notas/n%d.md", ++notas);
      reloj_.Avanzar(10);
      e.Escribir(ruta, "nota " + std::to_string(notas) + " de " + e.motor.Nombre + "\n");
      for (Equipo* q : {&e, &otro}) {
        auto r = q->Pasar();
        ASSERT_TRUE(r) << q->motor.Nombre << ": " << r.error().Texto();
      }
      EXPECT_EQ(otro.Leer(ruta), e.Leer(ruta)) << ruta;
    };
    // A device that joins now gets every note the first one has.
    const auto seUne = [&](const std::string& nombre) {
      Equipo& c = nuevo(nombre);
      for (int i = 0; i < 2; ++i) {
        auto r = c.Pasar();
        ASSERT_TRUE(r) << nombre << ": " << r.error().Texto();
      }
      EXPECT_EQ(Contenido(c.carpeta), Contenido(equipos[0]->carpeta)) << nombre;
    };

    Equipo& a = nuevo("A");
    Equipo& b = nuevo("B");
    cruza(a, b);
    const std::string quitar = ajeno.poner(Boveda{boveda, a.id, b.id, *almacen});
    cruza(a, b);
    EXPECT_EQ(b.ultimo.Ajenos, ajeno.saltados);
    EXPECT_EQ(b.ultimo.Saltados, 0) << "nada de esto es un cambio dañado";
    cruza(b, a);
    cruza(a, b);
    seUne("C");
    pruebas::Quitar(boveda + "/" + quitar);
    cruza(a, b);
    cruza(b, a);
    seUne("D");
    EXPECT_EQ(Contenido(a.carpeta), Contenido(b.carpeta));
    // Nothing another device could never write moved a number.
    EXPECT_EQ(a.Estado().SiguienteCambio, 5);
    EXPECT_EQ(b.Estado().Vistos[a.id], 4);
    // An object that is no change is fetched once by each device that
    // meets it, not at every pass; one that may still be read, again at
    // every pass.
    if (ajeno.espera) {
      EXPECT_GT(almacen->Traidos(quitar), 3);
    } else {
      EXPECT_LE(almacen->Traidos(quitar), 3);
    }
    if (HasFailure()) return;
  }
  // No entry was read whole: far below what one read of the large ones
  // takes.
  struct rusage uso {};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &uso), 0);
  EXPECT_LT(uso.ru_maxrss, 200 * 1024) << "KiB en su punto más alto";
}

TEST_F(Ajenos, NingunaEntradaAjenaParaANadie) { Recorrer(kAjenos); }

TEST_F(Ajenos, NiUnObjetoPropioQueNoSeLee) {
  // Unreadable files need a user that is not root.
  KOBREL_COMO_NADIE();
  Recorrer(kIlegibles);
}

// A snapshot, sealed as a device seals one, that claims to cover a device
// far past the changes it has listed: a device that joins takes the
// coverage no further than what is listed, so that device's next notes
// still come.
TEST_F(Ajenos, LaCoberturaDeUnaFotoNoPasaDeLoQueHay) {
  const std::string boveda = t_.ruta() + "/v/" + llaves_.ID;
  auto almacen = std::make_shared<Estropeado>(pruebas::BovedaEnCarpeta(boveda));
  Equipo a(almacen, llaves_, "A", reloj_, t_.ruta());
  a.Escribir("n1.md", "uno");
  ASSERT_TRUE(a.Pasar());
  const std::string real = nombreDeFoto(a.id, 1, {{a.id, 1}});
  foto f;
  ASSERT_TRUE(traer(comun::Contexto(), *almacen, llaves_, real, f));
  f.Cubre[a.id] = 999999;
  ASSERT_TRUE(poner(comun::Contexto(), *almacen, llaves_, nombreDeFoto(a.id, 2, f.Cubre), f));

  Equipo c(almacen, llaves_, "C", reloj_, t_.ruta());
  ASSERT_TRUE(c.Pasar());
  EXPECT_EQ(c.Leer("n1.md"), "uno");
  EXPECT_EQ(c.Estado().Vistos[a.id], 1);
  reloj_.Avanzar(10);
  a.Escribir("n2.md", "dos");
  ASSERT_TRUE(a.Pasar());
  ASSERT_TRUE(c.Pasar());
  EXPECT_EQ(c.Leer("n2.md"), "dos");
}

}  // namespace
}  // namespace sincronizar
