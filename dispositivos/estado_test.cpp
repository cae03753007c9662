#include "dispositivos/estado.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "ajustes/ajustes.h"
#include "almacen/almacen.h"
#include "comun/contexto.h"
#include "dispositivos/dispositivos.h"
#include "llavero/llavero.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/red/secreto.h"
#include "pruebas/red/servidor.h"
#include "red/explicado.h"
#include "sincronizar/estado.h"

namespace {

class Estado : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KOBREL_AJUSTES", (t_.ruta() + "/ajustes.json").c_str(), 1);
    t_.Escribir("memoria/perfil.md", "hola\n");
  }
  std::string Memoria() const { return t_.ruta() + "/memoria"; }
  std::string Visible() const { return t_.Leer("sincronizacion/visible.json"); }
  void PonerVisible(const std::string& texto) const { t_.Escribir("sincronizacion/visible.json", texto); }
  // The status record as the bridge sends it.
  static std::string Json(const dispositivos::Estado& e) {
    comun::json::Escritor j;
    dispositivos::Escribir(j, e);
    return j.Tomar();
  }

  pruebas::CarpetaTemporal t_;
};

TEST_F(Estado, DeLosAjustes) {
  const struct {
    std::optional<ajustes::Sincronizacion> sincronizacion;
    std::string almacen;
    std::string json;
  } casos[] = {
      // This build names no default storage: an empty address is none.
      {std::nullopt, "",
       R"({"boveda":"b","almacen":"","hayAlmacen":false,"deSiempre":false,"activa":false,"carpeta":"","otraCarpeta":false})"},
      {std::nullopt, "https://mio.es",
       R"({"boveda":"b","almacen":"https://mio.es","hayAlmacen":true,"deSiempre":false,"activa":false,"carpeta":"","otraCarpeta":false})"},
      {ajustes::Sincronizacion{.Carpeta = "@/", .Almacen = ""}, "https://mio.es",
       R"({"boveda":"b","almacen":"","hayAlmacen":false,"deSiempre":false,"activa":true,"carpeta":"@/","otraCarpeta":false})"},
      {ajustes::Sincronizacion{.Carpeta = "@//./x/..", .Almacen = "carpeta:/v", .Mudanza = "n"}, "",
       R"({"boveda":"b","almacen":"carpeta:/v","hayAlmacen":true,"deSiempre":false,"activa":true,"carpeta":"@//./x/..","otraCarpeta":false,"cambiando":true})"},
      {ajustes::Sincronizacion{.Carpeta = "@-otra", .Almacen = "carpeta:/v"}, "",
       R"({"boveda":"b","almacen":"carpeta:/v","hayAlmacen":true,"deSiempre":false,"activa":true,"carpeta":"@-otra","otraCarpeta":true})"},
  };
  for (auto c : casos) {
    auto sustituir = [&](std::string& s) {
      if (const auto k = s.find('@'); k != std::string::npos) s.replace(k, 1, Memoria());
    };
    if (c.sincronizacion) sustituir(c.sincronizacion->Carpeta);
    sustituir(c.json);
    SCOPED_TRACE(c.json);
    ASSERT_TRUE(ajustes::Guardar(
        {.Carpeta = Memoria(), .Boveda = "b", .Almacen = c.almacen, .Sincronizacion = c.sincronizacion}));
    auto e = dispositivos::LeerEstado();
    ASSERT_TRUE(e) << e.error().Texto();
    EXPECT_EQ(Json(*e), c.json);
  }
}

// The status never shows the password of the storage address.
TEST_F(Estado, LaDireccionSinSuClave) {
  ASSERT_TRUE(ajustes::Guardar({.Carpeta = Memoria(),
                                .Boveda = "b",
                                .Sincronizacion = ajustes::Sincronizacion{
                                    .Carpeta = Memoria(), .Almacen = "https://id:Contrase%C3%B1a%20de%202024@mio.es/x"}}));
  auto e = dispositivos::LeerEstado();
  ASSERT_TRUE(e) << e.error().Texto();
  EXPECT_NE(Json(*e).find(R"("almacen":"https://id:xxxxx@mio.es/x")"), std::string::npos) << Json(*e);
}

// A store that puts the vault's credential, in any form, into a value of its
// list replies: the pass fails with a short sentence, nothing of the
// credential reaches "visible.json", and the device's state files are the
// person's alone, also the ones an earlier version left readable by others.
TEST_F(Estado, UnaListaConLaCredencialNoLaDejaEnElEstado) {
  std::string eco;
  pruebas::Servidor s([&](const pruebas::PeticionRecibida& p) {
    if (!p.cabeza.starts_with("GET ")) return pruebas::RespuestaHTTP(200, "OK", "");
    return pruebas::RespuestaHTTP(200, "OK",
                                  "<ListBucketResult><Contents><Key>k</Key><Size>" + pruebas::Xml(eco) +
                                      std::string(1 << 20, '9') + "</Size></Contents></ListBucketResult>");
  });
  const dispositivos::App app{.Llavero = std::make_shared<llavero::Archivo>(t_.ruta() + "/llave.txt")};
  auto codigo = app.Codigo();
  ASSERT_TRUE(codigo) << codigo.error().Texto();
  const boveda::Llaves llaves = codigo->Llaves();
  auto a = ajustes::Leer();
  ASSERT_TRUE(a);
  a->Sincronizacion = ajustes::Sincronizacion{.Carpeta = Memoria(), .Almacen = s.Base()};
  ASSERT_TRUE(ajustes::Guardar(*a));
  const std::string estado = t_.ruta() + "/sincronizacion/estado.json";
  const std::string visible = t_.ruta() + "/sincronizacion/visible.json";
  const auto modo = [](const std::string& ruta) {
    struct stat st {};
    return ::stat(ruta.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  ASSERT_TRUE(sincronizar::Preparar(estado, llaves.ID, Memoria()));
  ASSERT_EQ(::chmod(estado.c_str(), 0644), 0);
  ASSERT_TRUE(sincronizar::Preparar(estado, llaves.ID, Memoria()));
  EXPECT_EQ(modo(estado), 0600u);
  PonerVisible("{}");
  ASSERT_EQ(::chmod(visible.c_str(), 0644), 0);

  for (const auto& [forma, hacer] : pruebas::kFormas) {
    SCOPED_TRACE(forma);
    eco = hacer(llaves.Credencial);
    const dispositivos::Pasada p = app.Pasar(comun::Contexto());
    ASSERT_FALSE(p.resultado);
    const std::string& texto = p.resultado.error().Texto();
    EXPECT_LT(texto.size(), 2048u);
    EXPECT_EQ(pruebas::Fuga(texto, llaves.Credencial, eco), "") << texto;
    const auto leido = dispositivos::LeerVisible(Visible());
    ASSERT_TRUE(leido) << Visible();
    EXPECT_EQ(leido->Error, texto);
    EXPECT_EQ(pruebas::Fuga(Visible(), llaves.Credencial, eco), "") << Visible();
    EXPECT_EQ(modo(visible), 0600u);
  }
}

// Every secret of the store on the way to the person: the credential handed
// over as a list's continuation token before a page cut short or refused,
// the address's password or user token echoed by the store. The pass fails
// with a short sentence, and neither it, nor "visible.json", nor the status
// the bridge and the window show holds the secret.
TEST_F(Estado, NingunSecretoDelAlmacenLlegaAlEstado) {
  std::string eco;
  int paginas = 0;  // 0: the list refused with the echo; 1: next page cut; 2: next page refused
  std::string token;
  pruebas::Servidor s([&](const pruebas::PeticionRecibida& p) {
    if (!p.cabeza.starts_with("GET ")) return pruebas::RespuestaHTTP(200, "OK", "", "ETag: \"e\"\r\n");
    const std::string linea = p.cabeza.substr(0, p.cabeza.find("\r\n"));
    if (paginas > 0 && linea.find("continuation-token") == std::string::npos) {
      return pruebas::RespuestaHTTP(200, "OK",
                                    "<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>" + token +
                                        "</NextContinuationToken></ListBucketResult>");
    }
    if (paginas == 1) return std::string("HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n<ListBucketResult>");
    return pruebas::RespuestaHTTP(400, "Bad Request",
                                  "<Error><Code>InvalidRequest</Code><Message>" + pruebas::Xml(linea + " " + eco) +
                                      "</Message></Error>");
  });
  const dispositivos::App app{.Llavero = std::make_shared<llavero::Archivo>(t_.ruta() + "/llave.txt")};
  auto codigo = app.Codigo();
  ASSERT_TRUE(codigo) << codigo.error().Texto();
  const boveda::Llaves llaves = codigo->Llaves();
  ASSERT_TRUE(sincronizar::Preparar(t_.ruta() + "/sincronizacion/estado.json", llaves.ID, Memoria()));
  const std::string host = s.Base().substr(std::string_view("http://").size());
  std::string largo;
  while (largo.size() < 60000) largo += llaves.Credencial;
  const struct {
    std::string nombre, direccion, eco, secreto;
    int paginas;
  } casos[] = {
      {"el token de continuación y la página cortada", s.Base(), "", llaves.Credencial, 1},
      {"el token de continuación y la página rechazada", s.Base(), "", llaves.Credencial, 2},
      {"la contraseña de la dirección", "http://yo:pa:ss-secreta@" + host, "pa:ss-secreta", "pa:ss-secreta", 0},
      {"la contraseña leída", "http://yo:pa%3Ass-secreta@" + host, "pa:ss-secreta", "pa:ss-secreta", 0},
      {"un token como usuario", "http://tok3nDeUsuario2024@" + host, "tok3nDeUsuario2024", "tok3nDeUsuario2024", 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto a = ajustes::Leer();
    ASSERT_TRUE(a);
    a->Carpeta = Memoria();
    a->Sincronizacion = ajustes::Sincronizacion{.Carpeta = Memoria(), .Almacen = c.direccion};
    ASSERT_TRUE(ajustes::Guardar(*a));
    eco = c.eco;
    paginas = c.paginas;
    token = largo;
    const dispositivos::Pasada p = app.Pasar(comun::Contexto());
    ASSERT_FALSE(p.resultado);
    const std::string& texto = p.resultado.error().Texto();
    // The store's own refusal, not a check before it.
    EXPECT_TRUE(texto.starts_with("el almacén contesta") || texto.starts_with("tu almacén contesta")) << texto;
    EXPECT_LT(texto.size(), 1024u) << texto;
    EXPECT_LT(Visible().size(), 2048u);
    auto e = dispositivos::LeerEstado();
    ASSERT_TRUE(e) << e.error().Texto();
    for (const std::string& visto : {texto, Visible(), Json(*e)}) {
      EXPECT_EQ(pruebas::Fuga(visto, c.secreto, c.eco), "") << visto;
    }
  }
}

TEST_F(Estado, LaUltimaPasadaYUnaMudanzaDeOtroDispositivo) {
  PonerVisible(R"({"hora": "2026-03-01T10:00:00.5+01:00", "bien": false, "error": "e", "conflictos": 1,
                   "pendientes": 0, "mudada": "2026-02-28T09:00:00Z"})");
  const std::string ultima =
      R"("ultima":{"hora":"2026-03-01T10:00:00.5+01:00","bien":false,"error":"e","conflictos":1,"pendientes":0,"mudada":"2026-02-28T09:00:00Z"})";
  const struct {
    bool activa, cambiando, mudada;
  } casos[] = {{true, false, true}, {false, false, false}, {true, true, false}};
  for (const auto& c : casos) {
    std::optional<ajustes::Sincronizacion> s;
    if (c.activa) s = ajustes::Sincronizacion{.Carpeta = Memoria(), .Mudanza = c.cambiando ? "n" : ""};
    ASSERT_TRUE(ajustes::Guardar({.Carpeta = Memoria(), .Sincronizacion = s}));
    auto e = dispositivos::LeerEstado();
    ASSERT_TRUE(e);
    const std::string json = Json(*e);
    EXPECT_NE(json.find(ultima), std::string::npos) << json;
    EXPECT_EQ(json.ends_with(R"(,"mudada":"2026-02-28T09:00:00Z"})"), c.mudada) << json;
  }
}

TEST_F(Estado, UnVisibleDanadoEsNingunRegistro) {
  for (const char* texto : {"{", "[]", " null ", R"({"hora": "ayer"})", R"({"conflictos": 1.5})", R"({"grandes": [1]})"}) {
    SCOPED_TRACE(texto);
    PonerVisible(texto);
    auto e = dispositivos::LeerEstado();
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->Ultima);
  }
}

TEST_F(Estado, SinAjustesLegiblesEsError) {
  t_.Escribir("ajustes.json", "{");
  auto e = dispositivos::LeerEstado();
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().Es(ajustes::ErrDanados)) << e.error().Texto();
}

TEST_F(Estado, VisibleSeEscribeConDosEspaciosYSinSaltoFinal) {
  dispositivos::Visible v{.Hora = comun::tiempo::DesdePartes(2026, 3, 1, 10, 0, 0, 3600), .Bien = true};
  dispositivos::guardarVisible(v);
  EXPECT_EQ(Visible(),
            "{\n  \"hora\": \"2026-03-01T10:00:00+01:00\",\n  \"bien\": true,\n  \"conflictos\": 0,\n  "
            "\"pendientes\": 0\n}");
  v = {.Hora = v.Hora,
       .Error = "no <va>",
       .Dispositivos = {"a (este)", "b"},
       .Conflictos = 2,
       .Pendientes = 3,
       .Grandes = {"g.md"},
       .Arreglar = true,
       .Saltados = 4,
       .Rechazados = 5,
       .Mudada = comun::tiempo::DesdePartes(2026, 2, 1, 8, 0, 0, 0),
       .Esperan = {"de «A»: el cambio 7"},
       .Faltan = {"Ana en Mac"}};
  dispositivos::guardarVisible(v);
  EXPECT_EQ(Visible(),
            "{\n  \"hora\": \"2026-03-01T10:00:00+01:00\",\n  \"bien\": false,\n  \"error\": \"no \\u003cva\\u003e\",\n"
            "  \"dispositivos\": [\n    \"a (este)\",\n    \"b\"\n  ],\n  \"conflictos\": 2,\n  \"pendientes\": 3,\n"
            "  \"grandes\": [\n    \"g.md\"\n  ],\n  \"arreglar\": true,\n  \"saltados\": 4,\n  \"rechazados\": 5,\n"
            "  \"esperan\": [\n    \"de «A»: el cambio 7\"\n  ],\n  \"faltan\": [\n    \"Ana en Mac\"\n  ],\n"
            "  \"mudada\": \"2026-02-01T08:00:00Z\"\n}");
  auto leido = dispositivos::LeerVisible(Visible());
  ASSERT_TRUE(leido);
  EXPECT_EQ(dispositivos::CodificarVisible(*leido), Visible());
  EXPECT_EQ(t_.Leer("sincronizacion/visible.json.nuevo"), "<no existe>");
}

TEST_F(Estado, CuentaLasCopiasDeConflicto) {
  EXPECT_EQ(dispositivos::contarConflictos(Memoria()), 0);
  t_.Escribir("memoria/conflictos/a.md", "a");
  t_.Escribir("memoria/conflictos/b.md", "b");
  t_.Escribir("memoria/conflictos/sub/c.md", "c");
  t_.Escribir("memoria/conflictos/.oculto", "d");
  EXPECT_EQ(dispositivos::contarConflictos(Memoria()), 2);
}

TEST_F(Estado, ParaElResumen) {
  const comun::Error perdido(dispositivos::ErrCodigoPerdido.nombre, &dispositivos::ErrCodigoPerdido);
  const struct {
    comun::Error error;
    bool arreglar;
  } casos[] = {
      {comun::Error::Envolver("al empezar: " + perdido.Texto(), perdido), true},
      {almacen::Mudada(std::nullopt), true},
      {red::Explicado("la hora no está bien", red::Par(red::ErrHoraDesviada, comun::Error("403"))), true},
      {comun::Error::Envolver("x", almacen::Error(almacen::ErrLlena)), true},
      {almacen::Error(almacen::ErrSinBoveda), true},
      {sincronizar::Error(sincronizar::ErrSinCarpeta), true},
      {sincronizar::Error(sincronizar::ErrOtraCarpeta), true},
      {red::SinConexion("tu almacén", comun::Error("timeout", &red::ErrTiempoAgotado)), false},
      {almacen::Error(almacen::ErrCongelada), false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.error.Texto());
    const auto r = dispositivos::paraElResumen(c.error);
    EXPECT_EQ(r.texto, c.error.Texto());
    EXPECT_EQ(r.arreglar, c.arreglar);
  }
}

TEST_F(Estado, CuandoMudada) {
  const auto ahora = comun::tiempo::DesdePartes(2026, 3, 1, 10, 0, 0, 0);
  const auto antes = comun::tiempo::DesdePartes(2026, 2, 1, 10, 0, 0, 0);
  dispositivos::App app{.Ahora = [&] { return ahora; }};
  EXPECT_EQ(app.cuandoMudada(comun::Error::Envolver("p", almacen::Mudada(antes))), antes);
  EXPECT_EQ(app.cuandoMudada(almacen::Mudada(std::nullopt)), ahora);
  EXPECT_FALSE(app.cuandoMudada(comun::Error("otra cosa")));
}

TEST_F(Estado, ContarFalloGuardaLaListaYLosConflictosDeAntes) {
  ASSERT_TRUE(ajustes::Guardar({.Carpeta = Memoria(), .Sincronizacion = ajustes::Sincronizacion{.Carpeta = Memoria()}}));
  PonerVisible(R"x({"hora": "2026-03-01T10:00:00Z", "bien": true, "dispositivos": ["a (este)", "b"],
                   "conflictos": 3, "pendientes": 2, "grandes": ["g"]})x");
  const auto ahora = comun::tiempo::DesdePartes(2026, 3, 2, 10, 0, 0, 0);
  dispositivos::App app{.Ahora = [&] { return ahora; }};
  app.contarFallo(comun::Error::Envolver("no puede empezar", almacen::Mudada(std::nullopt)));
  EXPECT_EQ(Visible(),
            "{\n  \"hora\": \"2026-03-02T10:00:00Z\",\n  \"bien\": false,\n  \"error\": \"no puede empezar\",\n"
            "  \"dispositivos\": [\n    \"a (este)\",\n    \"b\"\n  ],\n  \"conflictos\": 3,\n  \"pendientes\": 0,\n"
            "  \"arreglar\": true,\n  \"mudada\": \"2026-03-02T10:00:00Z\"\n}");
}

}  // namespace
