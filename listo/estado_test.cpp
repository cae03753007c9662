/*
 * Fixes the bytes of the state file and what reading makes of good, odd and broken ones. The tests
 * work on a real file in a fresh folder: some write a state and compare the text, others put a
 * text there and read it. The last two make sure that something which is not a valid state is
 * reported and left in place, which ApuntarCoworkPendiente relies on when it rewrites the file.
 */
#include "listo/estado.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "listo/ayuda_test.h"
#include "pruebas/desconocidas.h"
#include "pruebas/tuberia.h"

namespace listo {
namespace {

using prueba::Leer;
using prueba::Poner;

// Gives each test its own root folder and removes it afterwards.
class EstadoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz_ = prueba::CarpetaNueva();
    // The "Kobrel" folder is not made here, so the first write has to create it.
    entorno_.Estado = raiz_ + "/Kobrel/listo.json";
  }
  void TearDown() override { prueba::Borrar(raiz_); }
  std::string raiz_;
  Entorno entorno_;
};

TEST_F(EstadoTest, SinArchivoYCoworkPendiente) {
  auto e = LeerEstado(entorno_.Estado);
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->Memoria);
  EXPECT_FALSE(e->CoworkPendiente);
  ASSERT_TRUE(ApuntarCoworkPendiente(entorno_));  // creates the folder too
  EXPECT_EQ(Leer(entorno_.Estado), "{\n  \"coworkPendiente\": true\n}\n");
  e = LeerEstado(entorno_.Estado);
  ASSERT_TRUE(e);
  e->CoworkPendiente = false;
  // Taking away the only member must leave an empty object, not "coworkPendiente": false.
  ASSERT_TRUE(guardarEstado(entorno_.Estado, *e));
  EXPECT_EQ(Leer(entorno_.Estado), "{}\n");
}

TEST_F(EstadoTest, LaMemoriaSeEscribeComoSeLee) {
  Traida t{.Origen = "/casa/Asistente",
           .Destino = "/casa/Kobrel",
           .Cuando = {.segundos = 1930468502, .nanos = 250000000, .desfase = 7200},
           .Archivos = {{"z.md", std::string(64, 'a')}, {"a b/<c>.md", std::string(64, 'b')}}};
  ASSERT_TRUE(guardarEstado(entorno_.Estado, Estado{.Memoria = t}));
  const std::string sencillo =
      "{\n  \"memoria\": {\n    \"origen\": \"/casa/Asistente\",\n    \"destino\": \"/casa/Kobrel\",\n"
      "    \"cuando\": \"2031-03-05T11:15:02.25+02:00\",\n    \"archivos\": {\n"
      "      \"a b/\\u003cc\\u003e.md\": \"" + std::string(64, 'b') + "\",\n"
      "      \"z.md\": \"" + std::string(64, 'a') + "\"\n    }\n  }\n}\n";
  EXPECT_EQ(Leer(entorno_.Estado), sencillo);

  auto leido = LeerEstado(entorno_.Estado);
  ASSERT_TRUE(leido && leido->Memoria);
  // Encoding what was read must give the same bytes, so a rewrite for another member's sake does
  // not alter the record.
  EXPECT_EQ(CodificarEstado(*leido), sencillo);
  EXPECT_EQ(leido->Memoria->Cuando.desfase, 7200);

  t.NoCopiados = {".obsidian/app.json"};
  t.Git = true;
  // No offset is set here, so this time ends in "Z", unlike "cuando" with its own offset.
  t.Papelera = comun::tiempo::Instante{.segundos = 1930468502};
  EXPECT_EQ(CodificarEstado(Estado{.Memoria = t, .CoworkPendiente = true}),
            "{\n  \"memoria\": {\n    \"origen\": \"/casa/Asistente\",\n    \"destino\": \"/casa/Kobrel\",\n"
            "    \"cuando\": \"2031-03-05T11:15:02.25+02:00\",\n    \"archivos\": {\n"
            "      \"a b/\\u003cc\\u003e.md\": \"" + std::string(64, 'b') + "\",\n"
            "      \"z.md\": \"" + std::string(64, 'a') + "\"\n    },\n"
            "    \"noCopiados\": [\n      \".obsidian/app.json\"\n    ],\n    \"git\": true,\n"
            "    \"papelera\": \"2031-03-05T09:15:02Z\"\n  },\n  \"coworkPendiente\": true\n}\n");
}

// "MEMORIA" and "memoria" are the same key to the reader, so the second object is the one decoded
// and its "/c" wins over both origins in the first.
TEST_F(EstadoTest, ClavesSinDistinguirMayusculasYLaUltimaGana) {
  Poner(entorno_.Estado,
        R"({"MEMORIA": {"Origen": "/a", "origen": "/b", "desconocida": [1], "git": true,
            "papelera": "0001-01-01T00:00:00Z", "cuando": "2031-03-05T09:15:02Z"},
            "coworkpendiente": true, "memoria": {"origen": "/c"}})");
  auto e = LeerEstado(entorno_.Estado);
  ASSERT_TRUE(e) << e.error().Texto();
  ASSERT_TRUE(e->Memoria);
  EXPECT_EQ(e->Memoria->Origen, "/c");  // the last matching member wins
  EXPECT_TRUE(e->CoworkPendiente);

  // A single record this time, so that its "papelera" is the one read.
  Poner(entorno_.Estado, R"({"memoria": {"origen": "/b", "papelera": "0001-01-01T00:00:00Z"}})");
  e = LeerEstado(entorno_.Estado);
  ASSERT_TRUE(e && e->Memoria);
  EXPECT_FALSE(e->Memoria->Papelera);  // the zero time is no time
  EXPECT_EQ(CodificarEstado(*e).find("papelera"), std::string::npos);
  // A record without its date is written back with the zero time.
  EXPECT_NE(CodificarEstado(*e).find("\"cuando\": \"0001-01-01T00:00:00Z\""), std::string::npos);
}

// A key the state does not know is skipped whatever valid JSON it holds.
TEST_F(EstadoTest, LaClaveDesconocidaSeSaltaTengaLoQueTenga) {
  for (const pruebas::ValorDesconocido& v : pruebas::ValoresDesconocidos()) {
    // The unknown value follows a known member, whose value must still come through.
    Poner(entorno_.Estado, R"({"coworkPendiente": true, "x": )" + v.json + "}");
    auto e = LeerEstado(entorno_.Estado);
    ASSERT_TRUE(e) << v.nombre << ": " << e.error().Texto();
    EXPECT_TRUE(e->CoworkPendiente) << v.nombre;
  }
}

// The cases cover text that is not JSON, a wrong type at several depths, a date that does not
// parse, and documents that are a list or null.
TEST_F(EstadoTest, UnArchivoQueNoSeEntiendeNoSePisa) {
  for (const char* malo : {"no es json", "{\"memoria\": 3}", "{\"coworkPendiente\": \"si\"}", "[]", " null ",
                           "{\"memoria\": {\"cuando\": \"ayer\"}}", "{\"memoria\": {\"archivos\": {\"a\": 1}}}"}) {
    Poner(entorno_.Estado, malo);
    auto e = LeerEstado(entorno_.Estado);
    ASSERT_FALSE(e) << malo;
    EXPECT_EQ(e.error().Texto().rfind("listo.json no se entiende: ", 0), 0u) << e.error().Texto();
    // Marking must fail as well, and the next check shows that it left the bytes alone.
    EXPECT_FALSE(ApuntarCoworkPendiente(entorno_));
    EXPECT_EQ(Leer(entorno_.Estado), malo);
  }
  // The whole message, with the file's name, the path down to the entry, and both types in words.
  Poner(entorno_.Estado, "{\"memoria\": {\"archivos\": {\"a.md\": 1}}}");
  EXPECT_EQ(LeerEstado(entorno_.Estado).error().Texto(),
            "listo.json no se entiende: \"memoria.archivos.a.md\" tiene un número y debería tener un texto");
  Poner(entorno_.Estado, "null");
  EXPECT_EQ(LeerEstado(entorno_.Estado).error().Texto(),
            "listo.json no se entiende: el JSON tiene null y debería tener un objeto");
}

// A pipe in the file's place is refused at once, without waiting for a
// writer, and no writer puts a file over it.
TEST_F(EstadoTest, UnaTuberiaEnLugarDelArchivoNoSeEspera) {
  // Made by hand because the pipe needs its folder before any state has been written.
  ASSERT_EQ(::mkdir((raiz_ + "/Kobrel").c_str(), 0755), 0);
  ASSERT_TRUE(pruebas::Tuberia(entorno_.Estado));
  comun::Resultado<Estado> e;
  comun::Resultado<void> apuntado;
  // Reading and marking both run inside the check, as either would hang if it waited for a writer.
  ASSERT_TRUE(pruebas::TerminaSinEscritor(entorno_.Estado, [&] {
    e = LeerEstado(entorno_.Estado);
    apuntado = ApuntarCoworkPendiente(entorno_);
  }));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Texto(), "no he podido leer " + entorno_.Estado + ": no es un archivo normal");
  EXPECT_FALSE(apuntado);
  struct stat st;
  // lstat looks at the path itself, so a regular file put in the pipe's place would be noticed.
  ASSERT_EQ(::lstat(entorno_.Estado.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace listo
