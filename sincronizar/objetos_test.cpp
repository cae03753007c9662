#include "sincronizar/objetos.h"

#include <gtest/gtest.h>

#include "comun/formato.h"
#include "pruebas/sincronizar/equipo.h"
#include "sincronizar/estado.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

TEST(Objetos, NombresDeCambio) {
  EXPECT_EQ(nombreDeCambio("abc", 1), "cambios/abc/000000000001");
  // The number's digits, written without printf, are printf's at every edge.
  for (const std::int64_t n : {std::int64_t{0}, std::int64_t{7}, std::int64_t{1000000}, kMaximoNumero,
                               kMaximoNumero + 1, std::int64_t{-1}}) {
    EXPECT_EQ(numeroDeNombre(n), comun::Formato("%012lld", static_cast<long long>(n))) << n;
  }
  // Only names a device writes: its id as it makes one, 12 digits, no sign.
  const std::string id = "k3v7q2mxa4bzd";
  const struct {
    std::string nombre;
    bool vale;
    std::int64_t numero;
  } casos[] = {
      {"cambios/" + id + "/000000000042", true, 42},
      {"cambios/" + id + "/999999999999", true, 999999999999},
      {"cambios/" + id + "/-00000000001", false, 0},
      {"cambios/" + id + "/+00000000007", false, 0},
      {"cambios/" + id + "/00000000042", false, 0},    // 11 digits
      {"cambios/" + id + "/0000000000042", false, 0},  // 13
      {"cambios/" + id + "/000000000042/x", false, 0},
      {"cambios/" + id + "/ 00000000042", false, 0},
      {"cambios/" + id + "/00000000004x", false, 0},
      {"cambios/abc/000000000042", false, 0},               // no device's id
      {"cambios/K3V7Q2MXA4BZD/000000000042", false, 0},     // upper case
      {"cambios/k3v7q2mxa4bz1/000000000042", false, 0},     // "1" is not base32
      {"cambios/" + id + " (1)/000000000042", false, 0},    // a file-sync client's copy
      {"cambios/\xc3\xb1u/000000000042", false, 0},
      {"fotos/" + id + "/000000000042", false, 0},
  };
  for (const auto& c : casos) {
    const auto d = deCambio(c.nombre);
    EXPECT_EQ(d.has_value(), c.vale) << c.nombre;
    if (d) {
      EXPECT_EQ(d->dispositivo, id);
      EXPECT_EQ(d->numero, c.numero);
      EXPECT_EQ(nombreDeCambio(id, c.numero), c.nombre);  // and back
    }
  }
}

TEST(Objetos, NombresDeFoto) {
  EXPECT_EQ(nombreDeFoto("a", 3, {{"b", 12}, {"a", 7}}), "fotos/a/000000000003_a-7.b-12");
  EXPECT_EQ(nombreDeFoto("a", 1, {}), "fotos/a/000000000001_");
  // Entries sort as texts: "b-10" before "b2-1".
  EXPECT_EQ(nombreDeFoto("a", 1, {{"b2", 1}, {"b", 10}}), "fotos/a/000000000001_b-10.b2-1");
  const std::string a = "aaaaaaaaaaaaa";
  const std::string b = "bbbbbbbbbbbbb";
  using Cubre = std::map<std::string, std::int64_t>;
  const struct {
    std::string nombre;
    std::optional<Cubre> cubre;
  } casos[] = {
      {"fotos/" + a + "/000000000003_" + a + "-7." + b + "-12", Cubre{{a, 7}, {b, 12}}},
      {"fotos/" + a + "/000000000003_", Cubre{}},
      {"fotos/" + a + "/x_" + a + "-" + b + "-3", std::nullopt},  // no 12-digit number
      {"fotos/" + a + "/000000000003_" + a + "-" + b + "-3", std::nullopt},  // "b-3" is no number
      {"fotos/" + a + "/000000000003_" + a + "-1_" + b + "-2", std::nullopt},
      {"fotos/" + a + "/000000000003_" + a + "7", std::nullopt},
      {"fotos/" + a + "/000000000003_" + a + "-+7", std::nullopt},
      {"fotos/" + a + "/000000000003_" + a + "--7", std::nullopt},
      {"fotos/" + a + "/000000000003_abc-7", std::nullopt},  // no device's id
      {"fotos/" + a + "/+00000000003_", std::nullopt},
      {"fotos/a+b/000000000001_" + a + "-999", std::nullopt},
      {"fotos/" + a + "/000000000003", std::nullopt},
      {"fotos/" + a + "/b/000000000003_", std::nullopt},
      {"cambios/" + a + "/000000000003_", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(CubreDeFoto(c.nombre), c.cubre) << c.nombre;
}

TEST(Objetos, RegistrosComoSeGuardan) {
  cambio vacio{"notas/a.md", {}, *comun::tiempo::LeerRFC3339("2026-01-02T03:04:05.120+01:00"), "d", "Mac", false, ""};
  EXPECT_EQ(codificar(vacio),
            R"({"ruta":"notas/a.md","hora":"2026-01-02T03:04:05.12+01:00","dispositivo":"d","nombre":"Mac"})");
  cambio borrado = vacio;
  borrado.Borrado = true;
  borrado.Bases = {"cambios/d/000000000001"};
  EXPECT_EQ(codificar(borrado),
            R"({"ruta":"notas/a.md","bases":["cambios/d/000000000001"],"hora":"2026-01-02T03:04:05.12+01:00",)"
            R"("dispositivo":"d","nombre":"Mac","borrado":true})");
  cambio traido = vacio;
  traido.AlUnirse = true;
  traido.Datos = "hola\n";
  const std::string json = codificar(traido);
  EXPECT_EQ(json, R"({"ruta":"notas/a.md","hora":"2026-01-02T03:04:05.12+01:00","dispositivo":"d","nombre":"Mac",)"
                  R"("alUnirse":true,"datos":"aG9sYQo="})");
  cambio vuelta;
  ASSERT_TRUE(decodificar(json, vuelta));
  EXPECT_TRUE(vuelta.AlUnirse);
  cambio sinMarca;
  ASSERT_TRUE(decodificar(codificar(vacio), sinMarca));
  EXPECT_FALSE(sinMarca.AlUnirse);
  EXPECT_TRUE(sinMarca.Reenvia.empty());
  // The numbers of its own changes a change sends again; anything but a
  // list of change numbers reads as left out, the rest as written.
  cambio reenvio = vacio;
  reenvio.Reenvia = {3, 7};
  EXPECT_EQ(codificar(reenvio), R"({"ruta":"notas/a.md","hora":"2026-01-02T03:04:05.12+01:00","dispositivo":"d",)"
                                R"("nombre":"Mac","reenvia":[3,7]})");
  ASSERT_TRUE(decodificar(codificar(reenvio), vuelta));
  EXPECT_EQ(vuelta.Reenvia, (std::vector<std::int64_t>{3, 7}));
  for (const char* mal : {R"([0])", R"([1,"2"])", R"([1000000000000])", R"(3)", R"([-1])"}) {
    SCOPED_TRACE(mal);
    cambio otro;
    ASSERT_TRUE(decodificar(std::string(R"({"ruta":"a","hora":"2026-01-02T00:00:00Z","nombre":"Mac","reenvia":)") +
                                mal + "}",
                            otro));
    EXPECT_TRUE(otro.Reenvia.empty());
    EXPECT_EQ(otro.Ruta, "a");
  }
  const auto hora = *comun::tiempo::LeerRFC3339("2026-01-02T00:00:00Z");
  foto f{hora, "d", "Mac", {{"d", 1}}, {{"a", "cambios/d/000000000001", hora, ""}}};
  EXPECT_EQ(codificar(f), R"({"hora":"2026-01-02T00:00:00Z","dispositivo":"d","nombre":"Mac","cubre":{"d":1},)"
                          R"("archivos":[{"ruta":"a","version":"cambios/d/000000000001",)"
                          R"("hora":"2026-01-02T00:00:00Z","datos":""}]})");
}

// A change says, beside its bases, the content its writer read at each;
// left out when it says none. One not written as a device writes it reads
// as left out, and the rest of the change as before.
TEST(Objetos, LasHuellasDeLasBasesDeUnCambio) {
  const std::string h(64, 'a'), v1 = "cambios/bbbbbbbbbbbbb/000000000001", v2 = "cambios/ccccccccccccc/000000000002";
  cambio c{"a", {v1, v2}, *comun::tiempo::LeerRFC3339("2026-01-02T00:00:00Z"), "d", "Mac", false, "x"};
  c.HuellasDeBases = {"", h};
  const std::string json = codificar(c);
  EXPECT_NE(json.find(R"("bases":[")" + v1 + R"(",")" + v2 + R"("],"huellas":["",")" + h + R"("],"hora")"),
            std::string::npos)
      << json;
  cambio vuelta;
  ASSERT_TRUE(decodificar(json, vuelta));
  EXPECT_EQ(vuelta.HuellasDeBases, c.HuellasDeBases);
  c.HuellasDeBases = {"", ""};
  EXPECT_EQ(codificar(c).find("huellas"), std::string::npos);
  for (const std::string& huellas : std::vector<std::string>{R"([")" + h + R"("])", R"(["",")" + h.substr(1) + R"(g"])",
                                    R"(["",")" + std::string(64, 'A') + R"("])", R"(["",1])", R"({"a":1})"}) {
    SCOPED_TRACE(huellas);
    cambio otro;
    ASSERT_TRUE(decodificar(R"({"ruta":"a","bases":[")" + v1 + R"(",")" + v2 + R"("],"huellas":)" + huellas +
                                R"(,"hora":"2026-01-02T00:00:00Z","nombre":"Mac","datos":"eA=="})",
                            otro));
    EXPECT_TRUE(otro.HuellasDeBases.empty());
    EXPECT_EQ(otro.Bases, (std::vector<std::string>{v1, v2}));
    EXPECT_EQ(otro.Datos, "x");
  }
}

// A snapshot file names the versions its writer's record named there, its
// own last; left out when that is the only one. A reader that does not know
// the member skips it as any other it does not know.
TEST(Objetos, LasBasesDeUnArchivoDeFoto) {
  const auto hora = *comun::tiempo::LeerRFC3339("2026-01-02T00:00:00Z");
  const std::string v1 = "cambios/bbbbbbbbbbbbb/000000000001", v2 = "cambios/ccccccccccccc/000000000002";
  foto f{hora, "d", "Mac", {}, {{"a", v2, hora, "x", {v1, v2}}, {"b", v2, hora, "", {v2}}}};
  const std::string json = codificar(f);
  EXPECT_EQ(json, R"({"hora":"2026-01-02T00:00:00Z","dispositivo":"d","nombre":"Mac","cubre":{},"archivos":[)"
                  R"({"ruta":"a","version":")" + v2 + R"(","bases":[")" + v1 + R"(",")" + v2 +
                      R"("],"hora":"2026-01-02T00:00:00Z","datos":"eA=="},)"
                      R"({"ruta":"b","version":")" + v2 + R"(","hora":"2026-01-02T00:00:00Z","datos":""}]})");
  foto vuelta;
  ASSERT_TRUE(decodificar(json, vuelta));
  ASSERT_EQ(vuelta.Archivos.size(), 2u);
  EXPECT_EQ(vuelta.Archivos[0].Bases, (std::vector<std::string>{v1, v2}));
  EXPECT_EQ(vuelta.Archivos[0].Datos, "x");
  EXPECT_TRUE(vuelta.Archivos[1].Bases.empty());
  // Read as a reader reads a member it does not know: the rest as before.
  foto otra;
  ASSERT_TRUE(decodificar(R"({"hora":"2026-01-02T00:00:00Z","archivos":[{"ruta":"a","version":"v","otra":[1,{}],)"
                          R"("hora":"2026-01-02T00:00:00Z","datos":"eA=="}]})",
                          otra));
  ASSERT_EQ(otra.Archivos.size(), 1u);
  EXPECT_EQ(otra.Archivos[0].Ruta, "a");
  EXPECT_EQ(otra.Archivos[0].Version, "v");
  EXPECT_EQ(otra.Archivos[0].Datos, "x");
  EXPECT_TRUE(otra.Archivos[0].Bases.empty());
  // Bounded: more names than a writer writes, or a name longer than a
  // store's, and the snapshot does not decode.
  const auto con = [](const std::vector<std::string>& bases) {
    std::string lista;
    for (const std::string& b : bases) lista += (lista.empty() ? "\"" : ",\"") + b + "\"";
    return R"({"archivos":[{"ruta":"a","version":"v","bases":[)" + lista + "]}]}";
  };
  foto f2;
  EXPECT_TRUE(decodificar(con(std::vector<std::string>(kMaximoBasesDeFoto, "v")), f2));
  const struct {
    std::vector<std::string> bases;
    std::string error;
  } casos[] = {
      {std::vector<std::string>(kMaximoBasesDeFoto + 1, "v"),
       "\"bases\" tiene 65 nombres, más de los 64 que escribe un dispositivo"},
      {{std::string(kMaximoNombreDeBase + 1, 'x'), "v"}, "\"bases\" tiene un nombre de más de 512 bytes"},
  };
  for (const auto& c : casos) {
    foto g;
    auto r = decodificar(con(c.bases), g);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Texto(), c.error);
  }
}

// A snapshot says what its writer read lately at the numbers it covers, as
// the state remembers it, and what it sent at its own; each left out when
// there is none, and a snapshot without them (a writer that did not write
// them) reads as saying nothing.
TEST(Objetos, LoLeidoQueDiceUnaFoto) {
  const auto hora = *comun::tiempo::LeerRFC3339("2026-01-02T00:00:00Z");
  const std::string v1 = "cambios/bbbbbbbbbbbbb/000000000001", v2 = "cambios/bbbbbbbbbbbbb/000000000002";
  const std::string propia = "cambios/ddddddddddddd/000000000003";
  foto f{hora, "ddddddddddddd", "Mac", {{"bbbbbbbbbbbbb", 2}, {"ddddddddddddd", 3}}, {}};
  f.Leidos[v1] = leido{120, "2026-01-01T00:00:00Z", "a.md", std::string(64, 'a'), {}};
  f.Leidos[v2] = leido{80, "2026-01-01T00:00:01Z", "a.md", "", {v1}, true};
  f.Enviados[propia] = leido{96, "", "b.md", std::string(64, 'b'), {v2}};
  const std::string json = codificar(f);
  EXPECT_NE(json.find(R"("archivos":null,"leidos":{")" + v1 +
                      R"(":{"tamaño":120,"etiqueta":"2026-01-01T00:00:00Z","ruta":"a.md","huella":")" +
                      std::string(64, 'a') + R"(","bases":null},")" + v2 +
                      R"(":{"tamaño":80,"etiqueta":"2026-01-01T00:00:01Z","ruta":"a.md","huella":"","bases":[")" + v1 +
                      R"("],"ocupado":true}},"enviados":{")" + propia +
                      R"(":{"tamaño":96,"etiqueta":"","ruta":"b.md","huella":")" + std::string(64, 'b') +
                      R"(","bases":[")" + v2 + R"("]}}})"),
            std::string::npos)
      << json;
  foto vuelta;
  ASSERT_TRUE(decodificar(json, vuelta));
  ASSERT_EQ(vuelta.Leidos.size(), 2u);
  EXPECT_EQ(vuelta.Leidos[v1].Tamano, 120);
  EXPECT_EQ(vuelta.Leidos[v1].Huella, std::string(64, 'a'));
  EXPECT_EQ(vuelta.Leidos[v2].Bases, (std::vector<std::string>{v1}));
  EXPECT_TRUE(vuelta.Leidos[v2].Ocupado);
  ASSERT_EQ(vuelta.Enviados.size(), 1u);
  EXPECT_EQ(vuelta.Enviados[propia].Tamano, 96);
  EXPECT_EQ(vuelta.Enviados[propia].Ruta, "b.md");
  EXPECT_EQ(vuelta.Enviados[propia].Bases, (std::vector<std::string>{v2}));
  foto sin;
  ASSERT_TRUE(decodificar(codificar(foto{hora, "d", "Mac", {{"bbbbbbbbbbbbb", 2}}, {}}), sin));
  EXPECT_TRUE(sin.Leidos.empty());
  EXPECT_TRUE(sin.Enviados.empty());
  EXPECT_EQ(sin.Cubre.at("bbbbbbbbbbbbb"), 2);
}

TEST(Objetos, SellarYAbrir) {
  const boveda::Llaves llaves = pruebas::LlavesDePrueba();
  const std::string nombre = "cambios/d/000000000001";
  cambio c{"a.md", {"x"}, *comun::tiempo::LeerRFC3339("2026-01-02T00:00:00Z"), "d", "Mac", false, "hola\n"};
  auto sellado = cerrar(llaves, nombre, c);
  ASSERT_TRUE(sellado);
  // Gzip inside, with no file name in its header.
  auto gz = llaves.Descifrar(nombre, *sellado);
  ASSERT_TRUE(gz);
  EXPECT_EQ(gz->substr(0, 4), std::string("\x1f\x8b\x08\x00", 4));
  cambio vuelta;
  ASSERT_TRUE(abrir(llaves, nombre, *sellado, vuelta));
  EXPECT_EQ(vuelta.Datos, "hola\n");
  EXPECT_EQ(vuelta.Bases, c.Bases);

  // Moved to another name: it fails naming the name it was fetched under.
  auto movido = abrir(llaves, "cambios/d/000000000002", *sellado, vuelta);
  ASSERT_FALSE(movido);
  EXPECT_TRUE(movido.error().Es(boveda::ErrNoSeAbre));
  EXPECT_TRUE(noSeAbre(movido.error()));
  EXPECT_EQ(movido.error().Texto(),
            "cambios/d/000000000002: este objeto no se abre con la llave de esta bóveda: no es suyo, no está en su "
            "sitio o lo han cambiado");

  // Sealed properly, but not gzip inside, or gzip of something that is not
  // the record.
  const struct {
    std::string dentro;
    std::string causa;
  } danados[] = {
      {"no es gzip", "gzip: la cabecera no vale"},
      {*comprimir("{\"ruta\":5}"), "\"ruta\" tiene un número y debería tener un texto"},
      {comprimir("{\"ruta\":\"a\"}")->substr(0, 15), "gzip: se corta a medias"},
  };
  for (const auto& d : danados) {
    auto r = abrir(llaves, nombre, llaves.Cifrar(nombre, d.dentro), vuelta);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Es(ErrDanado));
    EXPECT_TRUE(noSeAbre(r.error()));
    EXPECT_EQ(r.error().Texto(), nombre + ": lo de dentro está dañado\n" + d.causa);
  }
}

// What tells this device's object at its number from any other there: the
// very bytes it sealed, and nothing else, whichever form of fingerprint the
// state or the mark kept.
TEST(Objetos, LoSelladoSeReconoceYNadaMas) {
  const boveda::Llaves llaves = pruebas::LlavesDePrueba();
  const std::string nombre = "cambios/d/000000000001";
  cambio c{"a.md", {}, *comun::tiempo::LeerRFC3339("2026-01-02T00:00:00Z"), "d", "Mac", false, "hola\n"};
  const std::string sellado = *cerrar(llaves, nombre, c);
  const std::string huella = boveda::HuellaDeSellado(sellado);
  const std::string vieja = huellaDe(sellado);  // as states and marks kept it before
  std::string volteado = sellado;  // same salt, same tag, one byte of the ciphertext changed
  volteado[volteado.size() / 2] ^= 1;
  const boveda::Llaves otras = pruebas::LlavesDePrueba(9);
  const struct {
    const char* que;
    std::string nombre;
    std::string datos;
    bool es;
  } casos[] = {
      {"the bytes it sealed", nombre, sellado, true},
      {"the same change sealed again (another computer under this id)", nombre, *cerrar(llaves, nombre, c), false},
      {"a byte changed between salt and tag", nombre, volteado, false},
      {"the same bytes at another number", "cambios/d/000000000002", sellado, false},
      {"cut short", nombre, sellado.substr(0, sellado.size() - 1), false},
      {"empty", nombre, "", false},
  };
  for (const auto& k : casos) {
    EXPECT_EQ(esLoSellado(llaves, k.nombre, k.datos, huella), k.es) << k.que;
  }
  // Under other keys nothing opens, so nothing is told as this device's.
  EXPECT_FALSE(esLoSellado(otras, nombre, sellado, huella));
  // An older fingerprint: the same bytes, wherever they are listed.
  EXPECT_TRUE(esLoSellado(llaves, nombre, sellado, vieja));
  EXPECT_FALSE(esLoSellado(llaves, nombre, volteado, vieja));
}

TEST(Objetos, ElTopeDeLoDescomprimido) {
  const std::string mucho(100000, 'a');
  auto gz = comprimir(mucho);
  EXPECT_EQ(*descomprimir(*gz), mucho);
  EXPECT_EQ(descomprimir(*gz, 1000)->size(), 1000u);
  // Two members one after the other read as one stream.
  EXPECT_EQ(*descomprimir(*comprimir("ab") + *comprimir("cd")), "abcd");
}

}  // namespace
}  // namespace sincronizar
