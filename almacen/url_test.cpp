#include "almacen/url.h"

#include <gtest/gtest.h>

namespace almacen {
namespace {

TEST(LeerUrl, LasPartesDeUnaDireccion) {
  auto u = LeerUrl("https://s3.ejemplo.es:9000/cubo/a%20b?x=1#fin");
  ASSERT_TRUE(u) << u.error().Texto();
  EXPECT_EQ(u->esquema, "https");
  EXPECT_EQ(u->anfitrion, "s3.ejemplo.es:9000");
  EXPECT_EQ(u->Nombre(), "s3.ejemplo.es");
  EXPECT_EQ(u->ruta, "/cubo/a b");
  EXPECT_EQ(u->consulta, "x=1");
}

// Each refusal says why in Spanish, with the address quoted.
TEST(LeerUrl, LoQueNoSeEntiende) {
  const std::pair<std::string, std::string> malas[] = {
      {"https://s3.es/\x01", "lleva un carácter de control"},
      {":sin-protocolo", "le falta el protocolo delante de los dos puntos"},
      {"https://[::1/cubo", "al servidor le falta el cierre \"]\""},
      {"https://[::1]x/cubo", "el puerto \"x\" no vale"},
      {"https://s3.es:9o/cubo", "el puerto \":9o\" no vale"},
  };
  for (const auto& [texto, porque] : malas) {
    auto u = LeerUrl(texto);
    ASSERT_FALSE(u) << texto;
    EXPECT_EQ(u.error().Texto(), "la dirección " + comun::Citar(texto) + " no se entiende: " + porque);
  }
}

}  // namespace
}  // namespace almacen
