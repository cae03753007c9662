#include "almacen/s3.h"

#include <pugixml.hpp>

#include <charconv>

#include "almacen/respuesta.h"
#include "almacen/url.h"
#include "comun/unicode.h"
#include "red/explicado.h"
#include "red/tapar.h"

namespace almacen {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaximoError = 65536;
// What of a refused reply enters a sentence: a line of its body, or the
// storage's own message.
constexpr std::size_t kMaximoExtracto = 200;
constexpr std::size_t kMaximoMensaje = 400;
constexpr std::size_t kMaximoPagina = std::size_t{32} << 20;
constexpr int kPaginas = 10000;

bool Exito(int estado) { return estado >= 200 && estado < 300; }

bool EsquemaWeb(std::string_view esquema) {
  std::string bajo(esquema);
  for (char& c : bajo) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return bajo == "http" || bajo == "https";
}

// The local part of an element's name ("s3:Code" → "Code").
std::string_view Local(const pugi::xml_node& n) {
  std::string_view nombre = n.name();
  const auto dos = nombre.find(':');
  return dos == std::string_view::npos ? nombre : nombre.substr(dos + 1);
}

// All the character data directly inside an element, pieces joined.
std::string Texto(const pugi::xml_node& n) {
  std::string t;
  for (pugi::xml_node h : n.children()) {
    if (h.type() == pugi::node_pcdata || h.type() == pugi::node_cdata) t += h.value();
  }
  return t;
}

// The document's root element, or none when the text is not XML.
std::optional<pugi::xml_node> Raiz(pugi::xml_document& doc, std::string_view xml, std::string* razon = nullptr) {
  const pugi::xml_parse_result r =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default,
                      pugi::encoding_utf8);
  if (!r) {
    if (razon != nullptr) *razon = "no es XML que se entienda (falla en el byte " + std::to_string(r.offset) + ")";
    return std::nullopt;
  }
  pugi::xml_node raiz = doc.document_element();
  if (!raiz) {
    if (razon != nullptr) *razon = "no trae nada";
    return std::nullopt;
  }
  return raiz;
}

struct Codigos {
  std::string Code, Message, Mudada;
};

Codigos LeerCodigos(std::string_view cuerpo) {
  Codigos c;
  pugi::xml_document doc;
  auto raiz = Raiz(doc, cuerpo);
  if (!raiz) return c;
  for (pugi::xml_node h : raiz->children()) {
    if (h.type() != pugi::node_element) continue;
    const std::string_view n = Local(h);
    if (n == "Code") c.Code = Texto(h);
    if (n == "Message") c.Message = Texto(h);
    if (n == "Mudada") c.Mudada = Texto(h);
  }
  return c;
}

// A signed decimal 64-bit integer: an optional sign, then digits only; out
// of range or anything else is no number.
std::optional<std::int64_t> Entero(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.starts_with('+')) return std::nullopt;
  std::int64_t v = 0;
  const auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || fin != s.data() + s.size()) return std::nullopt;
  return v;
}

// A truth value: 1, t, T, TRUE, true, True, or 0, f, F, FALSE, false, False.
std::optional<bool> Booleano(std::string_view s) {
  for (std::string_view si : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == si) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == no) return false;
  }
  return std::nullopt;
}

// What of a value of a list page enters its error: a short line of its
// text, with the secret covered in the text as sent and in the line. Only
// the start of a long value is read.
constexpr std::size_t kMaximoValor = 64;
constexpr std::size_t kValorLeido = 4096;

std::string Valor(std::string_view t, const Secretos& secretos) {
  std::string leido = secretos.Tapar(std::string(t.substr(0, kValorLeido)));
  return secretos.Tapar(red::Extracto(leido, kMaximoValor));
}

// A line of a reply's text for a sentence: the secrets covered in the text
// as it came and again in the line.
std::string Linea(std::string_view t, std::size_t maximo, const Secretos& secretos) {
  return secretos.Tapar(red::Extracto(secretos.Tapar(std::string(t)), maximo));
}

// The root element of a list reply (ListObjectsV2).
constexpr std::string_view kRaizDeLista = "ListBucketResult";

}  // namespace

Secretos::Secretos(std::string_view uno) {
  if (!uno.empty()) lista.emplace_back(uno);
}

Secretos::Secretos(std::vector<std::string> todos) : lista(std::move(todos)) {}

std::string Secretos::Tapar(std::string texto) const { return red::Tapar(std::move(texto), lista); }

void TaparTambien(Almacen& almacen, std::string_view secreto) {
  if (auto* s3 = dynamic_cast<S3*>(&almacen); s3 != nullptr && !secreto.empty()) s3->Otros.emplace_back(secreto);
}

std::string_view DominioDelFabricante() { return KOBREL_DOMINIO_ALMACEN; }
std::string_view ContactoDelFabricante() { return KOBREL_CONTACTO; }

std::string QuienEsPara(std::string_view direccion, std::string_view dominio) {
  auto url = LeerUrl(direccion);
  if (!url || dominio.empty()) return "tu almacén";
  const std::string host = url->Nombre();
  if (host == dominio || host.ends_with("." + std::string(dominio))) return "el almacén de Torvanek";
  return "tu almacén";
}

std::string QuienEs(std::string_view direccion) { return QuienEsPara(direccion, DominioDelFabricante()); }

comun::Resultado<lista> LeerLista(std::string_view xml, const Secretos& secreto) {
  pugi::xml_document doc;
  std::string razon;
  auto raiz = Raiz(doc, xml, &razon);
  if (!raiz) return comun::Falla(razon);
  // Only a list is a list: an error document, or any other, that comes with
  // a success is something else answering for the store.
  if (const std::string_view nombre = Local(*raiz); nombre != kRaizDeLista) {
    if (nombre == "Error") {
      const std::string codigo = Linea(LeerCodigos(xml).Code, kMaximoValor, secreto);
      return comun::Falla("responde con un error" + (codigo.empty() ? "" : " (" + codigo + ")"), &ErrNoEsUnAlmacen);
    }
    return comun::Falla("responde con un documento " + Citar(Linea(nombre, kMaximoValor, secreto)) +
                            " en vez de una lista",
                        &ErrNoEsUnAlmacen);
  }
  lista l;
  for (pugi::xml_node h : raiz->children()) {
    if (h.type() != pugi::node_element) continue;
    const std::string_view n = Local(h);
    if (n == "Contents") {
      lista::Contenido c;
      for (pugi::xml_node d : h.children()) {
        if (d.type() != pugi::node_element) continue;
        const std::string_view m = Local(d);
        const std::string t = Texto(d);
        if (m == "Key") c.Key = t;
        if (m == "Size") {
          const std::string_view limpio = comun::unicode::Recortar(t);
          if (limpio.empty()) {
            c.Size = 0;
          } else if (auto v = Entero(limpio)) {
            c.Size = *v;
          } else {
            return comun::Falla("el tamaño " + Citar(Valor(limpio, secreto)) + " no es un número entero");
          }
        }
        if (m == "LastModified") {
          auto cuando = comun::tiempo::LeerRFC3339(t);
          if (!cuando) {
            return comun::Falla("«" + Valor(t, secreto) + "» no es una fecha con su hora (como 2006-01-02T15:04:05Z)");
          }
          c.LastModified = *cuando;
        }
      }
      l.Contents.push_back(std::move(c));
    } else if (n == "CommonPrefixes") {
      std::string prefijo;
      for (pugi::xml_node d : h.children()) {
        if (d.type() == pugi::node_element && Local(d) == "Prefix") prefijo = Texto(d);
      }
      l.CommonPrefixes.push_back(std::move(prefijo));
    } else if (n == "IsTruncated") {
      const std::string texto = Texto(h);
      const std::string_view limpio = comun::unicode::Recortar(texto);
      if (limpio.empty()) {
        l.IsTruncated = false;
      } else if (auto b = Booleano(limpio)) {
        l.IsTruncated = *b;
      } else {
        return comun::Falla("«IsTruncated» dice " + Citar(Valor(limpio, secreto)) + " y debería decir true o false");
      }
    } else if (n == "NextContinuationToken") {
      l.NextContinuationToken = Texto(h);
    }
  }
  return l;
}

std::optional<comun::Error> errorDeMudanza(int estado, std::string_view cuerpo, std::string_view quien,
                                           const Secretos& secretos) {
  const Codigos c = LeerCodigos(cuerpo);
  if (c.Code == "BovedaMudada") {
    std::optional<comun::tiempo::Instante> hora;
    if (auto leida = comun::tiempo::LeerRFC3339(c.Mudada)) hora = *leida;
    return Mudada(hora);
  }
  if (c.Code == "BovedaCongelada" || estado == 423) return Error(ErrCongelada);
  if (c.Code == "MudanzaNoVale") {
    return red::Explicado(
        std::string(quien) + " no deja cambiar el código: " + Linea(c.Message, kMaximoMensaje, secretos),
        comun::Error(std::to_string(estado) + " " + c.Code));
  }
  return std::nullopt;
}

bool EsErrorXML(std::string_view cuerpo) {
  pugi::xml_document doc;
  auto raiz = Raiz(doc, cuerpo);
  return raiz && Local(*raiz) == "Error";
}

comun::Error errorDeRespuesta(const red::Respuesta& respuesta, std::string_view quien,
                              const comun::tiempo::Instante& ahora, std::string_view contacto,
                              const Secretos& secretos) {
  // The secrets are covered in the body as it reads as text, and again in
  // every line made from it. A body that is no text enters no sentence.
  const std::optional<std::string> comoTexto =
      CuerpoComoTexto(respuesta, std::string_view(respuesta.cuerpo).substr(0, kMaximoError));
  const std::string cuerpo = secretos.Tapar(comoTexto.value_or(""));
  const int estado = respuesta.estado;
  if (auto mudanza = errorDeMudanza(estado, cuerpo, quien, secretos)) return *mudanza;
  const Codigos c = LeerCodigos(cuerpo);
  const std::string q(quien);
  const std::string codigo = Linea(c.Code, kMaximoExtracto, secretos);
  std::string texto = q + " contesta " + std::to_string(estado) + " ";
  if (!c.Code.empty()) {
    texto += codigo + ": " + Linea(c.Message, kMaximoMensaje, secretos);
  } else if (comoTexto) {
    texto += Linea(cuerpo, kMaximoExtracto, secretos);
  } else {
    texto += std::string(kNoEsTexto);
  }
  const comun::Error plano(std::move(texto));

  if (c.Code == "RequestTimeTooSkewed" ||
      (estado == 403 && red::HoraDesviada(respuesta.Cabecera("Date"), ahora))) {
    return red::Explicado("la hora de este ordenador no está bien, y " + q +
                              " no acepta lo que se firma con ella: pon la fecha y la hora en automático, y se "
                              "arregla sola",
                          red::Par(red::ErrHoraDesviada, plano));
  }
  if (c.Code == "BovedaNoEsta") {
    return red::Explicado("tu bóveda ya no está en " + q +
                              ": se borró allí, o llevaba mucho tiempo sin que ningún dispositivo la usara. Tu "
                              "carpeta sigue entera aquí",
                          red::Par(ErrSinBoveda, plano));
  }
  if (estado == 403) {
    return red::Explicado(q + " no reconoce a este dispositivo (" + codigo + ")", red::Par(ErrNoReconoce, plano));
  }
  if (estado == 507) {
    std::string llena =
        "tu bóveda está llena en " + q + ": lo nuevo de este dispositivo no se sube, y tu carpeta sigue entera aquí";
    if (q == "el almacén de Torvanek" && !contacto.empty()) llena += ". Escribe a " + std::string(contacto);
    return red::Explicado(std::move(llena), red::Par(ErrLlena, plano));
  }
  if (estado == 413) return red::Explicado("lo que se sube es demasiado grande para " + q, plano);
  if (estado >= 500) {
    return red::Explicado(q + " no contesta bien ahora mismo (error " + std::to_string(estado) +
                              "): no se ha perdido nada",
                          red::Par(ErrNoContesta, plano));
  }
  return plano;
}

comun::tiempo::Instante S3::ahora() const { return Ahora ? Ahora() : comun::tiempo::Ahora(); }

const red::Cliente& S3::clienteDeLasPeticiones() const {
  static const red::Cliente porDefecto({.limite = 120s});
  return Cliente ? *Cliente : porDefecto;
}

std::string S3::quien() const { return QuienEs(Direccion); }

Secretos S3::secretos() const {
  Secretos s(Secreto);
  for (const std::string& otro : Otros) {
    if (!otro.empty()) s.lista.push_back(otro);
  }
  return s;
}

comun::Error S3::errorDe(const red::Respuesta& respuesta) const {
  return errorDeRespuesta(respuesta, quien(), ahora(), ContactoDelFabricante(), secretos());
}

comun::Resultado<red::Respuesta> S3::Pedir(const comun::Contexto& ctx, std::string_view metodo,
                                           std::string_view clave, const Consulta& consulta,
                                           const red::Cabeceras& extra, const std::optional<std::string_view>& cuerpo,
                                           std::size_t maximo) const {
  if (auto clave = ComprobarClave(Direccion); !clave) return std::unexpected(clave.error());
  auto url = LeerUrl(SinBarrasFinales(Direccion));
  if (!url || !EsquemaWeb(url->esquema) || url->anfitrion.empty()) {
    return comun::Falla("la dirección del almacén no vale: " + Citar(SinClave(Direccion)));
  }
  std::string ruta = url->ruta + "/" + Cubo;
  if (!clave.empty()) ruta += "/" + std::string(clave);
  const std::string query = consultaCanonica(consulta);
  red::Peticion p;
  p.metodo = std::string(metodo);
  std::string esquema = url->esquema;
  for (char& c : esquema) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  p.url = esquema + "://" + url->anfitrion + codificar(ruta, true) + (query.empty() ? "" : "?" + query);
  p.cabeceras.emplace_back("Host", url->anfitrion);
  for (const auto& cabecera : extra) p.cabeceras.push_back(cabecera);
  if (cuerpo) p.cuerpo = std::string(*cuerpo);
  p.maximoCuerpo = maximo;
  Firmar(p, cuerpo.value_or(""), Clave, Secreto, Region.empty() ? "us-east-1" : Region, ahora());
  auto respuesta = Enviar ? Enviar(ctx, p) : clienteDeLasPeticiones().Enviar(ctx, p);
  if (!respuesta) return std::unexpected(red::SinConexion(quien(), respuesta.error()));
  return respuesta;
}

comun::Resultado<void> S3::Poner(const comun::Contexto& ctx, std::string_view nombre, std::string_view datos) const {
  if (!NombreValido(nombre)) return std::unexpected(NombreQueNoVale(nombre));
  // Written only where no object is: a storage that keeps this condition
  // answers 412 instead of replacing what another writer put there.
  auto r = Pedir(ctx, "PUT", Prefijo + std::string(nombre), {}, {{"If-None-Match", "*"}}, datos, kMaximoError);
  if (!r) return std::unexpected(r.error());
  if (r->estado == 412 || r->estado == 409) return std::unexpected(Error(ErrYaHay));
  if (!Exito(r->estado)) return std::unexpected(errorDe(*r));
  // Stored only when the store says so: a store names what it keeps with
  // an ETag, and never answers a write with a page.
  if (EsPaginaWeb(r->cuerpo)) return std::unexpected(NoEsUnAlmacen(quien(), "a lo que se sube", kPaginaWeb));
  if (r->Cabecera("ETag").empty()) {
    return std::unexpected(NoEsUnAlmacen(quien(), "a lo que se sube", "no dice que lo haya guardado"));
  }
  return {};
}

comun::Resultado<std::string> S3::Traer(const comun::Contexto& ctx, std::string_view nombre) const {
  // A name no device writes, or a content larger than any object: that
  // object's fault, not the store's.
  const auto delObjeto = [](const comun::Error& causa) {
    return std::unexpected(comun::Error::Envolver(causa.Texto(), causa, &ErrDelObjeto));
  };
  if (!NombreValido(nombre)) return delObjeto(NombreQueNoVale(nombre));
  auto r = Pedir(ctx, "GET", Prefijo + std::string(nombre), {}, {}, std::nullopt, kMaximoObjeto);
  if (!r) return std::unexpected(r.error());
  if (r->estado == 404) return std::unexpected(Error(ErrNoEsta));
  if (!Exito(r->estado)) return std::unexpected(errorDe(*r));
  if (r->corte) {
    return std::unexpected(comun::Error::Envolver(
        secretos().Tapar("el almacén ha cortado " + std::string(nombre) + ": " + r->corte->Texto()), *r->corte));
  }
  if (r->excede) return delObjeto(comun::Error(std::string(nombre) + " es demasiado grande"));
  // A store gives back the bytes it was given, never as a page: a page
  // said to be one is someone else answering for the store (a network that
  // asks to sign in first), not a damaged object. An object's own bytes
  // may hold anything, so the page is told by its type and its text both.
  if (comun::unicode::Minusculas(r->Cabecera("Content-Type")).starts_with("text/html") && EsPaginaWeb(r->cuerpo)) {
    return std::unexpected(NoEsUnAlmacen(quien(), "a lo que se baja", kPaginaWeb));
  }
  return std::move(r->cuerpo);
}

comun::Resultado<void> S3::listarPaginas(const comun::Contexto& ctx, std::string_view prefijo, std::string_view despues,
                                  std::string_view delimitador,
                                  const std::function<void(const lista&)>& pagina) const {
  Consulta consulta{{"list-type", {"2"}}, {"prefix", {Prefijo + std::string(prefijo)}}};
  if (!despues.empty()) consulta["start-after"] = {Prefijo + std::string(despues)};
  if (!delimitador.empty()) consulta["delimiter"] = {std::string(delimitador)};
  for (int vuelta = 0; vuelta < kPaginas; ++vuelta) {
    auto r = Pedir(ctx, "GET", "", consulta, {}, std::nullopt, kMaximoPagina);
    if (!r) return std::unexpected(r.error());
    if (!Exito(r->estado)) return std::unexpected(errorDe(*r));
    const std::string noLista = "el almacén contesta algo que no es una lista: ";
    // A page cut short: the client's failure names the host and path alone
    // (never the continuation token of the query), and is covered as any
    // text of a reply.
    if (r->corte) {
      return std::unexpected(comun::Error::Envolver(secretos().Tapar(noLista + r->corte->Texto()), *r->corte));
    }
    if (r->excede) return comun::Falla(noLista + "es más larga de lo que cabe en una página");
    const std::string_view aLaLista = "a la lista de la bóveda";
    if (EsPaginaWeb(r->cuerpo)) return std::unexpected(NoEsUnAlmacen(quien(), aLaLista, kPaginaWeb));
    auto l = LeerLista(r->cuerpo, secretos());
    if (!l && l.error().Es(ErrNoEsUnAlmacen)) {
      return std::unexpected(NoEsUnAlmacen(quien(), aLaLista, l.error().Texto()));
    }
    if (!l) return comun::Falla(noLista + l.error().Texto());
    pagina(*l);
    if (!l->IsTruncated || l->NextContinuationToken.empty()) return {};
    consulta["continuation-token"] = {l->NextContinuationToken};
  }
  return comun::Falla("la lista del almacén no se acaba");
}

comun::Resultado<void> S3::Listar(const comun::Contexto& ctx, std::string_view prefijo, std::string_view despues,
                                  std::vector<Objeto>& objetos) const {
  return listarPaginas(ctx, prefijo, despues, "", [&](const lista& l) {
    for (const lista::Contenido& c : l.Contents) {
      if (!c.Key.starts_with(Prefijo)) continue;
      const std::string_view nombre = std::string_view(c.Key).substr(Prefijo.size());
      if (!(nombre > despues) || nombre.empty()) continue;
      if (!nombre.starts_with(prefijo) || nombre.ends_with('/')) continue;
      objetos.push_back({std::string(nombre), c.Size, c.LastModified});
    }
  });
}

comun::Resultado<void> S3::Carpetas(const comun::Contexto& ctx, std::string_view prefijo,
                                    std::vector<std::string>& carpetas) const {
  return listarPaginas(ctx, prefijo, "", "/", [&](const lista& l) {
    for (const std::string& p : l.CommonPrefixes) {
      if (p.starts_with(Prefijo)) carpetas.push_back(p.substr(Prefijo.size()));
    }
  });
}

comun::Resultado<void> S3::Congelar(const comun::Contexto& ctx, std::string_view a) const {
  return mudanza(ctx, "congelar", a);
}

comun::Resultado<void> S3::Mudar(const comun::Contexto& ctx, std::string_view a) const {
  return mudanza(ctx, "mudar", a);
}

}  // namespace almacen
