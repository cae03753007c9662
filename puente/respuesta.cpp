/*
 * Builds reply text from values already in JSON form: the small helpers make the values, and
 * `Codificar` joins them without quoting them again.
 */
#include "puente/respuesta.h"

#include "comun/json_escritor.h"
#include "puente/fallo.h"

namespace puente {

std::string Texto(std::string_view s) { return comun::json::Citar(s, true); }
std::string Bool(bool b) { return b ? "true" : "false"; }
std::string Entero(std::int64_t n) { return std::to_string(n); }

std::string Crudo(std::string_view json) { return comun::json::Compactar(json, true); }

std::string Codificar(const Objeto& o) {
  // Counts two braces, then two quotes, a colon and a comma per member: {"a":1} reserves 8 bytes
  // and fills 7.
  std::size_t total = 2;
  for (const auto& [clave, valor] : o) total += clave.size() + valor.size() + 4;
  std::string r;
  r.reserve(total);
  r += '{';
  bool primero = true;
  for (const auto& [clave, valor] : o) {
    if (!primero) r += ',';
    primero = false;
    comun::json::AnadirCitado(r, clave, true);
    r += ':';
    r += valor;
  }
  r += '}';
  return r;
}

Objeto conError(const comun::Error& error) {
  Objeto o{{"error", Texto(error.Texto())}};
  if (auto nombre = nombreDelFallo(error)) o["nombre"] = Texto(*nombre);
  return o;
}

}  // namespace puente
