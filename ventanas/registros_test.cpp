/*
 * Checks how window records become JSON lines and how lines become records again. Tables of cases
 * go through LineaJSON and are compared byte for byte, then lines go through LeerSuceso and
 * LeerSucesoWeb, where std::nullopt means that the line was refused. Together they fix the format:
 * key order, which empty fields are left out, escaping, and how lenient reading is.
 */
#include "ventanas/registros.h"

#include <gtest/gtest.h>

#include "pruebas/desconocidas.h"
#include "ventanas/linea.h"

namespace ventanas {
namespace {

TEST(Registros, CamposEnOrdenYVaciosFuera) {
  const struct {
    Mensaje m;
    std::string linea;
  } casos[] = {
      {{.Tipo = "cerrar"}, "{\"tipo\":\"cerrar\"}\n"},
      {{.Tipo = "delante"}, "{\"tipo\":\"delante\"}\n"},
      {{.Tipo = "pagina",
        .Elementos = {{.Tipo = "x"},
                      {.Tipo = "botones", .Botones = {{}, {.ID = "b", .Texto = "Volver"}}},
                      {.Tipo = "caja",
                       .Texto = "t",
                       .ID = "c",
                       .Lineas = 3,
                       .Grande = true,
                       .Resumen = true,
                       .Palabras = {"uno", "dos"},
                       .PNG = "iVBO",
                       .Marcado = true,
                       .SoloLeer = true,
                       .Estado = "hecho"}},
        .Foco = "c",
        .Texto = "r",
        .Titulo = "Tus dispositivos",
        .Ocupado = true},
       "{\"tipo\":\"pagina\",\"elementos\":[{\"tipo\":\"x\"},"
       "{\"tipo\":\"botones\",\"botones\":[{\"id\":\"\",\"texto\":\"\"},{\"id\":\"b\",\"texto\":\"Volver\"}]},"
       "{\"tipo\":\"caja\",\"texto\":\"t\",\"id\":\"c\",\"lineas\":3,\"grande\":true,\"resumen\":true,"
       "\"palabras\":[\"uno\",\"dos\"],\"png\":\"iVBO\",\"marcado\":true,\"soloLeer\":true,\"estado\":\"hecho\"}],"
       "\"foco\":\"c\",\"texto\":\"r\",\"titulo\":\"Tus dispositivos\",\"ocupado\":true}\n"},
      {{.Tipo = "copiar", .Texto = "é · 😀 <>&\u2028\u2029\x01"},
       "{\"tipo\":\"copiar\",\"texto\":\"\\u00e9 \\u00b7 \\ud83d\\ude00 \\u003c\\u003e\\u0026\\u2028\\u2029\\u0001\"}\n"},
      {{.Tipo = "copiar", .Texto = "a\xff" "b\xe2\x82"}, "{\"tipo\":\"copiar\",\"texto\":\"a\\ufffdb\\ufffd\\ufffd\"}\n"},
  };
  for (const auto& c : casos) {
    const std::string linea = LineaJSON(c.m);
    EXPECT_EQ(linea, c.linea);
    for (unsigned char b : linea) EXPECT_LT(b, 128);
  }

  // The maps are filled with b before a and z before y, yet the line has them sorted by key. Empty
  // and false values inside a map are written, unlike empty fields.
  Suceso s{.Tipo = "boton", .ID = "seguir", .Cajas = {{"b", "é"}, {"a", ""}}, .Casillas = {{"z", false}, {"y", true}}};
  EXPECT_EQ(LineaJSON(s),
            "{\"tipo\":\"boton\",\"id\":\"seguir\",\"cajas\":{\"a\":\"\",\"b\":\"\\u00e9\"},"
            "\"casillas\":{\"y\":true,\"z\":false}}\n");
  EXPECT_EQ(LineaJSON(Suceso{.Tipo = "copiado", .Error = "no"}), "{\"tipo\":\"copiado\",\"error\":\"no\"}\n");
}

// Key names match whatever their case, and a repeated key keeps its last value. A refused line
// returns nothing at all, not the fields read before the misfit.
TEST(Registros, SucesosComoLosLeeGo) {
  const struct {
    std::string linea;
    std::optional<Suceso> suceso;
  } casos[] = {
      {R"({"tipo":"lista"})", Suceso{.Tipo = "lista"}},
      {R"({"Tipo":"boton","ID":"x","CAJAS":{"a":"1"},"casillas":{"m":true},"otra":[1,{}]})",
       Suceso{.Tipo = "boton", .ID = "x", .Cajas = {{"a", "1"}}, .Casillas = {{"m", true}}}},
      {R"({"tipo":"copiado","error":"el portapapeles no lo ha aceptado"})",
       Suceso{.Tipo = "copiado", .Error = "el portapapeles no lo ha aceptado"}},
      // null leaves a field empty, also inside a map
      {R"({"tipo":null,"id":"x","cajas":{"a":null},"casillas":null})", Suceso{.ID = "x", .Cajas = {{"a", ""}}}},
      {"null", Suceso{}},
      {R"({"tipo":"a","tipo":"b"})", Suceso{.Tipo = "b"}},
      {R"({"tipo":"a\u00e9\ud83d\ude00"})", Suceso{.Tipo = "aé😀"}},
      {"{\"tipo\":\"a\xff\"}", Suceso{.Tipo = "a\uFFFD"}},
      // any misfit skips the whole line
      {R"({"tipo":"boton","cajas":{"a":1}})", std::nullopt},
      {R"({"tipo":"boton","cajas":[]})", std::nullopt},
      {R"({"tipo":"boton","casillas":{"a":"si"}})", std::nullopt},
      {R"({"tipo":"boton","casillas":"a"})", std::nullopt},
      {R"({"tipo":1})", std::nullopt},
      {R"({"Id":true})", std::nullopt},
      {R"({"error":{}})", std::nullopt},
      {R"(["tipo"])", std::nullopt},
      {R"("lista")", std::nullopt},
      {"no es json", std::nullopt},
      {R"({"tipo":"lista"} {})", std::nullopt},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(LeerSuceso(c.linea), c.suceso) << c.linea;
  }
}

// Here texto is itself JSON carried as a string: its quotes are unescaped once and the result is
// not parsed. The number in "id":7 does no harm because this record has no such key.
TEST(Registros, SucesosDeLaVentanaDeLaApp) {
  const struct {
    std::string linea;
    std::optional<suceso> s;
  } casos[] = {
      {R"({"tipo":"mensaje","texto":"{\"tipo\":\"leer\"}"})", suceso{"mensaje", R"({"tipo":"leer"})"}},
      {R"({"TIPO":"cerrada","Texto":null,"id":7})", suceso{"cerrada", ""}},
      {R"({"tipo":"mensaje","texto":{"a":1}})", std::nullopt},
      {R"({"tipo":"mensaje","texto":12})", std::nullopt},
      {"{", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(LeerSucesoWeb(c.linea), c.s) << c.linea;
}

// A key an event does not know is skipped whatever valid JSON it holds.
TEST(Registros, LaClaveDesconocidaSeSaltaTengaLoQueTenga) {
  for (const pruebas::ValorDesconocido& v : pruebas::ValoresDesconocidos()) {
    // The unknown value sits between two known keys, so a reader that leaves it too early or too
    // late fails or loses the id. The parentheses keep the macro from splitting the expected
    // record at its commas.
    EXPECT_EQ(LeerSuceso(R"({"tipo":"boton","x":)" + v.json + R"(,"id":"b"})"), (Suceso{.Tipo = "boton", .ID = "b"}))
        << v.nombre;
    EXPECT_EQ(LeerSucesoWeb(R"({"tipo":"mensaje","x":)" + v.json + R"(,"texto":"t"})"), (suceso{"mensaje", "t"}))
        << v.nombre;
  }
}

}  // namespace
}  // namespace ventanas
