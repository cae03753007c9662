// Reply objects. Every reply is one JSON object, written compact with its
// keys in ascending byte order; in strings "<", ">", "&", U+2028 and U+2029
// are written as \u escapes. A reply object here maps each key to its value
// already in JSON form, so callbacks can hand back any JSON value.
#ifndef KOBREL_PUENTE_RESPUESTA_H_
#define KOBREL_PUENTE_RESPUESTA_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "comun/error.h"

namespace puente {

// Key -> JSON value. std::map keeps the keys in byte order.
using Objeto = std::map<std::string, std::string>;

// JSON values for an Objeto.
std::string Texto(std::string_view s);
std::string Bool(bool b);
std::string Entero(std::int64_t n);
// A JSON value received from outside (valid JSON), compacted and escaped as
// every reply is.
std::string Crudo(std::string_view json);

// The object's bytes.
std::string Codificar(const Objeto& o);

// The error reply for `error`: "error" with its text and, for a named
// failure, "nombre" with its name.
Objeto conError(const comun::Error& error);

}  // namespace puente

#endif  // KOBREL_PUENTE_RESPUESTA_H_
