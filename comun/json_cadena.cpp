#include "comun/json_cadena.h"

#include "comun/unicode.h"

namespace comun::json {

namespace {

int ValorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of "\uXXXX" at t[i], or -1.
long Unidad(std::string_view t, std::size_t i) {
  // The bounds test comes first, so LeerEscapeU may ask for a second unit at the very end of t and
  // get -1.
  if (i + 6 > t.size() || t[i] != '\\' || t[i + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int h = ValorHex(t[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

EscapeU LeerEscapeU(std::string_view t, std::size_t i) {
  const long v = Unidad(t, i);
  if (v < 0) return {};
  if (v >= 0xD800 && v <= 0xDBFF) {
    const long w = Unidad(t, i + 6);
    if (w >= 0xDC00 && w <= 0xDFFF) {
      return {static_cast<char32_t>(0x10000 + ((v - 0xD800) << 10) + (w - 0xDC00)), 12};
    }
  }
  return {static_cast<char32_t>(v), 6};
}

std::optional<std::string> Desescapar(std::string_view t, bool* perdida) {
  if (perdida) *perdida = false;
  auto reemplazo = [&](std::string& d) {
    unicode::Codificar(unicode::kReemplazo, d);
    if (perdida) *perdida = true;
  };
  std::string d;
  d.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    // Runs of plain ASCII are copied whole.
    std::size_t j = i;
    while (j < t.size()) {
      const unsigned char c = static_cast<unsigned char>(t[j]);
      if (c < 0x20 || c >= 0x80 || c == '\\') break;
      ++j;
    }
    d.append(t.data() + i, j - i);
    i = j;
    if (i == t.size()) break;
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c < 0x20) return std::nullopt;
    if (c >= 0x80) {
      // The loop counts on CopiarCodigo to move i, on failure too, since nothing here does.
      if (!unicode::CopiarCodigo(t, i, d)) reemplazo(d);
      continue;
    }
    if (i + 1 >= t.size()) return std::nullopt;
    if (t[i + 1] == 'u') {
      const EscapeU u = LeerEscapeU(t, i);
      if (u.largo == 0) return std::nullopt;
      if (u.Solitario()) {
        reemplazo(d);
      } else {
        unicode::Codificar(u.codigo, d);
      }
      i += u.largo;
      continue;
    }
    static constexpr std::string_view kLetras = "\"\\/bfnrt";
    // Parallel to kLetras: n is at position 5 there, and position 5 here is the line feed.
    static constexpr std::string_view kValores = "\"\\/\b\f\n\r\t";
    const auto k = kLetras.find(t[i + 1]);
    if (k == std::string_view::npos) return std::nullopt;
    d += kValores[k];
    i += 2;
  }
  return d;
}

}  // namespace comun::json
