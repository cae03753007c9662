// A device whose state is damaged or lost goes on from what can still be
// read (the state its last save replaced, or the records of a file damaged
// after them), not from a first copy: what the person did on it last is
// never undone on any device.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "comun/archivos.h"
#include "comun/formato.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/averias.h"
#include "pruebas/sincronizar/equipo.h"
#include "sincronizar/estado.h"
#include "sincronizar/motor.h"
#include "sincronizar/objetos.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Contenido;
using pruebas::Equipo;

std::string Leer(const std::string& ruta) {
  auto d = comun::archivos::Leer(ruta);
  return d ? *d : std::string();
}

void Escribir(const std::string& ruta, const std::string& datos) {
  ASSERT_TRUE(comun::archivos::EscribirNormal(ruta, datos, 0600));
}

// A state with records and fingerprints of a few paths, saved twice: the
// second save keeps the first as the previous one.
Estado DosGuardados(const std::string& ruta) {
  auto s = Preparar(ruta, "bbbbbbbbbbbbbbbb", "/memoria");
  EXPECT_TRUE(s);
  EXPECT_FALSE(fs::exists(ruta + kEstadoAnterior));
  for (const char* p : {"a.md", "b.md", "c.md"}) {
    s->Archivos[p] = Registro{{"cambios/" + s->Dispositivo + "/000000000001"}, std::string(64, 'a')};
    s->Huellas[p] = huellaVista{3, 5, std::string(64, 'a')};
  }
  EXPECT_TRUE(s->Guardar(ruta));
  s->SiguienteCambio = 9;
  s->Archivos["d.md"] = Registro{{"cambios/" + s->Dispositivo + "/000000000008"}, std::string(64, 'd')};
  EXPECT_TRUE(s->Guardar(ruta));
  return *s;
}

// What becomes of "estado.json" after its last save.
enum class Rotura { kVacio, kCortadoEnRegistros, kCortadoEnHuellas, kSinDispositivo, kBorrado };

// What a state file that cannot be read is gone on from.
TEST(EstadoPerdido, SeSigueDesdeLoQueSeLee) {
  const struct {
    const char* nombre;
    Rotura dano;
    bool sinAnterior;  // the previous one is gone too
    Rescate rescate;   // what it is gone on from; kEntero: nothing
  } casos[] = {
      {"vacío", Rotura::kVacio, false, Rescate::kAnterior},
      {"cortado en los registros", Rotura::kCortadoEnRegistros, false, Rescate::kAnterior},
      {"cortado en las huellas", Rotura::kCortadoEnHuellas, false, Rescate::kAnterior},
      {"cortado en las huellas, sin anterior", Rotura::kCortadoEnHuellas, true, Rescate::kParte},
      {"sin «dispositivo»", Rotura::kSinDispositivo, false, Rescate::kAnterior},
      {"sin «dispositivo», sin anterior", Rotura::kSinDispositivo, true, Rescate::kEntero},
      {"borrado", Rotura::kBorrado, false, Rescate::kAnterior},
      {"borrado, sin anterior", Rotura::kBorrado, true, Rescate::kEntero},
      {"vacío, sin anterior", Rotura::kVacio, true, Rescate::kEntero},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::CarpetaTemporal t;
    const std::string ruta = t.ruta() + "/estado.json";
    const Estado ultimo = DosGuardados(ruta);
    const std::string texto = Leer(ruta);
    switch (c.dano) {
      case Rotura::kVacio:
        Escribir(ruta, "");
        break;
      case Rotura::kCortadoEnRegistros:
        Escribir(ruta, texto.substr(0, texto.find("\"c.md\"")));
        break;
      case Rotura::kCortadoEnHuellas:
        Escribir(ruta, texto.substr(0, texto.find("\"b.md\"", texto.find("\"huellas\""))));
        break;
      case Rotura::kSinDispositivo: {
        std::string otro = texto;
        otro.replace(otro.find("\"dispositivo\""), 13, "\"otroCampo\"");
        Escribir(ruta, otro);
        break;
      }
      case Rotura::kBorrado:
        fs::remove(ruta);
        break;
    }
    if (c.sinAnterior) fs::remove(ruta + kEstadoAnterior);
    auto leido = LeerConRescate(ruta);
    if (c.rescate == Rescate::kEntero) {
      ASSERT_FALSE(leido);
      EXPECT_TRUE(leido.error().Es(c.dano == Rotura::kBorrado ? ErrNoSincroniza : ErrEstadoDanado));
      continue;
    }
    ASSERT_TRUE(leido) << leido.error().Texto();
    EXPECT_EQ(leido->rescate, c.rescate);
    EXPECT_FALSE(leido->causa.empty());
    EXPECT_EQ(leido->estado.Dispositivo, ultimo.Dispositivo);
    if (c.rescate == Rescate::kParte) {
      // Every record of the last save; the cache starts empty.
      EXPECT_EQ(leido->estado.SiguienteCambio, 9);
      EXPECT_EQ(leido->estado.Archivos.size(), 4u);
      EXPECT_TRUE(leido->estado.Huellas.empty());
    } else {
      // The save before it; the lost records, where they read whole (though
      // they no longer say which device they are of), tell the numbers the
      // last save stored at and what each path agreed.
      EXPECT_EQ(leido->estado.SiguienteCambio, 1);
      EXPECT_EQ(leido->estado.Archivos.size(), 3u);
      EXPECT_EQ(leido->estado.Huellas.size(), 3u);
      const bool leidos = c.dano == Rotura::kCortadoEnHuellas || c.dano == Rotura::kSinDispositivo;
      EXPECT_EQ(leido->guardadoHasta, leidos ? 9 : 0);
      EXPECT_EQ(leido->guardados.size(), leidos ? 4u : 0u);
    }
  }
}

// After a code change both the state and the one its last save replaced
// belong to the new vault; with the state damaged, the previous one alone
// follows, and is what a pass goes on from.
TEST(EstadoPerdido, AlCambiarDeCodigoElAnteriorSigueTambien) {
  for (const bool danado : {false, true}) {
    SCOPED_TRACE(danado ? "dañado" : "entero");
    pruebas::CarpetaTemporal t;
    const std::string ruta = t.ruta() + "/estado.json";
    DosGuardados(ruta);
    if (danado) Escribir(ruta, "{\"boveda\": ");
    ASSERT_TRUE(Seguir(ruta, "nueva"));
    auto anterior = LeerEstado(ruta + kEstadoAnterior);
    ASSERT_TRUE(anterior);
    EXPECT_EQ(anterior->Boveda, "nueva");
    EXPECT_FALSE(anterior->Anunciado);
    auto leido = LeerConRescate(ruta);
    ASSERT_TRUE(leido);
    EXPECT_EQ(leido->estado.Boveda, "nueva");
    EXPECT_EQ(leido->rescate, danado ? Rescate::kAnterior : Rescate::kEntero);
  }
}

// The acts of the person, each on a note of its own.
enum class Acto {
  kEdita,           // edits a note untouched elsewhere
  kBorra,           // deletes one
  kDeshace,         // puts back the earlier content of another device's edit, taken in already
  kEscribeOtraVez,  // writes again, with its earlier content, a note another device deleted
  kEditaALaVez,     // edits a note another device edited, before taking that edit in
  kEditaOtraVez,    // edits a note; A's first pass after the damage is cut short as it
                    // stores a new note after that edit, and the note is edited once more
  // puts back the earlier content of another device's edit, taken in already, while that device edits the note
  // again on top of its own edit, before taking the undo in
  kDeshaceALaVez,
  // writes a note, before taking anything of it in, with the content another device gave it and deleted since
  kEscribeLoBorrado,
  // moves a note to a new path, a pass sends the move, and the note is edited there: the state the last save
  // replaced holds no record of that path
  kMueveYEdita,
  // edits a note, and once the state is lost edits it again, before A's next pass: on top of what a pass sent
  // of the first edit, whose number the state the last save replaced may not know
  kEditaTrasElDano,
  // edits a note another device edits next, and puts its content back before a pass sent the edit; A syncs on
  // twice (the state the last save replaced saw the file as it stands) before the other device's edit, dated
  // before A's undo, comes
  kDeshaceYSigue,
  // edits a note and puts its content back before any pass, while another device edits it, dated before that
  // undo: A never held that edit, and the undo only wrote the content agreed again
  kDeshaceSinPasar,
  // edits a note and puts its content back before any pass, while another device deletes it, dated after that
  // undo: A never held that deletion, and nothing of the lost state may tell the undo from a return
  kDeshaceYBorrada,
};

// How the state is lost.
enum class Dano {
  kCortado,  // cut in half
  kPerdido,  // gone, its previous copy there
};

const std::map<std::string, std::string> kNotas = {
    {"a.md", "a de siempre\n"}, {"b.md", "b de siempre\n"}, {"c.md", "c de siempre\n"},
    {"e.md", "e de siempre\n"}, {"n.md", "n de siempre\n"},
};

class EstadoPerdidoEntreDos : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  static void Pasar(Equipo& e) {
    auto r = e.Pasar();
    ASSERT_TRUE(r) << e.motor.Nombre << ": " << r.error().Texto();
  }

  // A pass of `e`, in a child process that dies as the store is asked to
  // take its second change (the first one is stored, and nothing is saved
  // after but what the pass saved before asking); whether it died so.
  static bool PasarYMorir(Equipo& e, pruebas::Averiado& almacen) {
    const pid_t hijo = ::fork();
    if (hijo == 0) {
      int puestos = 0;
      almacen.alLlamar = [&](pruebas::Op op, std::string_view nombre) {
        if (op == pruebas::Op::kPoner && nombre.starts_with("cambios/" + e.id + "/") && ++puestos == 2) ::_exit(0);
      };
      (void)e.Pasar();
      ::_exit(1);
    }
    int fin = 0;
    EXPECT_EQ(::waitpid(hijo, &fin, 0), hijo);
    return WIFEXITED(fin) && WEXITSTATUS(fin) == 0;
  }

  // A fresh vault, with no folders yet.
  std::shared_ptr<pruebas::Averiado> Nueva() {
    fs::remove_all(t_.ruta() + "/v");
    fs::remove_all(t_.ruta() + "/A");
    fs::remove_all(t_.ruta() + "/B");
    return std::make_shared<pruebas::Averiado>(pruebas::BovedaEnCarpeta(t_.ruta() + "/v/" + llaves_.ID));
  }

  // A writes the notes and both take them in; A has synced for a while
  // after: the state its next save replaces is one of a device past its
  // first copy.
  void AlDia(Equipo& a, Equipo& b) {
    for (const auto& [ruta, datos] : kNotas) a.Escribir(ruta, datos);
    ASSERT_NO_FATAL_FAILURE(Pasar(a));
    ASSERT_NO_FATAL_FAILURE(Pasar(b));
    reloj_.Avanzar(60);
    ASSERT_NO_FATAL_FAILURE(Pasar(a));
    reloj_.Avanzar(60);
  }

  // A backup of `a` (its folder and both its states) at `copia`.
  static void GuardarCopia(const Equipo& a, const std::string& copia) {
    fs::remove_all(copia);
    pruebas::CopiarConFechas(a.carpeta, copia + "/memoria");
    fs::copy_file(a.estado, copia + "/estado.json");
    fs::copy_file(a.estado + kEstadoAnterior, copia + "/estado.json.anterior");
  }

  // `a` put back from the backup at `copia`, and its state then lost:
  // emptied, or cut in its fingerprint cache.
  static void VolverALaCopia(const Equipo& a, const std::string& copia, bool cortado) {
    fs::remove_all(a.carpeta);
    pruebas::CopiarConFechas(copia + "/memoria", a.carpeta);
    fs::copy_file(copia + "/estado.json.anterior", a.estado + kEstadoAnterior, fs::copy_options::overwrite_existing);
    const std::string texto = Leer(copia + "/estado.json");
    const std::size_t huellas = texto.find("\n \"huellas\":");
    ASSERT_NE(huellas, std::string::npos);
    Escribir(a.estado, cortado ? texto.substr(0, texto.find("\"huella\"", huellas + 12)) : "");
  }

  pruebas::CarpetaTemporal t_;
  pruebas::Reloj reloj_;
  boveda::Llaves llaves_ = pruebas::LlavesDePrueba();
};

// A and B share five notes; B does its part of the act and A takes it in
// where the act needs it; the person acts on A; A's state is damaged or
// lost, right after the act or after one more pass of A. Three rounds of
// passes later, both devices hold every act of the person, and a conflict
// copy only where the two devices edited one note at once (an undo is an
// edit: B's later edit does not take it for the content it went past), or
// where nothing left of A's state tells an undo of B's edit from the content
// agreed written again on a device that never held that edit.
TEST_F(EstadoPerdidoEntreDos, CadaActoDeLaPersonaLlegaATodos) {
  for (const Dano dano : {Dano::kCortado, Dano::kPerdido}) {
    for (const Acto acto : {Acto::kEdita, Acto::kBorra, Acto::kDeshace, Acto::kEscribeOtraVez, Acto::kEditaALaVez,
                            Acto::kEditaOtraVez, Acto::kDeshaceALaVez, Acto::kEscribeLoBorrado,
                            Acto::kMueveYEdita, Acto::kEditaTrasElDano, Acto::kDeshaceYSigue,
                            Acto::kDeshaceSinPasar, Acto::kDeshaceYBorrada}) {
      for (const bool pasaAntes : {false, true}) {
        SCOPED_TRACE(testing::Message() << "daño " << static_cast<int>(dano) << ", acto " << static_cast<int>(acto)
                                        << (pasaAntes ? ", A pasa antes del daño" : ""));
        auto almacen = Nueva();
        Equipo a(almacen, llaves_, "A", reloj_, t_.ruta());
        Equipo b(almacen, llaves_, "B", reloj_, t_.ruta());
        ASSERT_NO_FATAL_FAILURE(AlDia(a, b));

        // B's part, and A taking it in.
        const bool deshace = acto == Acto::kDeshace || acto == Acto::kDeshaceALaVez;
        if (deshace || acto == Acto::kEditaALaVez) {
          b.Escribir(deshace ? "b.md" : "e.md", "lo de B\n");
          ASSERT_NO_FATAL_FAILURE(Pasar(b));
        } else if (acto == Acto::kEscribeOtraVez) {
          b.Borrar("n.md");
          ASSERT_NO_FATAL_FAILURE(Pasar(b));
        } else if (acto == Acto::kEscribeLoBorrado) {
          b.Escribir("n.md", "lo de B\n");
          ASSERT_NO_FATAL_FAILURE(Pasar(b));
          reloj_.Avanzar(60);
          b.Borrar("n.md");
          ASSERT_NO_FATAL_FAILURE(Pasar(b));
        }
        if (deshace || acto == Acto::kEscribeOtraVez) {
          ASSERT_NO_FATAL_FAILURE(Pasar(a));
          ASSERT_EQ(a.Leer("b.md"), deshace ? "lo de B\n" : kNotas.at("b.md"));
          ASSERT_EQ(a.Existe("n.md"), acto != Acto::kEscribeOtraVez);
        }
        reloj_.Avanzar(60);

        // The person, on A.
        switch (acto) {
          case Acto::kEdita:
          case Acto::kEditaOtraVez:
          case Acto::kEditaTrasElDano:
            a.Escribir("a.md", "a editada en A\n");
            break;
          case Acto::kBorra:
            a.Borrar("c.md");
            break;
          case Acto::kDeshace:
          case Acto::kDeshaceALaVez:
            a.Escribir("b.md", kNotas.at("b.md"));
            break;
          case Acto::kEscribeOtraVez:
            a.Escribir("n.md", kNotas.at("n.md"));
            break;
          case Acto::kEditaALaVez:
            a.Escribir("e.md", "lo de A\n");
            break;
          case Acto::kEscribeLoBorrado:
            a.Escribir("n.md", "lo de B\n");
            break;
          case Acto::kMueveYEdita:
            a.Borrar("c.md");
            a.Escribir("movida/c.md", kNotas.at("c.md"));
            ASSERT_NO_FATAL_FAILURE(Pasar(a));
            ASSERT_TRUE(a.Estado().Archivos.contains("movida/c.md"));
            reloj_.Avanzar(60);
            a.Escribir("movida/c.md", "c editada en A\n");
            break;
          case Acto::kDeshaceYSigue:
            a.Escribir("b.md", "b editada en A\n");
            a.Escribir("b.md", kNotas.at("b.md"));
            for (int i = 0; i < 2; ++i) {
              reloj_.Avanzar(60);
              ASSERT_NO_FATAL_FAILURE(Pasar(a));
            }
            b.Escribir("b.md", "lo de B\n", 200);
            ASSERT_NO_FATAL_FAILURE(Pasar(b));
            break;
          case Acto::kDeshaceSinPasar:
            a.Escribir("b.md", "b editada en A\n");
            b.Escribir("b.md", "lo de B\n");
            ASSERT_NO_FATAL_FAILURE(Pasar(b));
            reloj_.Avanzar(60);
            a.Escribir("b.md", kNotas.at("b.md"));
            break;
          case Acto::kDeshaceYBorrada:
            a.Escribir("n.md", "n editada en A\n");
            a.Escribir("n.md", kNotas.at("n.md"));
            reloj_.Avanzar(60);
            b.Borrar("n.md");
            ASSERT_NO_FATAL_FAILURE(Pasar(b));
            break;
        }
        // B's edit, made on top of its own before the undo reaches it.
        if (acto == Acto::kDeshaceALaVez) b.Escribir("b.md", "otra vez de B\n");
        if (pasaAntes) {
          reloj_.Avanzar(60);
          ASSERT_NO_FATAL_FAILURE(Pasar(a));
        }

        // The state.
        ASSERT_TRUE(fs::exists(a.estado + kEstadoAnterior));
        if (dano == Dano::kCortado) {
          const std::string texto = Leer(a.estado);
          Escribir(a.estado, texto.substr(0, texto.size() / 2));
        } else {
          fs::remove(a.estado);
        }
        if (acto == Acto::kEditaTrasElDano) {
          reloj_.Avanzar(60);
          a.Escribir("a.md", "a editada otra vez en A\n");
        }
        if (acto == Acto::kEditaOtraVez) {
          // The pass that stores the edit (when none did before the damage)
          // dies as it stores the new note; the person edits the note on
          // top of what that pass sent.
          reloj_.Avanzar(60);
          a.Escribir("z.md", "z nueva\n");
          EXPECT_EQ(PasarYMorir(a, *almacen), !pasaAntes);
          reloj_.Avanzar(60);
          a.Escribir("a.md", "a editada otra vez en A\n");
        }

        for (int vuelta = 0; vuelta < 3; ++vuelta) {
          reloj_.Avanzar(60);
          ASSERT_NO_FATAL_FAILURE(Pasar(a));
          // The first pass after the damage goes on from what could be read
          // (with the last act, that pass is the one that died).
          if (vuelta == 0 && acto != Acto::kEditaOtraVez) {
            EXPECT_NE(a.ultimo.Rescatado, Rescate::kEntero);
          }
          ASSERT_NO_FATAL_FAILURE(Pasar(b));
        }

        // No first copy: the same device goes on.
        EXPECT_EQ(a.Estado().Dispositivo, a.id);
        std::map<std::string, std::string> esperado = kNotas;
        std::size_t copias = 0;
        // Where the two devices edited one note at once: the note and its
        // copy hold the two edits, one each.
        std::string enDisputa = "e.md";
        std::set<std::string> disputa{"lo de A\n", "lo de B\n"};
        switch (acto) {
          case Acto::kEdita:
            esperado["a.md"] = "a editada en A\n";
            break;
          case Acto::kBorra:
            esperado.erase("c.md");
            break;
          case Acto::kDeshace:
            // With the state gone whole right after the undo, nothing tells
            // it from a file only written again on a device that never held
            // B's edit (kDeshaceSinPasar): B's edit takes the note, and the
            // undo is kept as a copy beside it.
            if (!pasaAntes && dano == Dano::kPerdido) {
              copias = 1;
              enDisputa = "b.md";
              disputa = {kNotas.at("b.md"), "lo de B\n"};
            }
            break;
          case Acto::kEscribeOtraVez:
            break;
          case Acto::kEditaOtraVez:
            esperado["a.md"] = "a editada otra vez en A\n";
            esperado["z.md"] = "z nueva\n";
            break;
          case Acto::kEditaTrasElDano:
            esperado["a.md"] = "a editada otra vez en A\n";
            break;
          case Acto::kEditaALaVez:
            // One of the two edits is the note, the other its one copy (A's
            // previous state may be one saved in the middle of its first
            // copy, in which the vault's version wins).
            copias = 1;
            break;
          case Acto::kDeshaceALaVez:
            copias = 1;
            enDisputa = "b.md";
            disputa = {kNotas.at("b.md"), "otra vez de B\n"};
            break;
          case Acto::kEscribeLoBorrado:
            // Written after B's deletion, and never the version B made:
            // that deletion does not end it.
            esperado["n.md"] = "lo de B\n";
            break;
          case Acto::kMueveYEdita:
            esperado.erase("c.md");
            esperado["movida/c.md"] = "c editada en A\n";
            break;
          case Acto::kDeshaceYSigue:
            // The undo left the content agreed, and A's passes met it so:
            // B's edit, made on top of that content, steps forward.
            esperado["b.md"] = "lo de B\n";
            break;
          case Acto::kDeshaceSinPasar:
            // B's edit is never lost. Where nothing of the lost state says
            // A never held it (gone whole, or cut inside its records, as
            // here), A's file holding the content agreed may be an undo of
            // it: kept as a copy beside it.
            esperado["b.md"] = "lo de B\n";
            if (!pasaAntes) {
              copias = 1;
              enDisputa = "b.md";
              disputa = {kNotas.at("b.md"), "lo de B\n"};
            }
            break;
          case Acto::kDeshaceYBorrada:
            // No copy, whatever the deletion's time. Met by a pass of A
            // before the damage, the file holds no edit: the deletion ends
            // it. After it, nothing of the lost state (gone whole, or cut
            // inside its records, as here) tells the undo from a return to
            // the note, an edit made here, which no deletion ends: it stays.
            if (pasaAntes) esperado.erase("n.md");
            break;
        }
        for (const Equipo* e : {&a, &b}) {
          SCOPED_TRACE(e->motor.Nombre);
          std::map<std::string, std::string> notas;
          std::map<std::string, std::string> enConflicto;
          for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
            (ruta.starts_with("conflictos/") ? enConflicto : notas)[ruta] = datos;
          }
          ASSERT_EQ(enConflicto.size(), copias);
          if (copias > 0) {
            const std::set<std::string> ambas{notas[enDisputa], enConflicto.begin()->second};
            EXPECT_EQ(ambas, disputa);
            notas.erase(enDisputa);
            esperado.erase(enDisputa);
          }
          EXPECT_EQ(notas, esperado);
        }
      }
    }
  }
}

// A's state is cut in its fingerprint cache and the one its last save
// replaced is gone: the records still read whole, and the pass that goes on
// from them dies before it saves anything (at its first store call), or as
// it stores A's edit. The next pass goes on from the same records, as the
// same device, and the edit reaches B: a pass cut short never leaves less of
// a state than what it was gone on from.
TEST_F(EstadoPerdidoEntreDos, UnaPasadaCortadaTrasElRescateDejaLoRescatado) {
  for (const bool alEnviar : {false, true}) {
    SCOPED_TRACE(alEnviar ? "muere al enviar la edición" : "muere en su primera llamada al almacén");
    auto almacen = Nueva();
    Equipo a(almacen, llaves_, "A", reloj_, t_.ruta());
    Equipo b(almacen, llaves_, "B", reloj_, t_.ruta());
    ASSERT_NO_FATAL_FAILURE(AlDia(a, b));
    a.Escribir("a.md", "a editada en A\n");
    reloj_.Avanzar(60);

    const std::string texto = Leer(a.estado);
    const std::size_t huellas = texto.find("\n \"huellas\":");
    ASSERT_NE(huellas, std::string::npos);
    Escribir(a.estado, texto.substr(0, texto.find("\"huella\"", huellas + 12)));
    fs::remove(a.estado + kEstadoAnterior);
    const pid_t hijo = ::fork();
    if (hijo == 0) {
      almacen->alLlamar = [&](pruebas::Op op, std::string_view nombre) {
        if (!alEnviar || (op == pruebas::Op::kPoner && nombre.starts_with("cambios/" + a.id + "/"))) ::_exit(0);
      };
      (void)a.Pasar();
      ::_exit(1);
    }
    int fin = 0;
    ASSERT_EQ(::waitpid(hijo, &fin, 0), hijo);
    ASSERT_TRUE(WIFEXITED(fin) && WEXITSTATUS(fin) == 0);

    for (int vuelta = 0; vuelta < 2; ++vuelta) {
      reloj_.Avanzar(60);
      ASSERT_NO_FATAL_FAILURE(Pasar(a));
      ASSERT_NO_FATAL_FAILURE(Pasar(b));
    }
    EXPECT_EQ(a.Estado().Dispositivo, a.id);
    std::map<std::string, std::string> esperado = kNotas;
    esperado["a.md"] = "a editada en A\n";
    EXPECT_EQ(Contenido(a.carpeta), esperado);
    EXPECT_EQ(Contenido(b.carpeta), esperado);
  }
}

// A is put back from a backup of itself (its folder and both its states)
// after it sent edits of two notes, which B took in; A's state is then lost
// (emptied, or cut in its fingerprint cache), so it goes on from the
// backup's state or the one before it, with no record of those edits.
// Meanwhile the person deletes one of those notes on B, and A's pass does
// not see that deletion yet. What stands at A's numbers past that state is
// what A stored, read by B as it stands: taken in as made elsewhere, it goes
// up again nowhere (nothing but B's deletion goes up), and the deletion
// stands on both devices, whichever state A went on from. So for a
// deletion A sent among those edits, of a note the person had written again
// with the content agreed before the backup (the file put back is not dated
// that version's time): A deleted it after that file was written, so the
// file is no return made after the deletion, and the deletion stands with
// no copy.
TEST_F(EstadoPerdidoEntreDos, LoQueLosDemasLeyeronNoSeEnviaOtraVez) {
  // The state lost (emptied, or cut in its fingerprint cache), and whether A
  // deleted among its edits a note written again before the backup.
  const struct {
    bool cortado;
    bool borrada;
  } casos[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& [cortado, borrada] : casos) {
    SCOPED_TRACE(testing::Message() << (cortado ? "cortado en las huellas" : "vacío")
                                    << (borrada ? ", A borró una nota escrita otra vez" : ""));
    auto almacen = Nueva();
    Equipo a(almacen, llaves_, "A", reloj_, t_.ruta());
    Equipo b(almacen, llaves_, "B", reloj_, t_.ruta());
    ASSERT_NO_FATAL_FAILURE(AlDia(a, b));
    const std::string primero = a.id;
    if (borrada) {
      a.Escribir("c.md", kNotas.at("c.md"));
      ASSERT_NO_FATAL_FAILURE(Pasar(a));
      reloj_.Avanzar(60);
    }
    const std::string copia = t_.ruta() + "/copia";
    GuardarCopia(a, copia);
    a.Escribir("a.md", "a editada en A\n");
    a.Escribir("b.md", "b editada en A\n");
    if (borrada) a.Borrar("c.md");
    ASSERT_NO_FATAL_FAILURE(Pasar(a));
    reloj_.Avanzar(60);
    ASSERT_NO_FATAL_FAILURE(Pasar(b));
    ASSERT_EQ(b.Leer("a.md"), "a editada en A\n");
    ASSERT_EQ(b.Existe("c.md"), !borrada);

    // A put back, and its state lost.
    ASSERT_NO_FATAL_FAILURE(VolverALaCopia(a, copia, cortado));

    // B's deletion, out of A's sight for its first pass.
    reloj_.Avanzar(60);
    b.Borrar("a.md");
    ASSERT_NO_FATAL_FAILURE(Pasar(b));
    const std::string borrado = t_.ruta() + "/v/" + llaves_.ID + "/" + nombreDeCambio(b.id, 1);
    ASSERT_TRUE(fs::exists(borrado));
    fs::rename(borrado, copia + "/borrado");
    reloj_.Avanzar(60);
    ASSERT_NO_FATAL_FAILURE(Pasar(a));
    EXPECT_NE(a.ultimo.Rescatado, Rescate::kEntero);
    fs::rename(copia + "/borrado", borrado);
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
      reloj_.Avanzar(60);
      ASSERT_NO_FATAL_FAILURE(Pasar(b));
      ASSERT_NO_FATAL_FAILURE(Pasar(a));
    }
    std::map<std::string, std::string> esperado = kNotas;
    esperado.erase("a.md");
    esperado["b.md"] = "b editada en A\n";
    if (borrada) esperado.erase("c.md");
    EXPECT_EQ(Contenido(a.carpeta), esperado);
    EXPECT_EQ(Contenido(b.carpeta), esperado);
    // Nothing went up but B's deletion: not under A's id, nor under the one
    // it went on under.
    std::size_t enviados = 0;
    for (const auto& d : fs::directory_iterator(t_.ruta() + "/v/" + llaves_.ID + "/cambios")) {
      if (d.path().filename() == primero || d.path().filename() == b.id) continue;
      enviados += static_cast<std::size_t>(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()));
    }
    EXPECT_EQ(enviados, 0u);
  }
}

// A sends a new note, and is put back, folder and state, to a copy saved
// before it, whose state is then lost: the person writes the note anew on
// the folder put back, after the note was sent. The file there, dated after
// A's own change at that path, was made on top of nothing that change left:
// A's change is not taken back as agreed with the file sent on top of it
// (which would end the note's first content on B), and both contents stay
// on both devices, one as a conflict copy.
TEST_F(EstadoPerdidoEntreDos, LoEscritoTrasVolverAUnaCopiaNoVaEncimaDeLoEnviado) {
  for (const bool cortado : {false, true}) {
    SCOPED_TRACE(cortado ? "cortado en las huellas" : "vacío");
    auto almacen = Nueva();
    Equipo a(almacen, llaves_, "A", reloj_, t_.ruta());
    Equipo b(almacen, llaves_, "B", reloj_, t_.ruta());
    ASSERT_NO_FATAL_FAILURE(AlDia(a, b));
    const std::string copia = t_.ruta() + "/copia";
    GuardarCopia(a, copia);
    a.Escribir("z.md", "z de A\n");
    ASSERT_NO_FATAL_FAILURE(Pasar(a));
    reloj_.Avanzar(60);
    ASSERT_NO_FATAL_FAILURE(Pasar(b));
    ASSERT_EQ(b.Leer("z.md"), "z de A\n");

    // A put back, its state lost, and the note written anew there.
    ASSERT_NO_FATAL_FAILURE(VolverALaCopia(a, copia, cortado));
    reloj_.Avanzar(60);
    a.Escribir("z.md", "z escrita otra vez en A\n", 5);
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
      reloj_.Avanzar(60);
      ASSERT_NO_FATAL_FAILURE(Pasar(a));
      if (vuelta == 0) {
        EXPECT_NE(a.ultimo.Rescatado, Rescate::kEntero);
      }
      ASSERT_NO_FATAL_FAILURE(Pasar(b));
    }
    for (const Equipo* e : {&a, &b}) {
      SCOPED_TRACE(e->motor.Nombre);
      std::multiset<std::string> z;
      for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
        if (ruta == "z.md" || ruta.starts_with("conflictos/")) z.insert(datos);
      }
      EXPECT_EQ(z, (std::multiset<std::string>{"z de A\n", "z escrita otra vez en A\n"}));
    }
    EXPECT_EQ(Contenido(a.carpeta), Contenido(b.carpeta));
  }
}

// With no state left at all (nor the one saved before it), the state is
// made again as a first copy, in which the vault's version wins: the person
// on A put back the earlier content of B's edit, or wrote again with its
// earlier content a note B deleted, and that content is kept on every
// device (as a copy where B's version takes the note's place). Sent again
// from A's first copy on top of nothing, it is the person's edit, dated when
// it was written, not the earlier version met again. So also where another
// note holds that content (a folder renamed took a copy of the version):
// the person's edit is kept though that note is deleted after. So also
// where what A put back is B's first edit, which B's second went past, far
// on among B's changes: the file is dated when the person wrote it, not as
// that version, and is no version still to come. Not where what A put back
// is what the vault holds last: that is the same note, whatever its date,
// as on a folder copied from another device. A's first copy sends nothing
// there, and B's edit made on top of that version takes its place on both
// devices, with no copy.
TEST_F(EstadoPerdidoEntreDos, SinNingunEstadoLaVueltaAtrasQuedaComoCopia) {
  for (const Acto acto : {Acto::kDeshace, Acto::kEscribeOtraVez}) {
    // As it is; with another note holding that content; put back to B's
    // first of two edits; put back to what the vault holds last, which B
    // edits once A's first copy is done.
    for (const int caso : {0, 1, 2, 3}) {
      const bool otra = caso == 1;
      const bool intermedia = caso == 2;
      const bool ultima = caso == 3;
      if ((intermedia || ultima) && acto != Acto::kDeshace) continue;
      SCOPED_TRACE(testing::Message() << "acto " << static_cast<int>(acto) << (otra ? ", otra nota con lo mismo" : "")
                                      << (intermedia ? ", la primera de dos ediciones de B" : "")
                                      << (ultima ? ", lo último del almacén, editado luego en B" : ""));
      const std::string ruta = acto == Acto::kDeshace ? "b.md" : "n.md";
      auto almacen = Nueva();
      Equipo a(almacen, llaves_, "A", reloj_, t_.ruta(), 0, "aaaaaaaaaaaaa");
      Equipo b(almacen, llaves_, "B", reloj_, t_.ruta(), 0, "bbbbbbbbbbbbb");
      a.Escribir(ruta, kNotas.at(ruta));
      a.Escribir("a.md", kNotas.at("a.md"));  // so that no folder is ever left empty
      if (otra) a.Escribir("movida/" + ruta, kNotas.at(ruta));
      ASSERT_NO_FATAL_FAILURE(Pasar(a));
      ASSERT_NO_FATAL_FAILURE(Pasar(b));
      reloj_.Avanzar(60);
      // Past the changes of B a pass weighs at once, as after B wrote many.
      if (intermedia) {
        for (int i = 0; i < 40; ++i) b.Escribir(comun::Formato("otras/o%d.md", i), comun::Formato("otra %d\n", i));
        ASSERT_NO_FATAL_FAILURE(Pasar(b));
      }
      if (acto == Acto::kDeshace) {
        b.Escribir(ruta, "lo de B\n");
      } else {
        b.Borrar(ruta);
      }
      ASSERT_NO_FATAL_FAILURE(Pasar(b));
      ASSERT_NO_FATAL_FAILURE(Pasar(a));
      ASSERT_EQ(a.Existe(ruta), acto == Acto::kDeshace);
      const std::string puesta = intermedia || ultima ? "lo de B\n" : kNotas.at(ruta);
      if (intermedia) {
        reloj_.Avanzar(60);
        b.Escribir(ruta, "lo último de B\n");
        ASSERT_NO_FATAL_FAILURE(Pasar(b));
        ASSERT_NO_FATAL_FAILURE(Pasar(a));
      }
      reloj_.Avanzar(60);
      a.Escribir(ruta, puesta);
      fs::remove(a.estado);
      fs::remove(a.estado + kEstadoAnterior);
      // With another note, or an undo to a version between two, A's first
      // copy reads the changes themselves, not a snapshot that holds the
      // note's path as it is now.
      if (otra || intermedia) fs::remove_all(t_.ruta() + "/v/" + llaves_.ID + "/fotos");
      ASSERT_TRUE(a.Rehacer("ccccccccccccc"));
      if (ultima) {
        reloj_.Avanzar(60);
        ASSERT_NO_FATAL_FAILURE(Pasar(a));
        EXPECT_EQ(a.ultimo.Subidos, 0);
        b.Escribir(ruta, "lo último de B\n");
      }
      for (int vuelta = 0; vuelta < 3; ++vuelta) {
        reloj_.Avanzar(60);
        ASSERT_NO_FATAL_FAILURE(Pasar(a));
        ASSERT_NO_FATAL_FAILURE(Pasar(b));
      }
      if (otra) {
        b.Borrar("movida/" + ruta);
        for (int vuelta = 0; vuelta < 2; ++vuelta) {
          reloj_.Avanzar(60);
          ASSERT_NO_FATAL_FAILURE(Pasar(b));
          ASSERT_NO_FATAL_FAILURE(Pasar(a));
        }
        ASSERT_FALSE(a.Existe("movida/" + ruta));
      }
      EXPECT_EQ(Contenido(a.carpeta), Contenido(b.carpeta));
      std::set<std::string> contenidos;
      for (const auto& [r, datos] : Contenido(b.carpeta)) contenidos.insert(datos);
      EXPECT_EQ(contenidos.contains(puesta), !ultima);
      if (ultima) EXPECT_FALSE(fs::exists(b.carpeta + "/conflictos"));
      if (acto == Acto::kDeshace) {
        EXPECT_TRUE(contenidos.contains(intermedia || ultima ? "lo último de B\n" : "lo de B\n"));
      }
    }
  }
}

// The person on A writes a note back to the content agreed (an edit of it
// undone before any pass), and A passes on with it, twice: the state and
// the one its save replaced both saw the file so. B then edits the note,
// its file dated before A's (a clock behind), and A's state is damaged or
// lost. Gone on from what can be read, A meets B's edit made on top of the
// content its file holds, as its passes saw it: a step forward, not a
// return of the person's made since. B's edit reaches both, with no copy.
TEST_F(EstadoPerdidoEntreDos, LoQueElAnteriorVioNoEsUnaVueltaAtras) {
  for (const Dano dano : {Dano::kCortado, Dano::kPerdido}) {
    SCOPED_TRACE(testing::Message() << "daño " << static_cast<int>(dano));
    auto almacen = Nueva();
    Equipo a(almacen, llaves_, "A", reloj_, t_.ruta());
    Equipo b(almacen, llaves_, "B", reloj_, t_.ruta());
    ASSERT_NO_FATAL_FAILURE(AlDia(a, b));
    a.Escribir("b.md", kNotas.at("b.md"));
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
      reloj_.Avanzar(60);
      ASSERT_NO_FATAL_FAILURE(Pasar(a));
    }
    b.Escribir("b.md", "lo de B\n", 200);
    ASSERT_NO_FATAL_FAILURE(Pasar(b));
    ASSERT_TRUE(fs::exists(a.estado + kEstadoAnterior));
    if (dano == Dano::kCortado) {
      const std::string texto = Leer(a.estado);
      Escribir(a.estado, texto.substr(0, texto.size() / 2));
    } else {
      fs::remove(a.estado);
    }
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
      reloj_.Avanzar(60);
      ASSERT_NO_FATAL_FAILURE(Pasar(a));
      if (vuelta == 0) {
        EXPECT_NE(a.ultimo.Rescatado, Rescate::kEntero);
      }
      ASSERT_NO_FATAL_FAILURE(Pasar(b));
    }
    std::map<std::string, std::string> esperado = kNotas;
    esperado["b.md"] = "lo de B\n";
    EXPECT_EQ(Contenido(a.carpeta), esperado);
    EXPECT_EQ(Contenido(b.carpeta), esperado);
  }
}

// A's state is saved after a pass that sent an edit of one note (the save
// that would have made the previous state the same did not happen), and is
// then cut where it lists the numbers A stored at: A goes on from the
// previous state, which agrees the content another note had before B edited
// it, and the lost state's records, read whole, tell what A agreed there.
// The person on A puts that note back to that content, dated after B's
// edit: having taken B's edit in (the records name it), an undo, which
// reaches both; or not (B's edit came after that pass, and the person only
// wrote back an edit of their own made before any pass), the content agreed
// written again: B's edit steps forward. No copy either way.
TEST_F(EstadoPerdidoEntreDos, LoQueElPerdidoAcordoDiceSiHayVueltaAtras) {
  for (const bool tomada : {false, true}) {
    SCOPED_TRACE(tomada ? "A tomó la edición de B" : "A no la vio");
    auto almacen = Nueva();
    Equipo a(almacen, llaves_, "A", reloj_, t_.ruta());
    Equipo b(almacen, llaves_, "B", reloj_, t_.ruta());
    ASSERT_NO_FATAL_FAILURE(AlDia(a, b));
    const std::string antes = Leer(a.estado);
    a.Escribir("a.md", "a editada en A\n");
    if (tomada) {
      b.Escribir("b.md", "lo de B\n");
      ASSERT_NO_FATAL_FAILURE(Pasar(b));
    }
    ASSERT_NO_FATAL_FAILURE(Pasar(a));
    ASSERT_EQ(a.Leer("b.md"), tomada ? "lo de B\n" : kNotas.at("b.md"));
    Escribir(a.estado + kEstadoAnterior, antes);
    reloj_.Avanzar(60);
    if (!tomada) {
      a.Escribir("b.md", "b editada en A\n");
      b.Escribir("b.md", "lo de B\n");
      ASSERT_NO_FATAL_FAILURE(Pasar(b));
      reloj_.Avanzar(60);
    }
    a.Escribir("b.md", kNotas.at("b.md"));

    const std::string texto = Leer(a.estado);
    const std::size_t propios = texto.find("\n \"propios\":");
    ASSERT_NE(propios, std::string::npos);
    Escribir(a.estado, texto.substr(0, propios + 14));
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
      reloj_.Avanzar(60);
      ASSERT_NO_FATAL_FAILURE(Pasar(a));
      if (vuelta == 0) {
        EXPECT_EQ(a.ultimo.Rescatado, Rescate::kAnterior);
      }
      ASSERT_NO_FATAL_FAILURE(Pasar(b));
    }
    EXPECT_EQ(a.Estado().Dispositivo, a.id);
    std::map<std::string, std::string> esperado = kNotas;
    esperado["a.md"] = "a editada en A\n";
    if (!tomada) esperado["b.md"] = "lo de B\n";
    EXPECT_EQ(Contenido(a.carpeta), esperado);
    EXPECT_EQ(Contenido(b.carpeta), esperado);
  }
}

// The person on A puts a note back to its first content, after B's edit of
// it; B edits again on top of its own edit without reading A's change (not
// in the store yet), its file dated before A's. A's state is lost, and its
// first copy takes the note from the snapshot A's pass wrote with the
// put-back, while that change still cannot be read, or once it can. B's
// second edit holds the first content only as the first version, dated its
// own time, not as A's put-back: it is no step forward from A's file. The
// put-back, the later side, stays on both devices, B's edit in a copy.
TEST_F(EstadoPerdidoEntreDos, LaVueltaAtrasQueNoSeLeeAunNoEsLoDeAntes) {
  for (const bool tarde : {false, true}) {
    SCOPED_TRACE(tarde ? "la vuelta atrás llega tras la primera copia" : "la vuelta atrás ya se lee");
    auto almacen = Nueva();
    Equipo a(almacen, llaves_, "A", reloj_, t_.ruta(), 0, "aaaaaaaaaaaaa");
    Equipo b(almacen, llaves_, "B", reloj_, t_.ruta(), 0, "bbbbbbbbbbbbb");
    a.Escribir("a.md", kNotas.at("a.md"));
    a.Escribir("n.md", "lo de antes\n");
    ASSERT_NO_FATAL_FAILURE(Pasar(a));
    ASSERT_NO_FATAL_FAILURE(Pasar(b));
    reloj_.Avanzar(60);
    b.Escribir("n.md", "lo de B\n");
    ASSERT_NO_FATAL_FAILURE(Pasar(b));
    ASSERT_NO_FATAL_FAILURE(Pasar(a));
    ASSERT_EQ(a.Leer("n.md"), "lo de B\n");
    // Past a week: A's next pass writes a snapshot too.
    reloj_.Avanzar(8 * 86400);
    a.Escribir("n.md", "lo de antes\n");
    const fs::path suyos = t_.ruta() + "/v/" + llaves_.ID + "/cambios/aaaaaaaaaaaaa";
    std::set<fs::path> antes;
    for (const auto& f : fs::directory_iterator(suyos)) antes.insert(f.path());
    ASSERT_NO_FATAL_FAILURE(Pasar(a));
    fs::path puesta;
    for (const auto& f : fs::directory_iterator(suyos)) {
      if (!antes.contains(f.path())) puesta = f.path();
    }
    ASSERT_FALSE(puesta.empty());
    ASSERT_TRUE(fs::exists(t_.ruta() + "/v/" + llaves_.ID + "/fotos/aaaaaaaaaaaaa"));
    fs::rename(puesta, puesta.string() + ".fuera");
    b.Escribir("n.md", "lo nuevo de B\n", 600);
    ASSERT_NO_FATAL_FAILURE(Pasar(b));
    // A's first copy starts from A's own snapshot, not from one B wrote since.
    fs::remove_all(t_.ruta() + "/v/" + llaves_.ID + "/fotos/bbbbbbbbbbbbb");
    fs::remove(a.estado);
    fs::remove(a.estado + kEstadoAnterior);
    ASSERT_TRUE(a.Rehacer("ccccccccccccc"));
    if (!tarde) fs::rename(puesta.string() + ".fuera", puesta);
    reloj_.Avanzar(60);
    ASSERT_NO_FATAL_FAILURE(Pasar(a));
    EXPECT_EQ(a.Leer("n.md"), "lo de antes\n");
    if (tarde) fs::rename(puesta.string() + ".fuera", puesta);
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
      reloj_.Avanzar(60);
      ASSERT_NO_FATAL_FAILURE(Pasar(a));
      ASSERT_NO_FATAL_FAILURE(Pasar(b));
    }
    EXPECT_EQ(Contenido(a.carpeta), Contenido(b.carpeta));
    EXPECT_EQ(b.Leer("n.md"), "lo de antes\n");
    std::set<std::string> contenidos;
    for (const auto& [r, datos] : Contenido(b.carpeta)) contenidos.insert(datos);
    EXPECT_TRUE(contenidos.contains("lo nuevo de B\n"));
  }
}

// A edits one note, then another, and is put back, folder and state, to a
// copy saved before both edits; meanwhile B took them in and deleted the
// second note. Put back, A is writing the first note as it passes: its id's
// first edit waits, and the reading of its id's line with it, while B's
// deletion, made on top of that line's later edit, is read past it. A goes
// on under a new id; C, joined after the deletion, writes the note anew and
// edits it again. A reads C's note, then its old id's later edit as another
// device's (the ids fix that order): the deletion A read ended that edit's
// line, and the note written anew since is no side of a conflict with it.
// No device keeps a copy of it.
TEST_F(EstadoPerdidoEntreDos, LaVersionQueUnBorradoLeidoTerminoNoHaceCopia) {
  auto almacen = Nueva();
  Equipo a(almacen, llaves_, "A", reloj_, t_.ruta(), 0, "zzzzzzzzzzzzz");
  Equipo b(almacen, llaves_, "B", reloj_, t_.ruta(), 0, "bbbbbbbbbbbbb");
  ASSERT_NO_FATAL_FAILURE(AlDia(a, b));
  const std::string copia = t_.ruta() + "/copia";
  GuardarCopia(a, copia);
  for (const char* ruta : {"e.md", "n.md"}) {
    a.Escribir(ruta, std::string(ruta) + " de A\n");
    reloj_.Avanzar(60);
    ASSERT_NO_FATAL_FAILURE(Pasar(a));
  }
  reloj_.Avanzar(60);
  ASSERT_NO_FATAL_FAILURE(Pasar(b));
  ASSERT_EQ(b.Leer("n.md"), "n.md de A\n");
  b.Borrar("n.md");
  reloj_.Avanzar(60);
  ASSERT_NO_FATAL_FAILURE(Pasar(b));
  fs::remove_all(t_.ruta() + "/C");
  Equipo c(almacen, llaves_, "C", reloj_, t_.ruta(), 0, "ccccccccccccc");
  reloj_.Avanzar(60);
  ASSERT_NO_FATAL_FAILURE(Pasar(c));

  // A put back, folder and both states, as they were saved; the person is
  // writing e.md on it as it passes.
  fs::remove_all(a.carpeta);
  pruebas::CopiarConFechas(copia + "/memoria", a.carpeta);
  fs::copy_file(copia + "/estado.json", a.estado, fs::copy_options::overwrite_existing);
  fs::copy_file(copia + "/estado.json.anterior", a.estado + kEstadoAnterior, fs::copy_options::overwrite_existing);
  reloj_.Avanzar(60);
  a.Escribir("e.md", "e escrita en A\n", 0);
  ASSERT_NO_FATAL_FAILURE(Pasar(a));
  for (const char* nueva : {"n nueva de C\n", "n nueva de C, otra vez\n"}) {
    reloj_.Avanzar(60);
    c.Escribir("n.md", nueva);
    reloj_.Avanzar(60);
    ASSERT_NO_FATAL_FAILURE(Pasar(c));
  }
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    for (Equipo* e : {&a, &b, &c}) {
      reloj_.Avanzar(60);
      ASSERT_NO_FATAL_FAILURE(Pasar(*e));
    }
  }
  for (const Equipo* e : {&a, &b, &c}) {
    SCOPED_TRACE(e->motor.Nombre);
    EXPECT_EQ(e->Leer("n.md"), "n nueva de C, otra vez\n");
    for (const auto& [ruta, datos] : Contenido(e->carpeta)) {
      EXPECT_FALSE(ruta.starts_with("conflictos/") && datos == "n.md de A\n") << ruta;
    }
    EXPECT_EQ(Contenido(e->carpeta), Contenido(b.carpeta));
  }
}

}  // namespace
}  // namespace sincronizar
