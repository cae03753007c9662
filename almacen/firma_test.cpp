#include "almacen/firma.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "comun/json_escritor.h"
#include "comun/proceso.h"
#include "pruebas/pares.h"

namespace almacen {
namespace {

const comun::tiempo::Instante k2013{1369353600, 0, 0};  // 2013-05-24T00:00:00Z
const std::string kClaveAWS = "AKIAIOSFODNN7EXAMPLE";
const std::string kSecretoAWS = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
const std::string kVacio = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string Cabecera(const red::Peticion& p, const std::string& nombre) {
  for (const auto& [n, v] : p.cabeceras) {
    if (n == nombre) return v;
  }
  return "<ninguna>";
}

TEST(Firmar, EjemplosPublicadosDeAWS) {
  struct {
    std::string url;
    std::string firma;
  } casos[] = {
      {"http://examplebucket.s3.amazonaws.com/?lifecycle",
       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {"http://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J",
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.url);
    red::Peticion p{.metodo = "GET", .url = c.url};
    Firmar(p, "", kClaveAWS, kSecretoAWS, "us-east-1", k2013);
    EXPECT_EQ(Cabecera(p, "Authorization"),
              "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
              "SignedHeaders=host;x-amz-content-sha256;x-amz-date, Signature=" +
                  c.firma);
    EXPECT_EQ(Cabecera(p, "X-Amz-Content-Sha256"), kVacio);
    EXPECT_EQ(Cabecera(p, "X-Amz-Date"), "20130524T000000Z");
  }
}

TEST(Firmar, MarcaAmbitoYCabecerasFirmadas) {
  // 3 March 2031, 04:05:06 UTC, given at another offset.
  const comun::tiempo::Instante hora{1930277106, 0, 2 * 3600};
  EXPECT_EQ(MarcaDeTiempo(hora), "20310303T040506Z");
  red::Peticion p{.metodo = "PUT",
                  .url = "http://127.0.0.1:9000/kobrel/v/x",
                  .cabeceras = {{"X-Amz-Date", "viejo"},
                                {"X-Amz-Meta-Nota", "  dos   espacios  "},
                                {"Content-MD5", "abc"},
                                {"Content-Type", "text/plain"}}};
  Firmar(p, "", "id", "s", "us-east-1", hora);
  const std::string a = Cabecera(p, "Authorization");
  EXPECT_NE(a.find("Credential=id/20310303/us-east-1/s3/aws4_request, "
                   "SignedHeaders=content-md5;host;x-amz-content-sha256;x-amz-date;x-amz-meta-nota, "),
            std::string::npos)
      << a;
  EXPECT_EQ(Cabecera(p, "X-Amz-Date"), "20310303T040506Z");
  std::size_t fechas = 0;
  for (const auto& c : p.cabeceras) fechas += c.first == "X-Amz-Date";
  EXPECT_EQ(fechas, 1u);

  // The canonical value collapses white space: the same request with tidy
  // spaces signs the same.
  red::Peticion q = p;
  q.cabeceras = {{"X-Amz-Meta-Nota", "dos espacios"}, {"Content-MD5", "abc"}};
  Firmar(q, "", "id", "s", "us-east-1", hora);
  EXPECT_EQ(Cabecera(q, "Authorization"), a);
}

TEST(Codificar, SoloQuedanLosCaracteresSinReservar) {
  EXPECT_EQ(codificar("a b/c~-_.ñ", false), "a%20b%2Fc~-_.%C3%B1");
  EXPECT_EQ(codificar("a b/c~-_.ñ", true), "a%20b/c~-_.%C3%B1");
  EXPECT_EQ(consultaCanonica({{"prefix", {"cambios/"}}, {"list-type", {"2"}}}), "list-type=2&prefix=cambios%2F");
  EXPECT_EQ(consultaCanonica({{"b", {"2", "1"}}, {"a", {""}}}), "a=&b=1&b=2");
  EXPECT_EQ(consultaCanonica({}), "");
  EXPECT_EQ(HashDe(""), kVacio);
}

// Random requests signed by us and by botocore must agree.
TEST(Firmar, IgualQueBotocore) {
  const char* path = std::getenv("PATH");
  auto python = comun::proceso::Buscar("python3", path ? path : "");
  KOBREL_REQUIERE_PAR(python.has_value(), "python3 (apt python3)");
  auto comprobar = comun::proceso::Ejecutar({.programa = *python, .argumentos = {"-c", "import botocore.auth"}});
  KOBREL_REQUIERE_PAR(comprobar && comprobar->codigo == 0, "botocore (apt python3-botocore)");

  std::mt19937 azar(20310303);
  auto elegir = [&](std::initializer_list<std::string> opciones) {
    return *(opciones.begin() + azar() % opciones.size());
  };
  auto texto = [&](std::size_t maximo) {
    static const std::vector<std::string> piezas{"a", "Z", "0", "-", "_", ".", "~", "/", " ", "ñ", "€", "+",
                                                 "=", "&", "%", "é", "日", "x", "cambios/"};
    std::string s;
    const std::size_t n = azar() % (maximo + 1);
    for (std::size_t i = 0; i < n; ++i) s += piezas[azar() % piezas.size()];
    return s;
  };
  std::vector<red::Peticion> peticiones;
  std::string lineas;
  for (int i = 0; i < 300; ++i) {
    const std::string host = elegir({"127.0.0.1:9000", "almacen.example", "localhost:80", "[::1]:8080"});
    std::string ruta = "/kobrel";
    const int segmentos = static_cast<int>(azar() % 4);
    for (int s = 0; s < segmentos; ++s) ruta += "/" + elegir({"v1", "cambios", "000000000001", "a_b-c.d", "f~x"});
    Consulta consulta;
    if (azar() % 3 != 0) {
      consulta["list-type"] = {"2"};
      consulta["prefix"] = {texto(6)};
      if (azar() % 2) consulta["start-after"] = {texto(6)};
      if (azar() % 2) consulta["delimiter"] = {"/"};
      if (azar() % 3 == 0) consulta["continuation-token"] = {texto(8)};
    }
    const std::string query = consultaCanonica(consulta);
    red::Peticion p{.metodo = elegir({"GET", "PUT", "POST", "DELETE"}),
                    .url = "http://" + host + ruta + (query.empty() ? "" : "?" + query)};
    if (azar() % 3 == 0) p.cabeceras.emplace_back("X-Amz-Meta-Cosa", " va  " + texto(5) + "  ");
    std::string cuerpo;
    if (azar() % 2) {
      const std::size_t n = azar() % 64;
      for (std::size_t k = 0; k < n; ++k) cuerpo += static_cast<char>(azar() % 256);
    }
    const comun::tiempo::Instante cuando{1700000000 + static_cast<std::int64_t>(azar() % 100000000), 0, 0};
    const std::string secreto = texto(10) + "s";
    const std::string region = elegir({"us-east-1", "eu-west-1"});
    Firmar(p, cuerpo, "clave", secreto, region, cuando);
    peticiones.push_back(p);

    comun::json::Escritor e;
    e.Objeto().Clave("metodo").Texto(p.metodo).Clave("url").Texto(p.url).Clave("cabeceras").Objeto();
    e.Clave("host").Texto(host);
    for (const auto& [n, v] : p.cabeceras) {
      if (n.starts_with("X-Amz-")) e.Clave(n).Texto(v);
    }
    std::string hex;
    for (unsigned char c : cuerpo) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", c);
      hex += b;
    }
    e.FinObjeto().Clave("cuerpo").Texto(hex).Clave("secreto").Texto(secreto).Clave("region").Texto(region);
    e.Clave("marca").Texto(MarcaDeTiempo(cuando)).FinObjeto();
    lineas += e.Tomar() + "\n";
  }
  auto hecho = comun::proceso::Ejecutar(
      {.programa = *python,
       .argumentos = {std::string(KOBREL_RAIZ) + "/pruebas/almacen/firma_botocore.py"},
       .entrada = lineas});  // no limit of its own: CTest's timeout ends a hung run
  ASSERT_TRUE(hecho.has_value());
  ASSERT_EQ(hecho->codigo, 0) << hecho->errores;
  std::istringstream salida(hecho->salida);
  std::string firma;
  for (const red::Peticion& p : peticiones) {
    ASSERT_TRUE(std::getline(salida, firma));
    const std::string a = Cabecera(p, "Authorization");
    EXPECT_EQ(a.substr(a.size() - 64), firma) << p.metodo << " " << p.url;
  }
}

}  // namespace
}  // namespace almacen
