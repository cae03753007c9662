#include "puente/peticion.h"

#include <gtest/gtest.h>

namespace puente {
namespace {

TEST(Peticion, ClavesSinCasoYLaUltimaGana) {
  Decodificada d = decodificar(
      R"({"ID": 7, "OP": "leer", "Ruta": "a.md", "ruta": "b.md", "desde": -3, "PRISA": true, "x": [1],)"
      R"( "base": "QQ==", "Preferencias": {"a" : [1, 2]}, "aviso": {"WEB": "claude", "configuracion": 4}})");
  ASSERT_FALSE(d.error) << d.error->Texto();
  EXPECT_EQ(d.p.ID, "7");
  EXPECT_EQ(d.p.Op, "leer");
  EXPECT_EQ(d.p.Ruta, "b.md");
  EXPECT_EQ(d.p.Desde, -3);
  EXPECT_TRUE(d.p.Prisa);
  EXPECT_FALSE(d.p.Ya);
  EXPECT_EQ(d.p.Base, "QQ==");
  EXPECT_EQ(d.p.Preferencias, R"({"a" : [1, 2]})");
  EXPECT_FALSE(d.p.Informe);
  ASSERT_TRUE(d.p.Aviso);
  EXPECT_EQ(d.p.Aviso->Web, "claude");
  EXPECT_EQ(d.p.Aviso->Configuracion, 4);
}

TEST(Peticion, NuloEsComoAusente) {
  Decodificada d = decodificar(R"({"op": null, "base": "QQ==", "base": null, "aviso": null, "id": null})");
  ASSERT_FALSE(d.error);
  EXPECT_EQ(d.p.Op, "");
  EXPECT_FALSE(d.p.Base);
  EXPECT_FALSE(d.p.Aviso);
  EXPECT_EQ(d.p.ID, "null");  // a null id is an id, sent back as null

  Decodificada cuerpoNulo = decodificar(" null ");
  EXPECT_FALSE(cuerpoNulo.error);
  EXPECT_EQ(cuerpoNulo.p.Op, "");
  EXPECT_FALSE(cuerpoNulo.p.ID);
}

TEST(Peticion, UtfMaloSeVuelveFFFD) {
  Decodificada d = decodificar("{\"linea\": \"a\xff" "b\", \"cliente\": \"\\ud800\"}");
  ASSERT_FALSE(d.error);
  EXPECT_EQ(d.p.Linea, "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(d.p.Cliente, "\xEF\xBF\xBD");
}

TEST(Peticion, TiposEquivocados) {
  struct Caso {
    std::string cuerpo;
    std::string error;
    bool conId;
  };
  const Caso casos[] = {
      {R"({"id": "a", "desde": "10"})",
       "json: cannot unmarshal string into Go struct field peticion.desde of type int64", true},
      {R"({"desde": 10.0, "id": 1})",
       "json: cannot unmarshal number 10.0 into Go struct field peticion.desde of type int64", true},
      {R"({"desde": 1e3})", "json: cannot unmarshal number 1e3 into Go struct field peticion.desde of type int64",
       false},
      {R"({"desde": 9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into Go struct field peticion.desde of type int64", false},
      {R"({"ruta": 5})", "json: cannot unmarshal number into Go struct field peticion.ruta of type string", false},
      {R"({"ya": "si"})", "json: cannot unmarshal string into Go struct field peticion.ya of type bool", false},
      {R"({"aviso": {"web": 1}})",
       "json: cannot unmarshal number into Go struct field AvisoDeSalud.aviso.web of type string", false},
      {R"({"aviso": []})",
       "json: cannot unmarshal array into Go struct field peticion.aviso of type puente.AvisoDeSalud", false},
      {"[]", "json: cannot unmarshal array into Go value of type puente.peticion", false},
      {R"("hola")", "json: cannot unmarshal string into Go value of type puente.peticion", false},
      {"", "unexpected end of JSON input", false},
  };
  for (const Caso& c : casos) {
    Decodificada d = decodificar(c.cuerpo);
    ASSERT_TRUE(d.error) << c.cuerpo;
    EXPECT_EQ(d.error->Texto(), c.error) << c.cuerpo;
    EXPECT_EQ(d.p.ID.has_value(), c.conId) << c.cuerpo;
  }
  // The extremes of 64 bits fit.
  EXPECT_EQ(decodificar(R"({"desde": -9223372036854775808})").p.Desde, INT64_MIN);
}

}  // namespace
}  // namespace puente
