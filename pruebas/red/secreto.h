// The forms in which a peer can send a secret back (letter case, escapes of
// every kind, encodings, breaks between its characters), and what of a
// secret a text lets a person read: for tests of the secret's cover
// (red/tapar.h) wherever a reply's text reaches the person.
#ifndef KOBREL_PRUEBAS_RED_SECRETO_H_
#define KOBREL_PRUEBAS_RED_SECRETO_H_

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/base64.h"
#include "comun/unicode.h"
#include "pruebas/red/formas.h"

namespace pruebas {

// The secrets a store may send back: a credential in hexadecimal, and
// passwords with symbols, accents, "ß" and "ñ"; one shorter than a run.
inline const std::string kSecretos[] = {
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b",
    "s3cr3t&<x>\"quote'+/=\xC3\xB1",
    "contrase\xC3\xB1" "a-\xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA-\xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C",
    "stra\xC3\x9F" "e-wei\xC3\x9F-gro\xC3\x9F",
    "\xC3\xB1" "and\xC3\xBA-ni\xC3\xB1o-a\xC3\xB1o-Espa\xC3\xB1" "a",
    "s3cr3t",
};

// Every code point of `s` through `f`.
inline std::string PorLetra(std::string_view s, const std::function<std::string(char32_t, std::string_view)>& f) {
  std::string d;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t a = i;
    const char32_t c = comun::unicode::Decodificar(s, i);
    d += f(c, s.substr(a, i - a));
  }
  return d;
}

// Upper case as a server would write it: "ß" becomes "SS".
inline std::string Mayus(std::string_view s) {
  return PorLetra(s, [](char32_t c, std::string_view) {
    if (c == U'\u00DF') return std::string("SS");
    std::string d;
    comun::unicode::Codificar(static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))), d);
    return d;
  });
}

inline std::string Porcentaje(std::string_view s, bool mayus, bool todos) {
  std::string d;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char b[4];
    std::snprintf(b, sizeof b, mayus ? "%%%02X" : "%%%02x", static_cast<unsigned char>(s[i]));
    d += todos || i % 2 ? std::string(b) : std::string(1, s[i]);
  }
  return d;
}

inline std::string Referencias(std::string_view s, bool conNombres) {
  return PorLetra(s, [&](char32_t c, std::string_view) {
    static const std::map<char32_t, std::string> kNombres = {
        {U'&', "&amp;"}, {U'<', "&lt;"}, {U'>', "&gt;"}, {U'"', "&quot;"}, {U'\'', "&apos;"}};
    if (conNombres && kNombres.contains(c)) return kNombres.at(c);
    char b[16];
    std::snprintf(b, sizeof b, conNombres ? "&#x%X;" : "&#%u;", static_cast<unsigned>(c));
    return std::string(b);
  });
}

// XML text: only what must be escaped is.
inline std::string Xml(std::string_view s) {
  return PorLetra(s, [](char32_t c, std::string_view b) {
    if (c == U'&') return std::string("&amp;");
    if (c == U'<') return std::string("&lt;");
    return std::string(b);
  });
}

inline std::string Json(std::string_view s, bool todo) {
  return PorLetra(s, [&](char32_t c, std::string_view b) {
    char u[8];
    std::snprintf(u, sizeof u, "\\u%04x", static_cast<unsigned>(c));
    if (todo || c >= 0x80) return std::string(u);
    if (c == U'"' || c == U'\\' || c == U'/') return "\\" + std::string(b);
    return std::string(b);
  });
}

// `s` with `junto` put between its code points every `cada` of them.
inline std::string Partido(std::string_view s, std::string_view junto, std::size_t cada) {
  std::string d;
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t a = i;
    comun::unicode::Decodificar(s, i);
    if (n > 0 && n % cada == 0) d += junto;
    d.append(s.substr(a, i - a));
    ++n;
  }
  return d;
}

inline std::size_t Letras(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) comun::unicode::Decodificar(s, i);
  return n;
}

// `s` with every `c` written as `por`.
inline std::string Cambiado(std::string_view s, char c, std::string_view por) {
  std::string d;
  for (char x : s) d += x == c ? std::string(por) : std::string(1, x);
  return d;
}

// The first or last code points of `s`.
inline std::string Trozo(std::string_view s, std::size_t n, bool alPrincipio) {
  const std::size_t total = Letras(s);
  std::size_t i = 0, k = 0;
  const std::size_t desde = alPrincipio ? 0 : total - n;
  std::string d;
  while (i < s.size()) {
    const std::size_t a = i;
    comun::unicode::Decodificar(s, i);
    if (k >= desde && k < desde + n) d.append(s.substr(a, i - a));
    ++k;
  }
  return d;
}

inline std::string Mitad(std::string_view s, bool primera) {
  const std::size_t n = Letras(s);
  return Trozo(s, primera ? n / 2 : n - n / 2, primera);
}

inline std::string UrlSegura(std::string s) {
  for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return s;
}

// The bytes of `s`, each through `formato`, with `entre` between them.
inline std::string Hex(std::string_view s, const char* formato, std::string_view entre) {
  std::string d;
  for (unsigned char c : s) {
    char b[8];
    std::snprintf(b, sizeof b, formato, c);
    d += (d.empty() ? "" : std::string(entre)) + b;
  }
  return d;
}

inline std::string UTF16(std::string_view s, bool grande) {
  std::string d;
  const auto unidad = [&](unsigned u) {
    const char alto = static_cast<char>(u >> 8), bajo = static_cast<char>(u & 0xFF);
    d += grande ? alto : bajo;
    d += grande ? bajo : alto;
  };
  PorLetra(s, [&](char32_t c, std::string_view) {
    if (c > 0xFFFF) {
      unidad(0xD800 + ((c - 0x10000) >> 10));
      unidad(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unidad(c);
    }
    return std::string();
  });
  return d;
}

// Every character percent-encoded, in Latin-1 when it has a place there.
inline std::string Latin1(std::string_view s) {
  return PorLetra(s, [](char32_t c, std::string_view b) {
    if (c <= 0xFF) return Hex(std::string(1, static_cast<char>(c)), "%%%02X", "");
    return Hex(b, "%%%02X", "");
  });
}

// Letters and signs as HTML's named references, the rest as it is.
inline std::string Nombrado(std::string_view s) {
  static const std::map<char32_t, std::string> kNombres = {
      {U'\u00F1', "&ntilde;"}, {U'\u00E1', "&aacute;"}, {U'\u00E9', "&eacute;"}, {U'\u00ED', "&iacute;"},
      {U'\u00F3', "&oacute;"}, {U'\u00FA', "&uacute;"}, {U'\u00C0', "&Agrave;"}, {U'\u00C9', "&Eacute;"},
      {U'\u00CE', "&Icirc;"},  {U'\u00D5', "&Otilde;"}, {U'\u00DC', "&Uuml;"},   {U'\u00DF', "&szlig;"},
      {U'@', "&commat;"},      {U'/', "&sol;"},         {U'#', "&num;"},         {U'&', "&amp;"},
      {U'<', "&lt;"},          {U'>', "&gt;"},          {U'"', "&quot;"},        {U'\'', "&apos;"},
      {U'+', "&plus;"},        {U'=', "&equals;"},      {U'!', "&excl;"},        {U':', "&colon;"}};
  return PorLetra(s, [](char32_t c, std::string_view b) {
    return kNombres.contains(c) ? kNombres.at(c) : std::string(b);
  });
}

// Numeric references with leading zeros.
inline std::string ConCeros(std::string_view s, bool hex) {
  return PorLetra(s, [&](char32_t c, std::string_view) {
    char b[24];
    std::snprintf(b, sizeof b, hex ? "&#x%06X;" : "&#%07u;", static_cast<unsigned>(c));
    return std::string(b);
  });
}

using Hacer = std::function<std::string(const std::string&)>;

// Every form in which a reply can carry a secret: these, and those of the
// table pruebas/casos/formas-del-secreto.json (pruebas/red/formas.h).
inline const std::vector<std::pair<std::string, Hacer>> kFormas = [] {
  std::vector<std::pair<std::string, Hacer>> formas = {
    {"tal cual", [](const std::string& s) { return s; }},
    {"mayúsculas", [](const std::string& s) { return Mayus(s); }},
    {"%XX", [](const std::string& s) { return Porcentaje(s, true, true); }},
    {"%xx a medias", [](const std::string& s) { return Porcentaje(s, false, false); }},
    {"&#N;", [](const std::string& s) { return Referencias(s, false); }},
    {"&#xH; y entidades", [](const std::string& s) { return Referencias(s, true); }},
    {"\\uXXXX", [](const std::string& s) { return Json(s, true); }},
    {"cadena JSON", [](const std::string& s) { return Json(s, false); }},
    {"partido por CDATA", [](const std::string& s) { return Xml(Mitad(s, true)) + "<![CDATA[" + Mitad(s, false) + "]]>"; }},
    {"dos CDATA",
     [](const std::string& s) { return "<![CDATA[" + Mitad(s, true) + "]]><![CDATA[" + Mitad(s, false) + "]]>"; }},
    {"salto de línea", [](const std::string& s) { return Mitad(s, true) + "\n" + Mitad(s, false); }},
    {"CRLF cada 5", [](const std::string& s) { return Partido(s, "\r\n", 5); }},
    {"etiqueta en medio", [](const std::string& s) { return Xml(Mitad(s, true)) + "<b>" + Xml(Mitad(s, false)) + "</b>"; }},
    {"base64", [](const std::string& s) { return comun::base64::Codificar(s); }},
    {"base64 URL desplazado", [](const std::string& s) { return UrlSegura(comun::base64::Codificar("x" + s)); }},
    {"base64 en líneas", [](const std::string& s) { return Partido(comun::base64::Codificar(s), "\r\n", 8); }},
    {"principio", [](const std::string& s) { return Trozo(s, std::max<std::size_t>(12, Letras(s) * 3 / 4), true); }},
    {"final", [](const std::string& s) { return Trozo(s, std::max<std::size_t>(12, Letras(s) * 3 / 4), false); }},
    {"mayúsculas en %XX", [](const std::string& s) { return Porcentaje(Mayus(s), true, true); }},
    {"%XX dos veces", [](const std::string& s) { return Porcentaje(Porcentaje(s, true, true), true, true); }},
    {"&#37;XX", [](const std::string& s) { return Cambiado(Porcentaje(s, true, true), '%', "&#37;"); }},
    {"JSON dentro de XML", [](const std::string& s) { return Cambiado(Json(s, false), '\\', "&#92;"); }},
    {"con espacios de ancho cero", [](const std::string& s) { return Partido(s, "\xE2\x80\x8B", 1); }},
    {"descompuesto", [](const std::string& s) { return comun::unicode::NFD(Mayus(s)); }},
    {"hex", [](const std::string& s) { return Hex(s, "%02x", ""); }},
    {"HEX espaciado", [](const std::string& s) { return Hex(s, "%02X", " "); }},
    {"\\x", [](const std::string& s) { return Hex(s, "\\x%02x", ""); }},
    {"base64 de UTF-16LE", [](const std::string& s) { return comun::base64::Codificar(UTF16(s, false)); }},
    {"base64 de UTF-16BE", [](const std::string& s) { return comun::base64::Codificar(UTF16(s, true)); }},
    {"base64 dos veces", [](const std::string& s) { return comun::base64::Codificar(comun::base64::Codificar(s)); }},
    {"&shy; cada 4", [](const std::string& s) { return Partido(s, "&shy;", 4); }},
    {"espacio cada 4", [](const std::string& s) { return Partido(s, " ", 4); }},
    {"<wbr> cada 10", [](const std::string& s) { return Partido(s, "<wbr>", 10); }},
    {"líneas plegadas cada 10", [](const std::string& s) { return Partido(s, "\r\n ", 10); }},
    {"entidades con nombre", [](const std::string& s) { return Nombrado(s); }},
    {"Latin-1 %XX", [](const std::string& s) { return Latin1(s); }},
    {"&#0000065;", [](const std::string& s) { return ConCeros(s, false); }},
    {"&#x000041;", [](const std::string& s) { return ConCeros(s, true); }},
  };
  for (const auto& caso : CasosDeFormas()) {
    const Forma f = FormaDe(caso);
    formas.emplace_back(f.nombre, [f](const std::string& s) { return EnForma(s, f); });
  }
  return formas;
}();

// `s` case-folded, decomposed, with line breaks, white space and invisible
// characters dropped: how a person can read it.
inline std::u32string Leible(std::string_view s) {
  std::string sin;
  for (char c : s) {
    if (c != '\n' && c != '\r') sin += c;
  }
  utf8proc_uint8_t* plegado = nullptr;
  const auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(sin.c_str()), 0, &plegado,
                              static_cast<utf8proc_option_t>(UTF8PROC_NULLTERM | UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT |
                                                             UTF8PROC_CASEFOLD | UTF8PROC_IGNORE));
  std::u32string d;
  if (n >= 0) {
    const std::string_view v(reinterpret_cast<const char*>(plegado), static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < v.size();) {
      const char32_t c = comun::unicode::Decodificar(v, i);
      if (!comun::unicode::EsEspacio(c)) d += c;
    }
  }
  std::free(plegado);
  return d;
}

// What of the secret a text lets through: a run of 12 of its characters
// (all of it when shorter) as a person reads it, or 12 bytes of the echo
// as sent. Empty when nothing.
inline std::string Fuga(const std::string& texto, const std::string& secreto, const std::string& eco) {
  const std::u32string t = Leible(texto), s = Leible(secreto);
  const std::size_t ancho = std::min<std::size_t>(12, s.size());
  for (std::size_t k = 0; k + ancho <= s.size(); ++k) {
    if (t.find(s.substr(k, ancho)) != std::u32string::npos) return "una tirada del secreto";
  }
  if (eco.size() < 12) return "";
  for (std::size_t k = 0; k + 12 <= eco.size(); ++k) {
    if (texto.find(eco.substr(k, 12)) != std::string::npos) return "«" + eco.substr(k, 12) + "»";
  }
  return "";
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_RED_SECRETO_H_
