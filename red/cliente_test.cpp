#include "red/cliente.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <cstdlib>
#include <filesystem>

#include "pruebas/red/certificados.h"
#include "pruebas/red/servidor.h"
#include "red/explicado.h"
#include "pruebas/temporal.h"

namespace red {
namespace {

using namespace std::chrono_literals;

std::string Carpeta() { return pruebas::Carpeta("kobrel-red"); }

std::string Ok(const pruebas::PeticionRecibida&) { return pruebas::RespuestaHTTP(200, "OK", "hola"); }

TEST(Cliente, MandaSoloLasCabecerasDadasYElCuerpoConSuLargo) {
  pruebas::Servidor s(Ok);
  Cliente cliente;
  const std::string grande(5000, 'x');  // big enough for libcurl to ask "Expect: 100-continue"
  auto r = cliente.Enviar({}, {.metodo = "PUT",
                               .url = s.Base() + "/kobrel/a%2Fb?x=1",
                               .cabeceras = {{"Host", "ejemplo:80"}, {"X-Amz-Date", "20310303T040506Z"}},
                               .cuerpo = grande});
  ASSERT_TRUE(r.has_value()) << r.error().Texto();
  EXPECT_EQ(r->estado, 200);
  EXPECT_EQ(r->cuerpo, "hola");
  auto vacio = cliente.Enviar({}, {.metodo = "POST", .url = s.Base() + "/_x",
                                   .cabeceras = {{"Content-Type", "application/json"}}, .cuerpo = ""});
  ASSERT_TRUE(vacio.has_value());
  auto sinCuerpo = cliente.Enviar({}, {.url = s.Base() + "/"});
  ASSERT_TRUE(sinCuerpo.has_value());

  const auto recibidas = s.Recibidas();
  ASSERT_EQ(recibidas.size(), 3u);
  EXPECT_EQ(recibidas[0].cabeza,
            "PUT /kobrel/a%2Fb?x=1 HTTP/1.1\r\nHost: ejemplo:80\r\nX-Amz-Date: 20310303T040506Z\r\n"
            "Content-Length: 5000\r\n\r\n");
  EXPECT_EQ(recibidas[0].cuerpo, grande);
  EXPECT_EQ(recibidas[1].cabeza, "POST /_x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.Puerto()) +
                                     "\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(recibidas[2].cabeza,
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.Puerto()) + "\r\n\r\n");
}

TEST(Cliente, RespuestasTalCualLlegan) {
  struct {
    std::string respuesta;
    std::size_t maximo;
    int estado;
    std::string estadoTexto;
    std::string cuerpo;
    bool excede;
  } casos[] = {
      {pruebas::RespuestaHTTP(302, "Found", "", "Location: http://127.0.0.1:1/\r\n"), 100, 302, "302 Found", "", false},
      {pruebas::RespuestaHTTP(404, "Not Found", "no"), 100, 404, "404 Not Found", "no", false},
      {"HTTP/1.1 507 \r\nContent-Length: 0\r\n\r\n", 100, 507, "507 Insufficient Storage", "", false},
      {pruebas::RespuestaHTTP(200, "OK", "0123456789"), 10, 200, "200 OK", "0123456789", false},
      {pruebas::RespuestaHTTP(200, "OK", "0123456789A"), 10, 200, "200 OK", "0123456789", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.respuesta);
    pruebas::Servidor s([&](const auto&) { return c.respuesta; });
    auto r = Cliente().Enviar({}, {.url = s.Base() + "/", .maximoCuerpo = c.maximo});
    ASSERT_TRUE(r.has_value()) << r.error().Texto();
    EXPECT_EQ(r->estado, c.estado);
    EXPECT_EQ(r->LineaDeEstado(), c.estadoTexto);
    EXPECT_EQ(r->cuerpo, c.cuerpo);
    EXPECT_EQ(r->excede, c.excede);
    EXPECT_FALSE(r->corte.has_value());
  }
}

TEST(Cliente, UnCuerpoCortadoLlegaConSuEstado) {
  pruebas::Servidor s([](const auto&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"); });
  auto r = Cliente().Enviar({}, {.url = s.Base() + "/"});
  ASSERT_TRUE(r.has_value()) << r.error().Texto();
  EXPECT_EQ(r->estado, 200);
  ASSERT_TRUE(r->corte.has_value());
  EXPECT_EQ(r->cuerpo, "abc");

  // The failure names the host and path alone: neither the query (a list's
  // continuation token) nor the user and password of the address.
  const std::string base = s.Base().substr(std::string_view("http://").size());
  for (const std::string& url : {s.Base() + "/kobrel?continuation-token=t0k3n&x=1#t0k3n",
                                 "http://yo:pa/ss?t0k3n#@" + base + "/kobrel?continuation-token=t0k3n"}) {
    SCOPED_TRACE(url);
    auto cortada = Cliente().Enviar({}, {.url = url});
    const std::string texto = cortada ? cortada->corte.value_or(comun::Error("")).Texto() : cortada.error().Texto();
    EXPECT_TRUE(texto.starts_with(s.Base() + "/kobrel: ")) << texto;
    EXPECT_EQ(texto.find("t0k3n"), std::string::npos) << texto;
    EXPECT_EQ(texto.find("pa/ss"), std::string::npos) << texto;
  }
}

const std::string kQuien = "el sitio de descargas de Kobrel";
const std::string kFuera = "no puedo comprobar que hablo con el sitio de descargas de Kobrel de verdad, y suele ser "
                           "porque la fecha o la hora de este ordenador están mal: ponlas en automático";
const std::string kCert = "no puedo comprobar que hablo con el sitio de descargas de Kobrel de verdad: mira que la "
                          "fecha y la hora de este ordenador estén bien, y que la red en la que estás no lo esté "
                          "cambiando";
const std::string kTarda = "el sitio de descargas de Kobrel tarda demasiado en contestar: mira tu conexión a internet";
const std::string kNoLlego = "no llego al sitio de descargas de Kobrel: mira tu conexión a internet";

class ConServidores : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    carpeta_ = new std::string(Carpeta());
    certificados_ = new pruebas::Certificados(*carpeta_);
  }
  static void TearDownTestSuite() {
    delete certificados_;
    std::filesystem::remove_all(*carpeta_);
    delete carpeta_;
  }
  static std::string* carpeta_;
  static pruebas::Certificados* certificados_;
};
std::string* ConServidores::carpeta_ = nullptr;
pruebas::Certificados* ConServidores::certificados_ = nullptr;

TEST_F(ConServidores, CadaFalloConSuFrase) {
  const long dia = 86400;
  struct Caso {
    const char* nombre;
    std::string san;
    long desde, hasta;
    bool propio;
    std::string texto;  // "" when the request must succeed
    bool hora;
  } casos[] = {
      {"válido", "IP:127.0.0.1", -dia, dia, false, "", false},
      {"caducado", "IP:127.0.0.1", -10 * dia, -dia, false, kFuera, true},
      {"todavía no válido", "IP:127.0.0.1", dia, 10 * dia, false, kFuera, true},
      {"autoridad desconocida", "IP:127.0.0.1", -dia, dia, true, kCert, false},
      {"otro nombre", "DNS:otro.example", -dia, dia, false, kCert, false},
      // Expired and for another name: the clock is still the likely cause.
      {"caducado y de otro nombre", "DNS:otro.example", -10 * dia, -dia, false, kFuera, true},
      {"caducado y sin autoridad", "IP:127.0.0.1", -10 * dia, -dia, true, kFuera, true},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto par = certificados_->Servidor("s" + std::to_string(n++), c.san, c.desde, c.hasta, c.propio);
    pruebas::Servidor s(Ok, par.certificado, par.llave);
    Cliente cliente({.limite = 10s, .autoridades = certificados_->Autoridad()});
    auto r = cliente.Enviar({}, {.url = s.Base("https") + "/"});
    if (c.texto.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().Texto();
      EXPECT_EQ(r->cuerpo, "hola");
      continue;
    }
    ASSERT_FALSE(r.has_value());
    const comun::Error e = SinConexion(kQuien, r.error());
    EXPECT_EQ(e.Texto(), c.texto);
    EXPECT_EQ(e.Es(ErrHoraDesviada), c.hora);
    EXPECT_EQ(e.Es(ErrSinConexion), !c.hora);
  }
}

TEST_F(ConServidores, TiempoAgotadoYPuertoCerrado) {
  pruebas::Servidor mudo(Ok, "", "", true);
  {
    auto r = Cliente({.limite = 300ms}).Enviar({}, {.url = mudo.Base() + "/"});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(SinConexion(kQuien, r.error()).Texto(), kTarda);
    EXPECT_FALSE(SinConexion(kQuien, r.error()).Es(ErrHoraDesviada));
  }
  {
    // The context's deadline, nearer than the client's limit.
    auto r = Cliente({.limite = 60s}).Enviar(comun::Contexto().ConPlazo(300ms), {.url = mudo.Base() + "/"});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Es(comun::ErrPlazoVencido));
    EXPECT_EQ(SinConexion(kQuien, r.error()).Texto(), kTarda);
  }
  {
    comun::Contexto ctx;
    ctx.Cancelar();
    auto r = Cliente().Enviar(ctx, {.url = mudo.Base() + "/"});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Es(comun::ErrCancelado));
    EXPECT_EQ(SinConexion(kQuien, r.error()).Texto(), kNoLlego);
  }
  {
    comun::Contexto ctx;
    std::thread cancelar([&] {
      std::this_thread::sleep_for(100ms);
      ctx.Cancelar();
    });
    auto r = Cliente().Enviar(ctx, {.url = mudo.Base() + "/"});
    cancelar.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Es(comun::ErrCancelado));
  }
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(pruebas::PuertoCerrado()) + "/",
                                std::string("ftp://127.0.0.1/x")}) {
    SCOPED_TRACE(url);
    auto r = Cliente({.limite = 5s}).Enviar({}, {.url = url});
    ASSERT_FALSE(r.has_value());
    const comun::Error e = SinConexion(kQuien, r.error());
    EXPECT_EQ(e.Texto(), kNoLlego);
    EXPECT_TRUE(e.Es(ErrSinConexion));
  }
}

// An https address to a server that speaks plain http (a local store): it
// answers, so the connection is not what fails, the secure one is.
TEST(Cliente, HttpsAQuienContestaSinCifrar) {
  const int oyente = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(oyente, 0);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(oyente, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
  ASSERT_EQ(::listen(oyente, 1), 0);
  socklen_t largo = sizeof dir;
  ASSERT_EQ(::getsockname(oyente, reinterpret_cast<sockaddr*>(&dir), &largo), 0);
  std::thread http([oyente] {
    const int c = ::accept(oyente, nullptr, nullptr);
    if (c < 0) return;
    char basura[512];
    (void)::read(c, basura, sizeof basura);
    const std::string respuesta = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::write(c, respuesta.data(), respuesta.size());
    ::close(c);
  });
  auto r = Cliente({.limite = 30s}).Enviar({}, {.url = "https://127.0.0.1:" + std::to_string(ntohs(dir.sin_port)) + "/"});
  http.join();
  ::close(oyente);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Es(ErrSinSeguridad)) << r.error().Texto();
  const comun::Error e = SinConexion("tu almacén", r.error());
  EXPECT_EQ(e.Texto(), "no consigo una conexión segura con tu almacén: contesta, pero no por https, así que mira que la "
                       "dirección sea la buena");
  EXPECT_TRUE(e.Es(ErrSinConexion));
}

}  // namespace
}  // namespace red
