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
// mask sent back stands for the stored secret while the address goes to the
// same scheme, host and port (its path and user may change); to another one
// it is refused, and the stored secret goes nowhere.
TEST(ConLaClaveGuardada, LaMascaraSoloValeParaElMismoAlmacen) {
  const std::string guardada = "https://yo:pa%3Ass-secreta@s3.ejemplo.es/cubo";
  const std::string otraVez =
      "Escribe la clave del almacén en lugar de «xxxxx»: la guardada solo vale para el almacén que la tenía, con su "
      "mismo protocolo, servidor y puerto.";
  const struct {
    std::string escrita, guardada, queda;  // queda empty: refused
  } casos[] = {
      {SinClave(guardada), guardada, guardada},
      {"https://ella:xxxxx@s3.ejemplo.es/otro/", guardada, "https://ella:pa%3Ass-secreta@s3.ejemplo.es/otro/"},
      {"  HTTPS://yo:xxxxx@S3.Ejemplo.ES:443/cubo", guardada, "  HTTPS://yo:pa%3Ass-secreta@S3.Ejemplo.ES:443/cubo"},
      {"https://xxxxx@s3.ejemplo.es", guardada, "https://pa%3Ass-secreta@s3.ejemplo.es"},
      {"https://yo:xxxxx@h", "https://tok3n-de-usuario@h", "https://yo:tok3n-de-usuario@h"},
      // Without the mask the address is the person's own.
      {"https://yo:nueva-clave@otro.es", guardada, "https://yo:nueva-clave@otro.es"},
      {"https://s3.otro.es/cubo", guardada, "https://s3.otro.es/cubo"},
      // Another host, port or scheme, or nothing stored to stand for.
      {"https://yo:xxxxx@s3.otro.es/cubo", guardada, ""},
      {"https://yo:xxxxx@s3.ejemplo.es:9000/cubo", guardada, ""},
      {"http://yo:xxxxx@s3.ejemplo.es/cubo", guardada, ""},
      {"https://yo:xxxxx@s3.ejemplo.es.otro.es/cubo", guardada, ""},
      {"https://yo:xxxxx@h", "https://h", ""},
      {"https://yo:xxxxx@h", "", ""},
      {"https://yo:xxxxx@h", "carpeta:/v", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.escrita + " sobre " + c.guardada);
    auto r = ConLaClaveGuardada(c.escrita, c.guardada);
    if (c.queda.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Texto(), otraVez);
    } else {
      ASSERT_TRUE(r) << r.error().Texto();
      EXPECT_EQ(*r, c.queda);
    }
  }
}

}  // namespace
}  // namespace almacen
