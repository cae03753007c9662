// A store reached through a network that asks to sign in first: every
// request is answered 200 with a web page. A pass and a join fail saying
// that the store does not answer as one; nothing is made again, nothing is
// counted as uploaded, and no device shows up that is not there.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "almacen/almacen.h"
#include "dispositivos/ayuda_test.h"
#include "dispositivos/estado.h"
#include "pruebas/red/servidor.h"
#include "sincronizar/estado.h"

namespace {

using pruebas::Dispositivo;

TEST(Portal, NiLaPasadaNiLaUnionTomanUnaPaginaPorElAlmacen) {
  pruebas::CarpetaTemporal t;
  const comun::Contexto ctx;
  std::atomic<int> subidas{0};
  pruebas::Servidor portal([&](const pruebas::PeticionRecibida& p) {
    if (p.cabeza.starts_with("PUT ")) ++subidas;
    return pruebas::RespuestaHTTP(200, "OK",
                                  "<!DOCTYPE html>\n<html><head><title>Wi-Fi del hotel</title></head><body><form>"
                                  "Acepta las condiciones para navegar</form></body></html>",
                                  "ETag: \"5f2b-portal\"\r\nContent-Type: text/html\r\n");
  });
  const std::string noContesta = "tu almacén no contesta como un almacén: ";

  // d1 syncs over a folder store; then its store's address leads to the page.
  Dispositivo d1(t, "d1");
  d1.ConMemoria();
  const std::string boveda = "carpeta:" + t.ruta() + "/boveda";
  auto activada = d1.Usar().Activar(ctx, boveda);
  ASSERT_TRUE(activada.resultado) << activada.resultado.error().Texto();
  const std::string estadoJson = d1.Dir() + "/sincronizacion/estado.json";
  const auto antes = sincronizar::LeerEstado(estadoJson);
  ASSERT_TRUE(antes);
  auto a = ajustes::Leer();
  ASSERT_TRUE(a && a->Sincronizacion);
  a->Sincronizacion->Almacen = portal.Base();
  ASSERT_TRUE(ajustes::Guardar(*a));
  d1.Escribir("nueva.md", "escrita con la red del hotel\n");

  auto p = d1.Usar().Pasar(ctx);
  ASSERT_FALSE(p.resultado);
  EXPECT_TRUE(p.resultado.error().Es(almacen::ErrNoEsUnAlmacen));
  EXPECT_TRUE(p.resultado.error().Texto().starts_with(noContesta)) << p.resultado.error().Texto();
  EXPECT_EQ(p.informe.Subidos, 0);
  const auto despues = sincronizar::LeerEstado(estadoJson);
  ASSERT_TRUE(despues);
  EXPECT_EQ(despues->Dispositivo, antes->Dispositivo) << "el dispositivo no se hace otra vez";
  EXPECT_EQ(despues->Boveda, antes->Boveda);
  auto e = dispositivos::LeerEstado();
  ASSERT_TRUE(e && e->Ultima);
  EXPECT_FALSE(e->Ultima->Bien);
  EXPECT_NE(e->Ultima->Error.find("no contesta como un almacén"), std::string::npos) << e->Ultima->Error;
  EXPECT_EQ(e->Ultima->Error.find("quitó"), std::string::npos) << e->Ultima->Error;
  EXPECT_TRUE(e->Ultima->Dispositivos.empty());

  // d2 joins with d1's words through the page: nothing of it is kept.
  auto codigo = d1.Usar().Codigo();
  ASSERT_TRUE(codigo);
  Dispositivo d2(t, "d2");
  d2.ConMemoria();
  auto u = d2.Usar().Unirse(ctx, pruebas::Palabras(*codigo), portal.Base());
  ASSERT_FALSE(u.resultado);
  EXPECT_TRUE(u.resultado.error().Es(almacen::ErrNoEsUnAlmacen));
  EXPECT_TRUE(u.resultado.error().Texto().starts_with(noContesta)) << u.resultado.error().Texto();
  auto e2 = dispositivos::LeerEstado();
  ASSERT_TRUE(e2);
  EXPECT_FALSE(e2->Activa);
  EXPECT_FALSE(e2->Ultima);
  EXPECT_FALSE(std::filesystem::exists(d2.Dir() + "/sincronizacion/estado.json"));
  EXPECT_EQ(subidas.load(), 0);
}

}  // namespace
