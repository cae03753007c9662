#include "puente/respuesta.h"

#include "comun/json_escritor.h"
#include "puente/fallo.h"

namespace puente {

std::string Texto(std::string_view s) { return comun::json::Citar(s, true); }
std::string Bool(bool b) { return b ? "true" : "false"; }
std::string Entero(std::int64_t n) { return std::to_string(n); }

std::string Crudo(std::string_view json) {
  // In valid compact JSON these characters can only stand inside strings,
  // where Go's encoder escapes them.
  const std::string compacto = comun::json::Compactar(json);
  std::string r;
  r.reserve(compacto.size());
  for (std::size_t i = 0; i < compacto.size(); ++i) {
    const char c = compacto[i];
    if (c == '<') {
      r += "\\u003c";
    } else if (c == '>') {
      r += "\\u003e";
    } else if (c == '&') {
      r += "\\u0026";
    } else if (c == '\xE2' && i + 2 < compacto.size() && compacto[i + 1] == '\x80' &&
               (compacto[i + 2] == '\xA8' || compacto[i + 2] == '\xA9')) {
      r += compacto[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      r += c;
    }
  }
  return r;
}

std::string Codificar(const Objeto& o) {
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
