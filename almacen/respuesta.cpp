#include "almacen/respuesta.h"

#include <algorithm>

#include "almacen/almacen.h"
#include "comun/unicode.h"
#include "red/explicado.h"

namespace almacen {
namespace {

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
// How much of a body is looked at for the start of a page.
constexpr std::size_t kCabezaDePagina = 1024;

// UTF-16 of the given byte order as UTF-8; an unpaired surrogate becomes
// U+FFFD, a last odd byte is dropped.
std::string DeUtf16(std::string_view s, bool grandeAntes) {
  std::string r;
  r.reserve(s.size());
  const auto unidad = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(s[i]);
    const auto b = static_cast<unsigned char>(s[i + 1]);
    return grandeAntes ? (a << 8 | b) : (b << 8 | a);
  };
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    char32_t c = unidad(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < s.size()) {
      const char32_t bajo = unidad(i + 2);
      if (bajo >= 0xDC00 && bajo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (bajo - 0xDC00);
        i += 2;
      }
    }
    comun::unicode::Codificar(c, r);  // a lone surrogate becomes U+FFFD
  }
  return r;
}

// Which byte order a body without a byte-order mark is UTF-16 in, told by
// the zero bytes of its first characters (text in the ASCII range has one
// in every pair): 1 big end first, 2 little end first, 0 none.
int OrdenSinMarca(std::string_view s) {
  const std::size_t pares = std::min<std::size_t>(s.size() / 2, 32);
  if (pares == 0) return 0;
  std::size_t antes = 0, despues = 0;
  for (std::size_t i = 0; i < pares; ++i) {
    antes += s[2 * i] == '\0' && s[2 * i + 1] != '\0';
    despues += s[2 * i] != '\0' && s[2 * i + 1] == '\0';
  }
  if (antes * 4 >= pares * 3) return 1;
  if (despues * 4 >= pares * 3) return 2;
  return 0;
}

bool Binario(std::string_view s) {
  if (s.find('\0') != std::string_view::npos) return true;
  std::size_t raros = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t antes = i;
    const char32_t c = comun::unicode::Decodificar(s, i);
    const bool invalido = c == comun::unicode::kReemplazo && !s.substr(antes).starts_with("\xEF\xBF\xBD");
    raros += invalido || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
  }
  return raros * 8 > s.size();
}

}  // namespace

comun::Error NoEsUnAlmacen(std::string_view quien, std::string_view aQue, std::string_view responde) {
  return red::Explicado(std::string(quien) + " no contesta como un almacén: " + std::string(aQue) + " " +
                            std::string(responde),
                        Error(ErrNoEsUnAlmacen));
}

bool EsPaginaWeb(std::string_view cuerpo) {
  std::string cabeza = comun::unicode::Minusculas(cuerpo.substr(0, kCabezaDePagina));
  std::string_view c = cabeza;
  if (c.starts_with(kBomUtf8)) c.remove_prefix(kBomUtf8.size());
  while (!c.empty() && (c.front() == ' ' || c.front() == '\t' || c.front() == '\r' || c.front() == '\n')) {
    c.remove_prefix(1);
  }
  return c.starts_with("<!doctype html") || c.find("<html") != std::string_view::npos;
}

std::optional<std::string> CuerpoComoTexto(const red::Respuesta& respuesta, std::string_view cuerpo) {
  const std::string codificacion =
      comun::unicode::Minusculas(comun::unicode::Recortar(respuesta.Cabecera("Content-Encoding")));
  if (!codificacion.empty() && codificacion != "identity") return std::nullopt;
  if (cuerpo.starts_with("\x1F\x8B")) return std::nullopt;
  std::string texto;
  if (cuerpo.starts_with("\xFE\xFF") || cuerpo.starts_with("\xFF\xFE")) {
    texto = DeUtf16(cuerpo.substr(2), cuerpo.front() == '\xFE');
  } else if (const int orden = OrdenSinMarca(cuerpo); orden != 0) {
    texto = DeUtf16(cuerpo, orden == 1);
  } else {
    texto = std::string(cuerpo.starts_with(kBomUtf8) ? cuerpo.substr(kBomUtf8.size()) : cuerpo);
  }
  if (Binario(texto)) return std::nullopt;
  return texto;
}

}  // namespace almacen
