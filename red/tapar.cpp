#include "red/tapar.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "comun/json_cadena.h"
#include "comun/unicode.h"

namespace red {
namespace {

// Decoding passes over one text: a secret written inside a JSON string that
// sits in an XML element comes out after the second.
constexpr int kPasadas = 4;

// A stretch [first, second) of the text being covered (error texts and
// reply bodies are far below 4 GiB).
using Tramo = std::pair<std::uint32_t, std::uint32_t>;

// A text as read at one level of decoding: each byte knows the stretch of
// the original text it comes from. Decoded bytes that are only searched
// (base64 and hexadecimal runs) carry no stretches: `origen` is empty.
struct Capa {
  std::string bytes;
  std::vector<Tramo> origen;
};

// A text folded for comparison, one code point at a time, each with the
// stretch of the original text it comes from.
struct Plegado {
  std::u32string letras;
  std::vector<Tramo> origen;
};

int ValorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One unit of a text and what it reads as: its bytes, and how many bytes of
// the text it takes.
struct Unidad {
  std::string bytes;
  std::size_t largo = 1;
};

void EnUTF8(char32_t c, std::string& d) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  comun::unicode::Codificar(c, d);
}

// The named character references of HTML that a secret's characters can be
// written with: those of every character of Latin-1 (in order from U+00A0),
// the ASCII signs that have one, and a few more that pages use for letters,
// dashes, quotes and invisible breaks.
const std::unordered_map<std::string_view, char32_t>& Nombres() {
  static const std::unordered_map<std::string_view, char32_t> nombres = [] {
    static constexpr std::string_view kLatin1[] = {
        "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
        "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
        "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
        "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
        "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
        "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
        "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
        "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
        "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
        "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
    static constexpr std::pair<std::string_view, char32_t> kOtros[] = {
        {"Tab", 0x09},     {"NewLine", 0x0A}, {"excl", 0x21},    {"quot", 0x22},   {"QUOT", 0x22},
        {"num", 0x23},     {"dollar", 0x24},  {"percnt", 0x25},  {"amp", 0x26},    {"AMP", 0x26},
        {"apos", 0x27},    {"lpar", 0x28},    {"rpar", 0x29},    {"ast", 0x2A},    {"midast", 0x2A},
        {"plus", 0x2B},    {"comma", 0x2C},   {"period", 0x2E},  {"sol", 0x2F},    {"colon", 0x3A},
        {"semi", 0x3B},    {"lt", 0x3C},      {"LT", 0x3C},      {"equals", 0x3D}, {"gt", 0x3E},
        {"GT", 0x3E},      {"quest", 0x3F},   {"commat", 0x40},  {"lsqb", 0x5B},   {"lbrack", 0x5B},
        {"bsol", 0x5C},    {"rsqb", 0x5D},    {"rbrack", 0x5D},  {"Hat", 0x5E},    {"lowbar", 0x5F},
        {"UnderBar", 0x5F}, {"grave", 0x60},  {"lcub", 0x7B},    {"lbrace", 0x7B}, {"verbar", 0x7C},
        {"vert", 0x7C},    {"VerticalLine", 0x7C}, {"rcub", 0x7D}, {"rbrace", 0x7D}, {"NonBreakingSpace", 0xA0},
        {"COPY", 0xA9},    {"REG", 0xAE},     {"OElig", 0x152},  {"oelig", 0x153}, {"Scaron", 0x160},
        {"scaron", 0x161}, {"Yuml", 0x178},   {"fnof", 0x192},   {"circ", 0x2C6},  {"tilde", 0x2DC},
        {"ensp", 0x2002},  {"emsp", 0x2003},  {"thinsp", 0x2009}, {"zwnj", 0x200C}, {"zwj", 0x200D},
        {"lrm", 0x200E},   {"rlm", 0x200F},   {"hyphen", 0x2010}, {"dash", 0x2010}, {"ndash", 0x2013},
        {"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"ldquo", 0x201C},
        {"rdquo", 0x201D}, {"bdquo", 0x201E}, {"bull", 0x2022},  {"hellip", 0x2026}, {"prime", 0x2032},
        {"euro", 0x20AC},  {"trade", 0x2122}};
    std::unordered_map<std::string_view, char32_t> m;
    for (std::size_t k = 0; k < std::size(kLatin1); ++k) m.emplace(kLatin1[k], static_cast<char32_t>(0xA0 + k));
    for (const auto& [n, c] : kOtros) m.emplace(n, c);
    return m;
  }();
  return nombres;
}

// The longest name of Nombres().
constexpr std::size_t kNombreMaximo = 16;

bool EsAlfanumerico(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Reads a character reference at t[i]: "&#NNN;" and "&#xHH;" with any number
// of leading zeros, also without the ";", or a name of Nombres() and ";".
// Reads each character of the text once: digits are read to the first that
// is not one, a name to kNombreMaximo characters.
bool Referencia(std::string_view t, std::size_t i, Unidad& u) {
  std::size_t j = i + 1;
  if (j < t.size() && t[j] == '#') {
    ++j;
    const bool hex = j < t.size() && (t[j] == 'x' || t[j] == 'X');
    if (hex) ++j;
    const std::size_t cifras = j;
    char32_t c = 0;
    for (; j < t.size(); ++j) {
      const int v = hex ? ValorHex(t[j]) : (t[j] >= '0' && t[j] <= '9' ? t[j] - '0' : -1);
      if (v < 0) break;
      // Past the last code point the value stays there: it reads as U+FFFD.
      if (c <= 0x10FFFF) c = c * (hex ? 16 : 10) + static_cast<char32_t>(v);
    }
    // Browsers read a numeric reference without its ";" too ("&#119&#74").
    if (j == cifras) return false;
    if (j < t.size() && t[j] == ';') ++j;
    u.bytes.clear();
    EnUTF8(c, u.bytes);
    u.largo = j - i;
    return true;
  }
  while (j < t.size() && j - i <= kNombreMaximo && EsAlfanumerico(t[j])) ++j;
  if (j == i + 1 || j >= t.size() || t[j] != ';') return false;
  const auto it = Nombres().find(t.substr(i + 1, j - i - 1));
  if (it == Nombres().end()) return false;
  u.bytes.clear();
  EnUTF8(it->second, u.bytes);
  u.largo = j + 1 - i;
  return true;
}

// Reads "{H…}" at t[i], one to six hexadecimal digits between braces, as a
// code point ("\u{1F600}" in JavaScript); 0 when it is not there, else the
// length read.
std::size_t LlaveHex(std::string_view t, std::size_t i, char32_t& c) {
  if (i >= t.size() || t[i] != '{') return 0;
  c = 0;
  std::size_t j = i + 1;
  for (; j < t.size() && j - i <= 6 && ValorHex(t[j]) >= 0; ++j) c = c * 16 + static_cast<char32_t>(ValorHex(t[j]));
  if (j == i + 1 || j >= t.size() || t[j] != '}') return 0;
  return j + 1 - i;
}

// Reads four hexadecimal digits at t[i]; false when they are not there.
bool CuatroHex(std::string_view t, std::size_t i, char32_t& c) {
  if (i + 4 > t.size()) return false;
  c = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    if (ValorHex(t[k]) < 0) return false;
    c = c * 16 + static_cast<char32_t>(ValorHex(t[k]));
  }
  return true;
}

// Reads "%uXXXX" at t[i] (the old escape of JavaScript's escape()), a pair of
// them for a surrogate pair.
bool PorcientoU(std::string_view t, std::size_t i, Unidad& u) {
  char32_t c = 0;
  if (i + 1 >= t.size() || (t[i + 1] != 'u' && t[i + 1] != 'U') || !CuatroHex(t, i + 2, c)) return false;
  u.largo = 6;
  char32_t baja = 0;
  if (c >= 0xD800 && c <= 0xDBFF && i + 7 < t.size() && t[i + 6] == '%' && (t[i + 7] == 'u' || t[i + 7] == 'U') &&
      CuatroHex(t, i + 8, baja) && baja >= 0xDC00 && baja <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (baja - 0xDC00);
    u.largo = 12;
  }
  u.bytes.clear();
  EnUTF8(c, u.bytes);
  return true;
}

// Reads quoted-printable at t[i]: "=XX" for one byte (MIME's "=?utf-8?q?…?="
// words too), or "=" at a line's end for nothing (a soft line break).
bool CitadoImprimible(std::string_view t, std::size_t i, Unidad& u) {
  if (i + 2 < t.size() && ValorHex(t[i + 1]) >= 0 && ValorHex(t[i + 2]) >= 0) {
    u = {std::string(1, static_cast<char>(ValorHex(t[i + 1]) * 16 + ValorHex(t[i + 2]))), 3};
    return true;
  }
  if (t.substr(i).starts_with("=\r\n")) {
    u = {"", 3};
    return true;
  }
  if (t.substr(i).starts_with("=\n")) {
    u = {"", 2};
    return true;
  }
  return false;
}

// Reads a JSON escape: "\uXXXX" (a surrogate pair too) or "\x" for one
// char; also JavaScript's "\u{H…}".
bool Escape(std::string_view t, std::size_t i, Unidad& u) {
  if (i + 1 >= t.size()) return false;
  const char c = t[i + 1];
  if (c == 'u') {
    char32_t v = 0;
    if (const std::size_t largo = LlaveHex(t, i + 2, v); largo > 0) {
      u.bytes.clear();
      EnUTF8(v, u.bytes);
      u.largo = 2 + largo;
      return true;
    }
  }
  static const std::string_view kSimples = "\"\\/bfnrt";
  static const std::string_view kValores = "\"\\/\b\f\n\r\t";
  if (const auto k = kSimples.find(c); k != std::string_view::npos) {
    u = {std::string(1, kValores[k]), 2};
    return true;
  }
  const comun::json::EscapeU e = comun::json::LeerEscapeU(t, i);
  if (e.largo == 0) return false;
  const char32_t v = e.codigo;
  u.largo = e.largo;
  u.bytes.clear();
  EnUTF8(v, u.bytes);
  return true;
}

bool EmpiezaSinCaso(std::string_view t, std::size_t i, std::string_view prefijo);

// The length of a line-break opportunity at t[i] ("<wbr>", "<wbr/>",
// "<wbr />", in any letter case), or 0.
std::size_t Corte(std::string_view t, std::size_t i) {
  if (!EmpiezaSinCaso(t, i, "<wbr")) return 0;
  std::size_t j = i + 4;
  if (j < t.size() && t[j] == ' ') ++j;
  if (j < t.size() && t[j] == '/') ++j;
  return j < t.size() && t[j] == '>' ? j + 1 - i : 0;
}

// The unit at t[i] as a secret's characters may be written in it; line
// breaks, line-break opportunities and CDATA section markers read as
// nothing.
Unidad UnidadEn(std::string_view t, std::size_t i) {
  Unidad u;
  if (t[i] == '%' && i + 2 < t.size() && ValorHex(t[i + 1]) >= 0 && ValorHex(t[i + 2]) >= 0) {
    return {std::string(1, static_cast<char>(ValorHex(t[i + 1]) * 16 + ValorHex(t[i + 2]))), 3};
  }
  if (t[i] == '%' && PorcientoU(t, i, u)) return u;
  if (t[i] == '=' && CitadoImprimible(t, i, u)) return u;
  if (t[i] == '&' && Referencia(t, i, u)) return u;
  if (t[i] == '\\' && Escape(t, i, u)) return u;
  if (t[i] == '\n' || t[i] == '\r') return {"", 1};
  if (t.substr(i).starts_with("<![CDATA[")) return {"", 9};
  if (const std::size_t corte = Corte(t, i); corte > 0) return {"", corte};
  if (t.substr(i).starts_with("]]>")) return {"", 3};
  return {std::string(1, t[i]), 1};
}

Capa Leida(const Capa& c) {
  Capa d;
  const bool conOrigen = !c.origen.empty();
  d.bytes.reserve(c.bytes.size());
  if (conOrigen) d.origen.reserve(c.bytes.size());
  for (std::size_t i = 0; i < c.bytes.size();) {
    // Most bytes read as themselves.
    if (std::string_view("%&\\\n\r<]=").find(c.bytes[i]) == std::string_view::npos) {
      d.bytes += c.bytes[i];
      if (conOrigen) d.origen.push_back(c.origen[i]);
      ++i;
      continue;
    }
    const Unidad u = UnidadEn(c.bytes, i);
    d.bytes += u.bytes;
    if (conOrigen) {
      const Tramo t{c.origen[i].first, c.origen[i + u.largo - 1].second};
      for (std::size_t k = 0; k < u.bytes.size(); ++k) d.origen.push_back(t);
    }
    i += u.largo;
  }
  return d;
}

// The text at every level of decoding, the text itself first.
std::vector<Capa> Capas(Capa c) {
  std::vector<Capa> capas;
  capas.push_back(std::move(c));
  for (int n = 1; n < kPasadas; ++n) {
    Capa siguiente = Leida(capas.back());
    if (siguiente.bytes == capas.back().bytes) break;
    capas.push_back(std::move(siguiente));
  }
  return capas;
}

Capa Entera(std::string_view texto) {
  Capa c{std::string(texto), std::vector<Tramo>(texto.size())};
  for (std::uint32_t i = 0; i < texto.size(); ++i) c.origen[i] = {i, i + 1};
  return c;
}

// Appends c case-folded and decomposed to its compatibility form. White
// space and default-ignorable characters (a zero-width space, a soft hyphen)
// append nothing: a secret reads the same with them between its characters.
// `sinGuiones` drops dashes and dots too: groups of a secret's characters
// joined by them read as the secret (this folding is a second search, so a
// secret that holds them is still found as written).
void PlegarLetra(char32_t c, std::u32string& d, bool sinGuiones) {
  if (c < 0x80) {
    if (comun::unicode::EsEspacio(c) || (sinGuiones && (c == '-' || c == '.'))) return;
    d += c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    return;
  }
  utf8proc_int32_t buf[32];
  int clase = 0;
  const auto opciones = static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD |
                                                       UTF8PROC_IGNORE);
  const utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), buf, 32, opciones, &clase);
  if (n < 0 || n > 32) {
    d += c;
    return;
  }
  for (utf8proc_ssize_t k = 0; k < n; ++k) {
    const auto letra = static_cast<char32_t>(buf[k]);
    if (!comun::unicode::EsEspacio(letra)) d += letra;
  }
}

// A byte that starts no UTF-8 character reads as the Latin-1 character of
// its value, as a page or an escape in that encoding writes it.
Plegado Plegar(const Capa& c, bool sinGuiones) {
  Plegado p;
  const bool conOrigen = !c.origen.empty();
  // Most letters outside ASCII decompose to two.
  p.letras.reserve(c.bytes.size() * 2);
  if (conOrigen) p.origen.reserve(c.bytes.size() * 2);
  for (std::size_t i = 0; i < c.bytes.size();) {
    const std::size_t a = i;
    char32_t letra = comun::unicode::Decodificar(c.bytes, i);
    if (letra == comun::unicode::kReemplazo && i == a + 1) letra = static_cast<unsigned char>(c.bytes[a]);
    const std::size_t antes = p.letras.size();
    PlegarLetra(letra, p.letras, sinGuiones);
    if (!conOrigen) continue;
    const Tramo t{c.origen[a].first, c.origen[i - 1].second};
    for (std::size_t k = antes; k < p.letras.size(); ++k) p.origen.push_back(t);
  }
  return p;
}

int Valor64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// How many times more a secret is looked for inside what a base64 or
// hexadecimal run decodes to: once, so base64 of base64 (or hexadecimal of
// base64, and so on) is read too.
constexpr int kAnidado = 1;

// The runs of kTramoSecreto folded characters of one secret (all of it when
// shorter), and where they stand in a text: written as they are, or encoded
// in base64 or hexadecimal runs, as UTF-8 or UTF-16 in either byte order.
class Buscador {
 public:
  explicit Buscador(std::string_view secreto) : letras_(Plegar(Entera(secreto), false).letras) {
    ancho_ = std::min(kTramoSecreto, letras_.size());
    corto_ = letras_.size() < kSecretoCorto;
    codificado_ = letras_.size() >= kCodificadoMinimo;
    if (ancho_ == 0) return;
    // Runs of the secret as folded both ways, and, for a long secret, of it
    // read backwards; a short one is only looked for as it is.
    sin_ = Plegar(Entera(secreto), true).letras;
    anchoSin_ = std::min(kTramoSecreto, sin_.size());
    if (!corto_) {
      alReves_.assign(letras_.rbegin(), letras_.rend());
      sinAlReves_.assign(sin_.rbegin(), sin_.rend());
    }
    const auto anotarTramos = [](const std::u32string& v, std::size_t ancho,
                                 std::unordered_set<std::u32string_view>& en) {
      const std::u32string_view vista(v);
      for (std::size_t k = 0; ancho > 0 && k + ancho <= vista.size(); ++k) en.insert(vista.substr(k, ancho));
    };
    anotarTramos(letras_, ancho_, tramos_);
    anotarTramos(alReves_, ancho_, tramos_);
    anotarTramos(sin_, anchoSin_, tramosSin_);
    anotarTramos(sinAlReves_, anchoSin_, tramosSin_);
    // The high bytes of the secret's characters as UTF-16 code units, as it
    // is written and as it may be written in another letter case; ASCII
    // signs and digits are always possible.
    altos_.set(0);
    const auto anotar = [&](char32_t c) {
      if (c > 0xFFFF) {
        for (unsigned b = 0xD8; b <= 0xDF; ++b) altos_.set(b);
      } else {
        altos_.set(c >> 8);
      }
    };
    for (std::size_t i = 0; i < secreto.size();) anotar(comun::unicode::Decodificar(secreto, i));
    for (char32_t c : letras_) {
      anotar(c);
      anotar(static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
    }
  }
  Buscador(const Buscador&) = delete;
  Buscador& operator=(const Buscador&) = delete;

  bool Vacio() const { return ancho_ == 0; }
  bool Corto() const { return corto_; }

  // Calls marcarLlano with the stretch of the original text under each run
  // found in one layer of it as it is, and marcarCodificado with each base64
  // or hexadecimal run that holds one. A secret of fewer than
  // kCodificadoMinimo characters is not looked for inside base64 or
  // hexadecimal runs: so few bytes turn up there by chance.
  template <typename F, typename G>
  void BuscarEnCapa(const Capa& c, int anidado, F&& marcarLlano, G&& marcarCodificado) const {
    BuscarLlano(c, marcarLlano);
    if (!codificado_) return;
    BuscarEnBase64(c, anidado, marcarCodificado);
    BuscarEnHex(c, anidado, marcarCodificado);
  }

 private:
  // Calls marcar with the stretch of the original text under each run found.
  template <typename F>
  static void Buscar(const Plegado& p, std::size_t ancho, const std::unordered_set<std::u32string_view>& tramos,
                     F&& marcar) {
    const std::u32string_view v(p.letras);
    for (std::size_t k = 0; k + ancho <= v.size(); ++k) {
      if (!tramos.contains(v.substr(k, ancho))) continue;
      marcar(p.origen.empty() ? Tramo{} : Tramo{p.origen[k].first, p.origen[k + ancho - 1].second});
    }
  }

  // Both foldings of a layer, each against its runs.
  template <typename F>
  void BuscarLlano(const Capa& c, F&& marcar) const {
    Buscar(Plegar(c, false), ancho_, tramos_, marcar);
    if (anchoSin_ > 0) Buscar(Plegar(c, true), anchoSin_, tramosSin_, marcar);
  }

  // Whether any run reads in `bytes`, at any level of decoding, and in
  // `anidado` more levels of base64 or hexadecimal.
  bool Hay(std::string_view bytes, int anidado) const {
    bool hay = false;
    const auto marcar = [&](Tramo) { hay = true; };
    for (const Capa& c : Capas(Capa{std::string(bytes), {}})) {
      BuscarLlano(c, marcar);
      if (!hay && anidado > 0) BuscarEnBase64(c, anidado - 1, marcar);
      if (!hay && anidado > 0) BuscarEnHex(c, anidado - 1, marcar);
      if (hay) return true;
    }
    return false;
  }

  // Whether the decoded bytes of a run hold a run of the secret: as UTF-8
  // (or Latin-1), or as UTF-16 in either byte order from either byte.
  bool HayEnBytes(std::string_view bytes, int anidado) const {
    if (Hay(bytes, anidado)) return true;
    for (std::size_t desde = 0; desde < 2; ++desde) {
      for (const bool grande : {false, true}) {
        if (PareceUTF16(bytes, desde, grande) && Hay(DeUTF16(bytes, desde, grande), anidado)) return true;
      }
    }
    return false;
  }

  // Whether `bytes` read as UTF-16 from `desde` hold ancho_ code units in a
  // row whose high bytes the secret's characters can have: text that is not
  // so is not converted.
  bool PareceUTF16(std::string_view bytes, std::size_t desde, bool grande) const {
    std::size_t seguidos = 0;
    for (std::size_t k = desde; k + 1 < bytes.size(); k += 2) {
      const auto alto = static_cast<unsigned char>(bytes[grande ? k : k + 1]);
      seguidos = altos_.test(alto) ? seguidos + 1 : 0;
      if (seguidos >= ancho_) return true;
    }
    return false;
  }

  // `bytes` from `desde` read as UTF-16, in UTF-8; an unpaired surrogate
  // reads as U+FFFD.
  static std::string DeUTF16(std::string_view bytes, std::size_t desde, bool grande) {
    std::string d;
    d.reserve(bytes.size());
    const auto unidad = [&](std::size_t k) -> char32_t {
      const auto a = static_cast<unsigned char>(bytes[k]), b = static_cast<unsigned char>(bytes[k + 1]);
      return grande ? (char32_t{a} << 8) | b : (char32_t{b} << 8) | a;
    };
    for (std::size_t k = desde; k + 1 < bytes.size(); k += 2) {
      char32_t c = unidad(k);
      if (c >= 0xD800 && c <= 0xDBFF && k + 3 < bytes.size()) {
        const char32_t baja = unidad(k + 2);
        if (baja >= 0xDC00 && baja <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (baja - 0xDC00);
          k += 2;
        }
      }
      EnUTF8(c, d);
    }
    return d;
  }

  // Every run of base64 characters (standard or URL-safe) of a layer that,
  // decoded from any of the four positions a group can start at, holds a
  // run of the secret: the whole run is marked, with its padding.
  template <typename F>
  void BuscarEnBase64(const Capa& c, int anidado, F&& marcar) const {
    const std::string& t = c.bytes;
    for (std::size_t i = 0; i < t.size();) {
      if (Valor64(t[i]) < 0) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < t.size() && Valor64(t[j]) >= 0) ++j;
      // A run holds at least one byte per character.
      if (j - i >= (ancho_ * 4 + 2) / 3) {
        for (std::size_t desde = i; desde < i + 4; ++desde) {
          // Groups of four characters give three bytes; a last group of two
          // or three (its padding dropped) gives one or two.
          std::string bytes;
          for (std::size_t k = desde; k + 2 <= j; k += 4) {
            const std::size_t n = std::min<std::size_t>(4, j - k);
            unsigned v = 0;
            for (std::size_t m = 0; m < 4; ++m) v = (v << 6) | (m < n ? unsigned(Valor64(t[k + m])) : 0u);
            for (std::size_t m = 0; m + 1 < n; ++m) bytes += static_cast<char>((v >> (16 - 8 * m)) & 0xFF);
          }
          if (HayEnBytes(bytes, anidado)) {
            // The run's padding goes with it.
            std::size_t fin = j;
            while (fin < t.size() && fin < j + 2 && t[fin] == '=') ++fin;
            marcar(c.origen.empty() ? Tramo{} : Tramo{c.origen[i].first, c.origen[fin - 1].second});
            break;
          }
        }
      }
      i = j;
    }
  }

  // Every run of hexadecimal digits of a layer, written together ("7040"),
  // in groups parted by one space, colon, dash or dot ("70 40"), or each pair
  // after "\x" ("\x70\x40"), in either letter case, that decoded from its
  // first or its second digit holds a run of the secret: the whole run is
  // marked.
  template <typename F>
  void BuscarEnHex(const Capa& c, int anidado, F&& marcar) const {
    const std::string& t = c.bytes;
    const auto prefijo = [&](std::size_t k) {
      return k + 2 < t.size() && t[k] == '\\' && (t[k + 1] == 'x' || t[k + 1] == 'X') && ValorHex(t[k + 2]) >= 0;
    };
    for (std::size_t i = 0; i < t.size();) {
      if (ValorHex(t[i]) < 0 && !prefijo(i)) {
        ++i;
        continue;
      }
      std::string cifras;
      std::size_t j = i, fin = i;
      while (j < t.size()) {
        if (prefijo(j)) {
          j += 2;
        } else if (ValorHex(t[j]) >= 0) {
          cifras += t[j];
          fin = ++j;
        } else if (j == fin && j + 1 < t.size() && (t[j] == ' ' || t[j] == ':' || t[j] == '-' || t[j] == '.') &&
                   (ValorHex(t[j + 1]) >= 0 || prefijo(j + 1))) {
          ++j;
        } else {
          break;
        }
      }
      if (cifras.size() >= 2 * ancho_) {
        for (std::size_t desde = 0; desde < 2; ++desde) {
          std::string bytes;
          for (std::size_t k = desde; k + 1 < cifras.size(); k += 2) {
            bytes += static_cast<char>(ValorHex(cifras[k]) * 16 + ValorHex(cifras[k + 1]));
          }
          if (HayEnBytes(bytes, anidado)) {
            marcar(c.origen.empty() ? Tramo{} : Tramo{c.origen[i].first, c.origen[fin - 1].second});
            break;
          }
        }
      }
      i = fin;
    }
  }

  std::u32string letras_;
  std::size_t ancho_ = 0, anchoSin_ = 0;
  bool corto_ = false, codificado_ = false;
  // The secret folded without dashes and dots, and both foldings backwards
  // (empty for a short secret): the runs are views into these.
  std::u32string sin_, alReves_, sinAlReves_;
  std::unordered_set<std::u32string_view> tramos_;
  std::unordered_set<std::u32string_view> tramosSin_;
  std::bitset<256> altos_;
};

bool EmpiezaSinCaso(std::string_view t, std::size_t i, std::string_view prefijo) {
  if (t.size() - i < prefijo.size()) return false;
  for (std::size_t k = 0; k < prefijo.size(); ++k) {
    char c = t[i + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefijo[k]) return false;
  }
  return true;
}

bool EsLetraAscii(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The body with its markup dropped: tags, comments, scripts and styles give
// way to a space, CDATA sections keep their text, references are read.
std::string SinMarcas(std::string_view t) {
  std::string d;
  d.reserve(t.size());
  bool enCdata = false;
  for (std::size_t i = 0; i < t.size();) {
    if (enCdata) {
      if (t.substr(i).starts_with("]]>")) {
        enCdata = false;
        i += 3;
      } else {
        d += t[i++];
      }
      continue;
    }
    if (t[i] == '<') {
      if (t.substr(i).starts_with("<![CDATA[")) {
        enCdata = true;
        i += 9;
        continue;
      }
      std::size_t fin = std::string_view::npos;
      if (t.substr(i).starts_with("<!--")) {
        fin = t.find("-->", i + 4);
        fin = fin == std::string_view::npos ? t.size() : fin + 3;
      } else {
        for (std::string_view bloque : {"script", "style"}) {
          const std::size_t tras = i + 1 + bloque.size();
          if (EmpiezaSinCaso(t, i + 1, bloque) && (tras >= t.size() || !EsLetraAscii(t[tras]))) {
            std::size_t cierre = tras;
            while ((cierre = t.find("</", cierre)) != std::string_view::npos &&
                   !EmpiezaSinCaso(t, cierre + 2, bloque)) {
              cierre += 2;
            }
            fin = cierre == std::string_view::npos ? t.size() : t.find('>', cierre);
            fin = fin == std::string_view::npos ? t.size() : fin + 1;
          }
        }
        if (fin == std::string_view::npos && i + 1 < t.size() &&
            (EsLetraAscii(t[i + 1]) || t[i + 1] == '/' || t[i + 1] == '!' || t[i + 1] == '?')) {
          fin = t.find('>', i);
          fin = fin == std::string_view::npos ? t.size() : fin + 1;
        }
      }
      if (fin != std::string_view::npos) {
        d += ' ';
        i = fin;
        continue;
      }
    }
    Unidad u;
    if (t[i] == '&' && Referencia(t, i, u)) {
      d += u.bytes;
      i += u.largo;
      continue;
    }
    d += t[i++];
  }
  return d;
}

}  // namespace

namespace {

bool LetraOCifra(char c) { return EsAlfanumerico(c) || static_cast<unsigned char>(c) >= 0x80; }

template <typename Secretos>
std::string TaparTodos(std::string texto, const Secretos& secretos) {
  std::vector<std::unique_ptr<Buscador>> buscadores;
  for (std::string_view s : secretos) {
    auto b = std::make_unique<Buscador>(s);
    if (!b->Vacio()) buscadores.push_back(std::move(b));
  }
  if (buscadores.empty() || texto.empty()) return texto;
  if (texto.size() >= UINT32_MAX) return "[oculto]";
  // Every secret is looked for in the text as it came: one secret's cover
  // never hides the rest of another's form from it. A short secret is
  // covered only where it stands alone, never inside a word: covering its
  // letters in the middle of other words would spell it out.
  std::vector<Tramo> tapas;
  const auto suelto = [&](Tramo t) {
    return (t.first == 0 || !LetraOCifra(texto[t.first - 1])) &&
           (t.second >= texto.size() || !LetraOCifra(texto[t.second]));
  };
  for (const Capa& c : Capas(Entera(texto))) {
    for (const auto& b : buscadores) {
      b->BuscarEnCapa(
          c, kAnidado, [&](Tramo t) { if (!b->Corto() || suelto(t)) tapas.push_back(t); },
          [&](Tramo t) { tapas.push_back(t); });
    }
  }
  if (tapas.empty()) return texto;
  std::sort(tapas.begin(), tapas.end());
  std::vector<Tramo> juntas;
  for (const Tramo& t : tapas) {
    if (!juntas.empty() && t.first <= juntas.back().second) {
      juntas.back().second = std::max(juntas.back().second, t.second);
    } else {
      juntas.push_back(t);
    }
  }
  for (auto it = juntas.rbegin(); it != juntas.rend(); ++it) texto.replace(it->first, it->second - it->first, "[oculto]");
  return texto;
}

}  // namespace

std::string Tapar(std::string texto, std::initializer_list<std::string_view> secretos) {
  return TaparTodos(std::move(texto), secretos);
}

std::string Tapar(std::string texto, std::span<const std::string> secretos) {
  return TaparTodos(std::move(texto), secretos);
}

std::string Tapar(std::string texto, std::string_view secreto) { return Tapar(std::move(texto), {secreto}); }

std::string Extracto(std::string_view cuerpo, std::size_t maximo) {
  const std::string plano = SinMarcas(comun::unicode::Sanear(cuerpo));
  std::string d;
  bool espacio = false;
  for (std::size_t i = 0; i < plano.size();) {
    const std::size_t a = i;
    const char32_t c = comun::unicode::Decodificar(plano, i);
    if (comun::unicode::EsEspacio(c)) {
      espacio = true;
      continue;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFEFF) continue;
    if (espacio && !d.empty()) d += ' ';
    espacio = false;
    d.append(plano, a, i - a);
  }
  if (d.size() <= maximo) return d;
  std::size_t corte = maximo;
  while (corte > 0 && (static_cast<unsigned char>(d[corte]) & 0xC0) == 0x80) --corte;
  d.resize(corte);
  while (!d.empty() && d.back() == ' ') d.pop_back();
  return d + "…";
}

}  // namespace red
