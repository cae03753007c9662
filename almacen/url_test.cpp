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

// The devices window shows the stored address with its secret masked; the
// mask sent back stands for the stored secret, whatever else was edited.
TEST(ConLaClaveGuardada, LaMascaraEsLaClaveGuardada) {
  const std::string guardada = "https://yo:pa%3Ass-secreta@s3.ejemplo.es/cubo";
  const std::pair<std::string, std::string> casos[] = {
      {SinClave(guardada), guardada},
      {"https://yo:xxxxx@s3.otro.es:9000/otro", "https://yo:pa%3Ass-secreta@s3.otro.es:9000/otro"},
      {"https://ella:xxxxx@s3.ejemplo.es/cubo", "https://ella:pa%3Ass-secreta@s3.ejemplo.es/cubo"},
      {"https://yo:nueva-clave@s3.ejemplo.es/cubo", "https://yo:nueva-clave@s3.ejemplo.es/cubo"},
      {"https://s3.ejemplo.es/cubo", "https://s3.ejemplo.es/cubo"},
      {"https://xxxxx@s3.ejemplo.es", "https://pa%3Ass-secreta@s3.ejemplo.es"},
  };
  for (const auto& [escrita, queda] : casos) EXPECT_EQ(ConLaClaveGuardada(escrita, guardada), queda) << escrita;
  EXPECT_EQ(ConLaClaveGuardada("https://yo:xxxxx@h", "https://h"), "https://yo:xxxxx@h");
  EXPECT_EQ(ConLaClaveGuardada("https://yo:xxxxx@h", "https://tok3n-de-usuario@h"), "https://yo:tok3n-de-usuario@h");
}

}  // namespace
}  // namespace almacen
