// Replies that say they went well but are not a store's (what a network that
// asks to sign in first answers), and refusals whose body is no plain text.
#include "almacen/respuesta.h"

#include <gtest/gtest.h>

#include "almacen/s3.h"
#include "pruebas/almacen/hacia.h"
#include "pruebas/red/servidor.h"

namespace almacen {
namespace {

using pruebas::Hacia;
using pruebas::RespuestaHTTP;


const std::string kPortal =
    "<!DOCTYPE html>\n<html><head><title>Bienvenido</title></head><body><form>Acepta las condiciones</form></body>"
    "</html>";

// A list reply is a list only with a list's root: a page, an error document
// or another document that comes with a 200 is no empty store.
TEST(NoEsUnAlmacen, UnaListaQueNoEsUnaLista) {
  std::string cuerpo;
  pruebas::Servidor s([&](const auto&) { return RespuestaHTTP(200, "OK", cuerpo); });
  const std::string aLaLista = "tu almacén no contesta como un almacén: a la lista de la bóveda responde con ";
  const std::string conPagina =
      aLaLista +
      "una página web (si esta red pide entrar antes, como la de un hotel o un tren, entra y vuelve a intentarlo)";
  const struct {
    std::string cuerpo, texto;
  } casos[] = {
      {kPortal, conPagina},
      {"<!-- portal --><HTML><body>Conéctate<br></body></HTML>", conPagina},
      {"<html xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>", conPagina},
      {"<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code><Message>no</Message></Error>",
       aLaLista + "un error (AccessDenied)"},
      {"<Error/>", aLaLista + "un error"},
      {"<?xml version=\"1.0\"?><ListAllMyBucketsResult><Buckets/></ListAllMyBucketsResult>",
       aLaLista + "un documento \"ListAllMyBucketsResult\" en vez de una lista"},
      {"<s3:Lista xmlns:s3=\"x\"/>", aLaLista + "un documento \"Lista\" en vez de una lista"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.cuerpo);
    cuerpo = c.cuerpo;
    std::vector<Objeto> objetos;
    std::vector<std::string> carpetas;
    const S3 s3 = Hacia(s.Base());
    for (const auto& r : {s3.Listar({}, "cambios/", "", objetos), s3.Carpetas({}, "cambios/", carpetas)}) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Texto(), c.texto);
      EXPECT_TRUE(r.error().Es(ErrNoEsUnAlmacen));
    }
    EXPECT_TRUE(objetos.empty());
    EXPECT_TRUE(carpetas.empty());
  }
  // A list, with or without a namespace prefix, is still one.
  for (const std::string lista : {"<ListBucketResult/>", "<s3:ListBucketResult xmlns:s3=\"x\"/>"}) {
    cuerpo = lista;
    std::vector<Objeto> objetos;
    EXPECT_TRUE(Hacia(s.Base()).Listar({}, "", "", objetos).has_value()) << lista;
  }
}

// A write is stored only when the store says so: an ETag, and no page.
TEST(NoEsUnAlmacen, UnaSubidaQueNadieConfirma) {
  std::string respuesta;
  pruebas::Servidor s([&](const auto&) { return respuesta; });
  const std::string aLoQueSeSube = "tu almacén no contesta como un almacén: a lo que se sube ";
  const struct {
    std::string respuesta, texto;  // texto empty: stored
  } casos[] = {
      {RespuestaHTTP(200, "OK", "", "ETag: \"9a0364b9e99bb480dd25e1f0284c8555\"\r\n"), ""},
      {RespuestaHTTP(204, "No Content", "", "etag: W/\"1\"\r\n"), ""},
      {RespuestaHTTP(200, "OK", ""), aLoQueSeSube + "no dice que lo haya guardado"},
      {RespuestaHTTP(200, "OK", "<ok/>"), aLoQueSeSube + "no dice que lo haya guardado"},
      {RespuestaHTTP(200, "OK", kPortal, "ETag: \"5f2b\"\r\n"),
       aLoQueSeSube +
           "responde con una página web (si esta red pide entrar antes, como la de un hotel o un tren, entra y vuelve "
           "a intentarlo)"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.respuesta);
    respuesta = c.respuesta;
    auto r = Hacia(s.Base()).Poner({}, "cambios/d1/000000000001", "sellado");
    if (c.texto.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error().Texto();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Texto(), c.texto);
      EXPECT_TRUE(r.error().Es(ErrNoEsUnAlmacen));
    }
  }
}

// A vault registered by a page was registered nowhere.
TEST(NoEsUnAlmacen, UnAltaQueContestaUnaPagina) {
  pruebas::Servidor s([&](const auto&) { return RespuestaHTTP(200, "OK", kPortal); });
  auto r = CrearBoveda({}, s.Base(), "v1", "credencial-de-la-boveda");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Es(ErrNoEsUnAlmacen));
  EXPECT_TRUE(r.error().Texto().starts_with("tu almacén no contesta como un almacén: al alta de la bóveda responde "
                                            "con una página web"))
      << r.error().Texto();
}

std::string Utf16(std::string_view ascii, bool grandeAntes, bool conMarca) {
  std::string r = conMarca ? (grandeAntes ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char c : ascii) {
    r += grandeAntes ? std::string(1, '\0') + c : std::string(1, c) + '\0';
  }
  return r;
}

// A refusal whose body is compressed, binary or in UTF-16: its sentence
// holds no raw byte and no markup; UTF-16 is read as the text it is.
TEST(NoEsUnAlmacen, CuerposDeErrorQueNoSonTextoPlano) {
  const std::string error = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><Error><Code>InvalidArgument</Code>"
                            "<Message>no vale</Message></Error>";
  const std::string gzip("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03\xF3\x48\xCD\xC9\xC9\x07\x00", 17);
  const std::string sinTexto = "tu almacén contesta 400 con algo que no se lee como texto";
  const struct {
    std::string nombre, cuerpo, codificacion, texto;
  } casos[] = {
      {"gzip sin decirlo", gzip, "", sinTexto},
      {"gzip dicho", gzip, "gzip", sinTexto},
      {"comprimido de otra forma", "<Error><Code>X</Code></Error>", " BR ", sinTexto},
      {"binario", std::string("\x00\x01\x02\x03 datos \x04\x05", 14), "", sinTexto},
      {"bytes sueltos", "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89 algo", "", sinTexto},
      {"UTF-16 LE con marca", Utf16(error, false, true), "", "tu almacén contesta 400 InvalidArgument: no vale"},
      {"UTF-16 BE sin marca", Utf16(error, true, false), "identity",
       "tu almacén contesta 400 InvalidArgument: no vale"},
      {"UTF-16 de texto", Utf16("  <p>Peticion mala</p> ", false, false), "", "tu almacén contesta 400 Peticion mala"},
      {"latín-1", "Petici\xF3n mala", "", "tu almacén contesta 400 Petici\xEF\xBF\xBDn mala"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    red::Respuesta r;
    r.estado = 400;
    r.cuerpo = c.cuerpo;
    if (!c.codificacion.empty()) r.cabeceras.emplace_back("Content-Encoding", c.codificacion);
    EXPECT_EQ(errorDeRespuesta(r, "tu almacén", {}, "", "secreto-de-la-boveda").Texto(), c.texto);
  }
}

}  // namespace
}  // namespace almacen
