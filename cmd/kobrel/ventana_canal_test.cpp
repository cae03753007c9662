#include "cmd/kobrel/ventana.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "actualizar/numeros.h"
#include "cmd/kobrel/kobrel.h"
#include "pruebas/desconocidas.h"
#include "pruebas/puente/caja.h"
#include "pruebas/ventanas/control_grabado.h"
#include "ventanas/buzon.h"

namespace kobrel {
namespace {

using nlohmann::json;

// A canvas controller that shows one page at the start and keeps the rest.
struct ControlFalso : ventanas::Controlador, ventanas::Refrescable {
  void Empezar(std::shared_ptr<ventanas::Lienzo> l) override {
    lienzo = l;
    l->Enviar({.Tipo = "pagina", .Elementos = {{.Tipo = "titulo", .Texto = "Hola <b>"}}});
  }
  void Atender(const ventanas::Suceso& s) override { sucesos.push_back(s); }
  void Refrescar() override { ++refrescos; }

  std::shared_ptr<ventanas::Lienzo> lienzo;
  std::vector<ventanas::Suceso> sucesos;
  int refrescos = 0;
};

// The ticker's wait, one tick at a time when the test says so.
struct RelojManual : Reloj {
  bool Esperar(std::chrono::milliseconds) override {
    std::unique_lock<std::mutex> l(mu);
    cambio.wait(l, [&] { return parado || tics > 0; });
    if (parado) return false;
    --tics;
    return true;
  }
  void Parar() override {
    std::lock_guard<std::mutex> l(mu);
    parado = true;
    cambio.notify_all();
  }
  void Tic() {
    std::lock_guard<std::mutex> l(mu);
    ++tics;
    cambio.notify_all();
  }
  std::mutex mu;
  std::condition_variable cambio;
  int tics = 0;
  bool parado = false;
};

class VentanaDeKobrel : public ::testing::Test {
 protected:
  void SetUp() override { Abrir("memoria", ""); }
  void TearDown() override {
    grabado_.Terminar();
    v_->terminar();
  }

  void Abrir(const std::string& parte, const std::string& pagina) {
    if (v_) {
      grabado_.Terminar();
      v_->terminar();
    }
    grabado_ = pruebas::ControlGrabado{};
    falsos_.clear();
    reloj_ = std::make_shared<RelojManual>();
    v_ = ventanaDeKobrel::Nueva({.parte = parte,
                                 .pagina = pagina,
                                 .puente = puente::Opciones{.Version = "9.9.9"},
                                 .reloj = reloj_,
                                 .controladores = [this](const std::string& nombre, const std::string&, bool)
                                     -> std::shared_ptr<ventanas::Controlador> {
                                   if (nombre == "otro") return nullptr;
                                   auto f = std::make_shared<ControlFalso>();
                                   falsos_.push_back(f);
                                   return f;
                                 }});
    v_->empezar(grabado_.Control());
  }

  // The last text sent, as JSON.
  json Ultimo() { return json::parse(grabado_.Enviados().back()); }
  std::size_t Enviados() { return grabado_.Enviados().size(); }

  // A canvas event for `lienzo`.
  void Suceso(const std::string& lienzo, const std::string& suceso, const std::string& mas = "") {
    v_->recibir(R"({"id":"l","op":"lienzo","lienzo":")" + lienzo + R"(","suceso":)" + suceso + mas + "}");
  }

  pruebas::Caja caja_;  // the bridge reads these settings
  pruebas::ControlGrabado grabado_;
  std::shared_ptr<RelojManual> reloj_;
  std::vector<std::shared_ptr<ControlFalso>> falsos_;
  std::shared_ptr<ventanaDeKobrel> v_;
};

TEST_F(VentanaDeKobrel, RespuestasConSuIdTalCual) {
  v_->recibir(R"({"ID":"v1","Op":"ventana"})");
  EXPECT_EQ(grabado_.Enviados().back(), R"({"desarrollo":)" + std::string(actualizar::numeros(version).publicada ? "false" : "true") +
                                            R"(,"id":"v1","pagina":"","parte":"memoria","sistema":"darwin","tienda":false,"version":")" +
                                            std::string(version) + R"("})");
  // The id goes back as it came, compacted; a request without one gets null.
  const std::vector<std::pair<std::string, std::string>> ids = {
      {"1.0", "1.0"}, {R"("p2")", R"("p2")"}, {"12345678901234567890", "12345678901234567890"},
      {R"({"a": 1})", R"({"a":1})"}, {R"("<\u00e9>")", R"("\u003c\u00e9\u003e")"}, {"[ ]", "[]"}};
  for (const auto& [id, sale] : ids) {
    v_->recibir(R"({"op":"delante","id":)" + id + "}");
    EXPECT_EQ(grabado_.Enviados().back(), R"({"id":)" + sale + "}") << id;
  }
  v_->recibir(R"({"op":"delante"})");
  EXPECT_EQ(grabado_.Enviados().back(), R"({"id":null})");
  EXPECT_EQ(grabado_.Delante(), static_cast<int>(ids.size()) + 1);
  // The page's «Copiar» goes to the host's clipboard, text as sent.
  v_->recibir(R"({"op":"copiar","id":"v9","texto":"La entrevista\n\u00bfQui\u00e9n eres?"})");
  EXPECT_EQ(grabado_.Enviados().back(), R"({"id":"v9"})");
  EXPECT_EQ(grabado_.Copiados(), std::vector<std::string>{"La entrevista\n¿Quién eres?"});

  // No reply at all to what is no request of the window's shape.
  const std::size_t antes = Enviados();
  for (const char* malo : {"no es json", R"({"op":"cerrar","cerrar":"x","id":1})", "[1]", R"("ventana")",
                           R"({"op":"abrirChat","web":"claude","encargo":[true]})",
                           R"({"op":"abrirChat","encargo":{"conMemoria":"sí"}})",
                           R"({"op":"abrirChat","encargo":{"cuando":"ayer"}})", R"({"op":1})"}) {
    v_->recibir(malo);
  }
  EXPECT_EQ(Enviados(), antes);
  EXPECT_EQ(grabado_.Cerrada(), 0);

  // "cerrar": the reply first, then the window closes.
  v_->recibir(R"({"id":"v2","op":"cerrar","cerrar":false})");
  EXPECT_EQ(grabado_.Enviados().back(), R"({"id":"v2"})");
  EXPECT_EQ(grabado_.Cerrada(), 1);
}

TEST_F(VentanaDeKobrel, LaParteDelArranqueYLasLlamadas) {
  Abrir("", "x");
  v_->recibir(R"({"id":"v1","op":"ventana"})");
  EXPECT_EQ(Ultimo()["parte"], "");
  EXPECT_EQ(Ultimo()["pagina"], "x");

  v_->llamada("ajustes una página");
  EXPECT_EQ(grabado_.Enviados().back(), R"({"empuje":"ir","pagina":"una página","parte":"ajustes"})");
  v_->llamada("listo");
  EXPECT_EQ(grabado_.Enviados().back(), R"({"empuje":"ir","pagina":"","parte":"listo"})");
  v_->llamada(" p");
  EXPECT_EQ(grabado_.Enviados().back(), R"({"empuje":"ir","pagina":"p","parte":""})");
  const std::size_t antes = Enviados();
  v_->llamada("nada x");
  EXPECT_EQ(Enviados(), antes);
}

TEST_F(VentanaDeKobrel, ElPuenteContestaEnOrdenYLasOperacionesAparte) {
  // Ten bridge requests at once, answered in the order sent, ids untouched.
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) {
    ids.push_back(i % 2 ? "\"p" + std::to_string(i) + "\"" : std::to_string(i) + ".0");
    v_->recibir(R"({"op":"hola","id":)" + ids.back() + "}");
  }
  grabado_.Hasta(10);
  const auto enviados = grabado_.Enviados();
  for (int i = 0; i < 10; ++i) {
    EXPECT_NE(enviados[i].find(R"("id":)" + ids[i] + ","), std::string::npos) << enviados[i];
    EXPECT_NE(enviados[i].find(R"("version":"9.9.9")"), std::string::npos) << enviados[i];
  }
  // An op the window does not know goes to the bridge, which refuses it.
  v_->recibir(R"({"id":"p11","op":"nada"})");
  grabado_.Hasta(11);
  EXPECT_EQ(Ultimo()["id"], "p11");
  EXPECT_TRUE(Ultimo().contains("error"));

  // A window operation replies through the window's thread.
  v_->recibir(R"({"id":"v3","op":"abrirChat","web":"x","encargo":{"conMemoria":true}})");
  grabado_.Hasta(12);
  EXPECT_EQ(grabado_.Enviados().back(), R"({"error":"Kobrel no conoce la web «x»","id":"v3"})");
  peticionDeLaVentana p;
  p.Op = "otra";
  EXPECT_EQ(hacerEnLaVentana(p).error().Texto(), "la ventana no sabe hacer «otra»");
}

TEST_F(VentanaDeKobrel, UnLienzoOcupadoNoDejaCerrar) {
  Suceso("dispositivos", R"({"tipo":"lista"})", R"(,"pagina":"codigo","cerrar":true)");
  ASSERT_EQ(falsos_.size(), 1u);
  EXPECT_EQ(grabado_.Enviados().back(), R"({"id":"l"})");
  EXPECT_EQ(json::parse(grabado_.Enviados().end()[-2]),
            json::parse(R"({"empuje":"lienzo","lienzo":"dispositivos",)"
                        R"("mensaje":{"tipo":"pagina","elementos":[{"tipo":"titulo","texto":"Hola <b>"}]}})"));
  EXPECT_NE(grabado_.Enviados().end()[-2].find(R"(Hola \u003cb\u003e)"), std::string::npos);
  EXPECT_TRUE(v_->sePuedeCerrar());

  // Busy through a page, and a second busy canvas through "ocupado".
  const auto ocupada = falsos_[0];
  ocupada->lienzo->Enviar({.Tipo = "pagina", .Ocupado = true});
  Suceso("listo", R"({"tipo":"lista"})");
  falsos_[1]->lienzo->Enviar({.Tipo = "ocupado", .Texto = "Un momento"});
  EXPECT_EQ(Ultimo()["mensaje"], json::parse(R"({"tipo":"ocupado","texto":"Un momento"})"));
  std::size_t antes = Enviados();
  EXPECT_FALSE(v_->sePuedeCerrar());
  ASSERT_EQ(Enviados(), antes + 1) << "one notice, however many canvases are busy";
  EXPECT_EQ(grabado_.Enviados().back(),
            R"({"empuje":"aviso","texto":"Espera a que acabe: Kobrel está haciendo algo que no se puede cortar."})");

  // "cerrada" leaves a busy canvas; its pages keep coming.
  Suceso("dispositivos", R"({"tipo":"cerrada"})");
  ASSERT_EQ(v_->lienzos().count("dispositivos"), 1u);
  ocupada->lienzo->Enviar({.Tipo = "resumen", .Texto = "sigue"});
  EXPECT_EQ(Ultimo()["lienzo"], "dispositivos");
  EXPECT_EQ(Ultimo()["mensaje"]["texto"], "sigue");

  // Events reach the controller; "copiar" goes to the clipboard and comes
  // back as "copiado", with nothing pushed; "delante" is not pushed either.
  Suceso("dispositivos", R"({"tipo":"boton","id":"x","cajas":{"a":"b"}})");
  ASSERT_EQ(ocupada->sucesos.size(), 1u);
  EXPECT_EQ(ocupada->sucesos[0].ID, "x");
  EXPECT_EQ(ocupada->sucesos[0].Cajas.at("a"), "b");
  antes = Enviados();
  ocupada->lienzo->Enviar({.Tipo = "copiar", .Texto = "doce palabras"});
  ocupada->lienzo->Enviar({.Tipo = "delante"});
  EXPECT_EQ(Enviados(), antes);
  EXPECT_EQ(grabado_.Copiados(), std::vector<std::string>{"doce palabras"});
  EXPECT_EQ(grabado_.Delante(), 1);
  ASSERT_EQ(ocupada->sucesos.size(), 2u);
  EXPECT_EQ(ocupada->sucesos[1], ventanas::Suceso{.Tipo = "copiado"});
  // A "suceso" that is no event reaches the controller as an empty one.
  Suceso("dispositivos", R"({"tipo":1})");
  ASSERT_EQ(ocupada->sucesos.size(), 3u);
  EXPECT_EQ(ocupada->sucesos[2], ventanas::Suceso{});

  // The end of a canvas frees it; a page without "ocupado" frees the other.
  ocupada->lienzo->Cerrar();
  EXPECT_EQ(v_->lienzos().count("dispositivos"), 0u);
  EXPECT_EQ(grabado_.Enviados().back(), R"({"empuje":"lienzo","lienzo":"dispositivos","mensaje":{"tipo":"cerrar"}})");
  EXPECT_FALSE(v_->sePuedeCerrar());
  falsos_[1]->lienzo->Enviar({.Tipo = "pagina"});
  EXPECT_TRUE(v_->sePuedeCerrar());
  Suceso("listo", R"({"tipo":"cerrada"})");
  EXPECT_TRUE(v_->lienzos().empty());
}

TEST_F(VentanaDeKobrel, ElFinDeUnLienzoSustituidoDejaElNuevo) {
  Suceso("dispositivos", R"({"tipo":"lista"})");
  Suceso("dispositivos", R"({"tipo":"lista"})");
  ASSERT_EQ(falsos_.size(), 2u);
  falsos_[0]->lienzo->Cerrar();
  ASSERT_EQ(v_->lienzos().count("dispositivos"), 1u);
  EXPECT_EQ(v_->lienzos().at("dispositivos")->ctl, falsos_[1]);
  EXPECT_EQ(grabado_.Enviados().back(), R"({"empuje":"lienzo","lienzo":"dispositivos","mensaje":{"tipo":"cerrar"}})");

  // Unknown canvases: answered, nothing opened or told.
  const std::size_t antes = Enviados();
  Suceso("otro", R"({"tipo":"lista"})");
  Suceso("nadie", R"({"tipo":"boton"})");
  EXPECT_EQ(Enviados(), antes + 2);
  EXPECT_EQ(v_->lienzos().size(), 1u);
}

TEST_F(VentanaDeKobrel, CadaTicRefrescaElLienzoDeDispositivos) {
  Suceso("listo", R"({"tipo":"lista"})");
  Suceso("dispositivos", R"({"tipo":"lista"})");
  reloj_->Tic();
  grabado_.CorrerHasta([&] { return falsos_[1]->refrescos == 1; });
  reloj_->Tic();
  grabado_.CorrerHasta([&] { return falsos_[1]->refrescos == 2; });
  EXPECT_EQ(falsos_[0]->refrescos, 0);
  // The ticker stops and is joined with the window.
  v_->terminar();
}

// The window's own loop (functions handed to it first, then the next text
// of the page) with its queue of 64, under a flood of bridge requests: the
// window thread waits on the full bridge queue while the worker hands back
// replies, and neither waits on the other for ever. Once the window ends,
// late replies are dropped, and the operations, the worker and the ticker
// have all ended: the process may exit under them without a race.
TEST(VentanaDeKobrelConSuBucle, UnaRiadaNoLaAtasca) {
  pruebas::Caja caja;
  caja.Elegir();
  // Shared with the control, which the operations' threads copy.
  auto compartido = std::make_shared<ventanas::Buzon<std::string>>(64);
  auto& buzon = *compartido;
  auto enviadosCompartidos = std::make_shared<std::vector<std::string>>();
  auto& enviados = *enviadosCompartidos;
  ventanas::ControlWeb c;
  c.Enviar = [enviadosCompartidos](const std::string& t) { enviadosCompartidos->push_back(t); };
  c.EnHilo = [compartido](std::function<void()> f) { (void)compartido->Poner(std::move(f)); };
  auto v = ventanaDeKobrel::Nueva({.puente = puente::Opciones{.Version = "9.9.9"}});
  v->empezar(c);

  constexpr int kN = 1000;
  std::thread pagina([&] {
    for (int i = 0; i < kN; ++i) (void)buzon.Dar(R"({"op":"hola","id":)" + std::to_string(i) + "}");
  });
  while (static_cast<int>(enviados.size()) < kN) {
    auto cosa = buzon.Siguiente();
    if (auto* f = std::get_if<std::function<void()>>(&cosa)) {
      (*f)();
    } else if (auto* texto = std::get_if<std::string>(&cosa)) {
      v->recibir(*texto);
    }
  }
  pagina.join();
  int fueraDeOrden = 0;
  for (int i = 0; i < kN; ++i) fueraDeOrden += enviados[i].find(R"("id":)" + std::to_string(i) + ",") == std::string::npos;
  EXPECT_EQ(fueraDeOrden, 0);

  // An operation still running when the window ends: its reply is dropped.
  v->recibir(R"({"op":"abrirChat","id":"tarde","web":"x"})");
  buzon.Cerrar();
  v->terminar();
  EXPECT_EQ(enviados.size(), static_cast<std::size_t>(kN));
}

TEST(ListoEnLaVentana, SinCarpetaSeCierraYNoQueda) {
  pruebas::Caja caja;  // no settings file
  pruebas::ControlGrabado grabado;
  auto v = ventanaDeKobrel::Nueva({.parte = "", .pagina = "", .puente = {}, .reloj = std::make_shared<RelojManual>()});
  v->empezar(grabado.Control());
  v->recibir(R"({"id":"v1","op":"lienzo","lienzo":"listo","suceso":{"tipo":"lista"}})");
  EXPECT_EQ(grabado.Enviados(), (std::vector<std::string>{
                                    R"({"empuje":"lienzo","lienzo":"listo","mensaje":{"tipo":"cerrar"}})",
                                    R"({"id":"v1"})"}));
  EXPECT_TRUE(v->lienzos().empty());
  grabado.Terminar();
  v->terminar();
}

TEST(PeticionDeLaVentana, ComoLaLeeGo) {
  auto p = leerPeticion(R"({"OP":"abrirChat","Web":"claude","web":"grok","encargo":{"conMemoria":true,"tipo":"x"},)"
                        R"("suceso":{"tipo":"lista"},"otra":[1],"id":{"a" : [1, 2]}})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Op, "abrirChat");
  EXPECT_EQ(p->Web, "grok");
  EXPECT_EQ(p->ConMemoria, true);
  EXPECT_EQ(p->Suceso, R"({"tipo":"lista"})");
  EXPECT_EQ(p->ID, R"({"a" : [1, 2]})");
  p = leerPeticion(R"({"encargo":null,"cerrar":null,"op":null})");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->ConMemoria);
  EXPECT_FALSE(p->Cerrar);
  p = leerPeticion(R"({"encargo":{}})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->ConMemoria, false);
  EXPECT_TRUE(leerPeticion("null"));
  EXPECT_FALSE(leerPeticion(R"({"cerrar":1})"));
  EXPECT_FALSE(leerPeticion(R"({"lienzo":{}})"));
  EXPECT_FALSE(leerPeticion(R"({"op":"a"} x)"));
}

// A key a window request does not know is skipped whatever valid JSON it
// holds.
TEST(PeticionDeLaVentana, LaClaveDesconocidaSeSaltaTengaLoQueTenga) {
  for (const pruebas::ValorDesconocido& v : pruebas::ValoresDesconocidos()) {
    auto p = leerPeticion(R"({"op":"abrirChat","x":)" + v.json + R"(,"web":"claude"})");
    ASSERT_TRUE(p) << v.nombre;
    EXPECT_EQ(p->Op, "abrirChat") << v.nombre;
    EXPECT_EQ(p->Web, "claude") << v.nombre;
  }
}

}  // namespace
}  // namespace kobrel
