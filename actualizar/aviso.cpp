/*
 * Builds one notice as compact JSON and posts it, turning the outcome into success or a sentence
 * for the user. Avisar refuses an empty address first, then has CuerpoDeAviso check the sizes, so
 * an unacceptable notice fails before any connection. Transport failures and replies outside 2xx
 * get different errors, and only the former are worded by SinConexion.
 */
#include "actualizar/aviso.h"

#include <cstdlib>

#include "actualizar/numeros.h"
#include "comun/formato.h"
#include "comun/json_escritor.h"
#include "comun/unicode.h"
#include "red/cliente.h"
#include "red/explicado.h"

namespace actualizar {
namespace {

constexpr std::string_view kQuien = "Torvanek";
// A longer reply is cut here, not treated as a failure, since its text only serves as detail in an
// error message.
constexpr std::size_t kMaximoRespuesta = 512;

}  // namespace

std::string DireccionDeAvisos(std::string_view version) {
  // The environment variable is consulted only for versions that are not releases.
  if (!numeros(version).publicada) {
    const char* avisos = std::getenv("KOBREL_AVISOS");
    return avisos != nullptr ? avisos : "";
  }
  const std::string_view dominio = KOBREL_DOMINIO_ALMACEN;
  if (dominio.empty()) return "";
  return "https://" + std::string(dominio) + "/_avisos";
}

comun::Resultado<std::string> CuerpoDeAviso(const Aviso& aviso) {
  for (const std::string* t : {&aviso.web, &aviso.que, &aviso.app, &aviso.extension, &aviso.huella}) {
    if (t->size() > kMaximoTextoDeAviso) return comun::Falla("ese aviso no vale");
  }
  comun::json::Escritor w;
  w.Objeto()
      .Clave("web").Texto(aviso.web)
      .Clave("que").Texto(aviso.que)
      .Clave("configuracion").Entero(aviso.configuracion)
      .Clave("app").Texto(aviso.app)
      .Clave("extension").Texto(aviso.extension)
      .Clave("huella").Texto(aviso.huella)
      .FinObjeto();
  // Checked again after encoding, because escaping can lengthen texts that each passed their own
  // limit.
  if (w.Resultado().size() > kMaximoCuerpoDeAviso) return comun::Falla("ese aviso no vale");
  return w.Tomar();
}

comun::Resultado<void> Avisar(const comun::Contexto& ctx, const std::string& direccion, const Aviso& aviso,
                              std::chrono::milliseconds espera) {
  if (direccion.empty()) return comun::Falla("esta app no manda avisos");
  auto cuerpo = CuerpoDeAviso(aviso);
  if (!cuerpo) return std::unexpected(cuerpo.error());
  // Derived from ctx, so whichever ends first, the caller's context or espera, stops the exchange.
  const comun::Contexto plazo = ctx.ConPlazo(espera);
  // No limit of the client's own: the deadline above is the limit.
  const red::Cliente cliente;
  auto r = cliente.Enviar(plazo, {.metodo = "POST",
                                  .url = direccion,
                                  .cabeceras = {{"Content-Type", "application/json"}},
                                  .cuerpo = std::move(*cuerpo),
                                  .maximoCuerpo = kMaximoRespuesta});
  if (!r) return std::unexpected(red::SinConexion(kQuien, r.error()));
  if (r->estado >= 200 && r->estado <= 299) return {};
  return comun::Falla(comun::Formato("Torvanek no lo recoge: %d %s", r->estado,
                                     std::string(comun::unicode::Recortar(r->cuerpo)).c_str()));
}

}  // namespace actualizar
