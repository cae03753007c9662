// The parts of a code change around the copy, on a device that syncs over a
// folder store.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "ajustes/ajustes.h"
#include "almacen/carpeta.h"
#include "comun/hex.h"
#include "dispositivos/dispositivos.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace {

// Drives the preparing, cancelling, losing and restarting of a code change without running a pass.
// Each test writes the settings itself, calls `app_`, then reads back the key file and the
// settings, the two places where the change leaves its traces. The key file holds the current code
// in hex, followed by the prepared one while there is one.
class Mudanza : public ::testing::Test {
 protected:
  // UTC keeps the hour in the message about the other device's change the same on every machine.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::setenv("KOBREL_AJUSTES", (t_.ruta() + "/ajustes.json").c_str(), 1);
    t_.Escribir("memoria/perfil.md", "hola\n");
  }
  // Saves the whole settings anew, with no activation. A non-empty `mudanza` stands for a change
  // already under way, an empty one for plain syncing.
  void Sincronizar(const std::string& mudanza = "") {
    ASSERT_TRUE(ajustes::Guardar({.Carpeta = Memoria(),
                                  .Idioma = "es",
                                  .Sincronizacion = ajustes::Sincronizacion{
                                      .Carpeta = Memoria(), .Almacen = Boveda(), .Mudanza = mudanza}}));
  }
  std::string Memoria() const { return t_.ruta() + "/memoria"; }
  std::string Boveda() const { return "carpeta:" + t_.ruta() + "/v"; }
  std::string Llave() const { return t_.Leer("llave.txt"); }

  pruebas::CarpetaTemporal t_;
  // Declared after `t_`, since its initializer needs the folder's path.
  dispositivos::App app_{.Llavero = std::make_shared<llavero::Archivo>(t_.ruta() + "/llave.txt")};
};

TEST_F(Mudanza, PrepararYCancelarElCodigoNuevo) {
  auto r = app_.PrepararCambio();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "Para cambiar el código, este dispositivo tiene que estar sincronizando tu memoria.");
  EXPECT_TRUE(r.error().Es(dispositivos::ErrCambioSinSincronizar));

  Sincronizar();
  auto actual = app_.Codigo();
  ASSERT_TRUE(actual);
  auto nuevo = app_.PrepararCambio();
  ASSERT_TRUE(nuevo) << nuevo.error().Texto();
  EXPECT_NE(*nuevo, *actual);
  EXPECT_EQ(app_.PrepararCambio().value(), *nuevo);  // the same words again
  // Preparing appends the new code to the current one on the same line, so both can be read back
  // while the current one stays in use.
  EXPECT_EQ(Llave(), comun::hex::Codificar(actual->Vista()) + comun::hex::Codificar(nuevo->Vista()) + "\n");
  EXPECT_EQ(app_.Codigo().value(), *actual);
  auto c = app_.codigos();
  ASSERT_TRUE(c && c->nuevo);
  EXPECT_EQ(*c->nuevo, *nuevo);

  // Under way, it can no longer be dropped.
  Sincronizar("abcdefghijklmnop");
  auto cancelar = app_.CancelarCambio();
  ASSERT_FALSE(cancelar);
  EXPECT_EQ(cancelar.error().Texto(), "el cambio de código ya está en marcha, y no se puede dejar a medias");
  // 64 hex digits for the two codes and the newline: the refusal dropped neither.
  EXPECT_EQ(Llave().size(), 65u);

  // Clears only the mark in the settings; the key file still holds both codes, so there is
  // something to cancel.
  Sincronizar();
  ASSERT_TRUE(app_.CancelarCambio());
  EXPECT_EQ(Llave(), comun::hex::Codificar(actual->Vista()) + "\n");
  EXPECT_TRUE(app_.CancelarCambio());  // nothing prepared: nothing to do
  EXPECT_FALSE(app_.codigos()->nuevo);
}

TEST_F(Mudanza, PerderContraElCambioDeOtroDispositivo) {
  Sincronizar();
  auto actual = app_.Codigo();
  ASSERT_TRUE(app_.PrepararCambio());
  Sincronizar("abcdefghijklmnop");

  // An error of another kind comes back as it was, and the prepared code stays for a later try.
  const comun::Error otro("el almacén no contesta");
  EXPECT_EQ(app_.otroCambio(otro).Texto(), otro.Texto());
  EXPECT_EQ(Llave().size(), 65u);

  const auto hora = comun::tiempo::DesdePartes(2026, 3, 1, 15, 4, 0, 0);
  // Wrapped, so the moved vault has to be recognised beneath the outer text.
  const comun::Error e = app_.otroCambio(comun::Error::Envolver("al cerrar", almacen::Mudada(hora)));
  EXPECT_EQ(e.Texto(),
            "Otro dispositivo cambió el código de tu memoria el 01/03 a las 15:04, antes que este, y el tuyo no ha "
            "cambiado nada. Si fuiste tú, escribe aquí las palabras nuevas de ese cambio. Si no, alguien con tu "
            "código viejo se ha quedado tu memoria: empieza con otro código.");
  EXPECT_TRUE(e.Es(dispositivos::ErrOtroCambio));
  // Losing drops the prepared code and keeps the current one.
  EXPECT_EQ(Llave(), comun::hex::Codificar(actual->Vista()) + "\n");
  auto a = ajustes::Leer();
  ASSERT_TRUE(a && a->Sincronizacion);
  EXPECT_EQ(a->Sincronizacion->Mudanza, "");
  // The mark is cleared without losing the other settings.
  EXPECT_EQ(a->Idioma, "es");
}

TEST_F(Mudanza, CambiadoEnOtroYEmpezarConOtroCodigo) {
  Sincronizar();
  auto actual = app_.Codigo();
  ASSERT_TRUE(actual);
  const comun::Contexto ctx;
  EXPECT_FALSE(app_.CambiadoEnOtro(ctx));
  // The test plays the other device, opening the vault's folder, named after the code's ID, and
  // marking it moved.
  almacen::Carpeta vieja(t_.ruta() + "/v/" + actual->Llaves().ID);
  ASSERT_TRUE(vieja.Crear());
  ASSERT_TRUE(vieja.Mudar(ctx, "abcdefghijklmnop"));
  EXPECT_TRUE(app_.CambiadoEnOtro(ctx));

  // Planted so that their removal can be seen.
  t_.Escribir("sincronizacion/estado.json", "{}");
  t_.Escribir("sincronizacion/visible.json", "{}");
  auto nuevo = app_.EmpezarConOtroCodigo();
  ASSERT_TRUE(nuevo) << nuevo.error().Texto();
  EXPECT_NE(*nuevo, *actual);
  EXPECT_EQ(Llave(), comun::hex::Codificar(nuevo->Vista()) + "\n");
  auto a = ajustes::Leer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Boveda, nuevo->Llaves().ID);
  // Starting over leaves syncing off, with the new vault's ID already in the settings.
  EXPECT_FALSE(a->Sincronizacion);
  EXPECT_EQ(t_.Leer("sincronizacion/estado.json"), "<no existe>");
  EXPECT_EQ(t_.Leer("sincronizacion/visible.json"), "<no existe>");
  // With syncing off, the old vault's mark no longer counts.
  EXPECT_FALSE(app_.CambiadoEnOtro(ctx));
}

}  // namespace
