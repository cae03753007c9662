// One download from the download site: redirects followed (ten at most, each
// to an http or https address), the reply read up to its bound.
#include <string>

#include "actualizar/actualizar.h"
#include "red/explicado.h"

namespace actualizar {
namespace {

constexpr std::string_view kSitio = "el sitio de descargas de Kobrel";
constexpr int kMaximoRedirecciones = 10;

bool EsRedireccion(int estado) {
  return estado == 301 || estado == 302 || estado == 303 || estado == 307 || estado == 308;
}

// A file name as one path segment: every byte but the unreserved ones as %XX.
std::string Escapar(std::string_view nombre) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string e;
  for (const unsigned char c : nombre) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      e += static_cast<char>(c);
    } else {
      e += '%';
      e += kHex[c >> 4];
      e += kHex[c & 15];
    }
  }
  return e;
}

std::string Bajas(std::string_view s) {
  std::string b(s);
  for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return b;
}

// The address a Location header leads to from `actual`: absolute, or
// relative to the host or to the current path. Empty when its scheme is
// neither http nor https.
std::string Resolver(const std::string& actual, const std::string& destino) {
  const auto dosPuntos = destino.find(':');
  const auto barra = destino.find('/');
  if (dosPuntos != std::string::npos && (barra == std::string::npos || dosPuntos < barra)) {
    const std::string esquema = Bajas(destino.substr(0, dosPuntos));
    if (esquema != "http" && esquema != "https") return "";
    return esquema + destino.substr(dosPuntos);
  }
  const auto finEsquema = actual.find("://");
  const auto inicioRuta = actual.find('/', finEsquema + 3);
  const std::string origen = actual.substr(0, inicioRuta);
  if (destino.starts_with("//")) return actual.substr(0, finEsquema + 1) + destino;
  if (destino.starts_with("/")) return origen + destino;
  std::string ruta = inicioRuta == std::string::npos ? "/" : actual.substr(inicioRuta);
  ruta = ruta.substr(0, ruta.find_first_of("?#"));
  return origen + ruta.substr(0, ruta.rfind('/') + 1) + destino;
}

}  // namespace

comun::Resultado<std::string> bajarDe(const red::Cliente& cliente, std::string_view direccion,
                                      std::string_view archivo, std::size_t limite) {
  std::string url = std::string(direccion) + Escapar(archivo);
  const comun::Contexto ctx;
  for (int saltos = 0;; ++saltos) {
    red::Peticion p;
    p.url = url;
    p.maximoCuerpo = limite + 1;
    auto r = cliente.Enviar(ctx, p);
    if (!r) return std::unexpected(red::SinConexion(kSitio, r.error()));
    const std::string destino = r->Cabecera("Location");
    if (EsRedireccion(r->estado) && !destino.empty()) {
      if (saltos == kMaximoRedirecciones) {
        return std::unexpected(red::SinConexion(kSitio, comun::Error(url + ": hay demasiadas redirecciones")));
      }
      std::string siguiente = Resolver(url, destino);
      if (siguiente.empty()) {
        return std::unexpected(
            red::SinConexion(kSitio, comun::Error(destino + ": el protocolo de la dirección no vale")));
      }
      url = std::move(siguiente);
      continue;
    }
    if (r->estado != 200) {
      return std::unexpected(red::Explicado(
          std::string(kSitio) + " no contesta bien ahora mismo (error " + std::to_string(r->estado) + ")",
          comun::Error(std::string(direccion) + std::string(archivo) + " responde " + r->LineaDeEstado())));
    }
    if (r->corte) return std::unexpected(*r->corte);
    if (r->excede || r->cuerpo.size() > limite) return comun::Falla(std::string(archivo) + " es demasiado grande");
    return std::move(r->cuerpo);
  }
}

}  // namespace actualizar
