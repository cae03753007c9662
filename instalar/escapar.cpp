// XML escaping of character data, for the property lists the package writes.
#include "comun/unicode.h"
#include "instalar/instalar.h"

namespace instalar {

namespace {

// The characters XML allows.
bool Permitido(char32_t c) {
  // Left out are the control characters other than tab, line feed and carriage return, the
  // surrogates D800 to DFFF, and FFFE and FFFF.
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

std::string escapar(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size();) {
    // Decoding moves `i` past the bytes it has read; the loop has no step of its own.
    const char32_t c = comun::unicode::Decodificar(texto, i);
    switch (c) {
      case '"': salida += "&#34;"; break;
      case '\'': salida += "&#39;"; break;
      case '&': salida += "&amp;"; break;
      case '<': salida += "&lt;"; break;
      case '>': salida += "&gt;"; break;
      // Written as references because an XML parser may otherwise normalize literal line ends and
      // tabs.
      case '\t': salida += "&#x9;"; break;
      case '\n': salida += "&#xA;"; break;
      case '\r': salida += "&#xD;"; break;
      default: comun::unicode::Codificar(Permitido(c) ? c : comun::unicode::kReemplazo, salida);
    }
  }
  return salida;
}

}  // namespace instalar
