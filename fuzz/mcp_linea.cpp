// One line of the MCP server, with no memory folder: every answer is one
// line of UTF-8 JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "comun/json_lector.h"
#include "comun/unicode.h"
#include "mcp/mcp.h"

// Gives each input a server of its own and checks the one answer it writes for that line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  std::string_view linea(reinterpret_cast<const char*>(datos), n);
  // A newline would make the input several lines, so it is skipped.
  if (linea.find('\n') != std::string_view::npos) return 0;
  linea = comun::unicode::Recortar(linea);
  if (linea.empty()) return 0;
  mcp::Opciones o;
  o.Version = "9.9.9";
  o.Carpeta = []() -> comun::Resultado<std::string> { return comun::Falla("sin carpeta"); };
  o.Hoy = [] { return std::string("2026-01-02"); };
  mcp::servidor s(o);
  const std::string respuesta = mcp::escribir(s.atenderLinea(linea));
  // An empty text stands for no answer and is allowed; it would fail the JSON check below.
  if (respuesta.empty()) return 0;
  if (respuesta.find('\n') != std::string::npos) std::abort();
  if (!comun::unicode::EsValido(respuesta)) std::abort();
  if (!comun::json::Validar(respuesta)) std::abort();
  return 0;
}
