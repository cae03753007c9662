// A device that meets, under its own id, objects it did not write: put back
// from a backup, copied to a second computer, or a second computer whose
// store folder a file-sync program keeps in step with the first one's. What
// the person did on it before it met them reaches every device, with a
// conflict copy only where another device changed the same note.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comun/formato.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/averias.h"
#include "pruebas/sincronizar/equipo.h"
#include "sincronizar/motor.h"
#include "sincronizar/objetos.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Contenido;
using pruebas::Equipo;

std::string Leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// `linea` added at the end of `e`'s inbox.
void Anadir(Equipo& e, const std::string& linea) {
  e.Escribir("aprendizajes.md", e.Leer("aprendizajes.md") + linea, 5);
}

// A device that ends with no conflict copy and the same folder as `otro`.
void SinCopiasComo(const Equipo& e, const Equipo& otro) {
  for (const auto& [ruta, datos] : Contenido(e.carpeta)) {
    EXPECT_FALSE(ruta.starts_with("conflictos/")) << ruta << ": " << datos;
  }
  EXPECT_EQ(Contenido(e.carpeta), Contenido(otro.carpeta));
}

// A file-sync program over two store folders: what one has and the other
// lacks is copied over; where both hold one name with other bytes, the
// first folder's object stays and the second's is kept beside it under
// another name in both.
void SincronizarCarpetas(const fs::path& a, const fs::path& b) {
  std::map<std::string, std::pair<std::string, std::string>> hay;  // name: (a's, b's)
  for (const auto& [raiz, lado] : {std::pair{a, 0}, std::pair{b, 1}}) {
    for (const auto& e : fs::recursive_directory_iterator(raiz)) {
      if (!e.is_regular_file() || e.path().filename().string().starts_with('.')) continue;
      auto& par = hay[fs::relative(e.path(), raiz).string()];
      (lado == 0 ? par.first : par.second) = Leer(e.path());
    }
  }
  const auto poner = [](const fs::path& p, const std::string& datos) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << datos;
  };
  for (const auto& [nombre, par] : hay) {
    if (par.second.empty()) {
      poner(b / nombre, par.first);
    } else if (par.first.empty()) {
      poner(a / nombre, par.second);
    } else if (par.first != par.second) {
      poner(b / nombre, par.first);
      poner(a / (nombre + " (copia en conflicto de Portátil)"), par.second);
      poner(b / (nombre + " (copia en conflicto de Portátil)"), par.second);
    }
  }
}

enum class Como { kRestaurado, kDosOrdenadores, kDosOrdenadoresConCarpetaSincronizada };

class MismoId : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  // A world of its own for each entry of the table.
  struct Mundo {
    pruebas::CarpetaTemporal t;
    pruebas::Reloj reloj;
    boveda::Llaves llaves = pruebas::LlavesDePrueba();
    std::shared_ptr<almacen::Carpeta> almacen;
    std::shared_ptr<almacen::Carpeta> almacenB;  // the second computer's copy of the store folder
    std::unique_ptr<Equipo> d1, d2, d1b;
    Equipo* t_ = nullptr;  // the device that meets what it did not write
    int nuevosIds = 0;

    Mundo() {
      almacen = pruebas::BovedaEnCarpeta(t.ruta() + "/almacen/boveda");
      almacenB = pruebas::BovedaEnCarpeta(t.ruta() + "/almacenB/boveda");
      d1 = std::make_unique<Equipo>(almacen, llaves, "D1", reloj, t.ruta());
      d2 = std::make_unique<Equipo>(almacen, llaves, "D2", reloj, t.ruta());
    }

    void Sincronizar() { SincronizarCarpetas(t.ruta() + "/almacen/boveda", t.ruta() + "/almacenB/boveda"); }

    // The file-sync program keeps the second computer's object where both
    // computers sent one.
    void GanaElOtro() { SincronizarCarpetas(t.ruta() + "/almacenB/boveda", t.ruta() + "/almacen/boveda"); }

    // At `id`'s number `n`, where both computers sent an object, the
    // file-sync program keeps the second computer's, the first one's beside
    // it, and brings the two store folders level.
    void GuardaElDelOtro(const std::string& id, std::int64_t n) {
      const fs::path a = fs::path(t.ruta()) / "almacen/boveda" / nombreDeCambio(id, n);
      const fs::path b = fs::path(t.ruta()) / "almacenB/boveda" / nombreDeCambio(id, n);
      fs::rename(a, a.string() + " (copia en conflicto de Portátil)");
      fs::copy_file(b, a);
      Sincronizar();
    }

    // `vueltas` rounds of passes in `orden`, the file-sync program bringing
    // the second computer's store folder level after each pass.
    void Vueltas(const std::vector<Equipo*>& orden, int vueltas) {
      for (int vuelta = 0; vuelta < vueltas; ++vuelta) {
        for (Equipo* e : orden) {
          Pasar(*e);
          Sincronizar();
        }
      }
    }

    void Pasar(Equipo& e) {
      reloj.Avanzar(60);
      auto r = e.Pasar();
      ASSERT_TRUE(r) << e.motor.Nombre << ": " << r.error().Texto();
      if (r->NuevoId) ++nuevosIds;
    }

    // D1 sends b.md and c.md, and D2 reads them.
    void Empezar() {
      for (const char* r : {"b.md", "c.md"}) d1->Escribir(r, std::string(1, r[0]) + "\n");
      Pasar(*d1);
      Pasar(*d2);
    }

    // The copy of D1 on a second computer: its folder and its state, the
    // same id, on the store given.
    void Clonar(std::shared_ptr<almacen::Carpeta> donde) {
      d1b = std::make_unique<Equipo>(std::move(donde), llaves, "D1b", reloj, t.ruta());
      fs::remove_all(d1b->carpeta);
      pruebas::CopiarConFechas(d1->carpeta, d1b->carpeta);
      Estado e = d1->Estado();
      e.Carpeta = d1b->carpeta;
      ASSERT_TRUE(e.Guardar(d1b->estado));
      d1b->id = e.Dispositivo;
      d1b->motor.Nombre = "D1";  // the same settings: the same name
    }

    // The snapshots in the first computer's store folder.
    std::set<fs::path> Fotos() const {
      std::set<fs::path> hay;
      for (const auto& e : fs::recursive_directory_iterator(t.ruta() + "/almacen/boveda/fotos")) {
        if (e.is_regular_file() && !e.path().filename().string().starts_with('.')) hay.insert(e.path());
      }
      return hay;
    }

    // One pass of `e` while every snapshot but those of `solo` is late in
    // the store (hidden, as an upload on its way is).
    void PasarCon(Equipo& e, const std::set<fs::path>& solo) {
      std::vector<fs::path> escondidas;
      for (const fs::path& f : Fotos()) {
        if (solo.contains(f)) continue;
        fs::rename(f, f.parent_path() / ("." + f.filename().string()));
        escondidas.push_back(f);
      }
      Pasar(e);
      for (const fs::path& f : escondidas) fs::rename(f.parent_path() / ("." + f.filename().string()), f);
    }

    // D1's copy on a second computer whose copy of the store folder a
    // file-sync program has just brought level with the first one's.
    Equipo& DetrasDeUnaCarpetaSincronizada() {
      Sincronizar();
      Clonar(almacenB);
      return *d1b;
    }
  };

  struct Acto {
    const char* nombre;
    // Done on the other device before D1's set is saved or copied.
    std::function<void(Mundo&)> antes;
    // Done on the other device after it, before the person acts.
    std::function<void(Mundo&)> despues;
    // What the person does on the device put back or copied.
    std::function<void(Equipo&)> hacer;
    const char* ruta;
    const char* queda;  // nullptr: deleted everywhere
    bool copia;         // one conflict copy, holding the other side
    const char* otra;
  };

  void Probar(Como como, const Acto& a) {
    SCOPED_TRACE(std::string(a.nombre) + " / " + std::to_string(static_cast<int>(como)));
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    for (const char* r : {"b.md", "c.md", "e.md", "n.md", "u.md"}) d1.Escribir(r, std::string(1, r[0]) + "\n");
    m.Pasar(d1);
    m.Pasar(d2);
    if (a.antes) {
      a.antes(m);
      m.Pasar(d2);
      m.Pasar(d1);
    }
    const std::string guardado = m.t.ruta() + "/copia";
    if (como == Como::kRestaurado) {
      pruebas::CopiarConFechas(m.t.ruta() + "/D1", guardado);
    } else if (como == Como::kDosOrdenadores) {
      m.Clonar(m.almacen);
    } else {
      m.DetrasDeUnaCarpetaSincronizada();
    }
    // D1 goes on writing under its id.
    d1.Escribir("mas.md", "más de D1\n");
    m.Pasar(d1);
    if (a.despues) {
      a.despues(m);
      m.Pasar(d2);
    }
    if (como == Como::kRestaurado) {
      fs::remove_all(m.t.ruta() + "/D1");
      pruebas::CopiarConFechas(guardado, m.t.ruta() + "/D1");
      m.t_ = &d1;
    } else {
      m.t_ = m.d1b.get();
    }
    Equipo& t = *m.t_;
    a.hacer(t);
    std::vector<Equipo*> todos{&d1, &d2};
    if (m.d1b) todos.push_back(m.d1b.get());
    if (como == Como::kDosOrdenadoresConCarpetaSincronizada) {
      // Each computer sends the next number in its own copy of the folder
      // before the file-sync program meets the two.
      m.Pasar(t);
      m.Sincronizar();
    }
    std::vector<Equipo*> orden{&t};
    for (Equipo* e : todos) {
      if (e != &t) orden.push_back(e);
    }
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
      for (Equipo* e : orden) {
        m.Pasar(*e);
        if (como == Como::kDosOrdenadoresConCarpetaSincronizada) m.Sincronizar();
      }
    }
    EXPECT_EQ(m.nuevosIds, 1);
    for (Equipo* e : todos) {
      SCOPED_TRACE(e->motor.Nombre);
      std::map<std::string, std::string> copias;
      for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
        if (ruta.starts_with("conflictos/")) copias[ruta] = datos;
      }
      EXPECT_EQ(e->Leer("mas.md"), "más de D1\n");
      if (a.queda == nullptr) {
        EXPECT_FALSE(e->Existe(a.ruta));
      } else {
        EXPECT_EQ(e->Leer(a.ruta), a.queda);
      }
      if (a.copia) {
        ASSERT_EQ(copias.size(), 1u);
        EXPECT_EQ(copias.begin()->second, a.otra);
      } else {
        EXPECT_TRUE(copias.empty()) << copias.begin()->first;
      }
      EXPECT_EQ(Contenido(e->carpeta), Contenido(d2.carpeta));
    }
    // «Tus dispositivos», on every device: no id left over from a restore;
    // the computer that kept the old id stays listed beside the one that
    // went on from it.
    for (Equipo* e : todos) {
      SCOPED_TRACE(e->motor.Nombre);
      auto lista = e->motor.Dispositivos(comun::Contexto());
      ASSERT_TRUE(lista) << lista.error().Texto();
      EXPECT_EQ(lista->size(), como == Como::kRestaurado ? 2u : 3u);
    }
  }

  static std::vector<Acto> Actos() {
    return {
        {"una nota que nadie más tocó, editada", nullptr, nullptr,
         [](Equipo& t) { t.Escribir("b.md", "b editada aquí\n", 5); }, "b.md", "b editada aquí\n", false, nullptr},
        {"una nota borrada", nullptr, nullptr, [](Equipo& t) { t.Borrar("c.md"); }, "c.md", nullptr, false, nullptr},
        {"la edición de otro dispositivo, deshecha",
         [](Mundo& m) { m.d2->Escribir("u.md", "u de D2\n", 5); }, nullptr,
         [](Equipo& t) { t.Escribir("u.md", "u\n", 5); }, "u.md", "u\n", false, nullptr},
        {"una nota escrita otra vez tras borrarla", [](Mundo& m) { m.d2->Borrar("n.md"); }, nullptr,
         [](Equipo& t) { t.Escribir("n.md", "n\n", 5); }, "n.md", "n\n", false, nullptr},
        {"una nota hecha tras la copia, borrada por otro y escrita otra vez", nullptr,
         [](Mundo& m) {
           m.d1->Escribir("v.md", "v\n");
           m.Pasar(*m.d1);
           m.Pasar(*m.d2);
           m.d2->Borrar("v.md");
         },
         [](Equipo& t) { t.Escribir("v.md", "v\n", 5); }, "v.md", "v\n", false, nullptr},
        {"una nota que otro dispositivo también cambió", nullptr,
         [](Mundo& m) { m.d2->Escribir("e.md", "e de D2\n", 30); },
         [](Equipo& t) { t.Escribir("e.md", "e de aquí\n", 5); }, "e.md", "e de aquí\n", true, "e de D2\n"},
    };
  }
};

TEST_F(MismoId, RestauradoDesdeUnaCopia) {
  for (const Acto& a : Actos()) Probar(Como::kRestaurado, a);
}

TEST_F(MismoId, DosOrdenadoresConUnId) {
  for (const Acto& a : Actos()) Probar(Como::kDosOrdenadores, a);
}

TEST_F(MismoId, DosOrdenadoresConUnIdYUnaCarpetaSincronizada) {
  for (const Acto& a : Actos()) Probar(Como::kDosOrdenadoresConCarpetaSincronizada, a);
}

// Two edits of one note on the second computer, each sent before the
// file-sync program met the two folders: the first lands on a number the
// other computer took (put aside); the second lands on a free number, made
// on top of the first, or on a taken one too. The note reaches every device
// as the second edit left it, with no copy.
TEST_F(MismoId, DosEdicionesSeguidasAntesDeVerElChoque) {
  for (const int deD1 : {1, 2}) {
    SCOPED_TRACE(deD1 == 1 ? "la segunda en un número libre" : "las dos en números tomados");
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    m.Empezar();
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    for (int i = 1; i <= deD1; ++i) {
      d1.Escribir("mas" + std::to_string(i) + ".md", "más de D1\n");
      m.Pasar(d1);
    }
    t.Escribir("b.md", "b primera\n", 5);
    m.Pasar(t);
    t.Escribir("b.md", "b primera\nb segunda\n", 5);
    m.Pasar(t);
    m.Sincronizar();
    m.Vueltas({&t, &d1, &d2}, 3);
    for (Equipo* e : {&t, &d1, &d2}) {
      SCOPED_TRACE(e->motor.Nombre);
      EXPECT_EQ(e->Leer("b.md"), "b primera\nb segunda\n");
      EXPECT_EQ(e->Leer("mas" + std::to_string(deD1) + ".md"), "más de D1\n");
      SinCopiasComo(*e, d2);
    }
  }
}

// The second computer sends one number in its copy of the store folder, and
// the file-sync program keeps its object where both computers sent one: the
// first computer sent nothing meanwhile, or sent that number and the other
// device read it first, or sent it in a pass whose reply was lost (taken
// back from the mark by the next pass, or met there by that pass only once
// the other computer's object had taken its place), or sent it in a pass
// that died before it saved (its mark names the number), or sent it and
// found it standing in a later pass that wrote a snapshot, or sent it before
// another note in a pass that lost the later one's reply, or sent an edit
// of a note and then lost its state, made again under a new id before the
// program met the folders (the other computer's object there a deletion of
// that note, an edit of another or a new note); then the first
// computer's state may be cut inside its record of what it stored, or
// damaged past its records, or lose which device it is of. The second
// computer edits a note, writes a new one, or deletes one another device
// wrote last. Every device ends with what both computers sent, with no copy.
TEST_F(MismoId, LoQueEnviaElOtroOrdenadorLlegaATodos) {
  const struct {
    const char* nombre;
    bool d1Envia;       // D1 sends a note before the program meets the folders
    bool sinRespuesta;  // the store keeps it and its reply is lost
    bool recupera;      // after a lost reply, D1 passes before the program meets the folders
    bool d2Lee;         // D2 reads it before the program meets the folders
    bool borra;         // the second computer deletes c.md, which D2 wrote last, rather than edit b.md
    bool muere = false;  // D1's pass dies after it stored the note, before it saved its state
    bool nueva = false;  // the second computer writes a new note, f.md, rather than edit b.md
    bool foto = false;   // D1 passes again a week later (it finds its note standing, and writes a snapshot)
    bool dos = false;    // D1 sends otra.md after mas.md in the same pass: the reply of that one is lost
    bool cortado = false;  // D1's state is then cut inside the record of what it stored since its snapshot
    bool danado = false;   // D1's state is damaged past its records (cut inside its fingerprint cache) before it passes on
    bool sinDispositivo = false;  // D1's state loses the key saying which device it is of, rather than its end
    bool perdido = false;  // D1 edits c.md rather than write mas.md; its state is then lost and made again
    // Before that, D1 and D2 each write one content into c.md and send it before reading the other's (the store
    // delivers D1's late): the edit is made on top of two versions of one content. D1 made again passes first once
    // the program has met the folders: it never reads its edit.
    bool dosIguales = false;
  } casos[] = {
      {"el primero no envía nada", false, false, false, false, false},
      {"el del otro ocupa el sitio de uno ya leído", true, false, false, true, false},
      {"el del otro ocupa el sitio de uno recuperado de la marca", true, true, true, false, false},
      {"el del otro ocupa el sitio de uno sin respuesta antes de recuperarlo", true, true, false, false, false},
      {"el del otro ocupa el sitio de uno sin respuesta que otro ya leyó", true, true, false, true, false},
      {"un borrado ocupa el sitio de uno ya leído", true, false, false, true, true},
      {"un borrado ocupa el sitio de uno sin respuesta que otro ya leyó", true, true, false, true, true},
      {"una nota nueva ocupa el sitio de uno de una pasada que murió", true, false, false, false, false, true, true},
      {"una nota nueva ocupa el sitio de uno de una pasada que murió, que otro ya leyó", true, false, false, true,
       false, true, true},
      {"el del otro ocupa el sitio de uno ya leído tras una foto", true, false, false, true, false, false, false, true},
      {"el del otro ocupa el sitio del primero de dos, el segundo sin respuesta", true, true, true, false, false, false,
       false, false, true},
      {"un borrado ocupa el sitio de uno ya leído, y el estado del primero se corta en lo que envió", true, false,
       false, true, true, false, false, false, false, true},
      {"el del otro ocupa el sitio de uno ya leído, con el estado dañado tras sus registros", true, false, false, true,
       false, false, false, false, false, false, true},
      {"el del otro ocupa el sitio de uno ya leído, con el estado sin «dispositivo»", true, false, false, true, false,
       false, false, false, false, false, true, true},
      {"un borrado ocupa el sitio de una edición ya leída cuyo estado se perdió", true, false, false, true, true, false,
       false, false, false, false, false, false, true},
      {"la edición de otra nota ocupa el sitio de una edición ya leída cuyo estado se perdió", true, false, false, true,
       false, false, false, false, false, false, false, false, true},
      {"una nota nueva ocupa el sitio de una edición ya leída cuyo estado se perdió", true, false, false, true, false,
       false, true, false, false, false, false, false, true},
      {"la edición de otra nota ocupa el sitio de una edición, sobre dos versiones de un contenido, cuyo estado se "
       "perdió",
       true, false, false, true, false, false, false, false, false, false, false, false, true, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    auto averiado = std::make_shared<pruebas::Averiado>(m.almacen);
    d1.motor.Almacen = averiado;
    m.Empezar();
    if (caso.dosIguales) {
      d1.Escribir("c.md", "c de los dos\n", 5);
      d2.Escribir("c.md", "c de los dos\n", 5);
      m.Pasar(d1);
      const fs::path objeto =
          fs::path(m.t.ruta()) / "almacen/boveda" / nombreDeCambio(d1.id, d1.Estado().SiguienteCambio - 1);
      const fs::path aparte = fs::path(m.t.ruta()) / "tarde";
      fs::rename(objeto, aparte);
      m.Pasar(d2);
      fs::rename(aparte, objeto);
      m.Pasar(d1);
      m.Pasar(d2);
      ASSERT_EQ(d1.Estado().Archivos.at("c.md").Bases.size(), 2u);
    }
    if (caso.borra) {
      d2.Escribir("c.md", "c de D2\n", 5);
      m.Pasar(d2);
      m.Pasar(d1);
    }
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    if (caso.d1Envia) {
      d1.Escribir(caso.perdido ? "c.md" : "mas.md", caso.perdido ? "c de D1\n" : "más de D1\n", 5);
      if (caso.dos) d1.Escribir("otra.md", "otra de D1\n", 5);
      if (caso.sinRespuesta) {
        averiado->Fallar(pruebas::Op::kPoner, caso.dos ? 2 : 1, pruebas::SinRespuesta(), true);
        m.reloj.Avanzar(60);
        ASSERT_FALSE(d1.Pasar());
      }
      const std::string antes = Leer(d1.estado);
      const std::int64_t desde = d1.Estado().SiguienteCambio;
      if (!caso.sinRespuesta || caso.recupera) m.Pasar(d1);
      if (caso.muere) {
        std::ofstream(d1.estado, std::ios::binary | std::ios::trunc) << antes;
        std::ofstream(d1.estado + ".subiendo", std::ios::binary | std::ios::trunc) << desde;
      }
      if (caso.d2Lee) m.Pasar(d2);
      if (caso.danado) {
        std::string entero = Leer(d1.estado);
        const auto huellas = entero.find("\n \"huellas\":");
        ASSERT_NE(huellas, std::string::npos);
        if (caso.sinDispositivo) {
          entero.replace(entero.find("\"dispositivo\""), 13, "\"otroCampo\"");
        } else {
          entero.resize(huellas + 20);
        }
        std::ofstream(d1.estado, std::ios::binary | std::ios::trunc) << entero;
      }
      if (caso.foto) {
        m.reloj.Avanzar(8 * 86400);
        d1.Escribir("semana.md", "una semana después\n", 5);
        m.Pasar(d1);
      }
      if (caso.perdido) {
        fs::remove(d1.estado);
        fs::remove(d1.estado + kEstadoAnterior);
        ASSERT_TRUE(d1.Rehacer("ccccccccccccc"));
        if (!caso.dosIguales) m.Pasar(d1);
      }
    }
    if (caso.borra) {
      t.Borrar("c.md");
    } else if (caso.nueva) {
      t.Escribir("f.md", "f de aquí\n", 5);
    } else {
      t.Escribir("b.md", "b de aquí\n", 5);
    }
    m.Pasar(t);
    m.GanaElOtro();
    if (caso.cortado) {
      const std::string texto = Leer(d1.estado);
      const std::size_t propios = texto.find("\n \"propios\":");
      ASSERT_NE(propios, std::string::npos);
      std::ofstream(d1.estado, std::ios::binary | std::ios::trunc) << texto.substr(0, texto.find("\"huella\"", propios));
    }
    m.Vueltas({&d1, &d2, &t}, 3);
    for (Equipo* e : {&t, &d1, &d2}) {
      SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
      EXPECT_EQ(e->Leer("b.md"), caso.borra || caso.nueva ? "b\n" : "b de aquí\n");
      if (caso.perdido) {
        EXPECT_EQ(e->Leer("c.md"), "c de D1\n");
      } else if (caso.borra) {
        EXPECT_FALSE(e->Existe("c.md"));
      }
      if (caso.nueva) {
        EXPECT_EQ(e->Leer("f.md"), "f de aquí\n");
      }
      if (caso.d1Envia && !caso.perdido) {
        EXPECT_EQ(e->Leer("mas.md"), "más de D1\n");
      }
      if (caso.dos) {
        EXPECT_EQ(e->Leer("otra.md"), "otra de D1\n");
      }
      if (caso.dosIguales) {
        // D1 made again met its edit only as a file it found, not as a version it read: it keeps it in a copy too,
        // under its own name, alike on every device.
        std::vector<std::string> copias;
        for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
          if (ruta.starts_with("conflictos/")) copias.push_back(datos);
        }
        EXPECT_EQ(copias, std::vector<std::string>{"c de D1\n"});
        EXPECT_EQ(Contenido(e->carpeta), Contenido(d2.carpeta));
      } else {
        SinCopiasComo(*e, d2);
      }
    }
  }
}

// A pass of the first computer dies after it marked its next number and
// before it stored anything there; the second computer sends a line of an
// inbox at that number, and the file-sync program brings it over. The
// person adds a line to the inbox on the first computer, whose next pass
// goes on from the mark: the object there is not its own (it holds a line
// the inbox here never had), and each device ends with both lines.
TEST_F(MismoId, UnaLineaDelOtroEnElNumeroDeUnaPasadaQueMurio) {
  Mundo m;
  Equipo& d1 = *m.d1;
  Equipo& d2 = *m.d2;
  d1.Escribir("aprendizajes.md", "- uno\n");
  m.Empezar();
  Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
  std::ofstream(d1.estado + ".subiendo", std::ios::binary | std::ios::trunc) << d1.Estado().SiguienteCambio;
  t.Escribir("aprendizajes.md", "- uno\n- de aquí\n", 5);
  m.Pasar(t);
  m.Sincronizar();
  d1.Escribir("aprendizajes.md", "- uno\n- de D1\n", 5);
  m.Vueltas({&d1, &d2, &t}, 3);
  for (Equipo* e : {&t, &d1, &d2}) {
    SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
    const std::string buzon = e->Leer("aprendizajes.md");
    std::multiset<std::string> lineas;
    for (std::size_t i = 0, fin; i < buzon.size(); i = fin + 1) {
      fin = buzon.find('\n', i);
      if (fin == std::string::npos) fin = buzon.size();
      lineas.insert(buzon.substr(i, fin - i));
    }
    EXPECT_EQ(lineas, (std::multiset<std::string>{"- uno", "- de aquí", "- de D1"})) << buzon;
    EXPECT_EQ(Contenido(e->carpeta), Contenido(d2.carpeta));
  }
}

// A pass of the first computer stores its edit of a note and dies before it
// saves (its mark stays as the pass left it); the second computer edits the
// note too and sends at the same number, and the file-sync program keeps
// the second computer's object there, whether or not another device read
// the first one's before. The first computer's next pass finds at that
// number an object that is not the one it stored: it takes it in as
// another writer's, never as its own, and sends its own edit again; so
// too the second computer's next edit, at a number the pass that died never
// sealed anything for. Both edits reach every device, one of them as a
// conflict copy.
TEST_F(MismoId, LoQueOcupaElNumeroDeUnaPasadaQueMurioNoEsSuyo) {
  const struct {
    const char* nombre;
    bool d2Lee;  // D2 reads the first computer's edit before the program meets the folders
    bool dos;    // the second computer edits the note twice, in two passes
  } casos[] = {
      {"nadie leyó el del primero", false, false},
      {"otro leyó antes el del primero", true, false},
      {"el otro envía también el número siguiente", false, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    auto averiado = std::make_shared<pruebas::Averiado>(m.almacen);
    d1.motor.Almacen = averiado;
    m.Empezar();
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    d1.Escribir("b.md", "b de D1\n", 5);
    const std::string antes = Leer(d1.estado);
    std::string marca;  // as it stood when the store was last asked to keep something
    averiado->alLlamar = [&](pruebas::Op op, std::string_view) {
      if (op != pruebas::Op::kPoner) return;
      if (std::string hay = Leer(d1.estado + ".subiendo"); !hay.empty()) marca = std::move(hay);
    };
    m.Pasar(d1);
    averiado->alLlamar = nullptr;
    ASSERT_FALSE(marca.empty());
    std::ofstream(d1.estado, std::ios::binary | std::ios::trunc) << antes;
    std::ofstream(d1.estado + ".subiendo", std::ios::binary | std::ios::trunc) << marca;
    if (caso.d2Lee) m.Pasar(d2);
    t.Escribir("b.md", "b de aquí\n", 5);
    m.Pasar(t);
    if (caso.dos) {
      t.Escribir("b.md", "b de aquí\ny más\n", 5);
      m.Pasar(t);
    }
    m.GanaElOtro();
    m.Vueltas({&d1, &d2, &t}, 3);
    for (Equipo* e : {&t, &d1, &d2}) {
      SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
      std::multiset<std::string> versiones{e->Leer("b.md")};
      for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
        if (ruta.starts_with("conflictos/")) versiones.insert(datos);
      }
      EXPECT_EQ(versiones, (std::multiset<std::string>{"b de D1\n", caso.dos ? "b de aquí\ny más\n" : "b de aquí\n"}));
      EXPECT_EQ(Contenido(e->carpeta), Contenido(d2.carpeta));
    }
  }
}

// The first computer edits a note and another device edits it again on top
// of that, while the second computer edits it too and sends at the same
// number; the file-sync program keeps the second computer's object there.
// The other device's edit names the number, but was made on the first
// computer's object: the first computer, which finds the other object in
// place of its own there, meets that edit beside the other object, never as
// made on top of it, and both edits reach every device (one as a conflict
// copy), whichever computer passes first.
// Or the second computer moves the note to another folder, and the program
// keeps the first computer's object at the number the move's new note
// went to: the other device's edit, a version of the note, can only have
// been made on the first computer's edit of it, and goes past it on the
// second computer too. The moved note and that edit reach every device;
// the first computer's edit lives on in the other device's conflict copy.
TEST_F(MismoId, UnaEdicionSobreElNumeroQueElOtroOcupa) {
  const struct {
    const char* nombre;
    bool d1Primero;  // the first computer passes before the second
    bool mueve;      // the second computer moves the note rather than edit it, and loses the number
  } casos[] = {
      {"el primero pasa antes", true, false},
      {"el segundo pasa antes", false, false},
      {"el segundo mueve la nota, el primero pasa antes", true, true},
      {"el segundo mueve la nota y pasa antes", false, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    m.Empezar();
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    d1.Escribir("b.md", "b de D1\n", 5);
    m.Pasar(d1);
    if (caso.mueve) {
      // The other device edits the note too, meets the first computer's
      // edit, keeps its own and sends it on top of that one.
      d2.Escribir("b.md", "b de D2\n", 5);
    } else {
      m.Pasar(d2);
      d2.Escribir("b.md", "b de D2\n", 5);
    }
    m.Pasar(d2);
    if (caso.mueve) {
      t.Escribir("otra/b.md", "b\n", 5);
      t.Borrar("b.md");
    } else {
      t.Escribir("b.md", "b de aquí\n", 5);
    }
    m.Pasar(t);
    if (caso.mueve) {
      m.Sincronizar();
    } else {
      m.GanaElOtro();
    }
    const std::vector<Equipo*> orden = caso.d1Primero ? std::vector<Equipo*>{&d1, &t, &d2}
                                                      : std::vector<Equipo*>{&t, &d1, &d2};
    m.Vueltas(orden, 4);
    for (Equipo* e : {&t, &d1, &d2}) {
      SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
      std::multiset<std::string> hay;
      for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
        if (ruta == "b.md" || ruta.starts_with("conflictos/")) hay.insert(datos);
      }
      EXPECT_EQ(hay.count("b de D2\n"), 1u);
      if (caso.mueve) {
        EXPECT_EQ(e->Leer("b.md"), "b de D2\n");
        EXPECT_EQ(e->Leer("otra/b.md"), "b\n");
        EXPECT_EQ(hay.count("b de D1\n"), 1u);
      } else {
        EXPECT_EQ(hay.count("b de aquí\n"), 1u);
      }
      EXPECT_EQ(Contenido(e->carpeta), Contenido(d2.carpeta));
    }
  }
}

// The first computer edits a note, then another, then the first note
// again on top of its first edit, while the second computer writes two new
// notes at the first two numbers; the file-sync program keeps the second
// computer's objects there. The second computer, its file of the note
// unchanged since the version both computers had, meets the later edit
// (made on an object of the number it holds as its own note of another
// path) before or after the first computer sends its lost edit again: the
// later edit is the note's next version everywhere, with no copy.
TEST_F(MismoId, UnaEdicionSobreSuNumeroQueElOtroOcupaConOtraNota) {
  for (const bool segundoAntes : {true, false}) {
    SCOPED_TRACE(segundoAntes ? "el segundo lee la edición antes del reenvío" : "el primero reenvía antes");
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    m.Empezar();
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    d1.Escribir("b.md", "b de D1\n", 5);
    m.Pasar(d1);
    d1.Escribir("c.md", "c de D1\n", 5);
    m.Pasar(d1);
    d1.Escribir("b.md", "b de D1\ny más\n", 5);
    m.Pasar(d1);
    t.Escribir("x.md", "x\n", 5);
    m.Pasar(t);
    t.Escribir("y.md", "y\n", 5);
    m.Pasar(t);
    m.GanaElOtro();
    const std::vector<Equipo*> orden =
        segundoAntes ? std::vector<Equipo*>{&t, &d1, &d2} : std::vector<Equipo*>{&d1, &t, &d2};
    m.Vueltas(orden, 3);
    for (Equipo* e : {&t, &d1, &d2}) {
      SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
      EXPECT_EQ(e->Leer("b.md"), "b de D1\ny más\n");
      EXPECT_EQ(e->Leer("c.md"), "c de D1\n");
      EXPECT_EQ(e->Leer("x.md"), "x\n");
      EXPECT_EQ(e->Leer("y.md"), "y\n");
      SinCopiasComo(*e, d2);
    }
  }
}

// Another device edits a note and both computers read that edit; the first
// computer then edits the note twice, the second one sends a new note, and
// the file-sync program keeps that note at the number of the first edit.
// The other device (and the second computer), their file unchanged since
// the edit they agreed, read the later edit before the first computer
// meets the clash: what the lost edit was made on is named beside it, so
// they take the later edit as the note's next version at once, with no
// copy, whether the first computer comes back or never does.
TEST_F(MismoId, UnaEdicionSobreSuEdicionPerdidaNombraLoQueHabiaDebajo) {
  for (const bool vuelve : {true, false}) {
    SCOPED_TRACE(vuelve ? "el primero vuelve" : "el primero no vuelve");
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    m.Empezar();
    d2.Escribir("b.md", "b de D2\n", 5);
    m.Pasar(d2);
    m.Pasar(d1);
    ASSERT_EQ(d1.Leer("b.md"), "b de D2\n");
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    d1.Escribir("b.md", "b de D1\n", 5);
    m.Pasar(d1);
    d1.Escribir("b.md", "b de D1\ny más\n", 5);
    m.Pasar(d1);
    t.Escribir("x.md", "x\n", 5);
    m.Pasar(t);
    m.GanaElOtro();
    const std::vector<Equipo*> orden = vuelve ? std::vector<Equipo*>{&d2, &t, &d1} : std::vector<Equipo*>{&d2, &t};
    m.Vueltas(orden, 3);
    for (Equipo* e : orden) {
      SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
      EXPECT_EQ(e->Leer("b.md"), "b de D1\ny más\n");
      EXPECT_EQ(e->Leer("x.md"), "x\n");
      SinCopiasComo(*e, d2);
    }
  }
}

// Both computers hold another device's edit of a note when they part. The
// first computer edits the note twice, a pass each; the second writes a new
// note at the first edit's number, which the file-sync program keeps there.
// The second computer, its file of the note unchanged since the other
// device's edit, meets the later edit, made on an object its store lost:
// the later edit names too what the lost one stood on, the edit both hold,
// so it is a step forward from there, not two sides only one device
// changed. Whether the second computer, or the other device, reads it
// before or after the first computer sends its edits again, the later edit
// is the note's next version everywhere, with no copy.
TEST_F(MismoId, UnaEdicionSobreSuNumeroQueElOtroOcupaDeUnaNotaDeOtro) {
  // Who passes first after the file-sync program, by case.
  const char* const casos[] = {"el segundo lee la edición antes del reenvío", "el primero reenvía antes",
                               "el otro dispositivo lee la edición antes del reenvío"};
  for (std::size_t caso = 0; caso < std::size(casos); ++caso) {
    SCOPED_TRACE(casos[caso]);
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    m.Empezar();
    d2.Escribir("b.md", "b de D2\n", 5);
    m.Pasar(d2);
    m.Pasar(d1);
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    d1.Escribir("b.md", "b de D2\ny de D1\n", 5);
    m.Pasar(d1);
    d1.Escribir("b.md", "b de D2\ny de D1 otra vez\n", 5);
    m.Pasar(d1);
    t.Escribir("x.md", "x\n", 5);
    m.Pasar(t);
    m.GanaElOtro();
    const std::vector<std::vector<Equipo*>> ordenes = {{&t, &d1, &d2}, {&d1, &t, &d2}, {&d2, &t, &d1}};
    m.Vueltas(ordenes[caso], 3);
    for (Equipo* e : {&t, &d1, &d2}) {
      SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
      EXPECT_EQ(e->Leer("b.md"), "b de D2\ny de D1 otra vez\n");
      EXPECT_EQ(e->Leer("x.md"), "x\n");
      SinCopiasComo(*e, d2);
    }
  }
}

// The first computer sends a new note, another device reads it and edits
// it, and the second computer's change of another note takes the note's
// number in the store. The edit names that number, and a version names only
// versions of its own path: it was made on the first computer's note, which
// that computer sends again. The edit (or a deletion) is the note's next
// version everywhere, with no copy, whoever passes first; where the first
// computer changed its file too, the two are a real conflict.
TEST_F(MismoId, UnaEdicionDeOtroSobreSuNumeroQueElOtroOcupaConOtraNota) {
  const struct {
    const char* nombre;
    bool primeroElSegundo;  // the second computer passes before the first one
    bool tambienAqui;       // the first computer edits the note too before it meets the clash
    bool borra;             // the other device deletes the note rather than edit it
  } casos[] = {
      {"el primero pasa antes", false, false, false},
      {"el segundo pasa antes", true, false, false},
      {"el otro dispositivo la borra", false, false, true},
      {"el primero también la edita", false, true, false},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    m.Empezar();
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    d1.Escribir("f.md", "f de D1\n", 5);
    m.Pasar(d1);
    m.Pasar(d2);
    ASSERT_EQ(d2.Leer("f.md"), "f de D1\n");
    if (caso.borra) {
      d2.Borrar("f.md");
    } else {
      d2.Escribir("f.md", "f de D2\n", 5);
    }
    m.Pasar(d2);
    t.Escribir("b.md", "b de aquí\n", 5);
    m.Pasar(t);
    m.GanaElOtro();
    if (caso.tambienAqui) d1.Escribir("f.md", "f de D1 otra vez\n", 5);
    const std::vector<Equipo*> orden =
        caso.primeroElSegundo ? std::vector<Equipo*>{&t, &d1, &d2} : std::vector<Equipo*>{&d1, &t, &d2};
    m.Vueltas(orden, 3);
    for (Equipo* e : {&t, &d1, &d2}) {
      SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
      EXPECT_EQ(e->Leer("b.md"), "b de aquí\n");
      std::multiset<std::string> hay;
      std::size_t copias = 0;
      for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
        if (ruta == "f.md" || ruta.starts_with("conflictos/")) hay.insert(datos);
        if (ruta.starts_with("conflictos/")) ++copias;
      }
      if (caso.borra) {
        EXPECT_FALSE(e->Existe("f.md")) << e->Leer("f.md");
        EXPECT_EQ(copias, 0u);
        continue;
      }
      EXPECT_EQ(hay.count("f de D2\n"), 1u);
      if (caso.tambienAqui) {
        EXPECT_EQ(hay.count("f de D1 otra vez\n"), 1u);
        EXPECT_EQ(copias, 1u);
      } else {
        EXPECT_EQ(e->Leer("f.md"), "f de D2\n");
        EXPECT_EQ(copias, 0u);
      }
    }
    for (Equipo* e : {&t, &d1}) EXPECT_EQ(Contenido(e->carpeta), Contenido(d2.carpeta)) << e->carpeta;
  }
}

// The first computer keeps its edit of a note against another device's
// edit (a conflict copy for the other's), then finds both its versions'
// numbers taken by the second computer's objects, and the second computer's
// deletion of the note: what it sends again names the other device's
// version too, for it kept its file against that one, and what the first
// of its lost versions was made on in place of that version, never a
// number the second computer's objects now hold. The second computer,
// which took that version in against its own deletion, then meets the
// first computer's later deletion as ending it: the note is gone everywhere.
TEST_F(MismoId, DosNumerosPerdidosGuardanLaVersionQueSeQuedoAparte) {
  Mundo m;
  Equipo& d1 = *m.d1;
  Equipo& d2 = *m.d2;
  m.Empezar();
  Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
  const std::string cambios = m.t.ruta() + "/almacen/boveda/cambios/" + d1.id;
  const std::string viejo = d1.Estado().Dispositivo;
  const std::int64_t n = d1.Estado().SiguienteCambio;
  const std::string primero = comun::Formato("/%012lld", static_cast<long long>(n));
  d2.Escribir("b.md", "b de D2\n", 30);
  d1.Escribir("b.md", "b de D1\n", 5);
  m.Pasar(d1);
  // D2 sends its edit before it reads D1's.
  fs::rename(cambios + primero, cambios + "/.tarde");
  m.Pasar(d2);
  fs::rename(cambios + "/.tarde", cambios + primero);
  m.Pasar(d1);  // keeps its own; D2's goes to a copy
  ASSERT_EQ(d1.Leer("b.md"), "b de D1\n");
  for (const char* r : {"x1.md", "x2.md", "x3.md"}) t.Escribir(r, std::string(r) + "\n", 5);
  t.Borrar("b.md");
  m.Pasar(t);
  m.GanaElOtro();
  m.Vueltas({&d1, &t, &d2}, 3);
  const std::string nuevo = d1.Estado().Dispositivo;
  ASSERT_NE(nuevo, viejo);
  std::vector<almacen::Objeto> suyos;
  ASSERT_TRUE(m.almacen->Listar(comun::Contexto(), "cambios/" + nuevo + "/", "", suyos));
  int otraVez = 0;
  for (const almacen::Objeto& o : suyos) {
    cambio c;
    ASSERT_TRUE(traer(comun::Contexto(), *m.almacen, m.llaves, o.Nombre, c)) << o.Nombre;
    if (c.Ruta != "b.md") continue;
    ++otraVez;
    for (const std::int64_t perdido : {n, n + 1}) {
      EXPECT_EQ(std::ranges::count(c.Bases, nombreDeCambio(viejo, perdido)), 0) << o.Nombre << " names " << perdido;
    }
  }
  EXPECT_EQ(otraVez, 1);
  d1.Borrar("b.md");
  m.Vueltas({&d1, &t, &d2}, 3);
  for (Equipo* e : {&t, &d1, &d2}) {
    SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
    EXPECT_FALSE(e->Existe("b.md")) << e->Leer("b.md");
    std::multiset<std::string> copias;
    for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
      if (ruta.starts_with("conflictos/")) copias.insert(datos);
    }
    EXPECT_EQ(copias, (std::multiset<std::string>{"b de D2\n"}));
    EXPECT_EQ(Contenido(e->carpeta), Contenido(d2.carpeta));
  }
}

// The first computer adds a line to the inbox and then another, each sent
// on top of the one before, while the second computer adds a line of its
// own and sends it at the first one's number; the file-sync program keeps
// the second computer's object there. The first computer's later version
// names that number but was made on its own object, which never held the
// other's line: that line is no line it removed. Every device ends with
// every line, once, whoever read the first computer's versions first.
// Or the first computer's first version was made on top of a line another
// device added, which the second computer has not read, and that device
// adds one more on top of that version; the program keeps the first
// computer's object, and the second computer meets it in the place of its
// own while that object still waits for the line beneath it: what comes in
// from the other device meanwhile does not take the object for its own
// version. Or the first computer adds one line only, and loses its state
// and is made again (a first copy reading its own version at that number
// as another device's) before the program keeps the second computer's
// object there: it is that version's writer, and its file, the one place
// its line is left, meets the object as a version made beside it.
TEST_F(MismoId, UnBuzonSobreElNumeroQueElOtroOcupaNoPierdeLineas) {
  for (const bool d1Primero : {true, false}) {
    for (const bool d2Lee : {false, true}) {
      for (const int variante : {0, 1, 2}) {
        const bool sobreOtro = variante == 1;
        const bool rehecho = variante == 2;
        if (sobreOtro && !d2Lee) continue;
        SCOPED_TRACE(std::string(d1Primero ? "el primero pasa antes" : "el segundo pasa antes") +
                     (d2Lee ? ", el otro dispositivo ya leyó las del primero" : "") +
                     (sobreOtro ? ", sobre una línea de otro que el segundo no leyó" : "") +
                     (rehecho ? ", el primero, hecho de nuevo, ya había leído la suya" : ""));
        Mundo m;
        Equipo& d1 = *m.d1;
        Equipo& d2 = *m.d2;
        d1.Escribir("aprendizajes.md", "- cero\n");
        m.Empezar();
        Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
        std::vector<std::string> lineas{"- cero\n", "- de D1\n", "- otra de D1\n", "- del otro\n"};
        if (sobreOtro) {
          Anadir(d2, "- de D2\n");
          m.Pasar(d2);
          m.Pasar(d1);
          lineas.push_back("- de D2\n");
        }
        Anadir(d1, "- de D1\n");
        m.Pasar(d1);
        if (sobreOtro) {
          m.Pasar(d2);
          Anadir(d2, "- otra de D2\n");
          m.Pasar(d2);
          lineas.push_back("- otra de D2\n");
        }
        if (rehecho) {
          ASSERT_TRUE(d1.Rehacer());
          m.Pasar(d1);
          std::erase(lineas, "- otra de D1\n");
        } else {
          Anadir(d1, "- otra de D1\n");
          m.Pasar(d1);
        }
        if (d2Lee) m.Pasar(d2);
        Anadir(t, "- del otro\n");
        m.Pasar(t);
        if (sobreOtro) {
          m.Sincronizar();
        } else {
          m.GanaElOtro();
        }
        const std::vector<Equipo*> orden = d1Primero ? std::vector<Equipo*>{&d1, &t, &d2}
                                                     : std::vector<Equipo*>{&t, &d1, &d2};
        m.Vueltas(orden, 4);
        for (Equipo* e : {&t, &d1, &d2}) {
          SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
          const std::string buzon = e->Leer("aprendizajes.md");
          for (const std::string& l : lineas) {
            const std::size_t p = buzon.find(l);
            EXPECT_NE(p, std::string::npos) << l << buzon;
            if (p != std::string::npos) {
              EXPECT_EQ(buzon.find(l, p + 1), std::string::npos) << l << buzon;
            }
          }
          EXPECT_FALSE(e->Existe("conflictos"));
          EXPECT_EQ(Contenido(e->carpeta), Contenido(d2.carpeta));
        }
      }
    }
  }
}

// The first computer adds a line to the inbox and sends it; the second
// computer adds another and sends it at the same number, to its copy of
// the store folder. Another device reads the first computer's version and
// adds a line on top of it, and the file-sync program brings that version
// to the second computer's folder before it meets the two objects at the
// one number: the second computer meets a version made on top of its own
// number, though not on its own object there, which never held the second
// computer's line; that line is no line the other device removed. Whichever
// object the program keeps at the number, every device ends with every
// line, once.
TEST_F(MismoId, UnBuzonSobreElNumeroDelOtroQueUnTerceroLeyoNoPierdeLineas) {
  for (const bool ganaElOtro : {false, true}) {
    SCOPED_TRACE(ganaElOtro ? "el programa guarda el del segundo" : "el programa guarda el del primero");
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    d1.Escribir("aprendizajes.md", "- cero\n");
    m.Empezar();
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    Anadir(d1, "- de D1\n");
    m.Pasar(d1);
    Anadir(t, "- del otro\n");
    m.Pasar(t);
    m.Pasar(d2);
    Anadir(d2, "- de D2\n");
    m.Pasar(d2);
    // What the second computer's folder lacks comes over; the number both
    // computers sent at waits.
    const fs::path a = m.t.ruta() + "/almacen/boveda";
    const fs::path b = m.t.ruta() + "/almacenB/boveda";
    for (const auto& e : fs::recursive_directory_iterator(a)) {
      if (!e.is_regular_file() || e.path().filename().string().starts_with('.')) continue;
      const fs::path alli = b / fs::relative(e.path(), a);
      if (fs::exists(alli)) continue;
      fs::create_directories(alli.parent_path());
      fs::copy_file(e.path(), alli);
    }
    m.Pasar(t);
    if (ganaElOtro) {
      m.GanaElOtro();
    } else {
      m.Sincronizar();
    }
    m.Vueltas({&d1, &t, &d2}, 4);
    for (Equipo* e : {&t, &d1, &d2}) {
      SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
      const std::string buzon = e->Leer("aprendizajes.md");
      for (const std::string l : {"- cero\n", "- de D1\n", "- del otro\n", "- de D2\n"}) {
        const std::size_t p = buzon.find(l);
        EXPECT_NE(p, std::string::npos) << l << buzon;
        if (p != std::string::npos) {
          EXPECT_EQ(buzon.find(l, p + 1), std::string::npos) << l << buzon;
        }
      }
      EXPECT_EQ(Contenido(e->carpeta), Contenido(d2.carpeta));
    }
  }
}

// The first computer adds a line to the inbox and sends it; another device
// adds one, and the first computer takes it in and sends the two on top of
// its own number. The second computer adds a line of its own and sends it
// at that same number to its copy of the store folder, and a new note at
// the next. The file-sync program keeps the second computer's object at
// the first number and the first computer's at the next. The first
// computer's later version was made on its own object at the number, never
// on the second computer's: the second computer's line is no line it
// removed, neither for the second computer, which holds that object as its
// own, nor for the other device, which read it. Every device ends with
// every line, once, whichever passes first.
TEST_F(MismoId, UnBuzonSobreSuPropioNumeroQueElOtroOcupaNoPierdeLineas) {
  for (const bool otroPrimero : {true, false}) {
    SCOPED_TRACE(otroPrimero ? "el segundo pasa antes" : "el primero pasa antes");
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    d1.Escribir("aprendizajes.md", "- cero\n");
    m.Empezar();
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    Anadir(d1, "- de D1\n");
    m.Pasar(d1);
    const std::int64_t n = d1.Estado().SiguienteCambio - 1;
    // The other device sends its line before the first computer's reaches
    // it (late in the store).
    const fs::path suya = m.t.ruta() + "/almacen/boveda/cambios/" + d1.id + "/" +
                          comun::Formato("%012lld", static_cast<long long>(n));
    const fs::path tarde = suya.parent_path() / ("." + suya.filename().string());
    fs::rename(suya, tarde);
    Anadir(d2, "- de D2\n");
    m.Pasar(d2);
    fs::rename(tarde, suya);
    // The merge is sent once it is no longer being written.
    m.Pasar(d1);
    m.Pasar(d1);
    ASSERT_EQ(d1.Estado().SiguienteCambio, n + 2);
    Anadir(t, "- del otro\n");
    t.Escribir("otra.md", "otra\n", 5);
    m.Pasar(t);
    ASSERT_EQ(t.Estado().SiguienteCambio, n + 2);
    const std::string alli = "/boveda/cambios/" + t.id + "/" + comun::Formato("%012lld", static_cast<long long>(n));
    fs::copy_file(m.t.ruta() + "/almacenB" + alli, m.t.ruta() + "/almacen" + alli,
                  fs::copy_options::overwrite_existing);
    m.Sincronizar();
    if (otroPrimero) {
      // The second computer meets the first one's later version: its own
      // line stays in its inbox.
      m.Pasar(t);
      EXPECT_NE(t.Leer("aprendizajes.md").find("- del otro\n"), std::string::npos) << t.Leer("aprendizajes.md");
    }
    const std::vector<Equipo*> orden = otroPrimero ? std::vector<Equipo*>{&t, &d2, &d1}
                                                   : std::vector<Equipo*>{&d2, &d1, &t};
    m.Vueltas(orden, 4);
    for (Equipo* e : {&t, &d1, &d2}) {
      SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
      const std::string buzon = e->Leer("aprendizajes.md");
      for (const std::string l : {"- cero\n", "- de D1\n", "- de D2\n", "- del otro\n"}) {
        const std::size_t p = buzon.find(l);
        EXPECT_NE(p, std::string::npos) << l << buzon;
        if (p != std::string::npos) {
          EXPECT_EQ(buzon.find(l, p + 1), std::string::npos) << l << buzon;
        }
      }
      EXPECT_EQ(Contenido(e->carpeta), Contenido(d2.carpeta));
    }
  }
}

// The first computer adds a line to the inbox and sends it; another device
// reads it and adds a line on top of it. The second computer adds a line of
// its own, sends it at the same number to its copy of the store folder and
// writes a snapshot holding it, and the file-sync program keeps the second
// computer's object at the number. A device joining restores from that
// snapshot, then reads the other device's version: made on the number, but
// on the first computer's object there, which never held the second
// computer's line; that line is no line the other device removed. Every
// device ends with every line, once.
TEST_F(MismoId, UnBuzonSobreUnNumeroQueUnaFotoDaConOtraVersionNoPierdeLineas) {
  Mundo m;
  Equipo& d1 = *m.d1;
  Equipo& d2 = *m.d2;
  d1.Escribir("aprendizajes.md", "- cero\n");
  m.Empezar();
  Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
  Anadir(d1, "- de D1\n");
  m.Pasar(d1);
  m.Pasar(d2);
  Anadir(d2, "- de D2\n");
  m.Pasar(d2);
  const std::set<fs::path> antes = m.Fotos();
  m.reloj.Avanzar(8 * 86400);
  Anadir(t, "- del otro\n");
  m.Pasar(t);
  ASSERT_TRUE(t.ultimo.Foto);
  m.GanaElOtro();
  std::set<fs::path> deT = m.Fotos();
  std::erase_if(deT, [&](const fs::path& f) { return antes.contains(f); });
  ASSERT_FALSE(deT.empty());
  m.Vueltas({&d1, &t, &d2}, 2);
  // The device joining restores from the second computer's snapshot: the
  // others' are late in the store for its first pass.
  Equipo j(m.almacen, m.llaves, "J", m.reloj, m.t.ruta());
  j.Escribir("aprendizajes.md", "- de J\n", 0);
  m.PasarCon(j, deT);
  m.Vueltas({&j, &d1, &t, &d2}, 3);
  for (Equipo* e : {&j, &t, &d1, &d2}) {
    SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
    const std::string buzon = e->Leer("aprendizajes.md");
    for (const std::string l : {"- cero\n", "- de D1\n", "- del otro\n", "- de D2\n", "- de J\n"}) {
      const std::size_t p = buzon.find(l);
      EXPECT_NE(p, std::string::npos) << l << buzon;
      if (p != std::string::npos) {
        EXPECT_EQ(buzon.find(l, p + 1), std::string::npos) << l << buzon;
      }
    }
    EXPECT_EQ(Contenido(e->carpeta), Contenido(d2.carpeta));
  }
}

// The first computer sends a new note (or deletes one, or edits one) and
// then loses its state, and the one before it, so that it goes on under a
// new id as a first copy; the second computer sent an edit at the same
// number, and the file-sync program kept that one there. Another device
// read the first computer's change at the number before the program put
// the other object in its place, or the first computer, made again, takes
// its note back from its own snapshot, which names that number, or read it
// there as its first copy's before the program put the other object in
// its place. The object there is read as the edit it is, and what the lost
// change did, which no object in the vault holds any more, goes out again:
// every device ends with the edit and the new note, or without the deleted
// one, or with the first computer's edit of another note. Where the first
// computer edited that very note and keeps its state, the device that read
// its edit at the number meets the other object there as the edit it is,
// made beside the one it holds, not as one it has taken in already: every
// device ends with the later edit and one conflict copy of the earlier.
// The device that read the first computer's edit sends it again as it read
// it, under the first computer's name: where a later edit of that note
// leaves it in a copy, the copy bears that name, as the one of the edit its
// writer sends again does.
TEST_F(MismoId, LoLeidoEnUnNumeroQueOtroOcupaDespues) {
  enum class Rehecho { kDespues, kAntes, kNunca };
  const struct {
    const char* nombre;
    bool foto;          // the first computer, made again, takes its note from its snapshot
    bool borra;         // the first computer deletes c.md rather than write f.md
    bool edita;         // the first computer edits c.md rather than write f.md
    bool mismaNota;     // the first computer edits b.md rather than write f.md
    Rehecho rehecho;    // when the first computer is made again
    const char* copia;  // the one conflict copy every device ends with, if any
    bool choca = false;  // the second computer then edits c.md too, after the other device sent the edit again
    bool callado = false;  // the first computer passes no more after its note's number is taken
    // The other device's pass that reads the change dies after it carried the change out, before it saved its state:
    // its next pass reads the change again where the file is gone already.
    bool muere = false;
  } casos[] = {
      {"otro dispositivo ya lo leyó", false, false, false, false, Rehecho::kDespues, nullptr},
      // Its writer never sends the new note again (made again from a snapshot
      // that holds it, or gone): the device that read it, made on top of
      // nothing, is the one left to send it.
      {"otro dispositivo ya lo leyó y el primero no vuelve", false, false, false, false, Rehecho::kNunca, nullptr, false,
       true},
      {"el primero, hecho de nuevo, lo toma de su foto", true, false, false, false, Rehecho::kDespues, nullptr},
      {"otro dispositivo ya leyó un borrado", false, true, false, false, Rehecho::kDespues, nullptr},
      // Read again over the file gone, the deletion is agreed beside the version it was made on: still as it was
      // read there, and sent again.
      {"otro dispositivo ya leyó un borrado tras una pasada que murió", false, true, false, false, Rehecho::kDespues,
       nullptr, false, false, true},
      // Made again before any device sent the edit again, the first computer
      // finds its file dated after the one version the vault holds at the
      // path, the one it was made on, and sends it on top of it; nothing
      // tells it read that version (another computer of its name may have
      // made it), which goes to a copy.
      {"otro dispositivo ya leyó una edición", false, false, true, false, Rehecho::kDespues, "c\n"},
      {"el primero, hecho de nuevo, ya lo había leído", false, false, false, false, Rehecho::kAntes, nullptr},
      {"otro dispositivo ya leyó una edición de la misma nota", false, false, false, true, Rehecho::kNunca,
       "b de D1\n"},
      // The device that read the edit sends it again before its writer does,
      // and the second computer's later edit of that note meets it first:
      // the copy is of the first computer's version, named after it as the
      // one its writer sends again.
      {"otro dispositivo envía de nuevo una edición que otra más tarde deja en copia", false, false, true, false,
       Rehecho::kNunca, "c de D1\n", true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    m.Empezar();
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    const auto otro = [&] {
      t.Escribir("b.md", "b de aquí\n", 5);
      m.Pasar(t);
    };
    if (caso.foto) {
      otro();
      // A week on, the first computer's pass writes a snapshot that names
      // the note's number.
      m.reloj.Avanzar(8 * 86400);
    }
    if (caso.borra) {
      d1.Borrar("c.md");
    } else if (caso.edita) {
      d1.Escribir("c.md", "c de D1\n", 5);
    } else if (caso.mismaNota) {
      d1.Escribir("b.md", "b de D1\n", 5);
    } else {
      d1.Escribir("f.md", "f de D1\n", 5);
    }
    m.Pasar(d1);
    if (caso.rehecho == Rehecho::kAntes) {
      ASSERT_TRUE(d1.Rehacer());
      m.Pasar(d1);
    }
    if (!caso.foto) {
      const std::string antes = Leer(d2.estado);
      m.Pasar(d2);
      if (caso.muere) {
        std::ofstream(d2.estado, std::ios::binary | std::ios::trunc) << antes;
        m.Pasar(d2);
        ASSERT_EQ(d2.Estado().Archivos.at("c.md").Bases.size(), 2u);
      }
      otro();
    }
    m.GanaElOtro();
    if (caso.rehecho == Rehecho::kDespues) {
      ASSERT_TRUE(d1.Rehacer());
    }
    if (caso.choca) {
      m.Pasar(d2);
      m.Sincronizar();
      t.Escribir("c.md", "c de aquí\n", 5);
      m.Pasar(t);
    }
    const std::vector<Equipo*> siguen = caso.callado ? std::vector<Equipo*>{&t, &d2} : std::vector<Equipo*>{&t, &d1, &d2};
    m.Vueltas(caso.callado ? siguen : std::vector<Equipo*>{&d1, &d2, &t}, 3);
    for (Equipo* e : siguen) {
      SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
      EXPECT_EQ(e->Leer("b.md"), "b de aquí\n");
      if (caso.borra) {
        EXPECT_FALSE(e->Existe("c.md"));
      } else if (caso.edita) {
        EXPECT_EQ(e->Leer("c.md"), caso.choca ? "c de aquí\n" : "c de D1\n");
      } else if (!caso.mismaNota) {
        EXPECT_EQ(e->Leer("f.md"), "f de D1\n");
      }
      std::vector<std::string> copias;
      for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
        if (!ruta.starts_with("conflictos/")) continue;
        copias.push_back(datos);
        // A copy of the first computer's version bears its name.
        EXPECT_NE(ruta.find(" D1 - "), std::string::npos) << ruta;
      }
      EXPECT_EQ(copias, caso.copia ? std::vector<std::string>{caso.copia} : std::vector<std::string>{});
      EXPECT_EQ(Contenido(e->carpeta), Contenido(d2.carpeta));
    }
  }
}

// The first computer writes a new note and another device reads it; the
// second computer sends an edit of another note at the same number, where
// the file-sync program keeps it. A week on, the other device writes a
// snapshot that holds the new note at that number. A device joins from that
// snapshot and stops (a note it holds is still being written). Before its
// next pass the first computer, finding the other object at its number,
// sends its note again (and writes a snapshot, late in the store for that
// pass), and the other device reads it and then edits the note, or deletes
// it. That next pass restores from the same snapshot and reads the note
// sent again and the edit, and finds the number the snapshot's entry named
// holding the second computer's object: the file the first copy wrote from
// the entry, still holding the entry's content at the entry's time, is no
// edit of the person's, at the entry and at every version read after it.
// Every device ends with the other device's edit, or without the note, and
// no copy.
TEST_F(MismoId, LoTomadoDeUnaFotoCuyoNumeroOtroOcupa) {
  for (const bool borra : {false, true}) {
    SCOPED_TRACE(borra ? "el otro dispositivo la borra" : "el otro dispositivo la edita");
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    m.Empezar();
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    d1.Escribir("f.md", "f de D1\n", 5);
    m.Pasar(d1);
    m.Pasar(d2);
    ASSERT_EQ(d2.Leer("f.md"), "f de D1\n");
    t.Escribir("b.md", "b de aquí\n", 5);
    m.Pasar(t);
    m.GanaElOtro();
    m.reloj.Avanzar(8 * 86400);
    d2.Escribir("g.md", "g de D2\n", 5);
    m.Pasar(d2);
    ASSERT_TRUE(d2.ultimo.Foto);
    const std::set<fs::path> hasta = m.Fotos();
    Equipo j(m.almacen, m.llaves, "J", m.reloj, m.t.ruta());
    j.Escribir("g.md", "g de D2\n", 0);
    auto primera = j.Pasar();
    ASSERT_TRUE(primera) << primera.error().Texto();
    ASSERT_GT(primera->Pendientes, 0);
    ASSERT_EQ(j.Leer("f.md"), "f de D1\n");
    m.Pasar(d1);
    m.Sincronizar();
    m.Pasar(d2);
    if (borra) {
      d2.Borrar("f.md");
    } else {
      d2.Escribir("f.md", "f de D2\n", 5);
    }
    m.Pasar(d2);
    // The snapshot the first computer wrote meanwhile is late in the store
    // for J's next pass.
    std::vector<fs::path> escondidas;
    for (const fs::path& f : m.Fotos()) {
      if (hasta.contains(f)) continue;
      fs::rename(f, f.parent_path() / ("." + f.filename().string()));
      escondidas.push_back(f);
    }
    ASSERT_FALSE(escondidas.empty());
    m.Pasar(j);
    for (const fs::path& f : escondidas) fs::rename(f.parent_path() / ("." + f.filename().string()), f);
    m.Vueltas({&j, &d1, &t, &d2}, 3);
    for (Equipo* e : {&j, &t, &d1, &d2}) {
      SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
      if (borra) {
        EXPECT_FALSE(e->Existe("f.md")) << e->Leer("f.md");
      } else {
        EXPECT_EQ(e->Leer("f.md"), "f de D2\n");
      }
      EXPECT_EQ(e->Leer("b.md"), "b de aquí\n");
      SinCopiasComo(*e, d2);
    }
  }
}

// The first computer deletes a note (or writes a new one) and another
// device reads that change and writes a snapshot covering its number;
// the second computer sends an edit of another note at the same number,
// and the file-sync program keeps that object there, dated after the
// snapshot or, delivered late, before it. The first computer loses its
// state and is made again, and a device joins: both restore from that
// snapshot, whose files are what its writer read at the number; the
// object there now is another change, still to come, read as the other
// device reads it. Every device ends with the edit, and without the
// deleted note (or with the new one), with no copy.
TEST_F(MismoId, UnaFotoDiceQueObjetoLeyoEnElNumeroQueOtroOcupaDespues) {
  const struct {
    const char* nombre;
    bool borra;      // the first computer deletes c.md rather than write f.md
    bool atrasado;   // the object kept is dated before the snapshot
  } casos[] = {
      {"un borrado leído", true, false},
      {"un borrado leído, el objeto del otro fechado antes de la foto", true, true},
      {"una nota nueva leída, el objeto del otro fechado antes de la foto", false, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    m.Empezar();
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    if (caso.borra) {
      d1.Borrar("c.md");
    } else {
      d1.Escribir("f.md", "f de D1\n", 5);
    }
    m.Pasar(d1);
    const std::string id = d1.id;
    const std::int64_t n = d1.Estado().SiguienteCambio - 1;
    const std::set<fs::path> antes = m.Fotos();
    // A week on, the other device reads the change and writes a snapshot
    // that covers its number.
    m.reloj.Avanzar(8 * 86400);
    d2.Escribir("g.md", "g de D2\n", 5);
    m.Pasar(d2);
    ASSERT_TRUE(d2.ultimo.Foto);
    std::set<fs::path> deD2 = m.Fotos();
    std::erase_if(deD2, [&](const fs::path& f) { return antes.contains(f); });
    ASSERT_EQ(deD2.size(), 1u);
    t.Escribir("b.md", "b de aquí\n", 5);
    m.Pasar(t);
    m.GuardaElDelOtro(id, n);
    ASSERT_TRUE(d1.Rehacer());
    const fs::path guardado = fs::path(m.t.ruta()) / "almacen/boveda" / nombreDeCambio(id, n);
    if (caso.atrasado) {
      fs::last_write_time(guardado, fs::last_write_time(*deD2.begin()) - std::chrono::seconds(30));
    }
    m.Pasar(d2);
    // The device joining restores from the other device's snapshot: the
    // others' are late in the store for its first pass.
    Equipo j(m.almacen, m.llaves, "J", m.reloj, m.t.ruta());
    m.PasarCon(j, deD2);
    m.Vueltas({&j, &d1, &t, &d2}, 3);
    for (Equipo* e : {&j, &t, &d1, &d2}) {
      SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
      EXPECT_EQ(e->Leer("b.md"), "b de aquí\n");
      if (caso.borra) {
        EXPECT_FALSE(e->Existe("c.md"));
      } else {
        EXPECT_EQ(e->Leer("f.md"), "f de D1\n");
      }
      SinCopiasComo(*e, d2);
    }
  }
}

// A snapshot carries what its writer sent at its own numbers lately: each
// change's path, line and the content it sent ("" for a deletion). One
// whose content the writer's state does not know (saved before it kept
// it) is left out, unless its path's record still agrees it deleted: said
// to be a deletion, the very object sent there would be taken by readers
// for another writer's.
TEST_F(MismoId, UnaFotoDiceLoQueSuEscritorEnvio) {
  Mundo m;
  Equipo& d1 = *m.d1;
  const auto ultimaFoto = [&] {
    const fs::path ultima = *m.Fotos().rbegin();
    foto f;
    EXPECT_TRUE(traer(comun::Contexto(), *m.almacen, m.llaves,
                      fs::relative(ultima, m.t.ruta() + "/almacen/boveda").string(), f));
    return f;
  };
  d1.Escribir("a.md", "a\n", 5);
  d1.Escribir("b.md", "b\n", 5);
  m.Pasar(d1);
  ASSERT_TRUE(d1.ultimo.Foto);
  const std::string a = d1.Estado().Archivos.at("a.md").Bases.back();
  const std::string b = d1.Estado().Archivos.at("b.md").Bases.back();
  foto primera = ultimaFoto();
  ASSERT_EQ(primera.Enviados.size(), 2u);
  EXPECT_EQ(primera.Enviados[a].Ruta, "a.md");
  EXPECT_EQ(primera.Enviados[a].Huella, huellaDe("a\n"));
  EXPECT_EQ(primera.Enviados[b].Huella, huellaDe("b\n"));
  d1.Borrar("b.md");
  m.Pasar(d1);
  const std::string borrado = d1.Estado().Archivos.at("b.md").Bases.back();
  Estado e = d1.Estado();
  for (auto& [n, p] : e.Propios) p.Contenido.clear();
  ASSERT_TRUE(e.Guardar(d1.estado));
  m.reloj.Avanzar(8 * 86400);
  d1.Escribir("c.md", "c\n", 5);
  m.Pasar(d1);
  ASSERT_TRUE(d1.ultimo.Foto);
  foto segunda = ultimaFoto();
  const std::string c = d1.Estado().Archivos.at("c.md").Bases.back();
  EXPECT_FALSE(segunda.Enviados.contains(a));
  EXPECT_FALSE(segunda.Enviados.contains(b));
  ASSERT_TRUE(segunda.Enviados.contains(borrado));
  EXPECT_EQ(segunda.Enviados[borrado].Huella, "");
  EXPECT_EQ(segunda.Enviados[borrado].Bases, (std::vector<std::string>{b}));
  EXPECT_EQ(segunda.Enviados[c].Huella, huellaDe("c\n"));
}

// Both computers send a new note at one number, the first one in a pass
// that writes a snapshot naming its note's version there; the file-sync
// program keeps the second computer's object at the number, and the first
// computer loses its state. The object kept is dated before the snapshot
// (no date tells it), or, late in the store, is listed only after a device
// took the snapshot in, and the first computer passes no more. A device
// joining restores from that snapshot: the version it names at the number
// is the first computer's object, not the one the vault holds there; the
// snapshot's note is not taken, or, taken before the other object came,
// goes out again from there, and the other is read as the change it is.
// Every device ends with both notes, with no copy.
TEST_F(MismoId, UnaFotoNombraLoQueSuEscritorEnvioNoLoQueOcupaElNumero) {
  for (const bool tarde : {false, true}) {
    SCOPED_TRACE(tarde ? "el objeto del otro llega tarde" : "el objeto del otro fechado antes de la foto");
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    m.Empezar();
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    t.Escribir("f.md", "f del otro\n", 5);
    m.Pasar(t);
    const std::set<fs::path> antes = m.Fotos();
    m.reloj.Avanzar(8 * 86400);
    d1.Escribir("g.md", "g de D1\n", 5);
    m.Pasar(d1);
    ASSERT_TRUE(d1.ultimo.Foto);
    const std::string id = d1.id;
    const std::int64_t n = d1.Estado().SiguienteCambio - 1;
    std::set<fs::path> deD1 = m.Fotos();
    std::erase_if(deD1, [&](const fs::path& f) { return antes.contains(f); });
    ASSERT_EQ(deD1.size(), 1u);
    m.GuardaElDelOtro(id, n);
    ASSERT_TRUE(d1.Rehacer());
    const fs::path guardado = fs::path(m.t.ruta()) / "almacen/boveda" / nombreDeCambio(id, n);
    fs::last_write_time(guardado, fs::last_write_time(*deD1.begin()) - std::chrono::seconds(30));
    const fs::path escondido = guardado.parent_path() / ("." + guardado.filename().string());
    if (tarde) fs::rename(guardado, escondido);
    // The device joining restores from the first computer's snapshot: the
    // others' are late in the store for its first pass.
    Equipo j(m.almacen, m.llaves, "J", m.reloj, m.t.ruta());
    m.PasarCon(j, deD1);
    if (tarde) fs::rename(escondido, guardado);
    std::vector<Equipo*> siguen{&j, &t, &d2};
    if (!tarde) siguen.insert(siguen.begin() + 1, &d1);
    m.Vueltas(siguen, 3);
    for (Equipo* e : siguen) {
      SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
      EXPECT_EQ(e->Leer("f.md"), "f del otro\n");
      EXPECT_EQ(e->Leer("g.md"), "g de D1\n");
      SinCopiasComo(*e, d2);
    }
  }
}

// The first computer sends a new note and then deletes one; the second
// computer, from the same point, edits that note and sends it at the new
// note's number, where the file-sync program keeps it. The deletion comes
// at a later number of the same id, made on the very version the edit was
// made on: it never had the edit, which outlives it. The first computer
// then loses its state and is made again, so that only the other devices
// judge the two. Every device ends with the edit and the new note, whether
// another device read the new note before the program put the edit in its
// place or meets the edit and the deletion in one listing.
TEST_F(MismoId, UnBorradoQueNoTuvoLaEdicionDelOtroOrdenador) {
  for (const bool d2Lee : {false, true}) {
    SCOPED_TRACE(d2Lee ? "el otro dispositivo ya leyó la nota nueva" : "el otro dispositivo lo lee todo junto");
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    m.Empezar();
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    d1.Escribir("mas.md", "más de D1\n", 5);
    m.Pasar(d1);
    d1.Borrar("b.md");
    m.Pasar(d1);
    if (d2Lee) m.Pasar(d2);
    t.Escribir("b.md", "b del otro\n", 5);
    m.Pasar(t);
    m.GanaElOtro();
    ASSERT_TRUE(d1.Rehacer());
    m.Vueltas({&d2, &d1, &t}, 3);
    for (Equipo* e : {&t, &d1, &d2}) {
      SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
      EXPECT_EQ(e->Leer("b.md"), "b del otro\n");
      EXPECT_EQ(e->Leer("mas.md"), "más de D1\n");
      EXPECT_EQ(Contenido(e->carpeta), Contenido(d2.carpeta));
    }
  }
}

// The first computer deletes a note, and the second, from before that,
// edits it, sending at the same number, where the file-sync program keeps
// the edit. The other device, which deleted the note too, read the
// deletion first (its record names it beside what it was made on) and
// meets the edit in its place as the number it agreed already; the first
// computer finds its number taken and sends the edit again under a new id,
// made on top of that number. There it is made on top of the deletion the
// other device agreed, and steps forward: the edit that device read at the
// number since is no version a deletion it never read ended. Every device
// ends with the edit.
TEST_F(MismoId, UnaEdicionEnElNumeroDeUnBorradoYaLeido) {
  Mundo m;
  Equipo& d1 = *m.d1;
  Equipo& d2 = *m.d2;
  m.Empezar();
  Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
  d1.Borrar("b.md");
  m.Pasar(d1);
  d2.Borrar("b.md");
  m.Pasar(d2);
  t.Escribir("b.md", "b del otro\n", 5);
  m.Pasar(t);
  m.GanaElOtro();
  m.Vueltas({&d2, &d1, &d2, &t}, 3);
  for (Equipo* e : {&t, &d1, &d2}) {
    SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
    EXPECT_EQ(e->Leer("b.md"), "b del otro\n");
    EXPECT_EQ(Contenido(e->carpeta), Contenido(d2.carpeta));
  }
}

// The first computer sends a note, which another device reads and then
// holds in a snapshot; the second computer, from before it, sends a new
// note or an inbox line at that number, where the file-sync program keeps
// it. The first computer takes that object in as another writer's, then
// reads the other device's changes from the snapshot (the first of them
// not listed yet): the snapshot covers that number, as the note it read
// there, and lacking the other computer's path ends nothing of it. Every
// device ends with both computers' notes.
TEST_F(MismoId, UnaFotoQueLeyoOtraCosaEnElNumeroNoBorraLoDelOtro) {
  for (const char* ruta : {"f.md", "aprendizajes.md"}) {
    SCOPED_TRACE(ruta);
    Mundo m;
    Equipo& d1 = *m.d1;
    Equipo& d2 = *m.d2;
    m.Empezar();
    Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
    d1.Escribir("mas.md", "más de D1\n", 5);
    m.Pasar(d1);
    d2.Escribir("g1.md", "g1 de D2\n", 5);
    m.Pasar(d2);
    m.reloj.Avanzar(8 * 86400);
    d2.Escribir("g2.md", "g2 de D2\n", 5);
    m.Pasar(d2);
    ASSERT_TRUE(d2.ultimo.Foto);
    ASSERT_EQ(d2.Leer("mas.md"), "más de D1\n");
    const std::string del = std::string(ruta) == "f.md" ? "f de aquí\n" : "- una línea de aquí\n";
    t.Escribir(ruta, del, 5);
    m.Pasar(t);
    m.GanaElOtro();
    // D2's first change is late in the store for D1's next pass.
    const fs::path primero = m.t.ruta() + "/almacen/boveda/cambios/" + d2.id + "/000000000001";
    const fs::path escondido = primero.parent_path() / ("." + primero.filename().string());
    fs::rename(primero, escondido);
    m.Pasar(d1);
    fs::rename(escondido, primero);
    m.Vueltas({&d1, &d2, &t}, 3);
    for (Equipo* e : {&t, &d1, &d2}) {
      SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
      EXPECT_EQ(e->Leer(ruta), del);
      EXPECT_EQ(e->Leer("mas.md"), "más de D1\n");
      EXPECT_EQ(e->Leer("g1.md"), "g1 de D2\n");
      SinCopiasComo(*e, d2);
    }
  }
}

// The first computer sends a note and then an edit of b.md; the second
// computer, from before them, sends an earlier edit of b.md at the note's
// number, where the file-sync program keeps it. D3 reads that edit, the
// first computer's edit not there yet. The first computer takes the other's
// edit in as a conflict its own edit wins, goes on under a new id and
// writes a snapshot: its file at b.md names the other's edit last (at the
// number D3 read) and holds its own edit. D3 then fills a gap of the new id
// from that snapshot: its own edit, which D3 has not read, is not jumped
// over, and D3 ends as every device does.
TEST_F(MismoId, UnaFotoNoSaltaLaEdicionQueGanoAlOtroOrdenador) {
  Mundo m;
  Equipo& d1 = *m.d1;
  Equipo& d2 = *m.d2;
  // The new id sorts first: D3 reads it before the first computer's old one.
  d1.motor.IdNuevo = [](const std::string&) { return std::string("aaaaaaaaaaaaa"); };
  Equipo d3(m.almacen, m.llaves, "D3", m.reloj, m.t.ruta(), 0, "zzzzzzzzzzzzz");
  m.Empezar();
  m.Pasar(d3);
  Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
  d1.Escribir("mas.md", "más de D1\n", 5);
  m.Pasar(d1);
  d1.Escribir("b.md", "b de D1\n", 5);
  m.Pasar(d1);
  t.Escribir("b.md", "b de aquí\n", 3600);
  m.Pasar(t);
  m.GanaElOtro();
  const fs::path cambios = m.t.ruta() + "/almacen/boveda/cambios/";
  const auto esconder = [](const fs::path& p) { fs::rename(p, p.parent_path() / ("." + p.filename().string())); };
  const auto mostrar = [](const fs::path& p) { fs::rename(p.parent_path() / ("." + p.filename().string()), p); };
  const fs::path suya = cambios / d1.id / "000000000004";
  esconder(suya);
  m.Pasar(d3);
  ASSERT_EQ(d3.Leer("b.md"), "b de aquí\n");
  mostrar(suya);
  m.reloj.Avanzar(8 * 86400);
  m.Pasar(d1);
  ASSERT_EQ(d1.id, "aaaaaaaaaaaaa");
  ASSERT_TRUE(d1.ultimo.Foto);
  ASSERT_EQ(d1.Leer("b.md"), "b de D1\n");
  const fs::path primera = cambios / d1.id / "000000000001";
  esconder(primera);
  m.Pasar(d3);
  mostrar(primera);
  m.Vueltas({&d3, &d1, &d2, &t}, 3);
  for (Equipo* e : {&t, &d1, &d2, &d3}) {
    SCOPED_TRACE(e->motor.Nombre + " " + e->carpeta);
    EXPECT_EQ(e->Leer("b.md"), "b de D1\n");
    EXPECT_EQ(e->Leer("mas.md"), "más de D1\n");
    std::vector<std::string> copias;
    for (const auto& [r, datos] : Contenido(e->carpeta)) {
      if (r.starts_with("conflictos/")) copias.push_back(datos);
    }
    EXPECT_EQ(copias, std::vector<std::string>{"b de aquí\n"});
    EXPECT_EQ(Contenido(e->carpeta), Contenido(d2.carpeta));
  }
}

// Each computer loses one of its numbers to the other's object: the
// file-sync program keeps the first computer's at one and the second's at
// the next. Both go on under new ids, everything both sent reaches every
// device, and «Tus dispositivos» lists the three computers: the id they
// both left, with nothing more under it, is gone from the list.
TEST_F(MismoId, LosDosOrdenadoresSiguenConIdsNuevos) {
  Mundo m;
  Equipo& d1 = *m.d1;
  Equipo& d2 = *m.d2;
  m.Empezar();
  Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
  const std::int64_t n = d1.Estado().SiguienteCambio;
  for (const char* r : {"x", "x2"}) {
    d1.Escribir(std::string(r) + ".md", std::string(r) + " de D1\n");
    m.Pasar(d1);
  }
  for (const char* r : {"y", "y2"}) {
    t.Escribir(std::string(r) + ".md", std::string(r) + " del otro\n");
    m.Pasar(t);
  }
  // At the second number the program keeps the second computer's object,
  // the first one's beside it.
  m.GuardaElDelOtro(d1.id, n + 1);
  m.Vueltas({&d1, &t, &d2}, 3);
  EXPECT_EQ(m.nuevosIds, 2);
  EXPECT_NE(d1.id, t.id);
  for (Equipo* e : {&d1, &t, &d2}) {
    SCOPED_TRACE(e->motor.Nombre);
    for (const char* r : {"x", "x2"}) EXPECT_EQ(e->Leer(std::string(r) + ".md"), std::string(r) + " de D1\n");
    for (const char* r : {"y", "y2"}) EXPECT_EQ(e->Leer(std::string(r) + ".md"), std::string(r) + " del otro\n");
    SinCopiasComo(*e, d2);
    auto lista = e->motor.Dispositivos(comun::Contexto());
    ASSERT_TRUE(lista) << lista.error().Texto();
    EXPECT_EQ(lista->size(), 3u);
  }
}

// The first computer's note reaches a device new through a snapshot, at a
// number where the file-sync program then keeps the second computer's
// object, another note; that device edits the first note and sends its
// edit. Its own change names that number at the first note's path: a
// version names one path, so the second computer's note, sent again on top
// of that number, came as that note's version and not past a coverage of
// its path. Every device ends with both notes.
TEST_F(MismoId, LaNotaDelOtroEnUnNumeroQueUnaFotoDioConOtraNotaEditadaAqui) {
  Mundo m;
  Equipo& d1 = *m.d1;
  Equipo& d2 = *m.d2;
  m.Empezar();
  Equipo& t = m.DetrasDeUnaCarpetaSincronizada();
  const std::int64_t n = d1.Estado().SiguienteCambio;
  d1.Escribir("x.md", "x de D1\n");
  m.Pasar(d1);
  t.Escribir("y.md", "y del otro\n");
  m.Pasar(t);
  m.Pasar(d2);
  m.reloj.Avanzar(8 * 86400);
  d1.Escribir("z.md", "z de D1\n");
  m.Pasar(d1);
  ASSERT_TRUE(d1.ultimo.Foto);
  Equipo j(m.almacen, m.llaves, "J", m.reloj, m.t.ruta());
  m.Pasar(j);
  ASSERT_EQ(j.Leer("x.md"), "x de D1\n");
  j.Escribir("x.md", "x editada en J\n", 5);
  m.Pasar(j);
  m.GuardaElDelOtro(d1.id, n);
  m.Vueltas({&d1, &t, &d2, &j}, 3);
  for (Equipo* e : {&d1, &t, &d2, &j}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_EQ(e->Leer("x.md"), "x editada en J\n");
    EXPECT_EQ(e->Leer("y.md"), "y del otro\n");
    SinCopiasComo(*e, d2);
  }
}

}  // namespace
}  // namespace sincronizar
