#include "carpeta/criba.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "carpeta/normal.h"
#include "comun/unicode.h"

namespace carpeta {

namespace {

using V = unsigned char __attribute__((vector_size(16)));

V Cargar(const char* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

V Todos(unsigned char b) { return V{} + b; }

// Calls `cada(k)` for every lane k of `v` that is not zero, in order.
template <typename F>
void CadaCarril(V v, F&& cada) {
  std::uint64_t dos[2];
  std::memcpy(dos, &v, sizeof dos);
  for (int mitad = 0; mitad < 2; ++mitad) {
    for (std::uint64_t x = dos[mitad]; x != 0;) {
      const int k = std::countr_zero(x) / 8;
      cada(mitad * 8 + k);
      x &= ~(std::uint64_t{0xFF} << (k * 8));
    }
  }
}

bool Cero(V v) {
  std::uint64_t dos[2];
  std::memcpy(dos, &v, sizeof dos);
  return (dos[0] | dos[1]) == 0;
}

// The code point at texto[i], i moved past it: U+FFFD for an invalid byte.
char32_t Leer(std::string_view texto, std::size_t& i) {
  const auto b = static_cast<unsigned char>(texto[i]);
  if (b >= 0xC2 && b <= 0xDF && i + 1 < texto.size() && (static_cast<unsigned char>(texto[i + 1]) & 0xC0) == 0x80) {
    const char32_t c = (static_cast<char32_t>(b & 0x1F) << 6) | (static_cast<unsigned char>(texto[i + 1]) & 0x3F);
    i += 2;
    return c;
  }
  return comun::unicode::Decodificar(texto, i);
}

// The form of `c` as this pass sees it: an isolated code point's normal
// form; nothing for a combining mark that the normal form drops (with no
// U+0303 in the line, which is not isolated, a decomposed text normalises
// as if the marks were not there); nothing for U+0303 too when every word
// is ASCII (`sinTilde`): the ñ it makes with the letter before, taken as n,
// is in no such word, so the line may only be given more often; a
// pictograph (U+1F000 to U+1FAFF: no decomposition, no case, no part in a
// composition) as itself, written into `propia`; nullptr for anything else.
const normal::Forma* FormaDe(char32_t c, normal::Forma& propia, bool sinTilde) {
  static constexpr normal::Forma kNada{{}, 0};
  if (c >= 0x300 && c <= 0x36F && (c != 0x303 || sinTilde)) return &kNada;
  if (c >= 0x1F000 && c <= 0x1FAFF) {
    propia.bytes[0] = static_cast<char>(0xF0);
    propia.bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    propia.bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    propia.bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    propia.largo = 4;
    return &propia;
  }
  return normal::DeAislado(c);
}

// The bytes of the UTF-8 sequence that `lider` starts.
std::size_t LargoDe(unsigned char lider) {
  return lider < 0x80 ? 1 : lider < 0xE0 ? 2 : lider < 0xF0 ? 3 : 4;
}

// Whether `resto` (the start of a word) ends where texto[.., pos) ends, in
// normal form; true also where that cannot be told here.
bool Izquierda(std::string_view resto, std::string_view texto, std::size_t pos, bool sinTilde) {
  while (!resto.empty()) {
    if (pos == 0) return false;
    const char b = texto[pos - 1];
    if (b == '\n') return false;
    if (static_cast<unsigned char>(b) < 0x80) {
      if (normal::MinusculaASCII(b) != resto.back()) return false;
      resto.remove_suffix(1);
      --pos;
      continue;
    }
    std::size_t q = pos - 1;
    while (q > 0 && pos - q < 4 && (static_cast<unsigned char>(texto[q]) & 0xC0) == 0x80) --q;
    std::size_t i = q;
    const char32_t c = Leer(texto, i);
    if (i != pos) return true;  // not one well-formed code point: left to the exact test
    normal::Forma propia;
    const normal::Forma* f = FormaDe(c, propia, sinTilde);
    if (f == nullptr) return true;
    const std::string_view forma = f->Vista();
    if (!forma.empty() && resto.size() <= forma.size()) return forma.ends_with(resto);
    if (!resto.ends_with(forma)) return false;
    resto.remove_suffix(forma.size());
    pos = q;
  }
  return true;
}

// Whether `resto` (the end of a word) starts where texto[pos, ..) starts, in
// normal form; true also where that cannot be told here.
bool Derecha(std::string_view resto, std::string_view texto, std::size_t pos, bool sinTilde) {
  while (!resto.empty()) {
    if (pos >= texto.size()) return false;
    const char b = texto[pos];
    if (b == '\n') return false;
    if (static_cast<unsigned char>(b) < 0x80) {
      if (normal::MinusculaASCII(b) != resto.front()) return false;
      resto.remove_prefix(1);
      ++pos;
      continue;
    }
    normal::Forma propia;
    const normal::Forma* f = FormaDe(Leer(texto, pos), propia, sinTilde);
    if (f == nullptr) return true;
    const std::string_view forma = f->Vista();
    if (!forma.empty() && resto.size() <= forma.size()) return forma.starts_with(resto);
    if (!resto.starts_with(forma)) return false;
    resto.remove_prefix(forma.size());
  }
  return true;
}

}  // namespace

Criba::Criba(const std::vector<std::string>& palabras) {
  for (const std::string& w : palabras) {
    Palabra p;
    p.texto = w;
    for (char b : w) {
      if (static_cast<unsigned char>(b) < 0x80) {
        p.tiene[static_cast<unsigned char>(b)] = true;
      } else {
        p.ascii = false;
      }
    }
    todasAscii_ = todasAscii_ && p.ascii;
    palabras_.push_back(std::move(p));
  }
}

bool Criba::Cruza(const Palabra& p, std::string_view forma, std::string_view texto, std::size_t desde,
                  std::size_t hasta, bool sinTilde) {
  const std::string_view w = p.texto;
  if (forma.empty()) {
    // A dropped mark: the word may stand on both sides of it.
    for (std::size_t j = 1; j < w.size(); ++j) {
      if ((static_cast<unsigned char>(w[j]) & 0xC0) == 0x80) continue;
      if (Izquierda(w.substr(0, j), texto, desde, sinTilde) && Derecha(w.substr(j), texto, hasta, sinTilde)) return true;
    }
    return false;
  }
  // A form of several code points may stand only partly in the word.
  if (LargoDe(static_cast<unsigned char>(forma[0])) != forma.size()) return true;
  if (forma.size() == 1 ? !p.tiene[static_cast<unsigned char>(forma[0])] : p.ascii) return false;
  for (std::size_t j = w.find(forma); j != std::string_view::npos; j = w.find(forma, j + 1)) {
    if (Izquierda(w.substr(0, j), texto, desde, sinTilde) &&
        Derecha(w.substr(j + forma.size()), texto, hasta, sinTilde)) return true;
  }
  return false;
}

void Criba::Ascii(const Palabra& p, std::string_view texto, std::vector<std::size_t>& marcas) const {
  const std::string_view w = p.texto;
  const std::size_t k = w.size();
  if (texto.size() < k) return;
  const auto esta = [&](std::size_t i) {
    for (std::size_t t = 0; t < k; ++t) {
      const char b = texto[i + t];
      if (static_cast<unsigned char>(b) >= 0x80 || normal::MinusculaASCII(b) != w[t]) return false;
    }
    return true;
  };
  // The first and last bytes compared at sixteen places at once; a letter
  // and its capital differ only in 0x20, and no other byte becomes a letter
  // by setting it.
  const V primero = Todos(static_cast<unsigned char>(w[0]) | 0x20);
  const V ultimo = Todos(static_cast<unsigned char>(w[k - 1]) | 0x20);
  const V espacio = Todos(0x20);
  const char* const d = texto.data();
  std::size_t i = 0;
  for (; i + k - 1 + 16 <= texto.size(); i += 16) {
    const V iguales = (V)(((Cargar(d + i) | espacio) == primero) & ((Cargar(d + i + k - 1) | espacio) == ultimo));
    if (Cero(iguales)) continue;
    CadaCarril(iguales, [&](int c) {
      if (esta(i + static_cast<std::size_t>(c))) marcas.push_back(i + static_cast<std::size_t>(c));
    });
  }
  for (; i + k <= texto.size(); ++i) {
    if (esta(i)) marcas.push_back(i);
  }
}

void Criba::NoAscii(std::string_view texto, std::vector<std::size_t>& marcas) const {
  const std::size_t n = texto.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time, up to the next byte above it.
    for (; i + 8 <= n; i += 8) {
      std::uint64_t ocho;
      std::memcpy(&ocho, texto.data() + i, 8);
      const std::uint64_t altos = ocho & 0x8080808080808080ULL;
      if (altos != 0) {
        i += static_cast<std::size_t>(std::countr_zero(altos)) / 8;
        break;
      }
    }
    while (i < n && static_cast<unsigned char>(texto[i]) < 0x80) ++i;
    if (i >= n) return;
    const std::size_t desde = i;
    normal::Forma propia;
    const normal::Forma* f = FormaDe(Leer(texto, i), propia, todasAscii_);
    bool marca = f == nullptr;
    for (std::size_t k = 0; !marca && k < palabras_.size(); ++k) {
      marca = Cruza(palabras_[k], f->Vista(), texto, desde, i, todasAscii_);
    }
    if (!marca) continue;
    marcas.push_back(desde);
    // The line is given: the rest of it need not be looked at.
    const void* lf = std::memchr(texto.data() + i, '\n', n - i);
    i = lf == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(lf) - texto.data()) + 1;
  }
}

void Criba::Lineas(std::string_view texto, std::vector<std::size_t>& lineas) const {
  std::vector<std::size_t> marcas;
  for (const Palabra& p : palabras_) {
    if (p.ascii) Ascii(p, texto, marcas);
  }
  NoAscii(texto, marcas);
  for (const char* h = static_cast<const char*>(std::memchr(texto.data(), '#', texto.size())); h != nullptr;) {
    const std::size_t i = static_cast<std::size_t>(h - texto.data());
    marcas.push_back(i);
    h = static_cast<const char*>(std::memchr(h + 1, '#', texto.size() - i - 1));
  }
  const std::size_t antes = lineas.size();
  for (std::size_t m : marcas) {
    const void* lf = m == 0 ? nullptr : ::memrchr(texto.data(), '\n', m);
    lineas.push_back(lf == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(lf) - texto.data()) + 1);
  }
  std::sort(lineas.begin() + static_cast<std::ptrdiff_t>(antes), lineas.end());
  lineas.erase(std::unique(lineas.begin() + static_cast<std::ptrdiff_t>(antes), lineas.end()), lineas.end());
}

}  // namespace carpeta
