/*
 * Cuts raw JSON text into views of its values. Miembros and Elementos step over white space with
 * Espacios and over each value with FinDeValor, which uses FinDeCadena for strings; keys are
 * decoded on the way, through CadenaCruda. CampoCrudo and ClavesQueSoloDifierenEnMayusculas then
 * work on the list Miembros returns. The values point into the caller's text, which must outlive
 * them.
 */
#include "comun/json_crudo.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "comun/json_cadena.h"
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
    // Two backslashes before the quote are one escaped backslash, so the string ends here; a
    // single one makes the quote part of the text.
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
    // One counter serves both kinds of bracket, since valid text pairs them properly. Strings are
    // skipped whole, so brackets inside them do not count.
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
        // The opening bracket at i was counted first, so nivel is at least 1 here and cannot wrap
        // below zero.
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
  // In valid JSON the first byte settles the kind; a digit or a minus sign falls to the default.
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
  // Each turn takes at least a key's opening quote, so the loop moves forward on malformed text
  // too.
  while (i < objeto.size() && objeto[i] == '"') {
    const std::size_t finClave = FinDeCadena(objeto, i);
    MiembroCrudo m;
    // The substring includes both quotes, as CadenaCruda requires. A key that cannot be decoded
    // becomes an empty one, and its member is kept.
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
    // FinDeValor does not move on a stray comma or "}", and the loop would then never end.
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
    // No stop at the first match: a later member replaces an earlier one, and an exact name has no
    // priority over one that differs in case.
    if (m.clave == nombre || unicode::IgualesSinCaso(m.clave, nombre)) hallado = m.valor;
  }
  return hallado;
}

namespace {

// A key folded so that two keys that differ only in letter case fold alike:
// each code point upper-cased, then lower-cased, one code point for one.
std::string Plegada(std::string_view clave) {
  std::string d;
  d.reserve(clave.size());
  for (std::size_t i = 0; i < clave.size();) {
    const char32_t c = unicode::Decodificar(clave, i);
    // The long s, U+017F, has S as its upper case and so ends as s; lower-casing alone would leave
    // it apart.
    unicode::Codificar(unicode::Minuscula(unicode::Mayuscula(c)), d);
  }
  return d;
}

// A key as a sentence quotes it: its first 40 bytes, whole characters.
std::string ClaveCitada(std::string_view clave) {
  // When the byte at index 40 continues a character, the cut moves back to that character's start:
  // an ñ at indices 39 and 40 is left out whole, and 39 bytes are quoted.
  std::size_t corte = std::min<std::size_t>(clave.size(), 40);
  while (corte > 0 && corte < clave.size() && (static_cast<unsigned char>(clave[corte]) & 0xC0) == 0x80) --corte;
  return "«" + std::string(clave.substr(0, corte)) + (corte < clave.size() ? "…»" : "»");
}

}  // namespace

std::optional<std::string> ClavesQueSoloDifierenEnMayusculas(const std::vector<MiembroCrudo>& miembros) {
  std::unordered_map<std::string, std::string_view> vistas;
  for (const MiembroCrudo& m : miembros) {
    // emplace leaves an existing entry alone, so it->second is the first spelling seen. A key
    // repeated in the same spelling is passed over.
    const auto [it, nueva] = vistas.emplace(Plegada(m.clave), m.clave);
    if (!nueva && it->second != m.clave) {
      return "dos claves que solo se distinguen por las mayúsculas, " + ClaveCitada(it->second) + " y " +
             ClaveCitada(m.clave);
    }
  }
  return std::nullopt;
}

std::optional<std::string> CadenaCruda(std::string_view valor) {
  valor = SinEspacios(valor);
  // FinDeCadena also returns the size when it finds no closing quote, hence the check of the last
  // byte. The length test refuses a lone quote, which is first and last byte at once. If the last
  // quote is an escaped one, Desescapar meets a final lone backslash and gives nullopt.
  if (valor.empty() || valor[0] != '"' || FinDeCadena(valor, 0) != valor.size() || valor.size() < 2 ||
      valor.back() != '"') {
    return std::nullopt;
  }
  return Desescapar(valor.substr(1, valor.size() - 2));
}

}  // namespace comun::json
