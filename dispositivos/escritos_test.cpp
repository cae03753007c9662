// The files the sync writes beside its state, and the state itself, met as
// something else (a pipe, a link, a folder) on one of two devices syncing
// over a folder store: never written through, never waited on; the pass
// ends at once with one sentence of what to do, or, for the state, the state
// is made again and the device goes on syncing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "almacen/almacen.h"
#include "dispositivos/ayuda_test.h"
#include "dispositivos/estado.h"
#include "pruebas/dispositivos/dos_unidos.h"
#include "sincronizar/estado.h"

namespace {

using pruebas::Dispositivo;

class Escritos : public pruebas::DosUnidos {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Unir());
    t_.Escribir("fuera.txt", "de otro programa\n");
  }

  std::string Sinc(const std::string& nombre) const { return d1_.Dir() + "/sincronizacion/" + nombre; }

  // Puts the kind of thing named by `como` at `ruta`.
  void Poner(const std::string& ruta, const std::string& como) {
    std::filesystem::remove_all(ruta);
    if (como == "tubería") {
      ASSERT_EQ(::mkfifo(ruta.c_str(), 0600), 0);
    } else if (como == "enlace") {
      std::filesystem::create_symlink(t_.ruta() + "/fuera.txt", ruta);
    } else if (como == "enlace a /dev/zero") {
      std::filesystem::create_symlink("/dev/zero", ruta);
    } else {
      std::filesystem::create_directories(ruta + "/dentro");
    }
  }
};

TEST_F(Escritos, LoQueNoEsUnArchivoDondeEscribeLaSincronizacionParaLaPasadaYDiceQueHacer) {
  int ronda = 0;
  for (const char* nombre : {"estado.json.subiendo", "estado.json.nuevo", "registro.txt"}) {
    for (const char* como : {"tubería", "enlace", "carpeta"}) {
      SCOPED_TRACE(std::string(nombre) + " como " + como);
      const std::string n = std::to_string(++ronda);
      Poner(Sinc(nombre), como);
      d1_.Escribir("notas/n" + n + ".md", "nota " + n + "\n");
      auto p = d1_.Usar().Pasar(ctx_);
      ASSERT_FALSE(p.resultado);
      EXPECT_TRUE(p.resultado.error().Es(sincronizar::ErrNoEsArchivo));
      EXPECT_EQ(p.resultado.error().Texto(), "«" + Sinc(nombre) +
                                                 "» no es un archivo normal, y la sincronización escribe ahí: "
                                                 "bórralo o llévatelo a otra parte, y sigue sola");
      auto e = dispositivos::LeerEstado();
      ASSERT_TRUE(e && e->Ultima);
      EXPECT_FALSE(e->Ultima->Bien);
      EXPECT_TRUE(e->Ultima->Arreglar);
      EXPECT_EQ(t_.Leer("fuera.txt"), "de otro programa\n");

      std::filesystem::remove_all(Sinc(nombre));
      Pasar(d1_);
      Pasar(d2_);
      EXPECT_EQ(d2_.Leer("memoria/notas/n" + n + ".md"), "nota " + n + "\n");
    }
  }
  EXPECT_EQ(t_.Leer("fuera.txt"), "de otro programa\n");
}

// The status's own temporary file is only ever this program's: a pipe or a
// link left there is taken away and the record written all the same.
TEST_F(Escritos, ElRegistroDeLaUltimaPasadaSeEscribeAunqueSuTemporalNoSeaUnArchivo) {
  for (const char* como : {"tubería", "enlace"}) {
    SCOPED_TRACE(como);
    Poner(Sinc("visible.json.nuevo"), como);
    Pasar(d1_);
    auto e = dispositivos::LeerEstado();
    ASSERT_TRUE(e && e->Ultima);
    EXPECT_TRUE(e->Ultima->Bien);
    EXPECT_EQ(t_.Leer("fuera.txt"), "de otro programa\n");
  }
}

// A state that is no file at all holds no state: it is put aside, the
// device goes on from the state saved before it, and syncs both ways.
TEST_F(Escritos, UnEstadoQueNoEsUnArchivoSeRehaceYSigueSincronizando) {
  int ronda = 0;
  for (const char* como : {"tubería", "enlace a /dev/zero", "enlace", "carpeta"}) {
    SCOPED_TRACE(como);
    const std::string n = std::to_string(++ronda);
    std::filesystem::remove_all(Sinc("estado.json.dañado"));
    Poner(Sinc("estado.json"), como);
    d1_.Escribir("notas/d1-" + n + ".md", "de d1\n");
    d2_.Escribir("notas/d2-" + n + ".md", "de d2\n");
    Pasar(d2_);
    Pasar(d1_);
    auto rehecho = sincronizar::LeerEstado(Sinc("estado.json"));
    ASSERT_TRUE(rehecho) << rehecho.error().Texto();
    auto e = dispositivos::LeerEstado();
    ASSERT_TRUE(e && e->Ultima);
    EXPECT_TRUE(e->Ultima->Rehecho.starts_with(
        "El estado de la sincronización de este dispositivo no se podía leer: he seguido desde el que guardó justo "
        "antes"))
        << e->Ultima->Rehecho;
    Pasar(d2_);
    EXPECT_EQ(d1_.Leer("memoria/notas/d2-" + n + ".md"), "de d2\n");
    EXPECT_EQ(d2_.Leer("memoria/notas/d1-" + n + ".md"), "de d1\n");
    EXPECT_EQ(dispositivos::contarConflictos(d1_.Memoria()), 0);
  }
  EXPECT_EQ(t_.Leer("fuera.txt"), "de otro programa\n");
}

}  // namespace

namespace {

// A keychain entry left empty holds no code: the device stops with the
// lost code's sentence, which says what to do, and the status records it
// and asks the person to act.
TEST_F(Escritos, UnaEntradaVaciaDelLlaveroEsUnCodigoPerdidoYSeDiceEnElEstado) {
  for (const char* vacia : {"", "\n"}) {
    SCOPED_TRACE(vacia);
    t_.Escribir("d1/llave.txt", vacia);
    auto p = d1_.Usar().Pasar(ctx_);
    ASSERT_FALSE(p.resultado);
    EXPECT_TRUE(dispositivos::CodigoPerdido(p.resultado.error())) << p.resultado.error().Texto();
    auto e = dispositivos::LeerEstado();
    ASSERT_TRUE(e && e->Ultima);
    EXPECT_FALSE(e->Ultima->Bien);
    EXPECT_TRUE(e->Ultima->Arreglar);
    EXPECT_EQ(e->Ultima->Error, p.resultado.error().Texto());
  }
}

}  // namespace

namespace {

// A damaged move note in the vault stops nobody: passes go on, a device
// joins, and the log says what was passed over.
TEST_F(Escritos, UnaNotaDeMudanzaDanadaNoParaANadieYSeDiceEnElRegistro) {
  auto codigo = d1_.Usar().Codigo();
  ASSERT_TRUE(codigo);
  const std::string nota = t_.ruta() + "/boveda/" + codigo->Llaves().ID + "/.mudada";
  t_.Escribir(nota.substr(t_.ruta().size() + 1), "{\"a\": ");
  d1_.Escribir("notas/tras-la-nota.md", "sigue\n");
  auto motor = d1_.Usar().Motor();
  ASSERT_TRUE(motor) << motor.error().Texto();
  std::vector<std::string> registro;
  sincronizar::Informe informe;
  auto r = d1_.Usar().pasadaDe(ctx_, *motor, informe, [&](const std::string& l) { registro.push_back(l); });
  ASSERT_TRUE(r) << r.error().Texto();
  ASSERT_EQ(registro.size(), 1u);
  EXPECT_TRUE(registro[0].starts_with("la nota .mudada de la bóveda está dañada: ")) << registro[0];
  EXPECT_TRUE(registro[0].ends_with("; la leo como que no hay ningún cambio de código en marcha")) << registro[0];

  Dispositivo d3{t_, "d3"};
  d3.ConMemoria();
  auto p = d3.Usar().Unirse(ctx_, pruebas::Palabras(*codigo), "carpeta:" + t_.ruta() + "/boveda");
  ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
  EXPECT_EQ(d3.Leer("memoria/notas/tras-la-nota.md"), "sigue\n");
}

}  // namespace

namespace {

// A link that loops where the vault's folder is: the device stops with a
// sentence of what to do, asks the person to act, and promises no retry;
// with the folder back, it syncs again.
TEST_F(Escritos, UnEnlaceEnBucleEnLaBovedaParaConUnaFraseQueDiceQueHacer) {
  auto codigo = d1_.Usar().Codigo();
  ASSERT_TRUE(codigo);
  const std::string boveda = t_.ruta() + "/boveda/" + codigo->Llaves().ID;
  std::filesystem::rename(boveda, boveda + ".aparte");
  std::filesystem::create_symlink(boveda, boveda);
  auto p = d1_.Usar().Pasar(ctx_);
  ASSERT_FALSE(p.resultado);
  EXPECT_TRUE(p.resultado.error().Es(almacen::ErrSinBoveda));
  EXPECT_EQ(p.resultado.error().Texto(),
            "tu bóveda en " + t_.ruta() +
                "/boveda no se puede abrir: en su camino hay un enlace que vuelve sobre sí mismo. Quita ese enlace y "
                "pon allí la carpeta de la bóveda, o el enlace a ella. Tu carpeta sigue entera aquí");
  auto e = dispositivos::LeerEstado();
  ASSERT_TRUE(e && e->Ultima);
  EXPECT_TRUE(e->Ultima->Arreglar);
  std::filesystem::remove(boveda);
  std::filesystem::rename(boveda + ".aparte", boveda);
  d1_.Escribir("notas/de-vuelta.md", "de vuelta\n");
  auto otra = d1_.Usar().Pasar(ctx_);
  ASSERT_TRUE(otra.resultado) << otra.resultado.error().Texto();
}

}  // namespace

namespace {

// What is taken out of the vault by hand comes back with the next passes:
// the announcements (without which no device can join), and a device's own
// changes and the snapshots (without which a device joining would never
// get that device's notes).
TEST_F(Escritos, LoQuitadoAManoDeLaBovedaVuelveConLaSiguientePasada) {
  auto codigo = d1_.Usar().Codigo();
  ASSERT_TRUE(codigo);
  const std::string boveda = t_.ruta() + "/boveda/" + codigo->Llaves().ID;
  d1_.Escribir("notas/de-d1.md", "solo la escribió d1\n");
  Pasar(d1_);
  Pasar(d2_);

  std::filesystem::remove_all(boveda + "/dispositivos");
  Pasar(d1_);
  Pasar(d2_);
  Dispositivo d3{t_, "d3"};
  d3.ConMemoria();
  std::filesystem::remove(d3.Memoria() + "/perfil.md");
  auto p = d3.Usar().Unirse(ctx_, pruebas::Palabras(*codigo), "carpeta:" + t_.ruta() + "/boveda");
  ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
  EXPECT_EQ(d3.Leer("memoria/notas/de-d1.md"), "solo la escribió d1\n");

  auto estado = sincronizar::LeerEstado(Sinc("estado.json"));
  ASSERT_TRUE(estado);
  std::filesystem::remove_all(boveda + "/cambios/" + estado->Dispositivo);
  std::filesystem::remove_all(boveda + "/fotos");
  Pasar(d1_);
  auto e = dispositivos::LeerEstado();
  ASSERT_TRUE(e && e->Ultima);
  EXPECT_TRUE(e->Ultima->Bien);
  EXPECT_FALSE(e->Ultima->Rehecho.empty());
  Dispositivo d4{t_, "d4"};
  d4.ConMemoria();
  std::filesystem::remove(d4.Memoria() + "/perfil.md");
  p = d4.Usar().Unirse(ctx_, pruebas::Palabras(*codigo), "carpeta:" + t_.ruta() + "/boveda");
  ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
  EXPECT_EQ(d4.Leer("memoria/notas/de-d1.md"), "solo la escribió d1\n");
  EXPECT_EQ(dispositivos::contarConflictos(d4.Memoria()), 0);
  Pasar(d2_);
  EXPECT_EQ(dispositivos::contarConflictos(d2_.Memoria()), 0);
}

}  // namespace
