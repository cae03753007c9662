// The keys of a bridge request: an object made of the input's keys (parted
// by NUL bytes, each given a distinct text value and written with JSON
// escapes where the input byte asks for them). The request is refused
// exactly when two of its keys differ only in letter case; when it is not,
// "op" holds the value of the last key that reads as "op".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "comun/unicode.h"
#include "puente/peticion.h"

namespace {

constexpr std::size_t kMaximo = 4096;

// Each code point upper-cased, then lower-cased.
std::u32string Plegada(std::string_view s) {
  std::u32string d;
  for (std::size_t i = 0; i < s.size();) {
    d += comun::unicode::Minuscula(comun::unicode::Mayuscula(comun::unicode::Decodificar(s, i)));
  }
  return d;
}

// A JSON string for `s`: every character escaped as \uXXXX when `escapar`,
// else only what must be.
std::string Cadena(std::string_view s, bool escapar) {
  std::string d = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = comun::unicode::Decodificar(s, i);
    char buf[16];
    if (c < 0x20 || c == '"' || c == '\\' || (escapar && c < 0x10000)) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      d += buf;
    } else if (escapar) {
      const char32_t v = c - 0x10000;
      std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)),
                    static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
      d += buf;
    } else {
      comun::unicode::Codificar(c, d);
    }
  }
  return d + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t n) {
  if (n == 0 || n > kMaximo) return 0;
  const std::string datos = comun::unicode::Sanear(std::string_view(reinterpret_cast<const char*>(bytes), n));
  std::vector<std::string> claves;
  for (std::size_t i = 0; i <= datos.size();) {
    const std::size_t fin = std::min(datos.find('\0', i), datos.size());
    claves.push_back(datos.substr(i, fin - i));
    i = fin + 1;
  }
  std::string json = "{";
  for (std::size_t k = 0; k < claves.size(); ++k) {
    if (k > 0) json += ",";
    json += Cadena(claves[k], !claves[k].empty() && (static_cast<unsigned char>(claves[k][0]) & 1)) + ":\"v" +
            std::to_string(k) + "\"";
  }
  json += "}";

  bool doble = false;
  std::string op;
  bool hayOp = false;
  for (std::size_t a = 0; a < claves.size(); ++a) {
    for (std::size_t b = a + 1; b < claves.size(); ++b) {
      if (claves[a] != claves[b] && Plegada(claves[a]) == Plegada(claves[b])) doble = true;
    }
    if (comun::unicode::IgualesSinCaso(claves[a], "op")) {
      op = "v" + std::to_string(a);
      hayOp = true;
    }
  }
  const puente::Decodificada d = puente::decodificar(json);
  const bool porCaso =
      d.error && d.error->Texto().starts_with("la petición lleva dos claves que solo se distinguen por las mayúsculas");
  if (porCaso != doble) std::abort();
  if (!d.error && hayOp && d.p.Op != op) std::abort();
  return 0;
}
