// The S3 store's listing over scripted replies: pages that hand a secret
// over as their continuation token, pages cut short, refusals that quote the
// request (its query carries the token) or the secret itself, transport
// failures. Whatever the script, the listing ends, and no error it gives
// holds the secret in any letter case or grows past a short sentence.
//
// The input's first byte gives the secret's length (16 to 47) and whether it
// is the store's credential or a secret of its address; the bytes after it
// the secret's letters and digits. The rest is the script: replies parted by
// 0xFF, each a byte of switches and the text of its body.
//   switches & 7:  0, 1 a page; 2 a page cut short; 3 a 400 refusal; 4 a 503
//                  refusal; 5 a 403 with the text as its code; 6 a transport
//                  failure; 7 a page that is not XML at all
//   switches & 8:  the page hands the secret over as its continuation token
//   switches & 16: the page says it is truncated
//   switches & 32: the body quotes the request line
//   switches & 64: the body quotes the secret
// Once the script runs out, the store answers an empty last page.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "almacen/s3.h"
#include "fuzz/secreto.h"
#include "red/cliente.h"
#include "red/tapar.h"

namespace {

constexpr std::size_t kMaximo = std::size_t{1} << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t n) {
  if (n < 2 || n > kMaximo) return 0;
  const std::string_view datos(reinterpret_cast<const char*>(bytes), n);
  const auto primero = static_cast<unsigned char>(datos[0]);
  const std::size_t largo = 16 + primero % 32;
  if (n < 1 + largo) return 0;
  const std::string secreto = fuzz::Secreto(datos.substr(1, largo));

  std::vector<std::string_view> guion;
  for (std::string_view resto = datos.substr(1 + largo); !resto.empty();) {
    const std::size_t corte = std::min(resto.find('\xFF'), resto.size());
    guion.push_back(resto.substr(0, corte));
    resto.remove_prefix(std::min(corte + 1, resto.size()));
  }

  std::size_t siguiente = 0;
  almacen::S3 s3;
  s3.Direccion = "http://127.0.0.1:9";
  s3.Cubo = "kobrel";
  s3.Clave = "v";
  s3.Prefijo = "v/";
  if (primero & 0x80) {
    s3.Secreto = "0123456789abcdef0123456789abcdef";
    s3.Otros = {secreto};
  } else {
    s3.Secreto = secreto;
  }
  s3.Ahora = [] { return comun::tiempo::Instante{1930277106, 0, 0}; };
  s3.Enviar = [&](const comun::Contexto&, const red::Peticion& p) -> comun::Resultado<red::Respuesta> {
    const std::string url = red::UrlParaErrores(p.url);
    red::Respuesta r;
    r.estado = 200;
    if (siguiente >= guion.size()) {
      r.cuerpo = "<ListBucketResult><IsTruncated>false</IsTruncated></ListBucketResult>";
      return r;
    }
    std::string_view paso = guion[siguiente++];
    const unsigned interruptores = paso.empty() ? 0 : static_cast<unsigned char>(paso[0]);
    if (!paso.empty()) paso.remove_prefix(1);
    std::string texto(paso);
    if (interruptores & 32) texto += " " + p.metodo + " " + p.url;
    if (interruptores & 64) texto.insert(texto.size() / 2, secreto);
    switch (interruptores & 7) {
      case 3:
      case 4:
        r.estado = (interruptores & 7) == 3 ? 400 : 503;
        r.cuerpo = "<Error><Code>Fallo</Code><Message>" + texto + "</Message></Error>";
        return r;
      case 5:
        r.estado = 403;
        r.cuerpo = "<Error><Code>" + texto + "</Code></Error>";
        return r;
      case 6:
        return comun::Falla(url + ": la conexión se ha cortado");
      case 7:
        r.cuerpo = texto;
        return r;
      default:
        break;
    }
    r.cuerpo = "<ListBucketResult>" + texto;
    if (interruptores & 8) r.cuerpo += "<NextContinuationToken>" + secreto + "</NextContinuationToken>";
    if (interruptores & 16) r.cuerpo += "<IsTruncated>true</IsTruncated>";
    if ((interruptores & 7) == 2) {
      r.cuerpo.resize(r.cuerpo.size() / 2);
      r.corte = comun::Error(url + ": la respuesta ha llegado a medias");
    } else {
      r.cuerpo += "</ListBucketResult>";
    }
    return r;
  };

  std::vector<almacen::Objeto> objetos;
  if (auto l = s3.Listar({}, "cambios/", "", objetos); !l) fuzz::ErrorSinSecreto(l.error().Texto(), secreto);
  siguiente = 0;
  std::vector<std::string> carpetas;
  if (auto c = s3.Carpetas({}, "cambios/", carpetas); !c) fuzz::ErrorSinSecreto(c.error().Texto(), secreto);
  return 0;
}
