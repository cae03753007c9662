#include "carpeta/normal.h"

#include <algorithm>
#include <cstring>

#include "comun/unicode.h"

namespace carpeta::normal {

namespace {

// Code points whose normal form does not depend on their neighbours: no
// combining class, and no part in a composition with the character before or
// after once their own marks are gone. Latin up to U+02FF, general
// punctuation and symbols (less the combining marks for symbols), variation
// selectors. A text made only of them normalises character by character.
bool Aislado(char32_t c) {
  return c < 0x300 || (c >= 0x2000 && c < 0x2C00 && !(c >= 0x20D0 && c <= 0x20FF)) ||
         (c >= 0xFE00 && c <= 0xFE0F);
}

// The normal form of each isolated code point, computed once.
class TablaAislados {
 public:
  TablaAislados() {
    for (char32_t c = 0; c < 0x300; ++c) Poner(c);
    for (char32_t c = 0x2000; c < 0x2C00; ++c) Poner(c);
    for (char32_t c = 0xFE00; c <= 0xFE0F; ++c) Poner(c);
  }
  const Forma* De(char32_t c) const {
    if (c == comun::unicode::kReemplazo || !Aislado(c)) return nullptr;
    const Forma& f = c < 0x300 ? latinos_[c] : c < 0x2C00 ? simbolos_[c - 0x2000] : selectores_[c - 0xFE00];
    return f.largo == kNoCabe ? nullptr : &f;
  }

 private:
  static constexpr unsigned char kNoCabe = 0xFF;
  void Poner(char32_t c) {
    std::string uno;
    comun::unicode::Codificar(c, uno);
    const std::string normal = Despacio(uno);
    Forma f{{}, kNoCabe};
    // A form longer than its character is left to the whole way.
    if (normal.size() <= uno.size()) {
      f.largo = static_cast<unsigned char>(normal.size());
      std::copy(normal.begin(), normal.end(), f.bytes);
    }
    if (c < 0x300) latinos_[c] = f;
    else if (c < 0x2C00) simbolos_[c - 0x2000] = f;
    else selectores_[c - 0xFE00] = f;
  }
  Forma latinos_[0x300];
  Forma simbolos_[0xC00];
  Forma selectores_[0x10];
};

const TablaAislados& Tabla() {
  static const TablaAislados tabla;
  return tabla;
}

}  // namespace

const Forma* DeAislado(char32_t c) { return Tabla().De(c); }

std::string Despacio(std::string_view texto) {
  std::string descompuesto = comun::unicode::NFD(texto);
  std::string sinMarcas;
  sinMarcas.reserve(descompuesto.size());
  for (std::size_t i = 0; i < descompuesto.size();) {
    std::size_t desde = i;
    char32_t c = comun::unicode::Decodificar(descompuesto, i);
    if (c >= 0x300 && c <= 0x36F && c != 0x303) continue;
    sinMarcas.append(descompuesto, desde, i - desde);
  }
  return comun::unicode::Minusculas(comun::unicode::NFC(sinMarcas));
}

void En(std::string_view texto, std::string& destino) {
  const TablaAislados& tabla = Tabla();
  bool entero = true;
  destino.resize_and_overwrite(texto.size(), [&](char* d, std::size_t) {
    const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
    const auto* const fin = p + texto.size();
    char* o = d;
    while (p < fin) {
      if (fin - p >= 8) {
        std::uint64_t ocho;
        std::memcpy(&ocho, p, 8);
        if ((ocho & 0x8080808080808080ULL) == 0) {
          ocho = MinusculasASCII(ocho);
          std::memcpy(o, &ocho, 8);
          p += 8;
          o += 8;
          continue;
        }
      }
      const unsigned char b = *p;
      if (b < 0x80) {
        *o++ = MinusculaASCII(static_cast<char>(b));
        ++p;
        continue;
      }
      char32_t c;
      if (b >= 0xC2 && b <= 0xDF && fin - p >= 2 && (p[1] & 0xC0) == 0x80) {
        // Two bytes, U+0080 to U+07FF: always well formed.
        c = (static_cast<char32_t>(b & 0x1F) << 6) | (p[1] & 0x3F);
        p += 2;
      } else {
        std::size_t i = static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(texto.data()));
        c = comun::unicode::Decodificar(texto, i);
        p = reinterpret_cast<const unsigned char*>(texto.data()) + i;
      }
      const Forma* f = tabla.De(c);
      if (f == nullptr) {
        entero = false;
        return std::size_t{0};
      }
      for (unsigned char k = 0; k < f->largo; ++k) *o++ = f->bytes[k];
    }
    return static_cast<std::size_t>(o - d);
  });
  if (!entero) destino = Despacio(texto);
}

}  // namespace carpeta::normal
