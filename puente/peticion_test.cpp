/*
 * Drives `decodificar` with literal request bodies and checks both halves of its result: the
 * fields filled in `p` and the text of `error`. The two are checked together because a type error
 * does not stop the decoding, so a refused request can still carry fields. The cases of look-alike
 * keys and the odd values for unknown keys come from the shared test helpers, and the other bodies
 * are written in place.
 */
#include "puente/peticion.h"

#include <gtest/gtest.h>

#include "pruebas/casos.h"
#include "pruebas/desconocidas.h"

namespace puente {
namespace {

TEST(Peticion, ClavesSinCasoYLaUltimaGana) {
  Decodificada d = decodificar(
      R"({"ID": 7, "OP": "leer", "ruta": "a.md", "ruta": "b.md", "desde": -3, "PRISA": true, "x": [1],)"
      R"( "base": "QQ==", "Preferencias": {"a" : [1, 2]}, "aviso": {"WEB": "claude", "configuracion": 4}})");
  // The streamed text is evaluated only when the assertion fails, which is exactly when `error`
  // holds a value to dereference.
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

// Two keys of one object that differ only in letter case: the extension
// refuses to send such a message, and the bridge refuses to act on it (the
// same table, pruebas/js/casos.test.mjs).
TEST(Peticion, ClavesQueSoloDifierenEnMayusculas) {
  for (const auto& c : pruebas::Casos("claves-por-mayusculas.json")) {
    SCOPED_TRACE(c["nombre"].get<std::string>());
    const Decodificada d = decodificar(c["mensaje"].get<std::string>());
    if (c.contains("error")) {
      ASSERT_TRUE(d.error);
      EXPECT_EQ(d.error->Texto(), c["error"].get<std::string>());
    } else {
      EXPECT_FALSE(d.error) << d.error->Texto();
    }
  }
}

TEST(Peticion, NuloEsComoAusente) {
  // The null after "QQ==" resets Base, since null clears an optional text. For a plain text such
  // as "op" it leaves the field untouched.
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
  // The literal is split after \xff because a hex escape takes every hex digit that follows, and
  // "b" is one.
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
  // For "desde", 10.0 and 1e3 are JSON numbers, but the integer parse stops at "." or "e" and the
  // leftover text refuses them. 9223372036854775808 is one above the largest 64-bit value.
  const Caso casos[] = {
      {R"({"id": "a", "desde": "10"})", R"("desde" tiene un texto y debería tener un número entero)", true},
      {R"({"desde": 10.0, "id": 1})", R"("desde" tiene 10.0 y debería tener un número entero)", true},
      {R"({"desde": 1e3})", R"("desde" tiene 1e3 y debería tener un número entero)", false},
      {R"({"desde": 9223372036854775808})", R"("desde" tiene 9223372036854775808 y debería tener un número entero)",
       false},
      {R"({"ruta": 5})", R"("ruta" tiene un número y debería tener un texto)", false},
      {R"({"ya": "si"})", R"("ya" tiene un texto y debería tener true o false)", false},
      {R"({"aviso": {"web": 1}})", R"("aviso.web" tiene un número y debería tener un texto)", false},
      {R"({"aviso": []})", R"("aviso" tiene una lista y debería tener un objeto)", false},
      {"[]", "el JSON tiene una lista y debería tener un objeto", false},
      {R"("hola")", "el JSON tiene un texto y debería tener un objeto", false},
      {"", "el JSON se corta antes de acabar", false},
  };
  for (const Caso& c : casos) {
    Decodificada d = decodificar(c.cuerpo);
    ASSERT_TRUE(d.error) << c.cuerpo;
    EXPECT_EQ(d.error->Texto(), c.error) << c.cuerpo;
    // The id survives on either side of the bad field, as the first two cases show. A body that is
    // not an object, or not JSON, has none to keep.
    EXPECT_EQ(d.p.ID.has_value(), c.conId) << c.cuerpo;
  }
  // The extremes of 64 bits fit.
  EXPECT_EQ(decodificar(R"({"desde": -9223372036854775808})").p.Desde, INT64_MIN);
}

// A key a request does not know is skipped whatever valid JSON it holds.
TEST(Peticion, LaClaveDesconocidaSeSaltaTengaLoQueTenga) {
  for (const pruebas::ValorDesconocido& v : pruebas::ValoresDesconocidos()) {
    // The fields placed after "x" show that the decoder resumes at the right byte once the unknown
    // value ends.
    Decodificada d = decodificar(R"({"id": 1, "op": "leer", "x": )" + v.json + R"(, "ruta": "a.md", "desde": 2})");
    ASSERT_FALSE(d.error) << v.nombre << ": " << d.error->Texto();
    EXPECT_EQ(d.p.Op, "leer") << v.nombre;
    EXPECT_EQ(d.p.Ruta, "a.md") << v.nombre;
    EXPECT_EQ(d.p.Desde, 2) << v.nombre;
  }
}

}  // namespace
}  // namespace puente
