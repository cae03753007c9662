// `kobrel-dev ventana` end to end with the stand-in scripting host's fake
// page: its orders file posts the page's texts, its log keeps every line the
// window was sent.
#include "cmd/kobrel/ventana.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "comun/proceso.h"
#include "marca/marca.h"
#include "pruebas/pares.h"
#include "pruebas/puente/caja.h"

namespace kobrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string Leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class AbrirVentana : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(falso_);
    fs::create_directories(caja_.dir() + "/casa");
  }

  std::vector<std::string> Entorno() const {
    return {"HOME=" + caja_.dir() + "/casa",
            "KOBREL_AJUSTES=" + caja_.ajustes(),
            "KOBREL_LLAVERO=" + caja_.dir() + "/llavero",
            "KOBREL_HERRAMIENTAS=" KOBREL_RAIZ "/pruebas/herramientas",
            "KOBREL_FALSO=" + falso_,
            "KOBREL_NAVEGADOR_PRUEBA=" + navegador_,
            "KOBREL_SIN_ACTUALIZAR=1",
            "KOBREL_VENTANA_DEPURAR=9222",
            "PATH=/usr/bin:/bin"};
  }

  comun::Resultado<comun::proceso::Hecho> Ventana(std::vector<std::string> args) const {
    args.insert(args.begin(), "ventana");
    return comun::proceso::Ejecutar({.programa = std::string(KOBREL_BUILD) + "/kobrel-dev",
                                     .argumentos = args,
                                     .entorno = Entorno(),
                                     .limite = std::chrono::minutes(5)});
  }

  // The page posts each text, in order.
  void Publicar(const std::vector<std::string>& textos) {
    std::string lineas;
    for (const std::string& t : textos) lineas += json{{"mensaje", t}}.dump() + "\n";
    const std::string ordenes = falso_ + "/web-ordenes";
    // The stand-in takes the whole file at once: wait until it took the last.
    while (fs::exists(ordenes)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ofstream(ordenes + ".nuevo") << lineas;
    fs::rename(ordenes + ".nuevo", ordenes);
  }

  // The lines the window was sent, as JSON.
  std::vector<json> Registro() const {
    std::vector<json> r;
    std::istringstream f(Leer(falso_ + "/web.log"));
    for (std::string l; std::getline(f, l);) r.push_back(json::parse(l));
    return r;
  }
  // Replies and pushes sent to the page, decoded.
  std::vector<json> Enviados() const {
    std::vector<json> r;
    for (const json& l : Registro()) {
      if (l.contains("enviar")) r.push_back(json::parse(l["enviar"].get<std::string>()));
    }
    return r;
  }
  std::optional<json> ConId(const json& id) const {
    for (const json& e : Enviados()) {
      if (e.contains("id") && e["id"] == id) return e;
    }
    return std::nullopt;
  }

  // Waits for what a window of another process does; the test's own time
  // limit ends a wait that never comes true.
  template <typename F>
  void Hasta(F listo) const {
    while (!listo()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  static std::string Papel(const std::string& paleta) { return marca::Leer().Paleta(paleta).Colores.at("papel"); }

  pruebas::Caja caja_;
  std::string falso_ = caja_.dir() + "/falso";
  std::string navegador_ = caja_.dir() + "/navegador.txt";
};

TEST_F(AbrirVentana, ConLaPaginaFalsa) {
  KOBREL_REQUIERE_PAR(!pruebas::Programa("node").empty(), "node (apt nodejs)");
  caja_.Poner("ajustes/ajustes.json", R"({"aspecto": "laton"})");
  comun::Resultado<comun::proceso::Hecho> primera;
  std::thread ventana([&] { primera = Ventana({"memoria"}); });
  // However the test ends, the person closes the window.
  struct Cerrar {
    std::string ordenes;
    std::thread& v;
    ~Cerrar() {
      if (!v.joinable()) return;
      std::ofstream(ordenes) << R"({"cerrarVentana":true})" << "\n";
      v.join();
    }
  } cerrar{falso_ + "/web-ordenes", ventana};

  const std::vector<std::string> ids = {"1.0",  R"("p2")", "12345678901234567890", R"({"a":1})", "-0",
                                        "[1]",  "true",    R"("p\u00e9")",            "1E+2",     R"("")"};
  std::vector<std::string> textos = {R"({"id":"v1","op":"ventana"})", "esto no es JSON",
                                     R"({"id":"v2","op":"cerrar","cerrar":"sí"})"};
  for (const std::string& id : ids) textos.push_back(R"({"op":"hola","id":)" + id + "}");
  textos.push_back(R"({"id":"v3","op":"lienzo","lienzo":"dispositivos","pagina":"codigo","suceso":{"tipo":"lista"}})");
  textos.push_back(R"({"id":"v4","op":"abrirChat","web":"x","encargo":{"conMemoria":true}})");
  Publicar(textos);
  Hasta([&] { return ConId("v3") && ConId("v4") && Enviados().size() >= 14; });

  const std::vector<json> enviados = Enviados();
  // The window as the script was told: the page folder, the panel, the
  // palette's paper, the inspector of a development build.
  const std::string guion = Leer(caja_.dir() + "/casa/Library/Caches/Kobrel/web.js");
  const std::string config = guion.substr(0, guion.find('\n'));
  EXPECT_EQ(config, R"(var CONFIG = {"alto":720,"ancho":1040,"carpeta":")" + caja_.dir() +
                        R"(/ajustes/ventana/pagina","depurar":true,"fondo":")" + Papel("laton") +
                        R"(","pagina":"panel.html#ventana","titulo":"Kobrel"};)");
  EXPECT_EQ(enviados[0], json::parse(R"({"desarrollo":true,"id":"v1","pagina":"","parte":"memoria",)"
                                     R"("sistema":"darwin","tienda":false,"version":")" KOBREL_VERSION R"(-dev"})"));
  // The bridge's replies, in the order sent, each id as it came.
  std::vector<std::string> lineas;
  for (const json& l : Registro()) {
    if (l.contains("enviar") && l["enviar"].get<std::string>().find(R"("preferencias")") != std::string::npos) {
      lineas.push_back(l["enviar"]);
    }
  }
  ASSERT_EQ(lineas.size(), ids.size()) << Leer(falso_ + "/web.log");
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_NE(lineas[i].find(R"("id":)" + ids[i] + ","), std::string::npos) << lineas[i];
  }
  // The devices canvas at its code page, and no errand for an unknown web.
  bool codigo = false;
  for (const json& e : enviados) {
    if (e.value("empuje", "") == "lienzo" && e["lienzo"] == "dispositivos" && e["mensaje"]["tipo"] == "pagina" &&
        e["mensaje"]["elementos"][0] == json{{"tipo", "titulo"}, {"texto", "Tu código"}}) {
      codigo = true;
    }
  }
  EXPECT_TRUE(codigo);
  EXPECT_EQ(*ConId("v4"), json::parse(R"({"error":"Kobrel no conoce la web «x»","id":"v4"})"));
  EXPECT_FALSE(ConId("v2")) << "a request of the wrong shape gets no reply";
  EXPECT_FALSE(fs::exists(caja_.dir() + "/ajustes/encargo.json"));
  EXPECT_FALSE(fs::exists(navegador_));
  EXPECT_FALSE(fs::exists(caja_.dir() + "/ajustes/extension.json")) << "the panel's hola is not the extension's";

  // A chat with an errand: the errand first, then the site.
  Publicar({R"({"id":"v5","op":"abrirChat","web":"claude","encargo":{"conMemoria":true}})"});
  Hasta([&] { return ConId("v5").has_value(); });
  EXPECT_EQ(*ConId("v5"), json::parse(R"({"id":"v5","navegador":"el de la prueba"})"));
  EXPECT_EQ(Leer(navegador_), "https://claude.ai/new\n");
  const json encargo = json::parse(Leer(caja_.dir() + "/ajustes/encargo.json"));
  EXPECT_EQ(encargo["web"], "claude");
  EXPECT_EQ(encargo["tipo"], "entrevista");
  EXPECT_EQ(encargo["conMemoria"], true);

  // A second start brings the open window to the front and ends with 0.
  auto segunda = Ventana({"ajustes"});
  ASSERT_TRUE(segunda);
  EXPECT_EQ(segunda->codigo, 0) << segunda->errores;
  Hasta([&] {
    for (const json& l : Registro()) {
      if (l.contains("delante")) return true;
    }
    return false;
  });

  // The page's "cerrar": its reply, then the window ends.
  Publicar({R"({"id":"v6","op":"cerrar"})"});
  ventana.join();
  ASSERT_TRUE(primera);
  EXPECT_EQ(primera->codigo, 0) << primera->errores;
  EXPECT_TRUE(ConId("v6"));
  EXPECT_TRUE(fs::exists(caja_.dir() + "/ajustes/ventana/pagina/panel.html"));
}

TEST_F(AbrirVentana, SiNoSeAbreLoDiceYAcabaCon1) {
  KOBREL_REQUIERE_PAR(!pruebas::Programa("node").empty(), "node (apt nodejs)");
  std::ofstream(falso_ + "/web-falla") << "sin pantalla";
  auto h = Ventana({});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->codigo, 1);
  const std::string dialogos = Leer(falso_ + "/dialogos.log");
  EXPECT_NE(dialogos.find("\"No he podido abrir la ventana de Kobrel: ha terminado con el código 1 sin pantalla.\""),
            std::string::npos)
      << dialogos;
  EXPECT_EQ(h->errores, "No he podido abrir la ventana de Kobrel: ha terminado con el código 1 sin pantalla.\n");
}

TEST(VentanaDeLaApp, NombreCarpetaYPuerto) {
  pruebas::Caja caja;
  EXPECT_EQ(dirDeLaVentana(), caja.dir() + "/ajustes/ventana");
  ::setenv("KOBREL_VENTANA_DEPURAR", "9222", 1);
  // This test program is a release build: no inspector.
  EXPECT_EQ(puertoDeDepuracion(), 0);
  ::unsetenv("KOBREL_VENTANA_DEPURAR");
}

}  // namespace
}  // namespace kobrel
