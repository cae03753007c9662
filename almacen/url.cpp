#include "almacen/url.h"

#include <algorithm>
#include <utility>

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
        return comun::Falla("el escape " + Citar(malo) + " no vale");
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
      return std::unexpected(ErrorDeLectura(texto, "lleva un carácter de control"));
    }
  }
  Url url;
  std::string_view resto = texto.substr(0, texto.find('#'));
  // The scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  for (std::size_t i = 0; i < resto.size(); ++i) {
    const char c = resto[i];
    if (EsLetra(c) || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) continue;
    if (c == ':') {
      if (i == 0) return std::unexpected(ErrorDeLectura(texto, "le falta el protocolo delante de los dos puntos"));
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
        return std::unexpected(ErrorDeLectura(texto, "al servidor le falta el cierre " + Citar("]")));
      }
      tras = autoridad.substr(cierre + 1);
      if (!tras.empty() && tras.front() != ':') {
        return std::unexpected(
            ErrorDeLectura(texto, "el puerto " + Citar(tras) + " no vale"));
      }
    }
    if (const auto dos = tras.rfind(':'); dos != std::string_view::npos) {
      for (char c : tras.substr(dos + 1)) {
        if (c < '0' || c > '9') {
          return std::unexpected(ErrorDeLectura(texto, "el puerto " + Citar(tras.substr(dos)) + " no vale"));
        }
      }
    }
    for (char c : autoridad) {
      if (c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
          c == '|' || c == '}') {
        return std::unexpected(
            ErrorDeLectura(texto, "el nombre del servidor no puede llevar " + Citar(std::string(1, c))));
      }
    }
    url.anfitrion = std::string(autoridad);
  } else if (url.esquema.empty() && resto.find(':') < resto.find('/')) {
    return std::unexpected(ErrorDeLectura(texto, "la primera parte del camino no puede llevar dos puntos"));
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
  return comun::Error("la dirección " + Citar(SinClave(texto)) + " no se entiende: " + razon);
}

}  // namespace

namespace {

// Where the password of an address ("https://id:clave@host") lies, as
// [first, second); empty when it has none.
std::pair<std::size_t, std::size_t> TramoDeLaClave(std::string_view direccion) {
  const std::size_t esquema = direccion.find("://");
  const std::size_t inicio = esquema == std::string_view::npos ? 0 : esquema + 3;
  std::size_t fin = direccion.find_first_of("/?#", inicio);
  if (fin == std::string_view::npos) fin = direccion.size();
  const std::size_t arroba = direccion.substr(0, fin).rfind('@');
  if (arroba == std::string_view::npos || arroba < inicio) return {0, 0};
  const std::size_t dos = direccion.substr(0, arroba).find(':', inicio);
  if (dos == std::string_view::npos) return {0, 0};
  return {dos + 1, arroba};
}

}  // namespace

std::string SinClave(std::string_view direccion) {
  const auto [desde, hasta] = TramoDeLaClave(direccion);
  if (hasta == 0) return std::string(direccion);
  return std::string(direccion.substr(0, desde)) + "xxxxx" + std::string(direccion.substr(hasta));
}

std::string ClaveDe(std::string_view direccion) {
  const auto [desde, hasta] = TramoDeLaClave(direccion);
  return std::string(direccion.substr(desde, hasta - desde));
}

std::vector<std::string> ClavesDe(std::string_view direccion) {
  std::vector<std::string> claves;
  std::string escrita = ClaveDe(direccion);
  if (escrita.empty()) return claves;
  auto leida = Decodificar(escrita, false);
  claves.push_back(std::move(escrita));
  if (leida && *leida != claves.front()) claves.push_back(std::move(*leida));
  return claves;
}

}  // namespace almacen
