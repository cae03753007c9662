// The site-configuration fetcher against a download site on 127.0.0.1 that
// signs with a key made at the test's start.
#include "actualizar/webs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "comun/archivos.h"
#include "pruebas/actualizar/sitio.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/desconocidas.h"

namespace actualizar {
namespace {

namespace fs = std::filesystem;

TEST(LeerDuracion, NumerosConUnidadesYSigno) {
  const std::pair<const char*, std::int64_t> buenas[] = {
      {"0", 0},          {"-0", 0},          {"90s", 90'000'000'000},   {"1m30s", 90'000'000'000},
      {".5s", 500'000'000}, {"1.s", 1'000'000'000}, {"-1.5h", -5'400'000'000'000}, {"3ns", 3},
      {"2us", 2000},     {"2\xC2\xB5s", 2000}, {"2\xCE\xBCs", 2000},      {"+5ms", 5'000'000},
  };
  for (const auto& [texto, ns] : buenas) {
    auto d = LeerDuracion(texto);
    ASSERT_TRUE(d) << texto;
    EXPECT_EQ(d->count(), ns) << texto;
  }
  for (const char* mala : {"", "s", "5", "1x", ".s", "1h-1m", "99999999999h", " 1s"}) {
    EXPECT_FALSE(LeerDuracion(mala)) << mala;
  }
}

TEST(ComprobarWebs, CabeceraYFirma) {
  pruebas::Firmante f;
  const auto comprobar = [&](const std::string& doc) {
    CabeceraDeLasWebs c;
    auto r = ComprobarWebs(f.Publica(), doc, f.Firmar(doc), c);
    return r ? std::string("bien") : r.error().Texto();
  };
  EXPECT_EQ(comprobar(R"({"tipo":"kobrel-webs","formato":99,"version":4,"fecha":"hoy","chatgpt":{}})"), "bien");
  EXPECT_EQ(comprobar(R"({"tipo":"Kobrel-webs","version":4})"), "lo firmado no es una configuración de las webs");
  EXPECT_EQ(comprobar(R"({"tipo":"kobrel-webs","version":0})"), "lo firmado no es una configuración de las webs");
  EXPECT_EQ(comprobar(R"({"tipo":"kobrel-webs","version":-1})"), "lo firmado no es una configuración de las webs");
  EXPECT_TRUE(comprobar("[1]").starts_with("la configuración de las webs no se entiende: ")) << comprobar("[1]");
  // A signed latest-version document is no configuration.
  EXPECT_TRUE(comprobar(R"({"version":"0.20.1"})").starts_with("la configuración de las webs no se entiende: "));
  CabeceraDeLasWebs c;
  const std::string doc = R"({"tipo":"kobrel-webs","version":4})";
  EXPECT_EQ(ComprobarWebs(f.Publica(), "{\n  \"tipo\": \"kobrel-webs\",\n  \"version\": 4\n}", f.Firmar(doc), c)
                .error()
                .Texto(),
            "la configuración de las webs no lleva la firma de Torvanek: no la uso");
}

// A key the configuration's header does not know is skipped whatever valid
// JSON it holds.
TEST(ComprobarWebs, LaClaveDesconocidaSeSaltaTengaLoQueTenga) {
  pruebas::Firmante f;
  for (const pruebas::ValorDesconocido& v : pruebas::ValoresDesconocidos()) {
    const std::string doc = R"({"tipo":"kobrel-webs","x":)" + v.json + R"(,"version":4})";
    CabeceraDeLasWebs c;
    auto r = ComprobarWebs(f.Publica(), doc, f.Firmar(doc), c);
    ASSERT_TRUE(r) << v.nombre << ": " << r.error().Texto();
    EXPECT_EQ(c.version, 4) << v.nombre;
  }
}

// A stored or published "version" is a signed 64-bit integer: one past that
// range is refused, never read as a negative number. The stored record
// skips it as it skips any value of the wrong type and keeps the rest.
TEST(DecodificarConfiguracion, VersionFueraDeRango) {
  const std::pair<std::string, std::int64_t> guardadas[] = {
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0},
      {"18446744073709551615", 0},
      {"-9223372036854775808", INT64_MIN},
      {"4.5", 0},
      {"\"4\"", 0},
  };
  for (const auto& [version, esperada] : guardadas) {
    const Configuracion c = DecodificarConfiguracion(R"({"version":)" + version + R"(,"fecha":"hoy"})");
    EXPECT_EQ(c.version, esperada) << version;
    EXPECT_EQ(c.fecha, "hoy") << version;
  }
  pruebas::Firmante f;
  const std::string doc = R"({"tipo":"kobrel-webs","version":9223372036854775808})";
  CabeceraDeLasWebs cabecera;
  auto r = ComprobarWebs(f.Publica(), doc, f.Firmar(doc), cabecera);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "la configuración de las webs no se entiende: \"version\" tiene "
                               "9223372036854775808 y debería tener un número entero");
}

class BuscarWebs : public ::testing::Test {
 protected:
  void SetUp() override {
    auto w = NuevasWebs(carpeta_.ruta() + "/webs.json",
                        Sitio{.direccion = sitio_.Direccion(), .clave = comun::base64::Codificar(firmante_.Publica())});
    ASSERT_TRUE(w) << w.error().Texto();
    webs_ = std::move(*w);
    // No time limit of the client's own against the site on 127.0.0.1: a
    // busy machine may be slow, and CTest's timeout ends a hang.
    webs_->Cliente = std::make_shared<red::Cliente>(red::Opciones{});
    webs_->Ahora = [this] { return ahora_; };
    ahora_ = comun::tiempo::Ahora();
  }
  void Publicar(const std::string& doc, const std::string& firmado = "") {
    sitio_.Poner("/kobrel/webs.json", doc);
    sitio_.Poner("/kobrel/webs.json.firma", firmante_.Firmar(firmado.empty() ? doc : firmado));
  }

  pruebas::CarpetaTemporal carpeta_;
  pruebas::Firmante firmante_;
  pruebas::Sitio sitio_;
  std::unique_ptr<Webs> webs_;
  comun::tiempo::Instante ahora_;
};

TEST_F(BuscarWebs, SoloUnaVersionMayorReemplaza) {
  EXPECT_TRUE(webs_->Toca());
  EXPECT_EQ(Codificar(webs_->leer(), false), "{}");
  const std::string v4 = R"({"tipo":"kobrel-webs","version":4,"fecha":"2026-01-01"})";
  Publicar(v4);
  Configuracion c = webs_->BuscarSiMasViejaQue(Webs::kYa);
  EXPECT_EQ(c.error, "");
  EXPECT_EQ(c.version, 4);
  EXPECT_EQ(c.contenido, v4);
  EXPECT_EQ(c.firma + "\n", firmante_.Firmar(v4));
  EXPECT_EQ(webs_->leer().contenido, v4);
  EXPECT_FALSE(webs_->Toca());
  EXPECT_FALSE(fs::exists(carpeta_.ruta() + "/webs.json.buscando"));

  // Re-indented without a new signature; then the same version with other
  // bytes: the stored one stays.
  Publicar("{\n  \"tipo\": \"kobrel-webs\",\n  \"version\": 5\n}", R"({"tipo":"kobrel-webs","version":5})");
  c = webs_->BuscarSiMasViejaQue(Webs::kYa);
  EXPECT_EQ(c.error, "la configuración de las webs no lleva la firma de Torvanek: no la uso");
  EXPECT_EQ(c.version, 4);
  Publicar(R"({"tipo":"kobrel-webs","version":4,"otra":1})");
  c = webs_->BuscarSiMasViejaQue(Webs::kYa);
  EXPECT_EQ(c.error, "");
  EXPECT_EQ(c.contenido, v4);
  EXPECT_EQ(webs_->leer().error, "");
}

TEST_F(BuscarWebs, PrisaUnaVezCadaCincoMinutos) {
  Publicar(R"({"tipo":"kobrel-webs","version":1})");
  webs_->Buscar(true);
  ahora_.segundos += 120;
  webs_->Buscar(true);
  EXPECT_EQ(sitio_.Pedidas("/kobrel/webs.json"), 1);
  webs_->BuscarSiMasViejaQue(Webs::kYa);  // "ya"
  EXPECT_EQ(sitio_.Pedidas("/kobrel/webs.json"), 2);
  ahora_.segundos += 301;
  webs_->Buscar(true);
  EXPECT_EQ(sitio_.Pedidas("/kobrel/webs.json"), 3);
  // Without hurry the least age is an hour.
  webs_->Buscar(false);
  EXPECT_EQ(sitio_.Pedidas("/kobrel/webs.json"), 3);
  ahora_.segundos += 3600;
  EXPECT_TRUE(webs_->Toca());
}

TEST_F(BuscarWebs, SiNoSePuedeGuardar) {
  const std::string v2 = R"({"tipo":"kobrel-webs","version":2})";
  Publicar(v2);
  // A folder with a file in it where the state file goes: the rename fails.
  fs::create_directories(carpeta_.ruta() + "/webs.json/dentro");
  const Configuracion c = webs_->BuscarSiMasViejaQue(Webs::kYa);
  EXPECT_EQ(c.contenido, v2);
  EXPECT_TRUE(c.error.starts_with("no he podido mover ")) << c.error;
  EXPECT_EQ(webs_->leer().version, 0);
}

TEST(NuevasWebs, SinClave) {
  EXPECT_EQ(NuevasWebs("x", Sitio{.direccion = "http://127.0.0.1/", .clave = ""}).error().Texto(),
            "la app no lleva la clave con la que comprobar la configuración de las webs");
  auto w = NuevasWebs("x", Sitio{.clave = comun::base64::Codificar(std::string(32, 'k'))}, "nada");
  ASSERT_TRUE(w);
  EXPECT_EQ((*w)->Espera, std::chrono::minutes(5));
  w = NuevasWebs("x", Sitio{.clave = comun::base64::Codificar(std::string(32, 'k'))}, "0s");
  EXPECT_EQ((*w)->Espera.count(), 0);
}

}  // namespace
}  // namespace actualizar
