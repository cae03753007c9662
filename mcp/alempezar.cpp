#include "mcp/alempezar.h"

#include "comun/unicode.h"
#include "mcp/herramientas.h"

namespace mcp {

namespace {
// At most this many inbox entries go into the text; one fewer at each try.
constexpr int kEntradas = 30;
}  // namespace

std::size_t largo(std::string_view s) { return comun::unicode::UnidadesUTF16(s); }

std::string AlEmpezar(const Opciones& opciones, std::size_t limite) {
  servidor s(opciones);
  // The folder is read once; each try recomposes the same text with one
  // entry fewer, which is what reading it again would give.
  const servidor::lecturaDelPerfil lectura = s.leerPerfil({}, kEntradas);
  for (int recorte = 0; recorte <= kEntradas; ++recorte) {
    resultado r = servidor::componerPerfil(lectura, kEntradas - recorte);
    if (largo(r.texto) <= limite) return std::move(r.texto);
  }
  return texto(s.idioma(), "no-cabe");
}

}  // namespace mcp
