#include "ventanas/web.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "mac/herramientas.h"
#include "pruebas/pares.h"
#include "pruebas/ventanas/casa.h"
#include "ventanas/guion.h"

namespace ventanas {
namespace {

namespace fs = std::filesystem;

// The app window with the stand-in scripting host's fake page: its orders
// file posts texts and presses the close button, its log keeps every line
// the window was sent.
class WebTest : public pruebas::CasaDeVentanas {
 protected:
  void SetUp() override {
    CasaDeVentanas::SetUp();
    falso_ = UsarElFalso();
  }

  bool HayNode() { return !pruebas::Programa("node").empty(); }

  // Leaves every callback empty; each test sets the ones its session reaches. Depuracion stays 0,
  // which the configuration line shows as false.
  OpcionesWeb Opciones() {
    return OpcionesWeb{.Nombre = "prueba", .Titulo = "Kobrel", .Carpeta = casa_.ruta(), .Pagina = "index.html",
                       .Ancho = 1000, .Alto = 700, .Fondo = "#101418"};
  }

  // Written whole, as the stand-in reads and removes the file.
  void Poner(const std::string& ruta, const std::string& texto) {
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // closed before the rename puts it in place.
    std::ofstream(ruta + ".nuevo") << texto;
    fs::rename(ruta + ".nuevo", ruta);
  }
  // There is one orders file, so a new order replaces one not yet read. Tests therefore give the
  // next order only from a callback that the previous one caused.
  void Orden(const std::string& linea) { Poner(falso_ + "/web-ordenes", linea + "\n"); }

  // Gives an empty list when there is no log; a line that isn't JSON throws and fails the test.
  std::vector<nlohmann::json> Registro() {
    std::vector<nlohmann::json> r;
    std::ifstream f(falso_ + "/web.log");
    for (std::string l; std::getline(f, l);) r.push_back(nlohmann::json::parse(l));
    return r;
  }

  std::string falso_;
};

TEST_F(WebTest, UnaConversacionConLaPagina) {
  KOBREL_REQUIERE_PAR(HayNode(), "node (apt nodejs)");
  // Left by a crash: neither may reach the new window.
  fs::create_directories(cache_);
  std::ofstream(cache_ + "/prueba-cerrar");
  std::ofstream(cache_ + "/prueba-llamada") << "vieja";

  // Mixes what encoding can break: a two-byte letter, the U+2028 line separator, an angle bracket,
  // an emoji beyond 16 bits, and a quote and backslash that JSON must escape.
  const std::string raro = "é\u2028<😀\"\\";
  const std::string llamada = "línea 1\nlínea 2 «x»\n";
  std::vector<std::string> mensajes, llamadas;
  int empezada = 0, pedidos = 0;
  bool segunda = false;
  OpcionesWeb o = Opciones();
  o.Empezar = [&](ControlWeb c) {
    ++empezada;
    EXPECT_FALSE(fs::exists(cache_ + "/prueba-cerrar"));
    EXPECT_FALSE(fs::exists(cache_ + "/prueba-llamada"));
    EXPECT_TRUE(abierta("prueba").abierta);
    c.Enviar(raro);
    EXPECT_TRUE(c.Copiar("doce palabras"));
    c.Delante();
    EXPECT_EQ(c.Ventana, 0u);
    // A second window of the name asks this one to the front and is done.
    OpcionesWeb otra = Opciones();
    otra.Empezar = [&](ControlWeb) { segunda = true; };
    // This nested call runs on the outer window's loop thread, so it has to return at once;
    // waiting would stall the outer loop for good.
    EXPECT_TRUE(AbrirWeb(otra));
    // Still there because the outer loop can't look at request files until this callback returns.
    EXPECT_TRUE(fs::exists(cache_ + "/prueba-delante"));
    // Starts the chain: the message writes the call file, the call orders a close, the refused
    // close orders another.
    Orden(R"({"mensaje":"hola"})");
  };
  o.AlMensaje = [&](const std::string& t) {
    mensajes.push_back(t);
    Poner(cache_ + "/prueba-llamada", llamada);
  };
  o.AlLlamar = [&](const std::string& t) {
    llamadas.push_back(t);
    Orden(R"({"cerrarVentana":true})");
  };
  // The first close is refused and the window stays; the next one is asked
  // again.
  o.SePuedeCerrar = [&] {
    if (++pedidos == 1) {
      Orden(R"({"cerrarVentana":true})");
      return false;
    }
    return true;
  };
  auto r = AbrirWeb(o);
  ASSERT_TRUE(r) << r.error().Texto();

  EXPECT_EQ(empezada, 1);
  EXPECT_FALSE(segunda);
  EXPECT_EQ(mensajes, std::vector<std::string>{"hola"});
  EXPECT_EQ(llamadas, std::vector<std::string>{llamada});
  EXPECT_EQ(pedidos, 2);
  for (const char* f : {"/prueba-delante", "/prueba-llamada", "/prueba-cerrar"}) EXPECT_FALSE(fs::exists(cache_ + f)) << f;
  const auto log = Registro();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0], nlohmann::json({{"enviar", raro}}));
  EXPECT_EQ(log[1], nlohmann::json({{"copiar", "doce palabras"}}));
  EXPECT_EQ(log.back(), nlohmann::json({{"cerrar", true}}));
  // Delante, the second window's request, and the call.
  EXPECT_EQ(std::count(log.begin(), log.end(), nlohmann::json({{"delante", true}})), 3);
  // One enviar, one copiar, three delante and one cerrar: the refused close sent the window
  // nothing.
  EXPECT_EQ(log.size(), 6u);
  EXPECT_FALSE(abierta("prueba").abierta);

  // The web.js written: its configuration line first.
  std::ifstream f(cache_ + "/web.js");
  std::string primera;
  std::getline(f, primera);
  // getline has dropped the line feed that configuracionWeb puts at the end.
  EXPECT_EQ(primera, "var CONFIG = {\"alto\":700,\"ancho\":1000,\"carpeta\":\"" + casa_.ruta() +
                         "\",\"depurar\":false,\"fondo\":\"#101418\",\"pagina\":\"index.html\",\"titulo\":\"Kobrel\"};");
}

TEST_F(WebTest, UnCierreDesdeOtroProcesoNoPregunta) {
  KOBREL_REQUIERE_PAR(HayNode(), "node (apt nodejs)");
  int pedidos = 0;
  OpcionesWeb o = Opciones();
  o.Empezar = [&](ControlWeb) { Orden(R"({"cerrarVentana":true})"); };
  o.SePuedeCerrar = [&] {
    ++pedidos;
    // The lock is held while this callback runs, so the request file is written. As the answer
    // below is false, only that file can end the session, and a count of 1 shows it closed without
    // asking again.
    CerrarAbierta("prueba");
    EXPECT_TRUE(fs::exists(cache_ + "/prueba-cerrar"));
    return false;
  };
  auto r = AbrirWeb(o);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(pedidos, 1);
  EXPECT_FALSE(fs::exists(cache_ + "/prueba-cerrar"));
  EXPECT_EQ(Registro().back(), nlohmann::json({{"cerrar", true}}));

  // Nothing open now: no request is written.
  CerrarAbierta("prueba");
  EXPECT_FALSE(fs::exists(cache_ + "/prueba-cerrar"));
}

TEST_F(WebTest, AbiertaNoCreaNadaYDejaElCerrojoLibre) {
  Abierta a = abierta("nada");
  EXPECT_EQ(a.carpeta, cache_);
  EXPECT_FALSE(a.abierta);
  EXPECT_FALSE(fs::exists(cache_));

  fs::create_directories(cache_);
  std::ofstream(cache_ + "/libre.cerrojo");
  EXPECT_FALSE(abierta("libre").abierta);
  const int fd = ::open((cache_ + "/libre.cerrojo").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Succeeds only if the probe above released its lock. flock locks belong to the open file, so
  // holding this one makes the next probe see the name as taken, even within one process.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(abierta("libre").abierta);
  ::close(fd);
  EXPECT_FALSE(fs::exists(cache_ + "/nada.cerrojo"));
}

TEST_F(WebTest, UnGuionQueTerminaAntesDeEstarListo) {
  KOBREL_REQUIERE_PAR(HayNode(), "node (apt nodejs)");
  std::ofstream(falso_ + "/web-falla") << "  sin pantalla \n";
  OpcionesWeb o = Opciones();
  o.Empezar = [](ControlWeb) { ADD_FAILURE() << "started"; };
  auto r = AbrirWeb(o);
  ASSERT_FALSE(r);
  // The script's error text arrives with its outer spaces and line feed trimmed, after the exit
  // code.
  EXPECT_EQ(r.error().Texto(), "no se puede abrir la ventana: ha terminado con el código 1 sin pantalla");
}

TEST_F(WebTest, UnaLineaDeMasDe64MiBTerminaLaConversacion) {
  // 64 MiB and one byte with its line feed: past the limit.
  const std::size_t xs = (std::size_t{64} << 20) + 1 - std::string("{\"tipo\":\"mensaje\",\"texto\":\"\"}").size();
  mac::Usar(mac::Herramientas::En(pruebas::AnfitrionDeShell(casa_.ruta() + "/h",
      "echo '{\"tipo\":\"lista\"}'\n"
      "echo '{\"tipo\":\"mensaje\",\"texto\":\"antes\"}'\n"
      "printf '{\"tipo\":\"mensaje\",\"texto\":\"'; head -c " + std::to_string(xs) + " /dev/zero | tr '\\0' x; echo '\"}'\n"
      "echo '{\"tipo\":\"mensaje\",\"texto\":\"despues\"}'\n"
      "cat >/dev/null\n")));
  std::vector<std::string> mensajes;
  OpcionesWeb o = Opciones();
  o.AlMensaje = [&](const std::string& t) { mensajes.push_back(t); };
  auto r = AbrirWeb(o);
  ASSERT_TRUE(r) << r.error().Texto();
  // The overlong line is dropped and "despues", though well formed, is not delivered either;
  // AbrirWeb still reports success.
  EXPECT_EQ(mensajes, std::vector<std::string>{"antes"});
}

TEST(ConfiguracionWeb, ClavesEnOrdenYTextosListosParaElGuion) {
  OpcionesWeb o{.Nombre = "x", .Titulo = "Kobrel </script> \u2028 «ñ»", .Carpeta = "/a \"b\"", .Pagina = "p.html",
                .Ancho = 1, .Alto = 2, .Fondo = "#000000", .Depuracion = 1};
  auto c = configuracionWeb(o);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, "var CONFIG = {\"alto\":2,\"ancho\":1,\"carpeta\":\"/a \\\"b\\\"\",\"depurar\":true,\"fondo\":\"#000000\","
                "\"pagina\":\"p.html\",\"titulo\":\"Kobrel \\u003c/script\\u003e \\u2028 «ñ»\"};\n");
}

}  // namespace
}  // namespace ventanas
