#include "almacen/url.h"

#include <algorithm>
#include <optional>
#include <utility>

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
  // A secret that cannot be told from the host is never read as one.
  if (auto clave = ComprobarClave(texto); !clave) return std::unexpected(clave.error());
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

constexpr std::string_view kMascara = "xxxxx";

// Where the secret of an address lies, as [desde, hasta): the password of
// "https://id:clave@host", or the whole user part of "https://token@host";
// empty when there is none. After "://" the user part runs to the last "@",
// so a password that holds a raw "/", "?" or "#" is still found whole;
// without "://" it runs to the first of those, and only a password counts.
struct Tramo {
  std::size_t usuario = 0;  // where the user part starts
  std::size_t desde = 0, hasta = 0;
};

Tramo TramoDeLaClave(std::string_view direccion) {
  const std::size_t esquema = direccion.find("://");
  std::size_t inicio = 0, arroba = std::string_view::npos;
  if (esquema != std::string_view::npos) {
    inicio = esquema + 3;
    arroba = direccion.rfind('@');
  } else {
    const std::size_t fin = std::min(direccion.find_first_of("/?#"), direccion.size());
    arroba = direccion.substr(0, fin).rfind('@');
  }
  if (arroba == std::string_view::npos || arroba < inicio) return {};
  const std::size_t dos = direccion.substr(0, arroba).find(':', inicio);
  if (dos == std::string_view::npos) {
    if (esquema == std::string_view::npos) return {};
    return {inicio, inicio, arroba};
  }
  return {inicio, dos + 1, arroba};
}

}  // namespace

std::string SinClave(std::string_view direccion) {
  const Tramo t = TramoDeLaClave(direccion);
  if (t.hasta == t.desde) return std::string(direccion);
  return std::string(direccion.substr(0, t.desde)) + std::string(kMascara) + std::string(direccion.substr(t.hasta));
}

std::string ClaveDe(std::string_view direccion) {
  const Tramo t = TramoDeLaClave(direccion);
  return std::string(direccion.substr(t.desde, t.hasta - t.desde));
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

namespace {

// Where an address sends its requests: scheme and host without regard to
// letter case, and the port, the scheme's own when none is written.
// Nothing for an address that does not read.
std::optional<std::string> Destino(std::string_view direccion) {
  auto url = LeerUrl(comun::unicode::Recortar(direccion));
  if (!url || url->anfitrion.empty()) return std::nullopt;
  const std::string esquema = comun::unicode::Minusculas(url->esquema);
  std::string_view tras = url->anfitrion;
  if (tras.starts_with('[')) tras.remove_prefix(std::min(tras.find(']'), tras.size()));
  const auto dos = tras.rfind(':');
  std::string puerto(dos == std::string_view::npos ? std::string_view() : tras.substr(dos + 1));
  if (puerto.empty()) puerto = esquema == "https" ? "443" : esquema == "http" ? "80" : "";
  return esquema + "://" + comun::unicode::Minusculas(url->Nombre()) + ":" + puerto;
}

}  // namespace

comun::Resultado<std::string> ConLaClaveGuardada(std::string_view escrita, std::string_view guardada) {
  const Tramo t = TramoDeLaClave(escrita);
  if (escrita.substr(t.desde, t.hasta - t.desde) != kMascara) return std::string(escrita);
  const std::string clave = ClaveDe(guardada);
  const auto destino = Destino(escrita);
  if (clave.empty() || !destino || destino != Destino(guardada)) {
    return comun::Falla(
        "Escribe la clave del almacén en lugar de «xxxxx»: la guardada solo vale para el almacén que la tenía, con su "
        "mismo protocolo, servidor y puerto.");
  }
  return std::string(escrita.substr(0, t.desde)) + clave + std::string(escrita.substr(t.hasta));
}

comun::Resultado<void> ComprobarClave(std::string_view direccion, std::size_t minimo) {
  const Tramo t = TramoDeLaClave(direccion);
  if (t.hasta == t.desde) return {};
  if (direccion.substr(t.usuario, t.hasta - t.usuario).find_first_of("/?#") != std::string_view::npos) {
    return comun::Falla(
        "La clave de la dirección del almacén lleva «/», «?» o «#» tal cual: escríbelos como %2F, %3F y %23.");
  }
  // A second "@" leaves it to each reader where the host begins.
  if (direccion.substr(t.usuario, t.hasta - t.usuario).find('@') != std::string_view::npos) {
    return comun::Falla("La clave de la dirección del almacén lleva «@» tal cual: escríbelo como %40.");
  }
  auto leida = Decodificar(direccion.substr(t.desde, t.hasta - t.desde), false);
  if (!leida) {
    return comun::Falla(
        "La clave de la dirección del almacén lleva un «%» sin dos cifras hexadecimales detrás: escríbelo como %25.");
  }
  std::size_t letras = 0;
  for (std::size_t i = 0; i < leida->size(); ++i) letras += (static_cast<unsigned char>((*leida)[i]) & 0xC0) != 0x80;
  if (letras < minimo) {
    return comun::Falla("La clave de la dirección del almacén es demasiado corta: usa una de " + std::to_string(minimo) +
                        " caracteres o más.");
  }
  return {};
}

}  // namespace almacen
