/*
 * Exercises the notice sender against small local servers that record what they receive. The tests
 * cover the exact body sent, the reading of replies, the failures before and during the
 * connection, and the choice of address by version. Most go through Avisar, so size checks,
 * transport and error wording are tested together.
 */
#include "actualizar/aviso.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "comun/json_lector.h"
#include "pruebas/red/servidor.h"
#include "red/explicado.h"

namespace actualizar {
namespace {

using namespace std::chrono_literals;

const Aviso kAviso{.web = "chatgpt", .que = "no encuentro la caja", .configuracion = 7, .app = "0.20.0",
                   .extension = "1.2.3", .huella = "abc"};

TEST(Avisar, ElCuerpoSonLasSeisClavesYNadaMas) {
  pruebas::Servidor s([](const pruebas::PeticionRecibida&) { return pruebas::RespuestaHTTP(204, "No Content", ""); });
  Aviso vacio = kAviso;
  // Emptied texts must still appear as keys with "" in the body, unlike in the state file, where
  // empty values are left out.
  vacio.que.clear();
  vacio.huella.clear();
  ASSERT_TRUE(Avisar({}, s.Base() + "/_avisos", kAviso));
  ASSERT_TRUE(Avisar({}, s.Base() + "/_avisos", vacio));
  const auto r = s.Recibidas();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].cabeza.starts_with("POST /_avisos HTTP/1.1\r\n")) << r[0].cabeza;
  EXPECT_NE(r[0].cabeza.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << r[0].cabeza;
  EXPECT_EQ(r[0].cuerpo,
            R"({"web":"chatgpt","que":"no encuentro la caja","configuracion":7,"app":"0.20.0","extension":"1.2.3",)"
            R"("huella":"abc"})");
  EXPECT_EQ(r[1].cuerpo,
            R"({"web":"chatgpt","que":"","configuracion":7,"app":"0.20.0","extension":"1.2.3","huella":""})");
}

TEST(Avisar, RespuestasDelServicio) {
  struct Caso {
    int estado;
    std::string cuerpo;
    std::string error;  // "" for success
  };
  // These 1000 bytes are cut to the first 512, two spaces and 510 letters. Trimming then removes
  // the spaces, which is why the expected message holds 510 letters.
  const std::string mil = "  " + std::string(998, 'x');
  // The 2xx range is tried at both 200 and 299. The 302 counts as a refusal, and with no body its
  // message ends in the space after the number.
  const Caso casos[] = {
      {200, "{}", ""},
      {299, "", ""},
      {400, mil, "Torvanek no lo recoge: 400 " + std::string(510, 'x')},
      {503, " \n ocupado \t", "Torvanek no lo recoge: 503 ocupado"},
      {302, "", "Torvanek no lo recoge: 302 "},
  };
  for (const Caso& c : casos) {
    pruebas::Servidor s([&](const pruebas::PeticionRecibida&) { return pruebas::RespuestaHTTP(c.estado, "X", c.cuerpo); });
    auto r = Avisar({}, s.Base() + "/_avisos", kAviso);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.estado << ": " << r.error().Texto();
    } else {
      ASSERT_FALSE(r) << c.estado;
      EXPECT_EQ(r.error().Texto(), c.error);
    }
  }
}

TEST(Avisar, SinRedSinDireccionYDemasiadoGrande) {
  {
    auto r = Avisar({}, "", kAviso);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Texto(), "esta app no manda avisos");
  }
  {
    // Nothing listens on this port, so the connection fails at once. This failure and the timeout
    // below have different sentences but the same ErrSinConexion identity.
    auto r = Avisar({}, "http://127.0.0.1:" + std::to_string(pruebas::PuertoCerrado()) + "/_avisos", kAviso);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Texto(), "no llego a Torvanek: mira tu conexión a internet");
    EXPECT_TRUE(r.error().Es(red::ErrSinConexion));
  }
  {
    // A service that never answers: the wait (20 s in use) ends the notice.
    pruebas::Servidor mudo([](const pruebas::PeticionRecibida&) { return std::string(); }, "", "", true);
    auto r = Avisar({}, mudo.Base() + "/_avisos", kAviso, 200ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Texto(), "Torvanek tarda demasiado en contestar: mira tu conexión a internet");
    EXPECT_TRUE(r.error().Es(red::ErrSinConexion));
  }
  pruebas::Servidor s([](const pruebas::PeticionRecibida&) { return pruebas::RespuestaHTTP(200, "OK", ""); });
  Aviso largo = kAviso;
  // One byte over the limit of 2048, while justo sits exactly on it and must pass.
  largo.que = std::string(2049, 'q');
  Aviso justo = kAviso;
  justo.que = std::string(2048, 'q');
  Aviso escapado = kAviso;  // each text within 2 KiB, the body over 8 KiB once escaped
  escapado.que = std::string(2048, '<');
  for (const Aviso* a : {&largo, &escapado}) {
    auto r = Avisar({}, s.Base() + "/_avisos", *a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Texto(), "ese aviso no vale");
  }
  EXPECT_TRUE(Avisar({}, s.Base() + "/_avisos", justo));
  // Of the three notices tried on this server, only justo may arrive.
  EXPECT_EQ(s.Recibidas().size(), 1u) << "a refused notice never reaches the service";
}

TEST(DireccionDeAvisos, SegunLaVersion) {
  ::setenv("KOBREL_AVISOS", "http://127.0.0.1:9/_avisos", 1);
  EXPECT_EQ(DireccionDeAvisos("0.20.0-dev"), "http://127.0.0.1:9/_avisos");
  // A release reads no variable: the maker's storage domain of the build, if any.
  const std::string dominio = KOBREL_DOMINIO_ALMACEN;
  // The variable is still set here, so this also shows that a release ignores it.
  EXPECT_EQ(DireccionDeAvisos("0.20.0"), dominio.empty() ? "" : "https://" + dominio + "/_avisos");
  ::unsetenv("KOBREL_AVISOS");
  // With the variable gone, a development version gets no address, and Avisar then declines to
  // send.
  EXPECT_EQ(DireccionDeAvisos("0.20.0-dev"), "");
}

}  // namespace
}  // namespace actualizar
