#include "red/tapar.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "comun/json_cadena.h"
#include "comun/unicode.h"
#include "red/huellas.h"
#include "red/plegado.h"

namespace red {
namespace {

// Decoding passes over one text: a secret written inside a JSON string that
// sits in an XML element comes out after the second.
constexpr int kPasadas = 4;

// How many times more a secret is looked for inside what a base64 or
// hexadecimal run decodes to: once, so base64 of base64 (or hexadecimal of
// base64, and so on) is read too.
constexpr int kAnidado = 1;

// A text as read at one level of decoding: each byte knows the stretch of
// the original text it comes from. Decoded bytes that are only searched
// (base64 and hexadecimal runs) carry no stretches: `origen` is empty.
struct Capa {
  std::string bytes;
  std::vector<Tramo> origen;
  // The text itself: byte k comes from [k, k + 1), and `origen` is empty.
  bool entera = false;
  // Read from the layer above by dropping line breaks alone: its letters,
  // which skip white space, are that layer's, and need no second search
  // (its base64 and hexadecimal runs, joined across the breaks, do).
  bool soloSaltos = false;

  bool ConOrigen() const { return entera || !origen.empty(); }
  // The stretch of the original text under bytes [desde, hasta) (an empty
  // one for bytes that carry none).
  Tramo De(std::size_t desde, std::size_t hasta) const {
    if (entera) return {static_cast<std::uint32_t>(desde), static_cast<std::uint32_t>(hasta)};
    if (origen.empty()) return {};
    return {origen[desde].first, origen[hasta - 1].second};
  }
};

// The value of a hexadecimal digit, or -1.
constexpr std::array<signed char, 256> kHex = [] {
  std::array<signed char, 256> v{};
  v.fill(-1);
  for (int c = 0; c < 10; ++c) v['0' + c] = static_cast<signed char>(c);
  for (int c = 0; c < 6; ++c) v['a' + c] = v['A' + c] = static_cast<signed char>(10 + c);
  return v;
}();
inline int ValorHex(char c) { return kHex[static_cast<unsigned char>(c)]; }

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

// The signs that part groups of hexadecimal digits ("70:40").
constexpr std::string_view kSeparadoresHex = ",:;-./_|";
bool EsSeparadorHex(char c) { return kSeparadoresHex.find(c) != std::string_view::npos; }

// Whether a byte is a hexadecimal digit, one of kSeparadoresHex or a space.
constexpr std::array<bool, 256> kHexOSeparador = [] {
  std::array<bool, 256> b{};
  for (const char c : std::string_view("0123456789abcdefABCDEF ")) b[static_cast<unsigned char>(c)] = true;
  for (const char c : kSeparadoresHex) b[static_cast<unsigned char>(c)] = true;
  return b;
}();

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
// char; also JavaScript's "\u{H…}" and an octal escape ("\160") for a byte.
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
  if (c >= '0' && c <= '7') {
    // An octal escape: one to three digits, as many as make a byte.
    unsigned v = 0;
    std::size_t j = i + 1;
    for (; j < t.size() && j < i + 4 && t[j] >= '0' && t[j] <= '7' && v * 8 + unsigned(t[j] - '0') <= 0xFF; ++j) {
      v = v * 8 + unsigned(t[j] - '0');
    }
    u = {std::string(1, static_cast<char>(v)), j - i};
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
  if (t[i] == '<' && t.substr(i).starts_with("<![CDATA[")) return {"", 9};
  if (const std::size_t corte = t[i] == '<' ? Corte(t, i) : 0; corte > 0) return {"", corte};
  if (t[i] == ']' && t.substr(i).starts_with("]]>")) return {"", 3};
  return {std::string(1, t[i]), 1};
}

// The bytes a unit that reads as something other than itself starts with.
constexpr std::array<bool, 256> kEspeciales = [] {
  std::array<bool, 256> b{};
  for (const char e : std::string_view("%&\\\n\r<]=")) b[static_cast<unsigned char>(e)] = true;
  return b;
}();

// The bytes a unit that reads as something other than itself starts with.
// one of kEspeciales followed by what such a unit needs next ("&" before
// "#" or a letter, "%" before a digit, …). A text full of "&" or "%" that
// start nothing is then read as quickly as one without them.
inline bool Especial(std::string_view t, std::size_t i) {
  const char c = t[i];
  if (!kEspeciales[static_cast<unsigned char>(c)]) return false;
  if (c == '\\' || c == '\n' || c == '\r') return true;
  if (i + 1 >= t.size()) return false;
  const char s = t[i + 1];
  switch (c) {
    case '%': return ValorHex(s) >= 0 || s == 'u' || s == 'U';
    case '=': return ValorHex(s) >= 0 || s == '\r' || s == '\n';
    case '&': return s == '#' || EsAlfanumerico(s);
    case '<': return s == '!' || s == 'w' || s == 'W';
    default: return s == ']';
  }
}

// Appends bytes [desde, hasta) of `c`, which read as themselves, to `d`,
// with the stretches they come from when `conOrigen`.
void Copiar(const Capa& c, std::size_t desde, std::size_t hasta, bool conOrigen, Capa& d) {
  d.bytes.append(c.bytes, desde, hasta - desde);
  if (!conOrigen) return;
  if (!c.entera) {
    d.origen.insert(d.origen.end(), c.origen.begin() + desde, c.origen.begin() + hasta);
    return;
  }
  const std::size_t antes = d.origen.size();
  d.origen.resize(antes + (hasta - desde));
  Tramo* o = d.origen.data() + antes;
  for (std::size_t k = desde; k < hasta; ++k) o[k - desde] = {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(k + 1)};
}

// The layer one level of decoding down, in `d`; false, with nothing made,
// when it reads the same: most texts hold no encoding at all, and are not
// copied to find out.
bool Leida(const Capa& c, Capa& d) {
  const std::string& t = c.bytes;
  std::size_t i = 0;
  Unidad u;
  for (; i < t.size(); ++i) {
    if (!Especial(t, i)) continue;
    u = UnidadEn(t, i);
    if (u.largo != 1 || u.bytes.size() != 1 || u.bytes[0] != t[i]) break;
  }
  if (i == t.size()) return false;
  const bool conOrigen = c.ConOrigen();
  d.bytes.reserve(t.size());
  if (conOrigen) d.origen.reserve(t.size());
  Copiar(c, 0, i, conOrigen, d);
  bool otras = false;
  while (i < t.size()) {
    if (t[i] != '\n' && t[i] != '\r' && (u.largo != 1 || u.bytes.size() != 1 || u.bytes[0] != t[i])) otras = true;
    const Tramo o = conOrigen ? c.De(i, i + u.largo) : Tramo{};
    d.bytes += u.bytes;
    if (conOrigen) {
      for (std::size_t k = 0; k < u.bytes.size(); ++k) d.origen.push_back(o);
    }
    i += u.largo;
    // Most bytes read as themselves.
    const std::size_t desde = i;
    while (i < t.size() && !Especial(t, i)) ++i;
    Copiar(c, desde, i, conOrigen, d);
    if (i < t.size()) u = UnidadEn(t, i);
  }
  d.soloSaltos = !otras;
  return true;
}

// The levels of nesting at which a text is read in layers: the text being
// covered, and the bytes decoded from a base64 or hexadecimal run at each
// depth below it.
constexpr int kNiveles = kAnidado + 2;

// The text at every level of decoding, the text itself first, in buffers
// each thread keeps for its level of nesting: a body's layers are as long
// as the body, and made and freed for every text they cost more than
// reading them. A layer larger than kRetenido is given back once read.
class Capas {
 public:
  // `entera`: the text is the one being covered (its bytes are their own
  // stretches); otherwise decoded bytes, which carry none.
  Capas(std::string_view texto, bool entera, int nivel) : capas_(PorNivel()[static_cast<std::size_t>(nivel)]) {
    if (capas_.size() < kPasadas) capas_.resize(kPasadas);
    capas_[0].bytes.assign(texto);
    capas_[0].origen.clear();
    capas_[0].entera = entera;
    capas_[0].soloSaltos = false;
    for (n_ = 1; n_ < kPasadas; ++n_) {
      Capa& siguiente = capas_[n_];
      siguiente.bytes.clear();
      siguiente.origen.clear();
      siguiente.entera = false;
      if (!Leida(capas_[n_ - 1], siguiente)) break;
    }
  }
  ~Capas() {
    for (Capa& c : capas_) {
      if (c.bytes.capacity() > kRetenido) std::string().swap(c.bytes);
      if (c.origen.capacity() > kRetenido) std::vector<Tramo>().swap(c.origen);
    }
  }
  Capas(const Capas&) = delete;
  Capas& operator=(const Capas&) = delete;

  const Capa* begin() const { return capas_.data(); }
  const Capa* end() const { return capas_.data() + n_; }

 private:
  static constexpr std::size_t kRetenido = std::size_t{1} << 18;
  static std::array<std::vector<Capa>, kNiveles>& PorNivel() {
    thread_local std::array<std::vector<Capa>, kNiveles> porNivel;
    return porNivel;
  }
  std::vector<Capa>& capas_;
  std::size_t n_ = 1;
};

// The value of a base64 character, standard or URL-safe, or -1.
constexpr std::array<signed char, 256> k64 = [] {
  std::array<signed char, 256> v{};
  v.fill(-1);
  for (int c = 0; c < 26; ++c) v['A' + c] = static_cast<signed char>(c);
  for (int c = 0; c < 26; ++c) v['a' + c] = static_cast<signed char>(26 + c);
  for (int c = 0; c < 10; ++c) v['0' + c] = static_cast<signed char>(52 + c);
  v['+'] = v['-'] = 62;
  v['/'] = v['_'] = 63;
  return v;
}();
inline int Valor64(char c) { return k64[static_cast<unsigned char>(c)]; }

// The digits of a hexadecimal run and a stretch of the bytes a run decodes
// to, at one depth, kept by each thread from one text to the next: a
// body's runs are as long as the body, and buffers that size made and
// freed for every text cost more than reading them.
struct Descifrado {
  std::string cifras, tramo;
};
Descifrado& Descifrados(int anidado) {
  thread_local std::array<Descifrado, kAnidado + 1> porNivel;
  return porNivel[static_cast<std::size_t>(anidado)];
}

// Calls hallado(desde, hasta) with each longest stretch of at least m of
// the positions 0 … n - 1 for which si holds, in order, until it returns
// true; whether it did. Most stretches in a text are short: a window of m
// positions is looked at from its last back, and a position for which si
// does not hold rules out every window that holds it, so most windows are
// passed over after one position.
template <typename Si, typename F>
bool Tramos(std::size_t n, std::size_t m, Si&& si, F&& hallado) {
  for (std::size_t i = m - 1; i < n;) {
    if (!si(i)) {
      i += m;
      continue;
    }
    std::size_t k = i;
    while (k + m > i + 1 && si(k - 1)) --k;
    if (k + m > i + 1) {
      // Position k - 1 is not: every window that ends before k - 1 + m holds it.
      i = k - 1 + m;
      continue;
    }
    std::size_t hasta = i + 1;
    while (hasta < n && si(hasta)) ++hasta;
    while (k > 0 && si(k - 1)) --k;
    if (hallado(k, hasta)) return true;
    i = hasta + m;
  }
  return false;
}

// Whether any byte of `t` is not ASCII, read eight at a time.
bool HayNoAscii(std::string_view t) {
  std::uint64_t o = 0;
  std::size_t k = 0;
  for (; k + 8 <= t.size(); k += 8) {
    std::uint64_t ocho;
    std::memcpy(&ocho, t.data() + k, 8);
    o |= ocho;
  }
  for (; k < t.size(); ++k) o |= static_cast<unsigned char>(t[k]);
  return (o & 0x8080808080808080ull) != 0;
}

// The runs of kTramoSecreto folded characters of one secret (all of it when
// shorter), and where they stand in a text: written as they are, or encoded
// in base64 or hexadecimal runs, as UTF-8 or UTF-16 in either byte order.
class Buscador {
 public:
  explicit Buscador(std::string_view secreto) : letras_(Plegar(secreto)) {
    const std::size_t largo = letras_.todas.size();
    corto_ = largo < kSecretoCorto;
    codificado_ = largo >= kCodificadoMinimo;
    if (largo == 0) return;
    // Runs of the secret as folded both ways, and, for a long secret, of it
    // read backwards; a short one is only looked for as it is. Without its
    // signs a secret is looked for only while enough of it is left.
    todas_ = Huellas(std::min(kTramoSecreto, largo));
    todas_.Anotar(letras_.todas);
    if (!corto_) {
      alReves_ = AlReves(letras_.todas);
      todas_.Anotar(alReves_);
    }
    const std::size_t sinSignos = letras_.sinSignos.size();
    if (!corto_ && sinSignos >= kSecretoCorto) {
      sinSignos_ = Huellas(std::min(kTramoSecreto, sinSignos));
      sinSignos_.Anotar(letras_.sinSignos);
      sinSignosAlReves_ = AlReves(letras_.sinSignos);
      sinSignos_.Anotar(sinSignosAlReves_);
    }
    minimo_ = sinSignos_.Vacia() ? todas_.Ancho() : std::min(todas_.Ancho(), sinSignos_.Ancho());
    Alfabeto(secreto);
    Cortes();
  }
  Buscador(const Buscador&) = delete;
  Buscador& operator=(const Buscador&) = delete;

  bool Vacio() const { return todas_.Vacia(); }
  bool Corto() const { return corto_; }

  // Calls marcarLlano with the stretch of the original text under each run
  // found in one layer of it as it is, and marcarCodificado with each base64
  // or hexadecimal run that holds one. A secret of fewer than
  // kCodificadoMinimo characters is not looked for inside base64 or
  // hexadecimal runs: so few bytes turn up there by chance.
  template <typename F, typename G>
  void BuscarEnCapa(const Capa& c, int anidado, F&& marcarLlano, G&& marcarCodificado) const {
    if (!c.soloSaltos) BuscarLlano(c, marcarLlano);
    if (!codificado_) return;
    BuscarEnBase64(c, anidado, marcarCodificado);
    BuscarEnHex(c, anidado, marcarCodificado);
  }

 private:
  // The bytes a run of the secret can be written with in decoded bytes:
  // printable ASCII and white space (every encoding read here is written
  // in them), the bytes of the secret's characters in UTF-8 and Latin-1, in
  // either letter case and decomposed, and those of the white space and
  // invisible characters read through. The high bytes of the secret's
  // characters as UTF-16 code units go with them.
  void Alfabeto(std::string_view secreto) {
    for (unsigned b = 0x20; b < 0x7F; ++b) alfabeto_[b] = true;
    for (unsigned b = 0x09; b <= 0x0D; ++b) alfabeto_[b] = true;
    altos_[0] = true;
    const auto anotar = [&](char32_t c) {
      std::string utf8;
      EnUTF8(c, utf8);
      for (const char b : utf8) alfabeto_[static_cast<unsigned char>(b)] = true;
      if (c < 0x100) alfabeto_[c] = true;
      if (c > 0xFFFF) {
        for (unsigned b = 0xD8; b <= 0xDF; ++b) altos_[b] = true;
      } else {
        altos_[c >> 8] = true;
      }
    };
    const auto conCasos = [&](char32_t c) {
      anotar(c);
      anotar(comun::unicode::Mayuscula(c));
      anotar(comun::unicode::Minuscula(c));
    };
    ConCodigos(secreto, [&](char32_t c, std::size_t, std::size_t) {
      conCasos(c);
      utf8proc_int32_t buf[32];
      int clase = 0;
      const utf8proc_ssize_t n =
          utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), buf, 32, UTF8PROC_DECOMPOSE, &clase);
      for (utf8proc_ssize_t k = 0; k >= 0 && k < n && n <= 32; ++k) conCasos(static_cast<char32_t>(buf[k]));
    });
    for (const char32_t c : letras_.todas) conCasos(c);
    for (const char32_t c : {0x85, 0xA0, 0xAD, 0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x2000, 0x2007, 0x200A,
                             0x2028, 0x2029, 0x202F, 0x205F, 0x2060, 0x3000, 0xFEFF}) {
      std::string utf8;
      EnUTF8(c, utf8);
      for (const char b : utf8) alfabeto_[static_cast<unsigned char>(b)] = true;
      if (c < 0x100) alfabeto_[c] = true;
    }
  }

  // How each byte stands to a run: an ASCII byte whose letter no run holds
  // (kCorta) parts the text, as no run reads across it; white space, the
  // secret's letters, signs that the comparison without signs skips
  // (kLlana) and bytes of other characters, which fold to any letters
  // (kOtra), do not.
  static constexpr std::uint8_t kCorta = 0, kLlana = 1, kOtra = 2;

  // The ASCII letters of a secret's runs, and which follows which in them.
  struct Pares {
    std::bitset<128> suyas;
    std::array<std::bitset<128>, 128> siguen;
    void Anotar(std::u32string_view letras) {
      for (std::size_t k = 0; k < letras.size(); ++k) {
        if (letras[k] >= 0x80) continue;
        suyas.set(letras[k]);
        if (k + 1 < letras.size() && letras[k + 1] < 0x80) siguen[letras[k]].set(letras[k + 1]);
      }
    }
  };

  void Cortes() {
    paresTodas_.Anotar(letras_.todas);
    paresTodas_.Anotar(alReves_);
    if (!sinSignos_.Vacia()) {
      paresSinSignos_.Anotar(letras_.sinSignos);
      paresSinSignos_.Anotar(sinSignosAlReves_);
    }
    const std::bitset<128>& suyas = paresTodas_.suyas;
    for (unsigned b = 0; b < 256; ++b) {
      if (b >= 0x80) {
        clase_[b] = kOtra;
        continue;
      }
      bool llana = false;
      ConLetras(b, [&](char32_t l, bool signo) { llana = suyas[l] || (signo && !sinSignos_.Vacia()); });
      // White space gives no letter, and parts nothing.
      if (b == ' ' || (b >= 0x09 && b <= 0x0D)) llana = true;
      clase_[b] = llana ? kLlana : kCorta;
    }
  }

  // Calls marcar with the stretch of the original text under each run
  // found in one layer, folded with and without signs. The layer is read
  // in the stretches between bytes that part it, and only those that can
  // hold a run's letters are folded: one of ASCII bytes alone gives at
  // most one letter per byte.
  template <typename F>
  void BuscarLlano(const Capa& c, F&& marcar) const {
    const std::string_view t = c.bytes;
    if (!HayNoAscii(t)) {
      const auto sigue = [&](std::size_t k) { return clase_[static_cast<unsigned char>(t[k])] != kCorta; };
      Tramos(t.size(), minimo_, sigue, [&](std::size_t desde, std::size_t hasta) {
        BuscarEnCadenas(c, desde, hasta, marcar);
        return false;
      });
      return;
    }
    // A character of other bytes can fold to many letters: a stretch that
    // holds one is read however short. The bytes since the last one that
    // parts the layer are counted without a branch.
    std::size_t seguidos = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const std::uint8_t k = clase_[static_cast<unsigned char>(t[i])];
      seguidos = k == kCorta ? 0 : seguidos + 1;
      if (seguidos < minimo_ && k != kOtra) continue;
      const std::size_t desde = i + 1 - seguidos;
      bool otra = false;
      for (; i < t.size() && clase_[static_cast<unsigned char>(t[i])] != kCorta; ++i) {
        otra = otra || clase_[static_cast<unsigned char>(t[i])] == kOtra;
      }
      if (otra) {
        BuscarLlanoEn(c, desde, i, marcar);
      } else {
        BuscarEnCadenas(c, desde, i, marcar);
      }
      seguidos = 0;
    }
  }

  // BuscarLlano on bytes [desde, hasta) of a layer, all of them ASCII. A
  // run's letters follow each other as they do in the secret (forwards or
  // backwards, with or without signs), so a run lies inside a chain of
  // letters each of which follows the one before as in the secret: the
  // stretch is folded and compared only from the first chain as long as a
  // run, or from the other chain going on there when that began earlier.
  template <typename F>
  void BuscarEnCadenas(const Capa& c, std::size_t desde, std::size_t hasta, F&& marcar) const {
    const std::string_view t = c.bytes;
    struct Cadena {
      std::size_t letras = 0, desde = 0;
      char32_t anterior = 0;
    };
    // Takes letter l at t[i]; whether the chain is as long as a run.
    const auto seguir = [](Cadena& cadena, const Pares& pares, std::size_t ancho, char32_t l, std::size_t i) {
      if (cadena.letras > 0 && pares.siguen[cadena.anterior][l]) {
        ++cadena.letras;
      } else {
        cadena = {pares.suyas[l] ? 1u : 0u, i, 0};
      }
      cadena.anterior = l;
      return cadena.letras >= ancho;
    };
    Cadena todas{0, desde, 0}, sinSignos{0, desde, 0};
    const bool conSignos = !sinSignos_.Vacia();
    for (std::size_t i = desde; i < hasta; ++i) {
      const auto b = static_cast<unsigned char>(t[i]);
      if (b == ' ' || (b >= 0x09 && b <= 0x0D)) continue;
      const char32_t l = b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b;
      bool larga = seguir(todas, paresTodas_, todas_.Ancho(), l, i);
      if (conSignos && !EsSignoAscii(l)) larga = seguir(sinSignos, paresSinSignos_, sinSignos_.Ancho(), l, i) || larga;
      if (larga) {
        // No chain before these two was as long as a run.
        BuscarLlanoEn(c, conSignos ? std::min(todas.desde, sinSignos.desde) : todas.desde, hasta, marcar);
        return;
      }
    }
  }

  // BuscarLlano on bytes [desde, hasta) of a layer, read from a fresh
  // window: no run reads across the bytes either side.
  template <typename F>
  void BuscarLlanoEn(const Capa& c, std::size_t desde, std::size_t hasta, F&& marcar) const {
    Ventana todas(todas_), sinSignos(sinSignos_);
    const bool conSignos = !sinSignos_.Vacia();
    Tramo hallado;
    ConCodigos(std::string_view(c.bytes).substr(desde, hasta - desde), [&](char32_t codigo, std::size_t a, std::size_t i) {
      const Tramo t = c.De(desde + a, desde + i);
      ConLetras(codigo, [&](char32_t l, bool signo) {
        if (todas.Poner(l, t, hallado)) marcar(hallado);
        if (conSignos && !signo && sinSignos.Poner(l, t, hallado)) marcar(hallado);
      });
    });
  }

  // Whether any run reads in `texto`, at any level of decoding, and in
  // `anidado` more levels of base64 or hexadecimal.
  bool HayEnTexto(std::string_view texto, int anidado) const {
    bool hay = false;
    const auto marcar = [&](Tramo) { hay = true; };
    for (const Capa& c : Capas(texto, false, anidado)) {
      if (!c.soloSaltos) BuscarLlano(c, marcar);
      if (!hay && anidado > 0) BuscarEnBase64(c, anidado - 1, marcar);
      if (!hay && anidado > 0) BuscarEnHex(c, anidado - 1, marcar);
      if (hay) return true;
    }
    return false;
  }

  // Whether any stretch of the `n` bytes that `byte` reads (byte(k) is the
  // k-th), long enough and written only with the bytes a run can be
  // written with, holds a run: decoded bytes are mostly other bytes, and
  // are read only where they are not. A stretch is found as a window of
  // minimo_ such bytes, looked at from its last byte back: a byte that
  // cannot be in a run rules out every window that holds it, so most
  // windows are passed over after one byte.
  template <typename Byte>
  bool Hay(std::size_t n, Byte&& byte, int anidado) const {
    std::string& tramo = Descifrados(anidado).tramo;
    const auto si = [&](std::size_t k) { return alfabeto_[static_cast<unsigned char>(byte(k))]; };
    return Tramos(n, minimo_, si, [&](std::size_t desde, std::size_t hasta) {
      tramo.resize(hasta - desde);
      for (std::size_t k = desde; k < hasta; ++k) tramo[k - desde] = static_cast<char>(byte(k));
      return HayEnTexto(tramo, anidado);
    });
  }

  // Whether the decoded bytes of a run hold a run of the secret: as UTF-8
  // (or Latin-1), or as UTF-16 in either byte order from either byte.
  template <typename Byte>
  bool HayEnBytes(std::size_t n, Byte&& byte, int anidado) const {
    if (Hay(n, byte, anidado)) return true;
    // The high bytes of UTF-16 code units are every other byte, from the
    // first or the second: only where minimo_ in a row from byte(desde) can
    // be the secret's is a reading as UTF-16 worth making.
    const auto parece = [&](std::size_t desde) {
      const auto alto = [&](std::size_t k) { return altos_[static_cast<unsigned char>(byte(desde + 2 * k))]; };
      return n > desde && Tramos((n - desde + 1) / 2, minimo_, alto, [](std::size_t, std::size_t) { return true; });
    };
    if (!parece(0) && !parece(1)) return false;
    std::string bytes(n, '\0');
    for (std::size_t k = 0; k < n; ++k) bytes[k] = static_cast<char>(byte(k));
    for (std::size_t desde = 0; desde < 2; ++desde) {
      for (const bool grande : {false, true}) {
        if (!parece(grande ? desde : desde + 1)) continue;
        const std::string texto = DeUTF16(bytes, desde, grande);
        if (Hay(texto.size(), [&](std::size_t k) { return static_cast<unsigned char>(texto[k]); }, anidado)) return true;
      }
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
    // A run holds at least one byte per character: shorter runs, most of
    // those in a text, are passed over.
    const auto es64 = [&](std::size_t k) { return Valor64(t[k]) >= 0; };
    Tramos(t.size(), (minimo_ * 4 + 2) / 3, es64, [&](std::size_t i, std::size_t j) {
      for (std::size_t desde = i; desde < i + 4; ++desde) {
        const std::string_view run = std::string_view(t).substr(desde, j - desde);
        // Groups of four characters give three bytes; a last group of two
        // or three (its padding dropped) gives one or two. Each byte is
        // decoded where it is read.
        const std::size_t n = run.size() / 4 * 3 + (run.size() % 4 >= 2 ? run.size() % 4 - 1 : 0);
        const auto valor = [&](std::size_t q) { return q < run.size() ? unsigned(Valor64(run[q])) : 0u; };
        const auto byte = [&](std::size_t k) -> unsigned char {
          const std::size_t g = k / 3 * 4;
          switch (k % 3) {
            case 0: return static_cast<unsigned char>(valor(g) << 2 | valor(g + 1) >> 4);
            case 1: return static_cast<unsigned char>(valor(g + 1) << 4 | valor(g + 2) >> 2);
            default: return static_cast<unsigned char>(valor(g + 2) << 6 | valor(g + 3));
          }
        };
        if (HayEnBytes(n, byte, anidado)) {
          // The run's padding goes with it.
          std::size_t fin = j;
          while (fin < t.size() && fin < j + 2 && t[fin] == '=') ++fin;
          marcar(c.De(i, fin));
          break;
        }
      }
      return false;
    });
  }

  // Every run of hexadecimal digits of a layer, written together ("7040"),
  // in groups parted by one sign and a space or either alone ("70 40",
  // "70:40", "70, 40"), or each pair after "\x" or "0x" ("\x70\x40",
  // "0x70, 0x40"), in either letter case, that decoded from its first or its
  // second digit holds a run of the secret: the whole run is marked.
  template <typename F>
  void BuscarEnHex(const Capa& c, int anidado, F&& marcar) const {
    const std::string& t = c.bytes;
    // A run is made only of digits, separators and prefixes, and holds two
    // digits per byte: it is looked for only in stretches of such
    // characters long enough.
    const auto hexadecimal = [&](std::size_t k) {
      const char a = t[k];
      if (kHexOSeparador[static_cast<unsigned char>(a)]) return true;
      if (a == '\\') return k + 1 < t.size() && (t[k + 1] == 'x' || t[k + 1] == 'X');
      return (a == 'x' || a == 'X') && k > 0 && (t[k - 1] == '\\' || t[k - 1] == '0');
    };
    Tramos(t.size(), 2 * minimo_, hexadecimal, [&](std::size_t desde, std::size_t hasta) {
      BuscarEnHexEntre(c, desde, hasta, anidado, marcar);
      return false;
    });
  }

  // BuscarEnHex on the runs that start in bytes [inicio, final) of a layer.
  template <typename F>
  void BuscarEnHexEntre(const Capa& c, std::size_t inicio, std::size_t final, int anidado, F&& marcar) const {
    const std::string& t = c.bytes;
    // "\x" anywhere, "0x" where a group starts, before a digit.
    const auto prefijo = [&](std::size_t k, bool empieza) {
      return k + 2 < t.size() && (t[k] == '\\' || (empieza && t[k] == '0')) && (t[k + 1] == 'x' || t[k + 1] == 'X') &&
             ValorHex(t[k + 2]) >= 0;
    };
    // The length of what parts two groups at t[k]: a sign, a space or both.
    const auto separador = [&](std::size_t k) -> std::size_t {
      std::size_t n = 0;
      if (k < t.size() && EsSeparadorHex(t[k])) ++n;
      if (k + n < t.size() && t[k + n] == ' ') ++n;
      return n;
    };
    // Whether a group starts at t[k] after a separator: digits up to a
    // character that is no letter or digit, so the word after a list
    // ("70. Fin") is not read as part of it. After a prefix the pair is a
    // byte whatever follows it: "0x6f" marks one, also in "0x6fin".
    const auto grupo = [&](std::size_t k) {
      if (prefijo(k, true)) return true;
      if (k >= t.size() || ValorHex(t[k]) < 0) return false;
      while (k < t.size() && ValorHex(t[k]) >= 0) ++k;
      return k == t.size() || !EsAlfanumerico(t[k]);
    };
    std::string& cifras = Descifrados(anidado).cifras;
    for (std::size_t i = inicio; i < final;) {
      if (ValorHex(t[i]) < 0 && !prefijo(i, true)) {
        ++i;
        continue;
      }
      cifras.clear();
      std::size_t j = i, fin = i;
      while (j < t.size()) {
        const bool empieza = j != fin || j == i;
        if (prefijo(j, empieza)) {
          j += 2;
        } else if (ValorHex(t[j]) >= 0) {
          cifras += t[j];
          fin = ++j;
        } else if (const std::size_t n = j == fin && j > i ? separador(j) : 0;
                   n > 0 && grupo(j + n)) {
          j += n;
        } else {
          break;
        }
      }
      if (cifras.size() >= 2 * minimo_) {
        for (std::size_t desde = 0; desde < 2; ++desde) {
          const auto byte = [&](std::size_t k) {
            return static_cast<unsigned char>(ValorHex(cifras[desde + 2 * k]) * 16 + ValorHex(cifras[desde + 2 * k + 1]));
          };
          if (HayEnBytes((cifras.size() - desde) / 2, byte, anidado)) {
            marcar(c.De(i, fin));
            break;
          }
        }
      }
      i = fin;
    }
  }

  Letras letras_;
  // The secret's letters backwards, with and without signs: the runs are
  // views into these and into letras_.
  std::u32string alReves_, sinSignosAlReves_;
  Huellas todas_, sinSignos_;
  // The fewest bytes a run takes in decoded bytes.
  std::size_t minimo_ = 0;
  bool corto_ = false, codificado_ = false;
  // Byte tables rather than bitsets: they are read once per decoded byte.
  std::array<bool, 256> alfabeto_{}, altos_{};
  std::array<std::uint8_t, 256> clase_{};
  Pares paresTodas_, paresSinSignos_;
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

// The searches for `secretos`. Callers cover many texts with the same
// secrets in a row (a reply's body, then each line made from it), so the
// last ones made on this thread are kept and made again only for other
// secrets.
template <typename Secretos>
const std::vector<std::unique_ptr<Buscador>>& Buscadores(const Secretos& secretos) {
  thread_local std::vector<std::string> de;
  thread_local std::vector<std::unique_ptr<Buscador>> hechos;
  const bool iguales = std::equal(de.begin(), de.end(), secretos.begin(), secretos.end(),
                                  [](const std::string& a, std::string_view b) { return a == b; });
  if (iguales) return hechos;
  de.assign(secretos.begin(), secretos.end());
  hechos.clear();
  for (std::string_view s : secretos) {
    auto b = std::make_unique<Buscador>(s);
    if (!b->Vacio()) hechos.push_back(std::move(b));
  }
  return hechos;
}

template <typename Secretos>
std::string TaparTodos(std::string texto, const Secretos& secretos) {
  if (texto.empty()) return texto;
  const std::vector<std::unique_ptr<Buscador>>& buscadores = Buscadores(secretos);
  if (buscadores.empty()) return texto;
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
  for (const Capa& c : Capas(texto, true, kNiveles - 1)) {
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
