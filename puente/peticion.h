// One bridge request and how it is decoded.
//
// A request is a JSON object; every key is optional and matched to its field
// without regard to letter case, keys of no field are ignored, a key given
// twice counts with its last value (two keys of one object that differ only
// in letter case, "op" and "OP", make the request undecodable), and invalid UTF-8 in strings becomes
// U+FFFD. A value of the wrong JSON type (a string for "desde", a number for
// "ruta", a number with a fraction or beyond 64 bits for "desde") makes the
// request undecodable; the fields read before and after it are still filled,
// so the reply can carry the request's "id". The body `null` is a request
// with no keys.
#ifndef KOBREL_PUENTE_PETICION_H_
#define KOBREL_PUENTE_PETICION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comun/error.h"

namespace puente {

// A health notice from the extension ("aviso").
struct AvisoDeSalud {
  std::string Web;                 // "web": the chat site's key
  std::string Que;                 // "que": what happened
  std::int64_t Configuracion = 0;  // "configuracion": the site configuration's version
  std::string Extension;           // "extension": the extension's version
  std::string Huella;              // "huella": a fingerprint of the page's shape
};

struct peticion {
  std::optional<std::string> ID;  // "id", its raw JSON text
  std::string Op;                 // "op"
  std::string Ruta;               // "ruta"
  std::int64_t Desde = 0;         // "desde"
  std::string Datos;              // "datos" (base64)
  std::string Programa;           // "programa"
  std::string Idioma;             // "idioma"
  bool Prisa = false;             // "prisa"
  bool Ya = false;                // "ya"
  std::optional<AvisoDeSalud> Aviso;         // "aviso"
  std::string Pagina;                        // "pagina"
  std::string Linea;                         // "linea"
  std::string Cliente;                       // "cliente"
  std::string Aspecto;                       // "aspecto"
  std::optional<std::string> Base;           // "base" (base64); null is absent
  std::string Extension;                     // "extension"
  std::optional<std::string> Preferencias;   // "preferencias", raw JSON
  std::optional<std::string> Informe;        // "informe", raw JSON
  std::string Web;                           // "web"
  std::string Parte;                         // "parte"
};

struct Decodificada {
  peticion p;
  std::optional<comun::Error> error;  // set when the body is not a request
};

// Decodes one request body.
Decodificada decodificar(std::string_view cuerpo);

}  // namespace puente

#endif  // KOBREL_PUENTE_PETICION_H_
