// A device whose state is made again (the damaged file put aside and a
// fresh state with a new id, as joining makes it) meets the vault with a
// folder older or newer than its newest snapshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "comun/formato.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/equipo.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Contenido;
using pruebas::Equipo;

// More than the engine looks ahead at once among another device's changes.
constexpr int kEdiciones = 45;

std::string Version(int n) { return comun::Formato("versión %d de A\n", n); }

// The conflict copies of a folder, by path, with their content.
std::map<std::string, std::string> Copias(const std::string& carpeta) {
  std::map<std::string, std::string> m;
  for (const auto& [ruta, datos] : Contenido(carpeta)) {
    if (ruta.starts_with("conflictos/")) m[ruta] = datos;
  }
  return m;
}

class Rehecho : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  Equipo& Nuevo(const std::string& nombre, const std::string& id = "") {
    equipos_.push_back(std::make_unique<Equipo>(almacen_, llaves_, nombre, reloj_, t_.ruta(), 0, id));
    return *equipos_.back();
  }

  void Pasar(Equipo& e) {
    auto r = e.Pasar();
    ASSERT_TRUE(r) << e.motor.Nombre << ": " << r.error().Texto();
  }

  // Passes until one moves nothing; each pass must go well.
  void Aquietar(Equipo& e) {
    for (int i = 0; i < 10; ++i) {
      reloj_.Avanzar(60);
      auto r = e.Pasar();
      ASSERT_TRUE(r) << e.motor.Nombre << ": " << r.error().Texto();
      if (r->Subidos == 0 && r->Aplicados == 0 && r->Pendientes == 0 && r->Conflictos.empty()) return;
    }
    FAIL() << e.motor.Nombre << " no se queda quieto";
  }

  // The damaged state put aside and a fresh one made, with a new id.
  void Rehacer(Equipo& e) {
    auto hecho = sincronizar::Rehacer(e.estado, llaves_.ID, e.carpeta);
    ASSERT_TRUE(hecho) << hecho.error().Texto();
    auto nuevo = LeerEstado(e.estado);
    ASSERT_TRUE(nuevo) << nuevo.error().Texto();
    ASSERT_NE(nuevo->Dispositivo, e.id);
    e.id = nuevo->Dispositivo;
  }

  pruebas::CarpetaTemporal t_;
  pruebas::Reloj reloj_;
  boveda::Llaves llaves_ = pruebas::LlavesDePrueba();
  std::shared_ptr<almacen::Carpeta> almacen_;
  std::vector<std::unique_ptr<Equipo>> equipos_;
};

// The device edited a file many times since the vault's newest snapshot:
// its first passes restore an older version of that file, which meets the
// folder's later content, and then read its own old changes up to that
// content. The folder's content is one of those changes, so it becomes no
// conflict copy; a real conflict still gives one, and an edit never
// uploaded survives.
TEST_F(Rehecho, LoQueLaCarpetaAcabaTeniendoNoEsUnaCopiaEnConflicto) {
  const struct {
    const char* nombre;
    bool otroEdita;    // B edits the file, on top of an older version, and uploads it
    bool sinSubir;     // A edits the file after its last pass
  } casos[] = {
      {"solo A edita", false, false},
      {"B editó a la vez antes de rehacerse", true, false},
      {"A editó después de su última subida", false, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    equipos_.clear();
    fs::remove_all(t_.ruta() + "/v");
    fs::remove_all(t_.ruta() + "/A");
    fs::remove_all(t_.ruta() + "/B");
    almacen_ = pruebas::BovedaEnCarpeta(t_.ruta() + "/v/" + llaves_.ID);
    Equipo& a = Nuevo("A");
    Equipo& b = Nuevo("B");
    a.Escribir("p.md", Version(0));
    ASSERT_NO_FATAL_FAILURE(Pasar(a));  // change 1 and the first snapshot
    ASSERT_NO_FATAL_FAILURE(Pasar(b));
    for (int n = 1; n <= kEdiciones; ++n) {
      reloj_.Avanzar(60);
      a.Escribir("p.md", Version(n));
      ASSERT_NO_FATAL_FAILURE(Pasar(a));
      ASSERT_FALSE(a.ultimo.Foto) << "otra foto tras la edición " << n;
      if (c.otroEdita && n == 10) {
        // Made before A's second version, on top of the first: it loses to
        // the second on B, once.
        b.Escribir("p.md", "lo de B\n", 590);
        ASSERT_NO_FATAL_FAILURE(Pasar(b));
      }
    }
    const std::string ultima = a.Leer("p.md");
    if (c.sinSubir) {
      reloj_.Avanzar(60);
      a.Escribir("p.md", "sin subir\n");
    }
    const auto copiasAntes = Copias(a.carpeta);
    ASSERT_NO_FATAL_FAILURE(Rehacer(a));
    ASSERT_NO_FATAL_FAILURE(Aquietar(a));
    ASSERT_NO_FATAL_FAILURE(Aquietar(b));
    ASSERT_NO_FATAL_FAILURE(Aquietar(a));

    EXPECT_EQ(Contenido(a.carpeta), Contenido(b.carpeta));
    EXPECT_EQ(a.Leer("p.md"), ultima);
    const auto copias = Copias(a.carpeta);
    for (const auto& [ruta, datos] : copias) EXPECT_NE(datos, ultima) << ruta;
    if (c.sinSubir) {
      ASSERT_EQ(copias.size(), 1u);
      EXPECT_EQ(copias.begin()->second, "sin subir\n");
    } else if (c.otroEdita) {
      // B's edit was a conflict before the state was made again: that copy,
      // and no other.
      EXPECT_EQ(copias, copiasAntes);
      ASSERT_EQ(copias.size(), 1u);
      EXPECT_EQ(copias.begin()->second, "lo de B\n");
    } else {
      EXPECT_TRUE(copias.empty());
    }
  }
}

// A device still holds a note that B deleted before the snapshot it
// restores, and sends it as its own, made on top of nothing: a device whose
// state was made again, or one that joins with the note in its folder. A
// reads that before the deletion (the new id sorts first), B after it, and
// the device that sent it never reads the deletion. The devices end alike:
// the note as a device made again held it stays deleted everywhere (it is
// only the version the deletion ended, sent anew); a note a device joining
// brought is the person's, and comes back everywhere, with no copy; an
// edit the device never sent was made beside the deletion, which ended
// only the version beneath it, and stays everywhere.
TEST_F(Rehecho, UnaNotaQueElRehechoTieneFrenteAUnBorrado) {
  const struct {
    const char* nombre;
    const char* edicion;  // C's edit before its state is made again; none when null
    bool seUne;           // a new device J joins holding the note, instead
  } casos[] = {
      {"la nota como estaba", nullptr, false},
      {"una edición sin enviar", "dos, de C\n", false},
      {"un dispositivo que se une con la nota", nullptr, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    equipos_.clear();
    for (const char* d : {"v", "A", "B", "C", "J"}) fs::remove_all(t_.ruta() + "/" + d);
    almacen_ = pruebas::BovedaEnCarpeta(t_.ruta() + "/v/" + llaves_.ID);
    Equipo& a = Nuevo("A", "aaaaaaaaaaaaa");
    Equipo& b = Nuevo("B", "bbbbbbbbbbbbb");
    Equipo& c = Nuevo("C", "ccccccccccccc");
    a.Escribir("perfil.md", "perfil\n");
    a.Escribir("notas/n.md", "uno\n");
    for (Equipo* e : {&a, &b, &c}) ASSERT_NO_FATAL_FAILURE(Pasar(*e));
    reloj_.Avanzar(60);
    if (caso.edicion != nullptr) c.Escribir("notas/n.md", caso.edicion);
    b.Borrar("notas/n.md");
    ASSERT_NO_FATAL_FAILURE(Pasar(b));  // the deletion, and a snapshot without the note
    ASSERT_TRUE(b.ultimo.Foto);
    Equipo* enviaLaNota = &c;
    if (caso.seUne) {
      enviaLaNota = &Nuevo("J", "2222222222222");
      enviaLaNota->Escribir("notas/n.md", "uno\n");
    } else {
      auto r = c.Rehacer("2222222222222");
      ASSERT_TRUE(r) << r.error().Texto();
    }
    ASSERT_NO_FATAL_FAILURE(Pasar(*enviaLaNota));
    ASSERT_EQ(enviaLaNota->ultimo.Subidos, 1);  // the note, as a file it never agreed on
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
      for (auto& e : equipos_) ASSERT_NO_FATAL_FAILURE(Aquietar(*e));
    }

    for (auto& e : equipos_) {
      if (caso.edicion != nullptr) {
        EXPECT_EQ(e->Leer("notas/n.md"), caso.edicion) << e->motor.Nombre;
      } else if (caso.seUne) {
        EXPECT_EQ(e->Leer("notas/n.md"), "uno\n") << e->motor.Nombre;
      } else {
        EXPECT_FALSE(e->Existe("notas/n.md")) << e->motor.Nombre;
      }
      if (caso.edicion == nullptr) {
        EXPECT_FALSE(e->Existe("conflictos")) << e->motor.Nombre;
      }
      EXPECT_EQ(Contenido(e->carpeta), Contenido(enviaLaNota->carpeta)) << e->motor.Nombre;
    }
  }
}

// An edit not sent that brings a file back to an earlier content (an undo,
// a file put back as it was), and then the state made again: the edit is
// kept, in place or as a conflict copy, on every device; and so is an
// ordinary edit not sent.
TEST_F(Rehecho, UnaEdicionSinEnviarSobreviveAlEstadoRehecho) {
  const struct {
    const char* nombre;
    const char* edicion;
  } casos[] = {
      {"vuelve a la primera versión", "primera\n"},
      {"una edición nueva", "tercera, sin enviar\n"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    equipos_.clear();
    for (const char* d : {"v", "A", "B"}) fs::remove_all(t_.ruta() + "/" + d);
    almacen_ = pruebas::BovedaEnCarpeta(t_.ruta() + "/v/" + llaves_.ID);
    Equipo& a = Nuevo("A", "aaaaaaaaaaaaa");
    Equipo& b = Nuevo("B", "bbbbbbbbbbbbb");
    a.Escribir("p.md", "primera\n");
    ASSERT_NO_FATAL_FAILURE(Pasar(a));
    ASSERT_NO_FATAL_FAILURE(Pasar(b));
    reloj_.Avanzar(60);
    a.Escribir("p.md", "segunda\n");
    ASSERT_NO_FATAL_FAILURE(Pasar(a));
    ASSERT_NO_FATAL_FAILURE(Pasar(b));
    reloj_.Avanzar(60);
    a.Escribir("p.md", caso.edicion);
    auto r = a.Rehacer("2222222222222");
    ASSERT_TRUE(r) << r.error().Texto();
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
      for (Equipo* e : {&a, &b}) ASSERT_NO_FATAL_FAILURE(Aquietar(*e));
    }
    for (Equipo* e : {&a, &b}) {
      bool esta = false;
      for (const auto& [ruta, datos] : Contenido(e->carpeta)) esta = esta || datos == caso.edicion;
      EXPECT_TRUE(esta) << e->motor.Nombre;
    }
    EXPECT_EQ(Contenido(a.carpeta), Contenido(b.carpeta));
  }
}

// A file the device only took in, as the pass wrote it (dated that
// version's own time), and a later version made on top of it meanwhile:
// after its state is made again the later version takes its place with no
// conflict copy, as it does on a device that kept its state.
TEST_F(Rehecho, UnaVersionTenidaSinTocarNoEsUnaCopia) {
  almacen_ = pruebas::BovedaEnCarpeta(t_.ruta() + "/v/" + llaves_.ID);
  Equipo& a = Nuevo("A", "aaaaaaaaaaaaa");
  Equipo& b = Nuevo("B", "bbbbbbbbbbbbb");
  a.Escribir("p.md", "primera\n");
  ASSERT_NO_FATAL_FAILURE(Pasar(a));  // and a snapshot that holds it
  ASSERT_NO_FATAL_FAILURE(Pasar(b));
  reloj_.Avanzar(60);
  a.Escribir("p.md", "segunda\n");
  ASSERT_NO_FATAL_FAILURE(Pasar(a));
  ASSERT_FALSE(a.ultimo.Foto);
  auto r = b.Rehacer("2222222222222");
  ASSERT_TRUE(r) << r.error().Texto();
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    for (Equipo* e : {&b, &a}) ASSERT_NO_FATAL_FAILURE(Aquietar(*e));
  }
  for (Equipo* e : {&a, &b}) {
    EXPECT_EQ(e->Leer("p.md"), "segunda\n") << e->motor.Nombre;
    EXPECT_TRUE(Copias(e->carpeta).empty()) << e->motor.Nombre;
  }
}

}  // namespace
}  // namespace sincronizar
