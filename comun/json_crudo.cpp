#include "comun/json_crudo.h"

#include <cstring>

#include "comun/json_lector.h"
#include "comun/unicode.h"

namespace comun::json {

namespace {

bool EsEspacioJSON(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t Espacios(std::string_view t, std::size_t i) {
  while (i < t.size() && EsEspacioJSON(t[i])) ++i;
  return i;
}

// `i` is at an opening quote; returns the position after the closing one.
std::size_t FinDeCadena(std::string_view t, std::size_t i) {
  ++i;
  while (i < t.size()) {
    const void* p = std::memchr(t.data() + i, '"', t.size() - i);
    if (p == nullptr) return t.size();
    const std::size_t comilla = static_cast<std::size_t>(static_cast<const char*>(p) - t.data());
    // The quote is escaped when an odd run of backslashes comes before it.
    std::size_t barras = 0;
    while (comilla - barras > i && t[comilla - barras - 1] == '\\') ++barras;
    if (barras % 2 == 0) return comilla + 1;
    i = comilla + 1;
  }
  return t.size();
}

// `i` is at the first byte of a value; returns the position after it.
std::size_t FinDeValor(std::string_view t, std::size_t i) {
  if (i >= t.size()) return i;
  const char c = t[i];
  if (c == '"') return FinDeCadena(t, i);
  if (c == '{' || c == '[') {
    std::size_t nivel = 0;
    while (i < t.size()) {
      const char d = t[i];
      if (d == '"') {
        i = FinDeCadena(t, i);
        continue;
      }
      ++i;
      if (d == '{' || d == '[') {
        ++nivel;
      } else if (d == '}' || d == ']') {
        if (--nivel == 0) return i;
      }
    }
    return i;
  }
  while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && !EsEspacioJSON(t[i])) ++i;
  return i;
}

}  // namespace

std::string_view SinEspacios(std::string_view texto) {
  std::size_t a = Espacios(texto, 0);
  std::size_t b = texto.size();
  while (b > a && EsEspacioJSON(texto[b - 1])) --b;
  return texto.substr(a, b - a);
}

std::string_view TipoCrudo(std::string_view valor) {
  valor = SinEspacios(valor);
  if (valor.empty()) return "null";
  switch (valor[0]) {
    case '{': return "object";
    case '[': return "array";
    case '"': return "string";
    case 't':
    case 'f': return "bool";
    case 'n': return "null";
    default: return "number";
  }
}

std::vector<MiembroCrudo> Miembros(std::string_view objeto) {
  std::vector<MiembroCrudo> miembros;
  std::size_t i = Espacios(objeto, 0);
  if (i >= objeto.size() || objeto[i] != '{') return miembros;
  i = Espacios(objeto, i + 1);
  while (i < objeto.size() && objeto[i] == '"') {
    const std::size_t finClave = FinDeCadena(objeto, i);
    MiembroCrudo m;
    m.clave = CadenaCruda(objeto.substr(i, finClave - i)).value_or("");
    i = Espacios(objeto, finClave);
    if (i < objeto.size() && objeto[i] == ':') ++i;
    i = Espacios(objeto, i);
    const std::size_t fin = FinDeValor(objeto, i);
    m.valor = objeto.substr(i, fin - i);
    miembros.push_back(std::move(m));
    i = Espacios(objeto, fin);
    if (i < objeto.size() && objeto[i] == ',') i = Espacios(objeto, i + 1);
  }
  return miembros;
}

std::vector<std::string_view> Elementos(std::string_view lista) {
  std::vector<std::string_view> elementos;
  std::size_t i = Espacios(lista, 0);
  if (i >= lista.size() || lista[i] != '[') return elementos;
  i = Espacios(lista, i + 1);
  while (i < lista.size() && lista[i] != ']') {
    const std::size_t fin = FinDeValor(lista, i);
    if (fin == i) break;
    elementos.push_back(lista.substr(i, fin - i));
    i = Espacios(lista, fin);
    if (i < lista.size() && lista[i] == ',') i = Espacios(lista, i + 1);
  }
  return elementos;
}

std::optional<std::string_view> CampoCrudo(const std::vector<MiembroCrudo>& miembros,
                                           std::string_view nombre) {
  std::optional<std::string_view> hallado;
  for (const MiembroCrudo& m : miembros) {
    if (m.clave == nombre || unicode::IgualesSinCaso(m.clave, nombre)) hallado = m.valor;
  }
  return hallado;
}

namespace {

int ValorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at t[i..i+4), or -1.
long Hex4En(std::string_view t, std::size_t i) {
  if (i + 4 > t.size()) return -1;
  long v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    const int h = ValorHex(t[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

std::optional<std::string> CadenaCruda(std::string_view valor) {
  valor = SinEspacios(valor);
  if (valor.empty() || valor[0] != '"' || FinDeCadena(valor, 0) != valor.size() || valor.size() < 2 ||
      valor.back() != '"') {
    return std::nullopt;
  }
  // Decoded in one pass: escapes resolved, invalid UTF-8 and lone surrogate
  // escapes as U+FFFD.
  const std::string_view t = valor.substr(0, valor.size() - 1);
  std::string d;
  d.reserve(t.size() - 1);
  std::size_t i = 1;
  while (i < t.size()) {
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
      if (!unicode::CopiarCodigo(t, i, d)) d += "\xEF\xBF\xBD";
      continue;
    }
    if (i + 1 >= t.size()) return std::nullopt;
    const char e = t[i + 1];
    i += 2;
    switch (e) {
      case '"': d += '"'; break;
      case '\\': d += '\\'; break;
      case '/': d += '/'; break;
      case 'b': d += '\b'; break;
      case 'f': d += '\f'; break;
      case 'n': d += '\n'; break;
      case 'r': d += '\r'; break;
      case 't': d += '\t'; break;
      case 'u': {
        const long v = Hex4En(t, i);
        if (v < 0) return std::nullopt;
        i += 4;
        if (v >= 0xD800 && v <= 0xDBFF && i + 6 <= t.size() && t[i] == '\\' && t[i + 1] == 'u') {
          const long w = Hex4En(t, i + 2);
          if (w >= 0xDC00 && w <= 0xDFFF) {
            unicode::Codificar(static_cast<char32_t>(0x10000 + ((v - 0xD800) << 10) + (w - 0xDC00)), d);
            i += 6;
            break;
          }
        }
        unicode::Codificar(v >= 0xD800 && v <= 0xDFFF ? unicode::kReemplazo : static_cast<char32_t>(v), d);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return d;
}

}  // namespace comun::json
