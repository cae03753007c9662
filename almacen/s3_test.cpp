#include "almacen/s3.h"

#include <gtest/gtest.h>


#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "almacen/direccion.h"
#include "almacen/url.h"
#include "comun/base64.h"
#include "comun/unicode.h"
#include "pruebas/almacen/hacia.h"
#include "pruebas/almacen/procesos.h"
#include "pruebas/red/secreto.h"
#include "pruebas/red/servidor.h"
#include "red/explicado.h"
#include "pruebas/pares.h"

namespace almacen {
namespace {

using pruebas::Fuga;
using pruebas::Hacia;
using pruebas::kFormas;
using pruebas::kSecretos;
using pruebas::RespuestaHTTP;
using pruebas::Xml;


std::string Linea(const std::string& cabeza) { return cabeza.substr(0, cabeza.find("\r\n")); }

TEST(S3, DireccionesYCabecerasDeLasPeticiones) {
  pruebas::Servidor s([](const auto&) { return RespuestaHTTP(200, "OK", "", "ETag: \"e\"\r\n"); });
  const std::string hostPuerto = "127.0.0.1:" + std::to_string(s.Puerto());
  comun::Contexto ctx;
  ASSERT_TRUE(Hacia(s.Base() + "//").Poner(ctx, "cambios/d1/000000000001", "").has_value());
  ASSERT_TRUE(Hacia(s.Base()).Poner(ctx, "cambios/d1/000000000001", "x").has_value());
  ASSERT_TRUE(Hacia(s.Base() + "/raiz/").Poner(ctx, "a", "x").has_value());
  ASSERT_TRUE(Hacia("HTTP" + s.Base().substr(4)).Poner(ctx, "a", "x").has_value());
  const auto r = s.Recibidas();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(Linea(r[3].cabeza), "PUT /kobrel/v/a HTTP/1.1");
  EXPECT_EQ(Linea(r[0].cabeza), "PUT /kobrel/v/cambios/d1/000000000001 HTTP/1.1");
  EXPECT_EQ(Linea(r[1].cabeza), Linea(r[0].cabeza));
  EXPECT_EQ(Linea(r[2].cabeza), "PUT /raiz/kobrel/v/a HTTP/1.1");
  EXPECT_EQ(r[0].cabeza,
            "PUT /kobrel/v/cambios/d1/000000000001 HTTP/1.1\r\nHost: " + hostPuerto +
                "\r\nIf-None-Match: *\r\nX-Amz-Date: 20310303T040506Z\r\n"
                "X-Amz-Content-Sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\r\n"
                "Authorization: AWS4-HMAC-SHA256 Credential=v/20310303/us-east-1/s3/aws4_request, "
                "SignedHeaders=host;x-amz-content-sha256;x-amz-date, Signature=" +
                r[0].cabeza.substr(r[0].cabeza.find("Signature=") + 10, 64) + "\r\nContent-Length: 0\r\n\r\n");
}

TEST(S3, DireccionesQueNoValen) {
  std::atomic<int> pedidas{0};
  pruebas::Servidor s([&](const auto&) {
    ++pedidas;
    return RespuestaHTTP(200, "OK", "");
  });
  for (const std::string& mala : {std::string("ftp://127.0.0.1:") + std::to_string(s.Puerto()), std::string("127.0.0.1:9000"),
                                 std::string("http://"), std::string("http://a b/"), std::string("carpeta:/x"),
                                 std::string("http://x:puerto/\"\\\n")}) {
    SCOPED_TRACE(mala);
    const S3 s3 = Hacia(mala);
    std::vector<Objeto> objetos;
    std::vector<std::string> carpetas;
    const comun::Error errores[] = {s3.Poner({}, "a", "x").error(), s3.Traer({}, "a").error(),
                                    s3.Listar({}, "", "", objetos).error(), s3.Carpetas({}, "", carpetas).error()};
    for (const comun::Error& e : errores) EXPECT_EQ(e.Texto(), "la dirección del almacén no vale: " + Citar(mala));
  }
  EXPECT_EQ(Citar("http://x:puerto/\"\\\n"), "\"http://x:puerto/\\\"\\\\\\n\"");
  EXPECT_EQ(pedidas.load(), 0);
}

// How a refused reply wraps the echo: its status and body.
const std::pair<int, std::string> kSobres[] = {
    {400, "<Error><Code>InvalidArgument</Code><Message>LA FIRMA USA {}</Message></Error>"},
    {400, "InvalidArgument: LA FIRMA USA {}"},
    {400, "<!doctype html><html><head><title>Error</title><style>p{}</style></head><body><h1>400</h1>"
          "<p>LA FIRMA USA {}</p></body></html>"},
    {400, "{\"error\":{\"message\":\"LA FIRMA USA {}\"}}"},
    {409, "<Error><Code>MudanzaNoVale</Code><Message>{}</Message></Error>"},
    {403, "<Error><Code>{}</Code></Error>"},
};

std::string EnSobre(const std::string& sobre, const std::string& eco) {
  std::string d = sobre;
  return d.replace(d.find("{}"), 2, eco);
}

// Every secret, in every form, in every kind of refused reply: no error text
// lets any run of 12 of its characters through.
TEST(ErrorDe, NingunaFormaDelSecretoLlegaAlTexto) {
  const comun::tiempo::Instante ahora{1930277106, 0, 0};
  for (const std::string& secreto : kSecretos) {
    for (const auto& [forma, hacer] : kFormas) {
      const std::string eco = hacer(secreto);
      for (const auto& [estado, sobre] : kSobres) {
        red::Respuesta r;
        r.estado = estado;
        r.cuerpo = EnSobre(sobre, eco);
        const std::string t = errorDeRespuesta(r, "tu almacén", ahora, "", secreto).Texto();
        EXPECT_EQ(Fuga(t, secreto, eco), "") << forma << " de " << secreto << " en " << r.cuerpo << "\n→ " << t;
      }
    }
  }
}

TEST(S3, ElSecretoNoSaleEnLosErrores) {
  // The reply of the storage that quoted the upper-cased secret, through the
  // client.
  pruebas::Servidor s([](const auto&) {
    return RespuestaHTTP(400, "Bad Request", "InvalidArgument: LA FIRMA USA S3CR3T&<X>\"QUOTE'+/=\xC3\x91");
  });
  S3 s3 = Hacia(s.Base());
  s3.Secreto = "s3cr3t&<x>\"quote'+/=\xC3\xB1";
  EXPECT_EQ(s3.Poner({}, "a", "x").error().Texto(), "tu almacén contesta 400 InvalidArgument: LA FIRMA USA [oculto]");

  // An address is never shown with its password.
  for (const std::string& mala : {std::string("http://id:Sup3rClave@host:puerto/"), std::string("id:Sup3rClave@ho st/x")}) {
    const std::string t = Hacia(mala).Traer({}, "a").error().Texto();
    EXPECT_EQ(t.find("Sup3rClave"), std::string::npos) << t;
  }
  // A password may hold a raw "/", "?" or "#": the user part runs to the
  // last "@", so it is hidden whole (and ComprobarClave refuses it).
  EXPECT_EQ(SinClave("https://id:clave@host:9000/x?y@z"), "https://id:xxxxx@z");
  EXPECT_EQ(SinClave("https://host/x@y:z"), "https://xxxxx@y:z");
  EXPECT_EQ(ClaveDe("https://id:clave@host:9000/x?y@z"), "clave@host:9000/x?y");
  EXPECT_EQ(SinClave("carpeta:/Users/yo@casa/x"), "carpeta:/Users/yo@casa/x");
}

TEST(S3, EstadosDePonerYTraer) {
  std::string respuesta;
  pruebas::Servidor s([&](const auto&) { return respuesta; });
  const S3 s3 = Hacia(s.Base());
  for (int estado : {409, 412}) {
    respuesta = RespuestaHTTP(estado, "X", "<Error><Code>BovedaNoEsta</Code></Error>");
    EXPECT_TRUE(s3.Poner({}, "a", "x").error().Es(ErrYaHay));
  }
  respuesta = RespuestaHTTP(404, "Not Found", "<Error><Code>BovedaNoEsta</Code></Error>");
  EXPECT_TRUE(s3.Traer({}, "a").error().Es(ErrNoEsta));

  const std::string limite(std::size_t{64} << 20, 'k');
  respuesta = RespuestaHTTP(200, "OK", limite);
  auto justo = s3.Traer({}, "fotos/f");
  ASSERT_TRUE(justo.has_value()) << justo.error().Texto();
  EXPECT_EQ(justo->size(), limite.size());
  // One byte over: that object's fault, and the store stops reading there.
  respuesta = RespuestaHTTP(200, "OK", limite + "k");
  const auto grande = s3.Traer({}, "fotos/f");
  ASSERT_FALSE(grande.has_value());
  EXPECT_EQ(grande.error().Texto(), "fotos/f es demasiado grande");
  EXPECT_TRUE(grande.error().Es(ErrDelObjeto));

  respuesta = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc";
  const auto cortado = s3.Traer({}, "fotos/f");
  ASSERT_FALSE(cortado.has_value());
  EXPECT_EQ(cortado.error().Texto(),
            "el almacén ha cortado fotos/f: " + s.Base() + "/kobrel/v/fotos/f: la respuesta ha llegado a medias");
  EXPECT_FALSE(cortado.error().Es(ErrDelObjeto)) << "un corte es del almacén, no del objeto";

  // A page said to be one answers for the store, whatever the object; the
  // same bytes said to be an object's are that object's.
  const std::string pagina = "<!DOCTYPE html><html><body>Entra en la red del hotel</body></html>";
  respuesta = RespuestaHTTP(200, "OK", pagina, "Content-Type: text/html; charset=utf-8\r\n");
  const auto portal = s3.Traer({}, "cambios/d/000000000001");
  ASSERT_FALSE(portal.has_value());
  EXPECT_TRUE(portal.error().Es(ErrNoEsUnAlmacen));
  EXPECT_FALSE(portal.error().Es(ErrDelObjeto));
  EXPECT_EQ(portal.error().Texto(),
            "tu almacén no contesta como un almacén: a lo que se baja responde con una página web (si esta red pide "
            "entrar antes, como la de un hotel o un tren, entra y vuelve a intentarlo)");
  respuesta = RespuestaHTTP(200, "OK", pagina, "Content-Type: application/octet-stream\r\n");
  EXPECT_EQ(s3.Traer({}, "cambios/d/000000000001").value_or(""), pagina);
}

std::string Pagina(const std::string& dentro) {
  return RespuestaHTTP(200, "OK",
                       "<?xml version=\"1.0\"?><ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">" +
                           dentro + "</ListBucketResult>");
}

std::string Contenido(const std::string& clave) {
  return "<Contents><Key>" + clave + "</Key><Size>3</Size><LastModified>2031-03-03T04:05:06.5Z</LastModified></Contents>";
}

TEST(S3, ListasFiltradasYPaginadas) {
  std::vector<std::string> paginas;
  std::atomic<std::size_t> n{0};
  pruebas::Servidor s([&](const auto&) { return paginas[std::min<std::size_t>(n++, paginas.size() - 1)]; });
  const S3 s3 = Hacia(s.Base());

  paginas = {Pagina(Contenido("otra/cambios/d1/3") + Contenido("v/") + Contenido("v/cambios/d1/1") +
                    "<IsTruncated>true</IsTruncated><NextContinuationToken>t1</NextContinuationToken>"),
             Pagina(Contenido("v/cambios/d1/2") + Contenido("v/fotos/x") + Contenido("v/cambios/d1/") +
                    "<IsTruncated>true</IsTruncated>")};
  std::vector<Objeto> objetos;
  ASSERT_TRUE(s3.Listar({}, "cambios/", "cambios/d1/1", objetos).has_value());
  ASSERT_EQ(objetos.size(), 1u);
  EXPECT_EQ(objetos[0].Nombre, "cambios/d1/2");
  EXPECT_EQ(objetos[0].Tamano, 3);
  EXPECT_EQ(comun::tiempo::RFC3339Nano(objetos[0].Fecha), "2031-03-03T04:05:06.5Z");
  auto r = s.Recibidas();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(Linea(r[0].cabeza), "GET /kobrel?list-type=2&prefix=v%2Fcambios%2F&start-after=v%2Fcambios%2Fd1%2F1 HTTP/1.1");
  EXPECT_EQ(Linea(r[1].cabeza),
            "GET /kobrel?continuation-token=t1&list-type=2&prefix=v%2Fcambios%2F&start-after=v%2Fcambios%2Fd1%2F1 "
            "HTTP/1.1");

  paginas = {Pagina("<CommonPrefixes><Prefix>v/cambios/d1/</Prefix></CommonPrefixes>"
                    "<CommonPrefixes><Prefix>otra/cambios/d3/</Prefix></CommonPrefixes>" +
                    Contenido("v/cambios/x") + "<CommonPrefixes><Prefix>v/cambios/d2/</Prefix></CommonPrefixes>")};
  n = 0;
  std::vector<std::string> carpetas;
  ASSERT_TRUE(s3.Carpetas({}, "cambios/", carpetas).has_value());
  EXPECT_EQ(carpetas, (std::vector<std::string>{"cambios/d1/", "cambios/d2/"}));
  EXPECT_EQ(Linea(s.Recibidas().back().cabeza), "GET /kobrel?delimiter=%2F&list-type=2&prefix=v%2Fcambios%2F HTTP/1.1");

  const std::string noLista = "el almacén contesta algo que no es una lista: ";
  const std::pair<std::string, std::string> malas[] = {
      {Pagina("<Contents><Size>x</Size></Contents>"), "el tamaño \"x\" no es un número entero"},
      {Pagina("<Contents><LastModified>ayer</LastModified></Contents>"),
       "«ayer» no es una fecha con su hora (como 2006-01-02T15:04:05Z)"},
      {Pagina("<IsTruncated>quizá</IsTruncated>"), "«IsTruncated» dice \"quizá\" y debería decir true o false"},
      {RespuestaHTTP(200, "OK", "no es XML"), "no es XML que se entienda (falla en el byte 9)"},
      {RespuestaHTTP(200, "OK", "<a><b></a>"), "no es XML que se entienda (falla en el byte 8)"},
  };
  for (const auto& [respuesta, porque] : malas) {
    SCOPED_TRACE(respuesta);
    paginas = {respuesta};
    n = 0;
    objetos.clear();
    auto e = s3.Listar({}, "", "", objetos);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().Texto(), noLista + porque);
  }
}

// A value of a list page that does not read enters the error as a short
// line, and no form of the vault's secret in it reaches the text.
TEST(LeerLista, UnValorQueNoSeLeeNoDejaVerElSecreto) {
  const std::string campos[] = {"<Contents><Size>{}</Size></Contents>",
                                "<Contents><LastModified>{}</LastModified></Contents>", "<IsTruncated>{}</IsTruncated>"};
  for (const std::string& secreto : kSecretos) {
    for (const auto& [forma, hacer] : kFormas) {
      const std::string eco = hacer(secreto);
      for (const std::string& campo : campos) {
        auto l = LeerLista("<ListBucketResult>" + EnSobre(campo, Xml("x " + eco)) + "</ListBucketResult>", secreto);
        ASSERT_FALSE(l.has_value()) << campo;
        EXPECT_EQ(Fuga(l.error().Texto(), secreto, eco), "") << forma << " de " << secreto << " en " << campo
                                                            << "\n→ " << l.error().Texto();
      }
    }
  }
}

// A store that answers a listing with the secret and a whole mebibyte in one
// value: the error is a short sentence without it.
TEST(S3, UnaListaConUnValorEnormeDaUnErrorCorto) {
  const std::string secreto = "secreto-de-la-boveda";
  const std::string enorme = std::string(1 << 20, '7');
  for (const std::string& campo : {"<Contents><Size>" + secreto + enorme + "</Size></Contents>",
                                   "<Contents><LastModified>2031-" + secreto + enorme + "</LastModified></Contents>",
                                   "<IsTruncated>" + enorme + secreto + "</IsTruncated>"}) {
    pruebas::Servidor s([&](const auto&) { return Pagina(campo); });
    std::vector<Objeto> objetos;
    auto r = Hacia(s.Base()).Listar({}, "", "", objetos);
    ASSERT_FALSE(r.has_value());
    const std::string& t = r.error().Texto();
    EXPECT_LT(t.size(), 2048u);
    EXPECT_TRUE(t.starts_with("el almacén contesta algo que no es una lista: ")) << t;
    EXPECT_EQ(Fuga(t, secreto, secreto), "") << t;
  }
}

TEST(S3, UnaListaQueNoSeAcaba) {
  std::atomic<int> n{0};
  pruebas::Servidor s([&](const auto&) {
    ++n;
    return Pagina("<IsTruncated>true</IsTruncated><NextContinuationToken>otra</NextContinuationToken>");
  });
  std::vector<Objeto> objetos;
  auto r = Hacia(s.Base()).Listar({}, "", "", objetos);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Texto(), "la lista del almacén no se acaba");
  EXPECT_EQ(n.load(), 10000);
}

red::Respuesta Respuesta(int estado, const std::string& cuerpo, const std::string& fecha = "") {
  red::Respuesta r;
  r.estado = estado;
  r.cuerpo = cuerpo;
  if (!fecha.empty()) r.cabeceras.emplace_back("Date", fecha);
  return r;
}

std::string Codigo(const std::string& codigo, const std::string& extra = "") {
  return "<?xml version=\"1.0\"?><Error><Code>" + codigo + "</Code><Message>el mensaje</Message>" + extra +
         "</Error>";
}

TEST(ErrorDe, LaTablaDeRechazos) {
  const comun::tiempo::Instante ahora{1930277106, 0, 0};  // Mon, 03 Mar 2031 04:05:06 GMT
  const std::string reloj =
      "la hora de este ordenador no está bien, y tu almacén no acepta lo que se firma con ella: pon la fecha y la hora "
      "en automático, y se arregla sola";
  const std::string noReconoce = "tu almacén no reconoce a este dispositivo (AccessDenied)";
  struct Caso {
    const char* nombre;
    red::Respuesta respuesta;
    std::string quien;
    std::string texto;        // "" : only the kind is checked
    const comun::Clase* clase;
  } casos[] = {
      {"mudada a 423", Respuesta(423, Codigo("BovedaMudada")), "tu almacén", "", &ErrMudada},
      {"mudada a 503", Respuesta(503, Codigo("BovedaMudada")), "tu almacén", "", &ErrMudada},
      {"congelada", Respuesta(409, Codigo("BovedaCongelada")), "tu almacén", "", &ErrCongelada},
      {"423 sin cuerpo", Respuesta(423, ""), "tu almacén", "", &ErrCongelada},
      {"mudanza que no vale", Respuesta(409, Codigo("MudanzaNoVale")), "tu almacén",
       "tu almacén no deja cambiar el código: el mensaje", &red::ErrExplicado},
      {"reloj por código a 400", Respuesta(400, Codigo("RequestTimeTooSkewed")), "tu almacén", reloj,
       &red::ErrHoraDesviada},
      {"reloj por fecha 11 min", Respuesta(403, Codigo("AccessDenied"), "Mon, 03 Mar 2031 04:16:06 GMT"),
       "tu almacén", reloj, &red::ErrHoraDesviada},
      {"reloj por fecha 11 min atrás", Respuesta(403, Codigo("AccessDenied"), "Mon, 03 Mar 2031 03:54:06 GMT"),
       "tu almacén", reloj, &red::ErrHoraDesviada},
      {"9 min no es reloj", Respuesta(403, Codigo("AccessDenied"), "Mon, 03 Mar 2031 04:14:06 GMT"), "tu almacén",
       noReconoce, &ErrNoReconoce},
      {"sin fecha", Respuesta(403, Codigo("AccessDenied")), "tu almacén", noReconoce, &ErrNoReconoce},
      {"sin bóveda", Respuesta(404, Codigo("BovedaNoEsta")), "el almacén de Torvanek", "", &ErrSinBoveda},
      {"llena", Respuesta(507, ""), "tu almacén",
       "tu bóveda está llena en tu almacén: lo nuevo de este dispositivo no se sube, y tu carpeta sigue entera aquí",
       &ErrLlena},
      {"llena en Torvanek", Respuesta(507, ""), "el almacén de Torvanek",
       "tu bóveda está llena en el almacén de Torvanek: lo nuevo de este dispositivo no se sube, y tu carpeta sigue "
       "entera aquí. Escribe a ayuda@ejemplo.org",
       &ErrLlena},
      {"demasiado grande", Respuesta(413, Codigo("EntityTooLarge")), "tu almacén",
       "lo que se sube es demasiado grande para tu almacén", &red::ErrExplicado},
      {"503", Respuesta(503, Codigo("SlowDown")), "tu almacén",
       "tu almacén no contesta bien ahora mismo (error 503): no se ha perdido nada", &ErrNoContesta},
      {"otro", Respuesta(400, Codigo("InvalidArgument")), "tu almacén", "tu almacén contesta 400 InvalidArgument: el mensaje",
       nullptr},
      {"no XML", Respuesta(400, "  \n" + std::string(300, 'z') + " \n"), "tu almacén",
       "tu almacén contesta 400 " + std::string(200, 'z') + "…", nullptr},
      {"página HTML", Respuesta(400, "<!DOCTYPE html>\n<html><head><title>400</title><script>var x = 1;</script></head>"
                                     "<body><h1>Bad&nbsp;Request</h1>\n<p>La petición no vale</p></body></html>"),
       "tu almacén", "tu almacén contesta 400 400 Bad Request La petición no vale", nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const comun::Error e = errorDeRespuesta(c.respuesta, c.quien, ahora, "ayuda@ejemplo.org", "s3cr3t");
    if (!c.texto.empty()) {
      EXPECT_EQ(e.Texto(), c.texto);
    }
    if (c.clase != nullptr) {
      EXPECT_TRUE(e.Es(*c.clase));
    }
  }
  const comun::Error sinBoveda = errorDeRespuesta(Respuesta(404, Codigo("BovedaNoEsta")), "tu almacén", ahora, "", "");
  EXPECT_TRUE(sinBoveda.Texto().starts_with("tu bóveda ya no está en tu almacén: "));
  EXPECT_TRUE(sinBoveda.Texto().ends_with(". Tu carpeta sigue entera aquí"));

  // A moved vault keeps the time of the move; an unreadable time gives none.
  auto conHora = MudadaDe(errorDeRespuesta(Respuesta(410, Codigo("BovedaMudada", "<Mudada>2031-03-01T10:00:00Z</Mudada>")),
                                           "tu almacén", ahora, "", ""));
  ASSERT_TRUE(conHora && conHora->hora);
  EXPECT_EQ(comun::tiempo::RFC3339(*conHora->hora), "2031-03-01T10:00:00Z");
  auto sinHora = MudadaDe(errorDeRespuesta(Respuesta(410, Codigo("BovedaMudada", "<Mudada>ayer</Mudada>")),
                                           "tu almacén", ahora, "", ""));
  ASSERT_TRUE(sinHora.has_value());
  EXPECT_FALSE(sinHora->hora.has_value());

  // A secret that the storage echoes stays out of the text.
  const comun::Error eco = errorDeRespuesta(
      Respuesta(400, "<Error><Code>X</Code><Message>tu secreto es s3cr3t</Message></Error>"), "tu almacén", ahora, "",
      "s3cr3t");
  EXPECT_EQ(eco.Texto().find("s3cr3t"), std::string::npos);
}

TEST(QuienEs, SoloElDominioDelFabricanteYSusSubdominios) {
  struct {
    std::string direccion;
    std::string quien;
  } casos[] = {
      {"https://almacen.torvanek.example", "el almacén de Torvanek"},
      {"https://torvanek.example:8443/x", "el almacén de Torvanek"},
      {"https://mitorvanek.example", "tu almacén"},
      {"https://torvanek.example.otro.org", "tu almacén"},
      {"https://TORVANEK.example", "tu almacén"},
      {"http://127.0.0.1:9000", "tu almacén"},
      {"http://a b", "tu almacén"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.direccion);
    EXPECT_EQ(QuienEsPara(c.direccion, "torvanek.example"), c.quien);
  }
  // With no maker's domain, nothing is the maker's.
  EXPECT_EQ(QuienEsPara("carpeta:/x", ""), "tu almacén");
}

TEST(CrearBoveda, PeticionYRespuestas) {
  std::string respuesta;
  pruebas::Servidor s([&](const auto&) { return respuesta; });
  respuesta = RespuestaHTTP(201, "Created", "");
  ASSERT_TRUE(CrearBoveda({}, s.Base() + "/base/", "v1", "cred").has_value());
  ASSERT_TRUE(CrearBoveda({}, s.Base() + "/base", "v1", "cred").has_value());
  auto r = s.Recibidas();
  EXPECT_EQ(r[0].cabeza, "POST /base/_bovedas HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.Puerto()) +
                             "\r\nContent-Type: application/json\r\nContent-Length: 31\r\n\r\n");
  EXPECT_EQ(r[0].cuerpo, R"({"credencial":"cred","id":"v1"})");
  EXPECT_EQ(r[1].cabeza, r[0].cabeza);

  // A 200 that carries a store's refusal is no registration.
  respuesta = RespuestaHTTP(200, "OK",
                            "<?xml version=\"1.0\"?>\n<Error><Code>AccessDenied</Code><Message>Access Denied</Message>"
                            "</Error>");
  EXPECT_EQ(CrearBoveda({}, s.Base(), "v1", "cred").error().Texto(),
            "el almacén no da de alta la bóveda: 200 AccessDenied Access Denied");

  respuesta = RespuestaHTTP(403, "Forbidden", "");
  EXPECT_TRUE(CrearBoveda({}, s.Base(), "v1", "cred").error().Es(ErrNoAdmite));
  respuesta = RespuestaHTTP(500, "X", " \n corto \t\n");
  EXPECT_EQ(CrearBoveda({}, s.Base(), "v1", "cred").error().Texto(), "el almacén no da de alta la bóveda: 500 corto");
  // Only a short line of the body's text enters the sentence.
  respuesta = RespuestaHTTP(500, "X", std::string(1024, 'a') + "bbbb");
  EXPECT_EQ(CrearBoveda({}, s.Base(), "v1", "cred").error().Texto(),
            "el almacén no da de alta la bóveda: 500 " + std::string(200, 'a') + "…");
  respuesta = RespuestaHTTP(500, "X",
                            "<!doctype html>\n<html lang=\"es\"><head><style>body { color: red }</style></head>\n"
                            "<body><!-- nada -->\n  <h1>Internal Server Error</h1>\n  <p>Algo &amp; nada</p>\n</body></html>");
  EXPECT_EQ(CrearBoveda({}, s.Base(), "v1", "cred").error().Texto(),
            "el almacén no da de alta la bóveda: 500 Internal Server Error Algo & nada");

  // Neither the credential nor the address's password comes back.
  for (const std::string& secreto : kSecretos) {
    for (const auto& [forma, hacer] : kFormas) {
      const std::string eco = hacer(secreto);
      respuesta = RespuestaHTTP(500, "X", EnSobre(kSobres[2].second, eco));
      const std::string t = CrearBoveda({}, s.Base(), "v1", secreto).error().Texto();
      EXPECT_EQ(Fuga(t, secreto, eco), "") << forma << " de " << secreto << "\n→ " << t;
    }
  }
  respuesta = RespuestaHTTP(400, "X", "no te dejo entrar con Sup3rClave-de-la-direccion");
  const std::string conClave = "http://id:Sup3rClave-de-la-direccion@" + s.Base().substr(7);
  EXPECT_EQ(CrearBoveda({}, conClave, "v1", "cred").error().Texto(),
            "el almacén no da de alta la bóveda: 400 no te dejo entrar con [oculto]");

  // A password written percent-encoded in the address comes back as the
  // server reads it, also in Latin-1.
  const struct {
    std::string escrita, eco;
  } claves[] = {
      {"p%40ss%2Fw0rd%23Tr0ub%26dor%3Ah0rse%21b%40ttery", "p@ss/w0rd#Tr0ub&dor:h0rse!b@ttery"},
      {"Contrase%C3%B1a%20de%202024", "Contrase\xC3\xB1" "a de 2024"},
      {"Contrase%C3%B1a%20de%202024", "Contrase%F1a%20de%202024"},
      {"Contrase%C3%B1a%20de%202024", "CONTRASE&Ntilde;A DE 2024"},
  };
  for (const auto& c : claves) {
    respuesta = RespuestaHTTP(400, "X", "no te dejo entrar con " + c.eco);
    const std::string direccion = "http://id:" + c.escrita + "@" + s.Base().substr(7);
    EXPECT_EQ(CrearBoveda({}, direccion, "v1", "cred").error().Texto(),
              "el almacén no da de alta la bóveda: 400 no te dejo entrar con [oculto]")
        << c.eco;
  }
  EXPECT_EQ(ClavesDe("https://id:a%20b@h/x"), (std::vector<std::string>{"a%20b", "a b"}));
  EXPECT_EQ(ClavesDe("https://id:ab@h/x"), (std::vector<std::string>{"ab"}));
  EXPECT_TRUE(ClavesDe("https://h/x").empty());

  EXPECT_TRUE(CrearBoveda({}, "http://a b", "v1", "c").error().Texto().starts_with("la dirección del almacén no vale: la dirección "));
  auto ftp = CrearBoveda({}, "ftp://127.0.0.1:1", "v1", "c");
  EXPECT_TRUE(ftp.error().Es(red::ErrSinConexion));
  EXPECT_EQ(ftp.error().Texto(), "no llego a tu almacén: mira tu conexión a internet");
}

TEST(Mudanza, PeticionYRespuestas) {
  std::string respuesta;
  pruebas::Servidor s([&](const auto&) { return respuesta; });
  const S3 s3 = Hacia(s.Base() + "/base/");
  respuesta = RespuestaHTTP(200, "OK", "");
  ASSERT_TRUE(s3.Congelar({}, "nueva").has_value());
  ASSERT_TRUE(s3.Mudar({}, "nueva").has_value());
  auto r = s.Recibidas();
  EXPECT_EQ(Linea(r[0].cabeza), "POST /base/_mudanza/congelar HTTP/1.1");
  EXPECT_EQ(Linea(r[1].cabeza), "POST /base/_mudanza/mudar HTTP/1.1");
  EXPECT_EQ(r[0].cuerpo, R"({"a":"nueva"})");
  EXPECT_NE(r[0].cabeza.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_NE(r[0].cabeza.find("\r\nAuthorization: AWS4-HMAC-SHA256 Credential=v/"), std::string::npos);
  EXPECT_NE(r[0].cabeza.find("\r\nX-Amz-Content-Sha256: " + HashDe(R"({"a":"nueva"})") + "\r\n"), std::string::npos);

  respuesta = RespuestaHTTP(404, "Not Found", Codigo("MudanzaNoVale"));
  auto viejo = s3.Congelar({}, "nueva");
  EXPECT_EQ(viejo.error().Texto(),
            "tu almacén no sabe cambiar el código de una memoria: hace falta una versión más nueva de su programa");
  ASSERT_NE(viejo.error().Causa(), nullptr);
  EXPECT_EQ(viejo.error().Causa()->Texto(), "404 en /_mudanza/congelar");
  respuesta = RespuestaHTTP(409, "Conflict", Codigo("MudanzaNoVale"));
  EXPECT_EQ(s3.Congelar({}, "nueva").error().Texto(), "tu almacén no deja cambiar el código: el mensaje");
  respuesta = RespuestaHTTP(409, "Conflict", Codigo("BovedaMudada", "<Mudada>2031-03-01T10:00:00Z</Mudada>"));
  EXPECT_TRUE(s3.Mudar({}, "otra").error().Es(ErrMudada));
  respuesta = RespuestaHTTP(423, "Locked", "");
  EXPECT_TRUE(s3.Mudar({}, "otra").error().Es(ErrCongelada));
}

pruebas::Par& Servicio() {
  static pruebas::Par par(pruebas::Servicio(), "puerto ");
  return par;
}

TEST(S3EnElServicio, FirmaRechazadaYRelojDesviado) {
  KOBREL_REQUIERE_PAR(Servicio().Listo(), Servicio().Razon());
  ASSERT_TRUE(CrearBoveda({}, Servicio().Base(), "vfirma", "la-buena").has_value());
  S3 s3 = Hacia(Servicio().Base());
  s3.Clave = "vfirma";
  s3.Prefijo = "vfirma/";
  s3.Ahora = nullptr;
  s3.Secreto = "la-mala";
  auto mala = s3.Poner({}, "a", "x");
  ASSERT_FALSE(mala.has_value());
  EXPECT_TRUE(mala.error().Es(ErrNoReconoce));
  EXPECT_EQ(mala.error().Texto(), "tu almacén no reconoce a este dispositivo (SignatureDoesNotMatch)");

  s3.Secreto = "la-buena";
  ASSERT_TRUE(s3.Poner({}, "a", "x").has_value());
  s3.Ahora = [] {
    comun::tiempo::Instante t = comun::tiempo::Ahora();
    t.segundos += 20 * 60;
    return t;
  };
  auto reloj = s3.Traer({}, "a");
  ASSERT_FALSE(reloj.has_value());
  EXPECT_TRUE(reloj.error().Es(red::ErrHoraDesviada));
  EXPECT_TRUE(reloj.error().Texto().starts_with("la hora de este ordenador no está bien, y tu almacén"));
}

}  // namespace
}  // namespace almacen

namespace almacen {
namespace {

TEST(S3, FallosDeTransporteConSuFrase) {
  pruebas::Servidor mudo([](const auto&) { return std::string(); }, "", "", true);
  const comun::Contexto breve = comun::Contexto().ConPlazo(std::chrono::milliseconds(300));
  auto registro = CrearBoveda(breve, mudo.Base(), "v1", "c");
  ASSERT_FALSE(registro.has_value());
  EXPECT_EQ(registro.error().Texto(), "tu almacén tarda demasiado en contestar: mira tu conexión a internet");
  EXPECT_TRUE(registro.error().Es(red::ErrSinConexion));

  const S3 s3 = Hacia(mudo.Base());
  auto traer = s3.Traer(comun::Contexto().ConPlazo(std::chrono::milliseconds(300)), "a");
  ASSERT_FALSE(traer.has_value());
  EXPECT_EQ(traer.error().Texto(), "tu almacén tarda demasiado en contestar: mira tu conexión a internet");

  comun::Contexto cancelado;
  cancelado.Cancelar();
  auto poner = s3.Poner(cancelado, "a", "x");
  ASSERT_FALSE(poner.has_value());
  EXPECT_EQ(poner.error().Texto(), "no llego a tu almacén: mira tu conexión a internet");
  EXPECT_TRUE(poner.error().Es(red::ErrSinConexion));
}

}  // namespace
}  // namespace almacen

namespace almacen {
namespace {

// Every secret the store knows, on every path a reply's text takes: none
// reaches an error, and every error stays a short sentence.
TEST(S3, CadaSecretoQueConoceQuedaFueraDeSusTextos) {
  const std::string credencial = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b9f86d081884c7d659a2feaa0";
  const std::string nueva = "c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00c0ffee00";
  const std::string token = "tok3nDeUsuario2024";
  std::string eco;
  int paginas = 0;  // 0: no list page; 1: the next page cut short; 2: refused
  pruebas::Servidor s([&](const pruebas::PeticionRecibida& p) {
    // The first list page hands the credential over as its continuation
    // token (as long as a page can make it); the next one is cut short, or
    // refused quoting the request below.
    const bool lista = p.cabeza.starts_with("GET /kobrel?");
    if (lista && paginas > 0 && p.cabeza.find("continuation-token") == std::string::npos) {
      std::string largo;
      while (largo.size() < 60000) largo += credencial;
      return Pagina(Contenido("v/a") + "<IsTruncated>true</IsTruncated><NextContinuationToken>" + largo +
                    "</NextContinuationToken>");
    }
    if (lista && paginas == 1) {
      return std::string("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n<ListBucketResult><Contents>");
    }
    // Any other request is refused, quoting the request and the echo.
    const std::string linea = p.cabeza.substr(0, p.cabeza.find("\r\n"));
    return RespuestaHTTP(400, "Bad Request",
                         "<Error><Code>InvalidRequest</Code><Message>" + Xml(linea + " " + eco) + "</Message></Error>");
  });
  const std::string base = s.Base().substr(std::string_view("http://").size());
  const struct {
    std::string nombre, direccion, otro, eco, secreto;
    int paginas = 0;
  } casos[] = {
      {"el token de continuación, y la página siguiente cortada", "http://" + base, "", "", credencial, 1},
      {"la página siguiente rechazada cita la petición", "http://" + base, "", "", credencial, 2},
      {"la contraseña de la dirección, tal cual", "http://yo:pa:ss-secreta@" + base, "", "pa:ss-secreta",
       "pa:ss-secreta"},
      {"la contraseña de la dirección, leída", "http://yo:pa%3Ass-secreta%21@" + base, "", "pa:ss-secreta!",
       "pa:ss-secreta!"},
      {"la contraseña de la dirección, codificada", "http://yo:pa:ss-secreta@" + base, "", "pa%3Ass-secreta",
       "pa:ss-secreta"},
      {"la credencial nueva en un cambio de código", "http://" + base, nueva, nueva, nueva},
      {"un token como usuario", "http://" + token + "@" + base, "", token, token},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    eco = c.eco;
    paginas = c.paginas;
    auto tienda = Para(c.direccion, "v", credencial);
    ASSERT_TRUE(tienda) << tienda.error().Texto();
    TaparTambien(**tienda, c.otro);
    std::vector<Objeto> objetos;
    std::vector<std::string> carpetas;
    std::vector<std::string> textos = {(*tienda)->Listar({}, "", "", objetos).error().Texto()};
    if (c.paginas == 0) {
      textos.push_back((*tienda)->Poner({}, "a", "x").error().Texto());
      textos.push_back((*tienda)->Traer({}, "a").error().Texto());
      textos.push_back(static_cast<const S3&>(**tienda).Congelar({}, "w").error().Texto());
    }
    for (const std::string& t : textos) {
      EXPECT_EQ(Fuga(t, c.secreto, c.eco), "") << t;
      EXPECT_LT(t.size(), 1024u) << t;
      if (c.paginas != 1) EXPECT_TRUE(t.starts_with("tu almacén contesta 400 InvalidRequest: ")) << t;
    }
    if (c.paginas == 1) {
      EXPECT_EQ(textos[0], "el almacén contesta algo que no es una lista: " + s.Base() +
                               "/kobrel: la respuesta ha llegado a medias");
    }
  }
}

// A password that cannot be told from the host is refused before any
// request, and its sentence does not repeat it; a one-letter password that
// an older version stored is covered only where it stands alone.
TEST(S3, ContrasenasQueNoSeLeenYContrasenasCortas) {
  std::atomic<int> pedidas{0};
  pruebas::Servidor s([&](const auto&) {
    ++pedidas;
    return RespuestaHTTP(403, "Forbidden", "<Error><Code>AccessDenied</Code><Message>la clave a no vale</Message></Error>");
  });
  const std::string base = s.Base().substr(std::string_view("http://").size());
  for (const std::string& clave : {"pa/ss-secreta", "pa?ss-secreta", "pa#ss-secreta", "pa%zzss-secreta"}) {
    SCOPED_TRACE(clave);
    const std::string direccion = "http://yo:" + clave + "@" + base;
    auto tienda = Para(direccion, "v", "c");
    ASSERT_FALSE(tienda);
    S3 s3 = Hacia(direccion);
    const std::string textos[] = {tienda.error().Texto(), s3.Traer({}, "a").error().Texto(),
                                  LeerUrl(direccion).error().Texto(), SinClave(direccion)};
    for (const std::string& t : textos) {
      EXPECT_EQ(t.find("ss-secreta"), std::string::npos) << t;
    }
  }
  EXPECT_EQ(pedidas.load(), 0);

  auto corta = Para("http://yo:a@" + base, "v", "c");
  ASSERT_TRUE(corta);
  EXPECT_EQ((*corta)->Traer({}, "a").error().Texto(), "tu almacén no reconoce a este dispositivo (AccessDenied)");
  red::Respuesta r;
  r.estado = 400;
  r.cuerpo = "<Error><Code>InvalidArgument</Code><Message>la clave a no vale</Message></Error>";
  EXPECT_EQ(errorDeRespuesta(r, "tu almacén", {}, "", "a").Texto(),
            "tu almacén contesta 400 InvalidArgument: la clave [oculto] no vale");
}

}  // namespace
}  // namespace almacen
