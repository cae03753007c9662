/*
 * Pins down the JSON form of the local synchronization state and the ways it is loaded, replaced
 * and saved. Most tests fill an Estado by hand, encode it with CodificarEstado, compare the text,
 * then decode it and compare again, so writer and reader are checked against each other. The
 * others go through real files in a temporary folder: Preparar creates a state, LeerEstado loads
 * one or reports why it cannot, Seguir points it at another vault, and Guardar replaces it.
 * Expected texts are compared byte by byte, so a change to key order, indentation or message
 * wording shows up here.
 */
#include "sincronizar/estado.h"

#include <gtest/gtest.h>

#include "comun/archivos.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/desconocidas.h"

namespace sincronizar {
namespace {

TEST(Estado, PrepararEscribeElArchivoTalCual) {
  pruebas::CarpetaTemporal t;
  // Nothing here creates the folder d, so Preparar has to make the missing parent folder itself.
  const std::string ruta = t.ruta() + "/d/estado.json";
  auto e = Preparar(ruta, "abcdefghijklmnop", "/m");
  ASSERT_TRUE(e) << e.error().Texto();
  // Thirteen symbols from an alphabet of 32 carry 13 × 5 = 65 bits.
  EXPECT_EQ(e->Dispositivo.size(), 13u);
  EXPECT_EQ(e->Dispositivo.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567"), std::string::npos);
  // A fresh state still writes vistos, archivos and huellas as empty objects, while false flags
  // and other empty maps leave no key at all. Both counters start at 1, the time that stands for
  // never is written as year 1, and no newline follows the closing brace.
  EXPECT_EQ(t.Leer("d/estado.json"),
            "{\n \"boveda\": \"abcdefghijklmnop\",\n \"carpeta\": \"/m\",\n \"dispositivo\": \"" + e->Dispositivo +
                "\",\n \"siguienteCambio\": 1,\n \"siguienteFoto\": 1,\n \"vistos\": {},\n \"archivos\": {},\n"
                " \"huellas\": {},\n \"cambiosDesdeFoto\": 0,\n \"ultimaFoto\": \"0001-01-01T00:00:00Z\"\n}");
  // Preparing again over an existing file makes a new device id instead of taking over the one
  // stored there.
  EXPECT_NE(Preparar(ruta, "b", "/m")->Dispositivo, e->Dispositivo);
}

// The literal text checks the encoder and the second encoding checks the decoder: a field the
// decoder dropped would be missing from the text made from what it read.
TEST(Estado, IdaYVueltaConTodo) {
  Estado e;
  e.Boveda = "v";
  e.Carpeta = "/m";
  e.Dispositivo = "d";
  e.Anunciado = e.Arrancado = e.Rehecho = true;
  e.SiguienteCambio = 7;
  e.SiguienteFoto = 2;
  // Given as b, a but expected as a, b: the keys come out sorted, so equal states give equal text.
  e.Vistos = {{"b", 12}, {"a", 3}};
  e.Archivos["z.md"] = {{"cambios/a/000000000003"}, "ff"};
  // Sorting goes by bytes, so ñ, whose UTF-8 form starts with 0xC3, follows z, which is 0x7A. An
  // empty list of bases is written as null, not as [].
  e.Archivos["ñ/x.md"] = {{}, ""};
  // The mod value is above 2^53, so a reader that passed it through a double would change its last
  // digits; it has to stay a 64-bit integer.
  e.Huellas["z.md"] = {5, 1700000000123456789, "ff"};
  e.CambiosDesdeFoto = 4;
  // The half second and the +01:00 offset must both survive: the expected text keeps them as given
  // instead of converting the time to UTC.
  e.UltimaFoto = *comun::tiempo::LeerRFC3339("2026-01-02T03:04:05.5+01:00");
  e.Saltados["cambios/b/000000000001"] = *comun::tiempo::LeerRFC3339("2026-01-01T00:00:00Z");
  e.Rechazados["cambios/b/000000000002"] = *comun::tiempo::LeerRFC3339("2026-01-01T00:00:01Z");
  const std::string texto = CodificarEstado(e);
  EXPECT_EQ(texto,
            "{\n \"boveda\": \"v\",\n \"carpeta\": \"/m\",\n \"dispositivo\": \"d\",\n \"anunciado\": true,\n"
            " \"arrancado\": true,\n \"rehecho\": true,\n \"siguienteCambio\": 7,\n \"siguienteFoto\": 2,\n \"vistos\": {\n  \"a\": 3,\n"
            "  \"b\": 12\n },\n \"archivos\": {\n  \"z.md\": {\n   \"bases\": [\n    \"cambios/a/000000000003\"\n"
            "   ],\n   \"huella\": \"ff\"\n  },\n  \"ñ/x.md\": {\n   \"bases\": null,\n   \"huella\": \"\"\n  }\n },\n"
            " \"huellas\": {\n  \"z.md\": {\n   \"tamaño\": 5,\n   \"mod\": 1700000000123456789,\n   \"huella\": \"ff\"\n"
            "  }\n },\n \"cambiosDesdeFoto\": 4,\n \"ultimaFoto\": \"2026-01-02T03:04:05.5+01:00\",\n \"saltados\": {\n"
            "  \"cambios/b/000000000001\": \"2026-01-01T00:00:00Z\"\n },\n \"rechazados\": {\n"
            "  \"cambios/b/000000000002\": \"2026-01-01T00:00:01Z\"\n }\n}");
  auto leido = DecodificarEstado(texto);
  ASSERT_TRUE(leido) << leido.error().Texto();
  EXPECT_EQ(CodificarEstado(*leido), texto);
}

// The keys of a state with every one of them go in the order the file
// format says (estado.h).
TEST(Estado, LasClavesVanEnElOrdenDelFormato) {
  Estado e;
  e.Boveda = "v";
  e.Carpeta = "/m";
  e.Dispositivo = "d";
  e.Anunciado = e.Arrancado = e.Rehecho = e.Rescatado = true;
  e.SiguienteCambio = e.SiguienteFoto = 2;
  e.Vistos["b"] = 1;
  e.Archivos["n.md"] = {{"cambios/b/000000000001"}, "ff"};
  e.Huellas["n.md"] = {1, 2, "ff"};
  const auto hora = *comun::tiempo::LeerRFC3339("2026-01-01T00:00:00Z");
  e.UltimaFoto = e.Revisado = hora;
  e.Saltados["cambios/b/000000000002"] = hora;
  e.Rechazados["cambios/b/000000000003"] = hora;
  e.Esperando["cambios/b/000000000004"] = hora;
  // A default entry is enough here, since an empty map would leave its key out and only the place
  // of the key is being tested.
  e.Propios[1] = propio{};
  e.Adelantados["cambios/b/000000000006"] = 4;
  e.Ajenos["cambios/b/000000000007"] = hora;
  e.Retenidos["cambios/b/000000000008"] = "cambios/b/000000000005";
  e.RetenidosEnHueco["cambios/b/000000000009"] = "cambios/b/000000000005";
  e.Leidos["cambios/b/000000000001"] = leido{};
  e.LeidosDeFoto["cambios/b/000000000010"] = leido{};
  const std::string texto = CodificarEstado(e);
  // Zero works as the starting point because the text opens with a brace, so the first key is
  // found at position 1, already greater.
  std::size_t antes = 0;
  // Written out by hand: a key added to the format goes unchecked until it is listed here and its
  // field is given a non-empty value above.
  for (const char* clave : {"boveda", "carpeta", "dispositivo", "anunciado", "arrancado", "rehecho", "rescatado",
                            "siguienteCambio", "siguienteFoto", "vistos", "archivos", "propios", "huellas",
                            "cambiosDesdeFoto", "ultimaFoto", "saltados", "rechazados", "esperando", "adelantados",
                            "ajenos", "revisado", "retenidos", "retenidosEnHueco", "leidos", "leidosDeFoto"}) {
    // A newline and exactly one space before the quote match top-level keys only; nested ones such
    // as the huella inside archivos are indented further.
    const std::size_t donde = texto.find("\n \"" + std::string(clave) + "\": ");
    // Must stop the test: npos is the largest size_t, so a missing key would pass the order check
    // below.
    ASSERT_NE(donde, std::string::npos) << clave;
    EXPECT_GT(donde, antes) << clave;
    antes = donde;
  }
}

// What this device sent at each of its numbers reads back as written; the
// content's fingerprint is written only where it is known, so a state saved
// before it was kept reads with none.
TEST(Estado, LoPropioIdaYVuelta) {
  Estado e;
  e.Boveda = "v";
  e.Carpeta = "/m";
  e.Dispositivo = "d";
  // The last two values are Antes and Contenido, in that order, as the checks below show.
  e.Propios[1] = propio{7, "aa", "t", "n.md", {"cambios/b/000000000001"}, "ff", "ee"};
  e.Propios[2] = propio{0, "bb", "t", "n.md", {}, "ee", ""};
  const std::string texto = CodificarEstado(e);
  EXPECT_NE(texto.find("\"contenido\": \"ee\""), std::string::npos) << texto;
  EXPECT_EQ(texto.find("\"contenido\"", texto.find("000000000002")), std::string::npos) << texto;
  auto leido = DecodificarEstado(texto);
  ASSERT_TRUE(leido) << leido.error().Texto();
  ASSERT_EQ(leido->Propios.size(), 2u);
  EXPECT_EQ(leido->Propios.at(1).Contenido, "ee");
  EXPECT_EQ(leido->Propios.at(1).Antes, "ff");
  // Empty has to keep meaning not known: Enviados in fotos.cpp leaves such a change out of a
  // snapshot unless its path's record shows it was a deletion.
  EXPECT_EQ(leido->Propios.at(2).Contenido, "");
}

// What waits held back goes last, each kind under its own key; a file
// written before the second key existed reads with nothing under it.
TEST(Estado, LoRetenidoIdaYVuelta) {
  Estado e;
  e.Boveda = "v";
  e.Carpeta = "/m";
  e.Dispositivo = "d";
  e.Retenidos["cambios/b/000000000005"] = "cambios/b/000000000003";
  e.RetenidosEnHueco["cambios/b/000000000009"] = "cambios/b/000000000007";
  const std::string texto = CodificarEstado(e);
  // Matching the end of the text proves two things at once: the empty maps between ultimaFoto and
  // retenidos leave no keys, and nothing is written after retenidosEnHueco.
  EXPECT_TRUE(texto.ends_with(
      "\"ultimaFoto\": \"0001-01-01T00:00:00Z\",\n \"retenidos\": {\n  \"cambios/b/000000000005\": "
      "\"cambios/b/000000000003\"\n },\n \"retenidosEnHueco\": {\n  \"cambios/b/000000000009\": "
      "\"cambios/b/000000000007\"\n }\n}"))
      << texto;
  auto leido = DecodificarEstado(texto);
  ASSERT_TRUE(leido) << leido.error().Texto();
  EXPECT_EQ(leido->Retenidos, e.Retenidos);
  EXPECT_EQ(leido->RetenidosEnHueco, e.RetenidosEnHueco);

  auto antes = DecodificarEstado(R"({"boveda":"v","carpeta":"/m","dispositivo":"d",)"
                                 R"("retenidos":{"cambios/b/000000000005":"cambios/b/000000000003"}})");
  ASSERT_TRUE(antes) << antes.error().Texto();
  EXPECT_EQ(antes->Retenidos, e.Retenidos);
  EXPECT_TRUE(antes->RetenidosEnHueco.empty());
}

// Other devices' changes read go last, each as listed and as it opened; a
// file written before the key existed reads with nothing known of what was
// read.
TEST(Estado, LoLeidoIdaYVuelta) {
  Estado e;
  e.Boveda = "v";
  e.Carpeta = "/m";
  e.Dispositivo = "d";
  e.Leidos["cambios/b/000000000002"] = {230, "2026-01-01T00:00:01Z", "a.md", "ff", {"cambios/b/000000000001"}};
  // The sixth value is Ocupado. It is written only when true, so the entry above has no such key
  // and must read back as false.
  e.Leidos["cambios/c/000000000001"] = {99, "2026-01-01T00:00:02Z", "ñ/x.md", "", {}, true};
  const std::string texto = CodificarEstado(e);
  EXPECT_TRUE(texto.ends_with(
      "\"ultimaFoto\": \"0001-01-01T00:00:00Z\",\n \"leidos\": {\n  \"cambios/b/000000000002\": {\n"
      "   \"tamaño\": 230,\n   \"etiqueta\": \"2026-01-01T00:00:01Z\",\n   \"ruta\": \"a.md\",\n"
      "   \"huella\": \"ff\",\n   \"bases\": [\n    \"cambios/b/000000000001\"\n   ]\n  },\n"
      "  \"cambios/c/000000000001\": {\n   \"tamaño\": 99,\n   \"etiqueta\": \"2026-01-01T00:00:02Z\",\n"
      "   \"ruta\": \"ñ/x.md\",\n   \"huella\": \"\",\n   \"bases\": null,\n   \"ocupado\": true\n  }\n }\n}"))
      << texto;
  auto leido = DecodificarEstado(texto);
  ASSERT_TRUE(leido) << leido.error().Texto();
  EXPECT_EQ(CodificarEstado(*leido), texto);
  EXPECT_FALSE(leido->Leidos.at("cambios/b/000000000002").Ocupado);
  EXPECT_TRUE(leido->Leidos.at("cambios/c/000000000001").Ocupado);
  // What a snapshot's writer read, kept apart, alike.
  e.LeidosDeFoto = e.Leidos;
  // With Leidos emptied, its key disappears, so whatever is read back under leidosDeFoto cannot
  // have come from the other map.
  e.Leidos.clear();
  const std::string deFoto = CodificarEstado(e);
  EXPECT_NE(deFoto.find("\n \"leidosDeFoto\": {\n  \"cambios/b/000000000002\": {\n"), std::string::npos) << deFoto;
  auto vuelta = DecodificarEstado(deFoto);
  ASSERT_TRUE(vuelta) << vuelta.error().Texto();
  EXPECT_TRUE(vuelta->Leidos.empty());
  EXPECT_EQ(CodificarEstado(*vuelta), deFoto);

  auto antes = DecodificarEstado(R"({"boveda":"v","carpeta":"/m","dispositivo":"d"})");
  ASSERT_TRUE(antes) << antes.error().Texto();
  EXPECT_TRUE(antes->Leidos.empty());
  EXPECT_TRUE(antes->LeidosDeFoto.empty());
}

TEST(Estado, LecturaComoDiceElFormato) {
  pruebas::CarpetaTemporal t;
  const std::string ruta = t.ruta() + "/estado.json";
  // A null map reads as an empty one, and the unknown key otra is passed over without an error.
  t.Escribir("estado.json", R"({"boveda":"v","carpeta":"/m","dispositivo":"d","vistos":null,"otra":1})");
  auto e = LeerEstado(ruta);
  ASSERT_TRUE(e) << e.error().Texto();
  EXPECT_TRUE(e->Vistos.empty() && e->Archivos.empty() && e->Huellas.empty() && e->Saltados.empty());
  // A missing number reads as 0, not as the 1 that Preparar writes.
  EXPECT_EQ(e->SiguienteCambio, 0);
  // A missing time reads as never, which Debida in fotos.cpp takes as a snapshot being due once
  // there is a change to count.
  EXPECT_TRUE(EsNunca(e->UltimaFoto));

  // Each row pairs a file's content with the whole message expected. Wrong types are reported
  // before missing fields: the row with siguienteCambio as text also lacks a vault, yet the
  // message is about the type. Missing fields are then named in the order vault, folder, device,
  // so an empty object complains of the vault. The device id becomes a path segment in names such
  // as cambios/b/000000000001, where a slash would add another level.
  const struct {
    std::string contenido, texto;
  } danados[] = {
      {"{", "el estado de la sincronización está dañado: el JSON se corta antes de acabar"},
      {R"({"siguienteCambio":"1"})",
       "el estado de la sincronización está dañado: \"siguienteCambio\" tiene un texto y debería tener un número "
       "entero"},
      {R"({"archivos":{"a":{"bases":"x"}}})",
       "el estado de la sincronización está dañado: \"bases\" tiene un texto y debería tener una lista"},
      {"[]", "el estado de la sincronización está dañado: el contenido es una lista y debería ser un objeto"},
      {" null ", "el estado de la sincronización está dañado: el contenido es null y debería ser un objeto"},
      {R"({"siguienteCambio":1e999})",
       "el estado de la sincronización está dañado: \"siguienteCambio\" tiene un número y debería tener un número "
       "entero"},
      // Whole JSON, but no state this device can go on from.
      {"{}", "el estado de la sincronización está dañado: no dice de qué bóveda es"},
      {R"({"boveda":"","carpeta":"/m","dispositivo":"d"})",
       "el estado de la sincronización está dañado: no dice de qué bóveda es"},
      {R"({"boveda":"v","dispositivo":"d"})", "el estado de la sincronización está dañado: no dice qué carpeta sincroniza"},
      {R"({"boveda":"v","carpeta":"/m","siguienteCambio":2})",
       "el estado de la sincronización está dañado: no dice qué dispositivo es este"},
      {R"({"boveda":"v","carpeta":"/m","dispositivo":"a/b"})",
       "el estado de la sincronización está dañado: «a/b» no vale como nombre de un dispositivo"},
      {R"({"boveda":"v","carpeta":"/m","dispositivo":"ñu"})",
       "el estado de la sincronización está dañado: «ñu» no vale como nombre de un dispositivo"},
  };
  for (const auto& c : danados) {
    t.Escribir("estado.json", c.contenido);
    auto d = LeerEstado(ruta);
    ASSERT_FALSE(d) << c.contenido;
    EXPECT_EQ(d.error().Texto(), c.texto);
    // Callers can tell the failure by its class, whatever the message says.
    EXPECT_TRUE(d.error().Es(ErrEstadoDanado)) << c.contenido;
  }

  // A missing file is a different case from a damaged one: it means the device has not started to
  // synchronize, and the two classes must not overlap.
  auto falta = LeerEstado(t.ruta() + "/no.json");
  ASSERT_FALSE(falta);
  EXPECT_TRUE(falta.error().Es(ErrNoSincroniza));
  EXPECT_FALSE(falta.error().Es(ErrEstadoDanado));
  EXPECT_EQ(falta.error().Texto(), "este dispositivo todavía no sincroniza");
}

// A key the state does not know is skipped whatever valid JSON it holds.
TEST(Estado, LaClaveDesconocidaSeSaltaTengaLoQueTenga) {
  pruebas::CarpetaTemporal t;
  for (const pruebas::ValorDesconocido& v : pruebas::ValoresDesconocidos()) {
    // The unknown value sits between known keys, so a reader that skipped too little or too much
    // of it would lose or misread the carpeta, dispositivo and siguienteCambio that follow.
    t.Escribir("estado.json",
              R"({"boveda":"v","x":)" + v.json + R"(,"carpeta":"/m","dispositivo":"d","siguienteCambio":3})");
    auto e = LeerEstado(t.ruta() + "/estado.json");
    ASSERT_TRUE(e) << v.nombre << ": " << e.error().Texto();
    EXPECT_EQ(e->Boveda, "v") << v.nombre;
    EXPECT_EQ(e->Dispositivo, "d") << v.nombre;
    EXPECT_EQ(e->SiguienteCambio, 3) << v.nombre;
  }
}

TEST(Estado, SeguirCambiaLaBovedaYVuelveAAnunciar) {
  pruebas::CarpetaTemporal t;
  const std::string ruta = t.ruta() + "/estado.json";
  // With no state to change, Seguir must fail and leave no file behind.
  auto sin = Seguir(ruta, "nueva");
  ASSERT_FALSE(sin);
  EXPECT_TRUE(sin.error().Es(ErrNoSincroniza));
  EXPECT_EQ(t.Leer("estado.json"), "<no existe>");

  auto e = Preparar(ruta, "vieja", "/m");
  e->Anunciado = true;
  // Nine differs from the initial 1, so the check below can tell a kept counter from one that was
  // reset.
  e->SiguienteCambio = 9;
  ASSERT_TRUE(e->Guardar(ruta));
  ASSERT_TRUE(Seguir(ruta, "nueva"));
  auto s = LeerEstado(ruta);
  EXPECT_EQ(s->Boveda, "nueva");
  EXPECT_FALSE(s->Anunciado);
  // The counter stays because the device id does: change names are built from both, so starting
  // again at 1 would produce names this device may have used already.
  EXPECT_EQ(s->SiguienteCambio, 9);
  EXPECT_EQ(s->Dispositivo, e->Dispositivo);
}

TEST(Estado, UnGuardadoFallidoDejaElAnterior) {
  pruebas::CarpetaTemporal t;
  const std::string ruta = t.ruta() + "/estado.json";
  ASSERT_TRUE(Preparar(ruta, "v", "/m"));
  // Taken before the failed save, so the comparison at the end covers the exact bytes on disk.
  const std::string antes = t.Leer("estado.json");
  // A folder where the new file goes: the write fails, the state stays.
  std::filesystem::create_directory(ruta + ".nuevo");
  // An empty state encodes differently from the prepared one, so even a partial overwrite would be
  // noticed.
  Estado e;
  EXPECT_FALSE(e.Guardar(ruta));
  EXPECT_EQ(t.Leer("estado.json"), antes);
}

}  // namespace
}  // namespace sincronizar
