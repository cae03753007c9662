#include "ventanas/linea.h"

#include "comun/unicode.h"

namespace ventanas {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AnadirU(std::string& d, unsigned v) {
  const char u[6] = {'\\', 'u', kHex[(v >> 12) & 0xF], kHex[(v >> 8) & 0xF], kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
  d.append(u, sizeof u);
}

// Bytes copied as they are: ASCII other than the three HTML characters
// (which valid JSON holds only inside strings).
bool Tal(unsigned char b) { return b < 0x80 && b != '<' && b != '>' && b != '&'; }

}  // namespace

std::string LineaJSON(std::string_view json) {
  std::string d;
  d.reserve(json.size() + json.size() / 8 + 1);
  std::size_t i = 0;
  while (i < json.size()) {
    std::size_t j = i;
    while (j < json.size() && Tal(static_cast<unsigned char>(json[j]))) ++j;
    d.append(json.data() + i, j - i);
    i = j;
    if (i == json.size()) break;
    const unsigned char b = static_cast<unsigned char>(json[i]);
    if (b < 0x80) {
      AnadirU(d, b);
      ++i;
      continue;
    }
    // Decodificar moves i past the character it read, so the loop advances without an increment
    // here.
    const char32_t c = comun::unicode::Decodificar(json, i);
    if (c < 0x10000) {
      AnadirU(d, static_cast<unsigned>(c));
    } else {
      const unsigned v = static_cast<unsigned>(c) - 0x10000;
      AnadirU(d, 0xD800 + (v >> 10));
      AnadirU(d, 0xDC00 + (v & 0x3FF));
    }
  }
  d += '\n';
  return d;
}

std::string LineaJSON(const Mensaje& m) { return LineaJSON(JSON(m)); }
std::string LineaJSON(const Suceso& s) { return LineaJSON(JSON(s)); }

}  // namespace ventanas
