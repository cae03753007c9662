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

#include "dispositivos/ayuda_test.h"
#include "dispositivos/estado.h"
#include "sincronizar/estado.h"

namespace {

using pruebas::Dispositivo;

class Escritos : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("KOBREL_LLAVERO");
    d1_.ConMemoria();
    auto p = d1_.Usar().Activar(ctx_, "carpeta:" + t_.ruta() + "/boveda");
    ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
    auto codigo = d1_.Usar().Codigo();
    ASSERT_TRUE(codigo);
    d2_.ConMemoria();
    std::filesystem::remove(d2_.Memoria() + "/perfil.md");
    p = d2_.Usar().Unirse(ctx_, pruebas::Palabras(*codigo), "carpeta:" + t_.ruta() + "/boveda");
    ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
    t_.Escribir("fuera.txt", "de otro programa\n");
  }

  void Pasar(Dispositivo& d) {
    auto p = d.Usar().Pasar(ctx_);
    ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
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

  pruebas::CarpetaTemporal t_;
  const comun::Contexto ctx_;
  Dispositivo d1_{t_, "d1"};
  Dispositivo d2_{t_, "d2"};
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

// A state that is no file at all holds no state: it is put aside and made
// again, and the device goes on syncing both ways.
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
    Pasar(d2_);
    EXPECT_EQ(d1_.Leer("memoria/notas/d2-" + n + ".md"), "de d2\n");
    EXPECT_EQ(d2_.Leer("memoria/notas/d1-" + n + ".md"), "de d1\n");
    EXPECT_EQ(dispositivos::contarConflictos(d1_.Memoria()), 0);
  }
  EXPECT_EQ(t_.Leer("fuera.txt"), "de otro programa\n");
}

}  // namespace
