// The storage service's own requests: registering a vault, and freezing and
// moving one during a code change.
//
//   POST <address>/_bovedas            unsigned  {"credencial":"…","id":"…"}
//   POST <address>/_mudanza/congelar   signed    {"a":"<new vault ID>"}
//   POST <address>/_mudanza/mudar      signed    {"a":"<new vault ID>"}
//
// The address keeps its own path in front; there is no bucket and no query.
#include <chrono>

#include "almacen/respuesta.h"
#include "almacen/s3.h"
#include "almacen/url.h"
#include "comun/json_escritor.h"
#include "red/explicado.h"
#include "red/tapar.h"

namespace almacen {
namespace {

using namespace std::chrono_literals;

// What of a refused registration enters its sentence.
constexpr std::size_t kMaximoExtracto = 200;

}  // namespace

comun::Resultado<void> CrearBoveda(const comun::Contexto& ctx, std::string_view direccion, std::string_view id,
                                   std::string_view credencial) {
  static const red::Cliente cliente({.limite = 30s});
  comun::json::Escritor cuerpo;
  cuerpo.Objeto().Clave("credencial").Texto(credencial).Clave("id").Texto(id).FinObjeto();
  const std::string base = SinBarrasFinales(direccion);
  if (auto url = LeerUrl(base + "/_bovedas"); !url) {
    return std::unexpected(comun::Error::Envolver("la dirección del almacén no vale: " + url.error().Texto(), url.error()));
  }
  red::Peticion p;
  p.metodo = "POST";
  p.url = base + "/_bovedas";
  p.cabeceras = {{"Content-Type", "application/json"}};
  p.cuerpo = cuerpo.Tomar();
  p.maximoCuerpo = 1024;
  auto r = cliente.Enviar(ctx, p);
  if (!r) return std::unexpected(red::SinConexion(QuienEs(direccion), r.error()));
  if (r->estado == 403) return std::unexpected(Error(ErrNoAdmite));
  // A success whose body is a store's refusal is a refusal.
  if (r->estado >= 200 && r->estado < 300 && !EsErrorXML(r->cuerpo)) {
    if (EsPaginaWeb(r->cuerpo)) {
      return std::unexpected(NoEsUnAlmacen(QuienEs(direccion), "al alta de la bóveda", kPaginaWeb));
    }
    return {};
  }
  // The credential, and the secret of an address that carries one (as
  // written and as the server reads it), are covered in the body as it reads
  // as text, before it loses its markup, and again in the line made of it.
  std::vector<std::string> secretos = ClavesDe(direccion);
  secretos.emplace_back(credencial);
  const auto tapar = [&](std::string t) { return red::Tapar(std::move(t), secretos); };
  const auto comoTexto = CuerpoComoTexto(*r, std::string_view(r->cuerpo).substr(0, 1024));
  const std::string texto = comoTexto ? tapar(red::Extracto(tapar(*comoTexto), kMaximoExtracto))
                                      : std::string(kNoEsTexto);
  return comun::Falla("el almacén no da de alta la bóveda: " + std::to_string(r->estado) + " " + texto);
}

comun::Resultado<void> S3::mudanza(const comun::Contexto& ctx, std::string_view accion, std::string_view a) const {
  comun::json::Escritor cuerpo;
  cuerpo.Objeto().Clave("a").Texto(a).FinObjeto();
  const std::string destino = SinBarrasFinales(Direccion) + "/_mudanza/" + std::string(accion);
  auto url = LeerUrl(destino);
  if (!url) {
    return std::unexpected(comun::Error::Envolver("la dirección del almacén no vale: " + url.error().Texto(), url.error()));
  }
  red::Peticion p;
  p.metodo = "POST";
  p.url = destino;
  p.cabeceras = {{"Host", url->anfitrion}, {"Content-Type", "application/json"}};
  p.cuerpo = cuerpo.Tomar();
  p.maximoCuerpo = 65536;
  Firmar(p, *p.cuerpo, Clave, Secreto, Region.empty() ? "us-east-1" : Region, ahora());
  auto r = Enviar ? Enviar(ctx, p) : clienteDeLasPeticiones().Enviar(ctx, p);
  if (!r) return std::unexpected(red::SinConexion(quien(), r.error()));
  if (r->estado == 404) {
    return std::unexpected(red::Explicado(
        quien() + " no sabe cambiar el código de una memoria: hace falta una versión más nueva de su programa",
        comun::Error("404 en /_mudanza/" + std::string(accion))));
  }
  if (r->estado >= 200 && r->estado < 300) return {};
  return std::unexpected(errorDe(*r));
}

}  // namespace almacen
