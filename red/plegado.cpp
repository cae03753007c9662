/*
 * Folds code points into the letters that comparisons use, and reverses folded text. Plegar sends
 * each code point through ConLetras, which handles ASCII itself and asks Plegada for the rest;
 * Plegada answers from a table or folds on the spot with PlegarLetra.
 */
#include "red/plegado.h"

#include <utf8proc.h>

#include <vector>

namespace red {
namespace {

bool EsMarca(char32_t c) {
  const auto k = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return k == UTF8PROC_CATEGORY_MN || k == UTF8PROC_CATEGORY_MC || k == UTF8PROC_CATEGORY_ME;
}

// One code point may give several letters or none: "½" gives "1", U+2044 and "2", with only bit 1
// of signos set as the middle one is a sign. Letters beyond kMaximo are dropped, which also keeps
// the shift below 32.
Pliegue PlegarLetra(char32_t c) {
  Pliegue p;
  const auto poner = [&](char32_t l) {
    if (comun::unicode::EsEspacio(l) || p.n == Pliegue::kMaximo) return;
    if (EsSigno(l)) p.signos |= std::uint32_t{1} << p.n;
    p.letras[p.n++] = l;
  };
  if (c < 0x80) {
    poner(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return p;
  }
  utf8proc_int32_t buf[32];
  int clase = 0;
  const auto opciones = static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD |
                                                       UTF8PROC_IGNORE);
  const utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), buf, 32, opciones, &clase);
  // A negative count is an error, and one above 32 means the buffer was too small to hold the
  // result; either way the character stands for itself.
  if (n < 0 || n > 32) {
    poner(c);
    return p;
  }
  for (utf8proc_ssize_t k = 0; k < n; ++k) poner(static_cast<char32_t>(buf[k]));
  return p;
}

// The code points below this are folded once, into a table: Latin-1 bytes
// read from decoded runs and most letters of European scripts.
constexpr char32_t kPlegadasDeAntemano = 0x800;

}  // namespace

bool EsSigno(char32_t c) {
  if (c < 0x80) return EsSignoAscii(c);
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS: case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF: case UTF8PROC_CATEGORY_PO: case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK: case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

// The result refers either to the lasting table or to `aparte`, so the caller must keep `aparte`
// alive and unchanged while using it.
const Pliegue& Plegada(char32_t c, Pliegue& aparte) {
  static const std::vector<Pliegue> tabla = [] {
    std::vector<Pliegue> t(kPlegadasDeAntemano);
    for (char32_t k = 0; k < kPlegadasDeAntemano; ++k) t[k] = PlegarLetra(k);
    return t;
  }();
  if (c < kPlegadasDeAntemano) return tabla[c];
  aparte = PlegarLetra(c);
  return aparte;
}

Letras Plegar(std::string_view texto) {
  Letras d;
  ConCodigos(texto, [&](char32_t c, std::size_t, std::size_t) {
    ConLetras(c, [&](char32_t l, bool signo) {
      d.todas += l;
      if (!signo) d.sinSignos += l;
    });
  });
  return d;
}

// Walks from the end, taking each letter together with its marks: a, e, U+0301, b becomes b, e,
// U+0301, a. Marks with no letter before them are copied as one group in their own order.
std::u32string AlReves(std::u32string_view letras) {
  std::u32string d;
  d.reserve(letras.size());
  for (std::size_t fin = letras.size(); fin > 0;) {
    std::size_t inicio = fin - 1;
    while (inicio > 0 && EsMarca(letras[inicio])) --inicio;
    d.append(letras.substr(inicio, fin - inicio));
    fin = inicio;
  }
  return d;
}

}  // namespace red
