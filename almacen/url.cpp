#include "almacen/url.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "comun/unicode.h"

namespace almacen {
namespace {

comun::Error ErrorDeLectura(std::string_view texto, const std::string& razon);

int ValorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EsLetra(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

comun::Resultado<std::string> Decodificar(std::string_view s, bool mas) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || ValorHex(s[i + 1]) < 0 || ValorHex(s[i + 2]) < 0) {
        std::string malo(s.substr(i, 3));
        return comun::Falla("invalid URL escape " + Citar(malo));
      }
      r += static_cast<char>(ValorHex(s[i + 1]) * 16 + ValorHex(s[i + 2]));
      i += 2;
    } else if (mas && s[i] == '+') {
      r += ' ';
    } else {
      r += s[i];
    }
  }
  return r;
}

std::string Url::Nombre() const {
  std::string_view a = anfitrion;
  if (a.starts_with('[')) {
    const auto cierre = a.find(']');
    return std::string(a.substr(1, cierre == std::string_view::npos ? std::string_view::npos : cierre - 1));
  }
  const auto dos = a.rfind(':');
  return std::string(dos == std::string_view::npos ? a : a.substr(0, dos));
}

comun::Resultado<Url> LeerUrl(std::string_view texto) {
  for (char c : texto) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return std::unexpected(ErrorDeLectura(texto, "net/url: invalid control character in URL"));
    }
  }
  Url url;
  std::string_view resto = texto.substr(0, texto.find('#'));
  // The scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  for (std::size_t i = 0; i < resto.size(); ++i) {
    const char c = resto[i];
    if (EsLetra(c) || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) continue;
    if (c == ':') {
      if (i == 0) return std::unexpected(ErrorDeLectura(texto, "missing protocol scheme"));
      url.esquema = std::string(resto.substr(0, i));
      resto.remove_prefix(i + 1);
    }
    break;
  }
  if (const auto q = resto.find('?'); q != std::string_view::npos) {
    url.consulta = std::string(resto.substr(q + 1));
    resto = resto.substr(0, q);
  }
  if (resto.starts_with("//")) {
    resto.remove_prefix(2);
    const auto barra = std::min(resto.find('/'), resto.size());
    std::string_view autoridad = resto.substr(0, barra);
    resto.remove_prefix(barra);
    if (const auto arroba = autoridad.rfind('@'); arroba != std::string_view::npos) {
      autoridad.remove_prefix(arroba + 1);
    }
    // The port, when there is one, is digits only.
    std::string_view tras = autoridad;
    if (autoridad.starts_with('[')) {
      const auto cierre = autoridad.find(']');
      if (cierre == std::string_view::npos) {
        return std::unexpected(ErrorDeLectura(texto, "missing ']' in host"));
      }
      tras = autoridad.substr(cierre + 1);
      if (!tras.empty() && tras.front() != ':') {
        return std::unexpected(
            ErrorDeLectura(texto, "invalid port " + Citar(tras) + " after host"));
      }
    }
    if (const auto dos = tras.rfind(':'); dos != std::string_view::npos) {
      for (char c : tras.substr(dos + 1)) {
        if (c < '0' || c > '9') {
          return std::unexpected(ErrorDeLectura(texto, "invalid port " + Citar(tras.substr(dos)) + " after host"));
        }
      }
    }
    for (char c : autoridad) {
      if (c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
          c == '|' || c == '}') {
        return std::unexpected(
            ErrorDeLectura(texto, "invalid character " + Citar(std::string(1, c)) + " in host name"));
      }
    }
    url.anfitrion = std::string(autoridad);
  } else if (url.esquema.empty() && resto.find(':') < resto.find('/')) {
    return std::unexpected(ErrorDeLectura(texto, "first path segment in URL cannot contain colon"));
  }
  url.rutaCruda = std::string(resto);
  auto ruta = Decodificar(resto, false);
  if (!ruta) return std::unexpected(ErrorDeLectura(texto, ruta.error().Texto()));
  url.ruta = std::move(*ruta);
  return url;
}

std::string SinBarrasFinales(std::string_view s) {
  while (s.ends_with('/')) s.remove_suffix(1);
  return std::string(s);
}

namespace {

comun::Error ErrorDeLectura(std::string_view texto, const std::string& razon) {
  return comun::Error("parse " + Citar(SinClave(texto)) + ": " + razon);
}

// One character of a reply as the secret's bytes may be written: its bytes,
// and how many bytes of the reply it takes from `i`.
struct Unidad {
  std::string bytes;
  std::size_t largo = 1;
};

void EnUTF8(char32_t c, std::string& d) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  comun::unicode::Codificar(c, d);
}

// Reads "&#NNN;", "&#xHH;" and the five named XML entities.
bool Referencia(std::string_view t, std::size_t i, Unidad& u) {
  const std::size_t fin = t.find(';', i);
  if (fin == std::string_view::npos || fin - i > 12) return false;
  const std::string_view r = t.substr(i + 1, fin - i - 1);
  static const std::pair<std::string_view, char> kNombres[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [n, c] : kNombres) {
    if (r == n) {
      u = {std::string(1, c), fin - i + 1};
      return true;
    }
  }
  if (r.size() < 2 || r[0] != '#') return false;
  const bool hex = r[1] == 'x' || r[1] == 'X';
  std::string_view cifras = r.substr(hex ? 2 : 1);
  if (cifras.empty()) return false;
  char32_t c = 0;
  for (char d : cifras) {
    const int v = hex ? ValorHex(d) : (d >= '0' && d <= '9' ? d - '0' : -1);
    if (v < 0 || c > 0x10FFFF) return false;
    c = c * (hex ? 16 : 10) + static_cast<char32_t>(v);
  }
  u.bytes.clear();
  EnUTF8(c, u.bytes);
  u.largo = fin - i + 1;
  return true;
}

// Reads a JSON escape: "\uXXXX" (a surrogate pair too) or "\x" for one char.
bool Escape(std::string_view t, std::size_t i, Unidad& u) {
  if (i + 1 >= t.size()) return false;
  const char c = t[i + 1];
  static const std::string_view kSimples = "\"\\/bfnrt";
  static const std::string_view kValores = "\"\\/\b\f\n\r\t";
  if (const auto k = kSimples.find(c); k != std::string_view::npos) {
    u = {std::string(1, kValores[k]), 2};
    return true;
  }
  const auto cuatro = [&](std::size_t j, char32_t& v) {
    if (j + 6 > t.size() || t[j] != '\\' || t[j + 1] != 'u') return false;
    v = 0;
    for (std::size_t k = j + 2; k < j + 6; ++k) {
      const int h = ValorHex(t[k]);
      if (h < 0) return false;
      v = v * 16 + static_cast<char32_t>(h);
    }
    return true;
  };
  char32_t v;
  if (!cuatro(i, v)) return false;
  u.largo = 6;
  char32_t bajo;
  if (v >= 0xD800 && v <= 0xDBFF && cuatro(i + 6, bajo) && bajo >= 0xDC00 && bajo <= 0xDFFF) {
    v = 0x10000 + ((v - 0xD800) << 10) + (bajo - 0xDC00);
    u.largo = 12;
  }
  u.bytes.clear();
  EnUTF8(v, u.bytes);
  return true;
}

Unidad UnidadEn(std::string_view t, std::size_t i) {
  Unidad u;
  if (t[i] == '%' && i + 2 < t.size() && ValorHex(t[i + 1]) >= 0 && ValorHex(t[i + 2]) >= 0) {
    return {std::string(1, static_cast<char>(ValorHex(t[i + 1]) * 16 + ValorHex(t[i + 2]))), 3};
  }
  if (t[i] == '&' && Referencia(t, i, u)) return u;
  if (t[i] == '\\' && Escape(t, i, u)) return u;
  return {std::string(1, t[i]), 1};
}

char Minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string Tapar(std::string texto, std::string_view secreto) {
  if (secreto.empty()) return texto;
  // The reply decoded one unit at a time, each decoded byte knowing the
  // span of the reply it came from.
  std::string claro;
  std::vector<std::size_t> desde, hasta;
  claro.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size();) {
    const Unidad u = UnidadEn(texto, i);
    for (char c : u.bytes) {
      claro += Minuscula(c);
      desde.push_back(i);
      hasta.push_back(i + u.largo);
    }
    i += u.largo;
  }
  std::string buscado;
  for (char c : secreto) buscado += Minuscula(c);
  // The spans to cover, in order and merged.
  std::vector<std::pair<std::size_t, std::size_t>> tapas;
  for (std::size_t k = claro.find(buscado); k != std::string::npos; k = claro.find(buscado, k + 1)) {
    const std::size_t a = desde[k], b = hasta[k + buscado.size() - 1];
    if (!tapas.empty() && a <= tapas.back().second) {
      tapas.back().second = std::max(tapas.back().second, b);
    } else {
      tapas.emplace_back(a, b);
    }
  }
  for (auto it = tapas.rbegin(); it != tapas.rend(); ++it) texto.replace(it->first, it->second - it->first, "[oculto]");
  return texto;
}

std::string SinClave(std::string_view direccion) {
  const std::size_t esquema = direccion.find("://");
  const std::size_t inicio = esquema == std::string_view::npos ? 0 : esquema + 3;
  std::size_t fin = direccion.find_first_of("/?#", inicio);
  if (fin == std::string_view::npos) fin = direccion.size();
  const std::size_t arroba = direccion.substr(0, fin).rfind('@');
  if (arroba == std::string_view::npos || arroba < inicio) return std::string(direccion);
  const std::size_t dos = direccion.substr(0, arroba).find(':', inicio);
  if (dos == std::string_view::npos) return std::string(direccion);
  return std::string(direccion.substr(0, dos + 1)) + "xxxxx" + std::string(direccion.substr(arroba));
}

}  // namespace almacen
