#include "conectar/json.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "comun/json_escritor.h"
#include "comun/json_lector.h"
#include "comun/unicode.h"

namespace conectar {

namespace {

using comun::Falla;
using comun::Resultado;

constexpr std::string_view kBOM = "\xEF\xBB\xBF";

bool esEspacioJSON(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool esDigito(char c) { return c >= '0' && c <= '9'; }
bool esHex(char c) { return esDigito(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

comun::Error sintaxis(std::string texto) {
  return comun::Error(std::move(texto), &comun::json::ErrSintaxis);
}

comun::Error caracterInvalido(char c, std::string_view contexto) {
  std::string t = "invalid character " + comun::json::MostrarCaracter(static_cast<unsigned char>(c));
  if (!contexto.empty()) {
    t += ' ';
    t += contexto;
  }
  return sintaxis(std::move(t));
}

// Go's io.ErrUnexpectedEOF and io.EOF.
std::unexpected<comun::Error> finInesperado() { return Falla("unexpected EOF"); }
std::unexpected<comun::Error> fin() { return Falla("EOF"); }

unsigned hex4(std::string_view s) {
  unsigned v = 0;
  for (char c : s) {
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<unsigned>(c - 'a' + 10);
    } else {
      v |= static_cast<unsigned>(c - 'A' + 10);
    }
  }
  return v;
}

bool esSustituto(unsigned v) { return v >= 0xD800 && v < 0xE000; }

bool claveSimple(std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == '"' || u == '\\' || u >= 0x80) return false;
  }
  return true;
}

// Appends `s` as a canonical JSON string.
void anadirCitado(std::string& b, std::string_view s) {
  if (!claveSimple(s)) {
    comun::json::AnadirCitado(b, s, false);
    return;
  }
  b += '"';
  b += s;
  b += '"';
}

// Writing goes in two passes: the exact size first, then the bytes into a
// buffer of that size, so a large file costs one allocation and no copies.
class Escritura {
 public:
  Escritura(std::string_view unidad, std::string_view prefijo) : unidad_(unidad), prefijo_(prefijo) {}

  std::size_t Medir(const nodo& n, std::size_t nivel) const {
    switch (n.tipo) {
      case 'v':
        return n.crudo.size();
      case 'l': {
        if (n.hijos.empty()) return 2;
        const std::size_t linea = Sangria(nivel + 1);
        std::size_t t = 2 + 1 + Sangria(nivel) + (n.hijos.size() - 1);  // [ ] LF prefix commas
        for (const nodo& h : n.hijos) t += linea + Medir(h, nivel + 1) + 1;
        return t;
      }
      case 'o': {
        if (n.claves.empty()) return 2;
        const std::size_t linea = Sangria(nivel + 1);
        std::size_t t = 2 + 1 + Sangria(nivel) + (n.claves.size() - 1);
        for (std::size_t i = 0; i < n.claves.size(); ++i) {
          t += linea + MedirClave(n, i) + 2 + 1;
          if (i < n.hijos.size()) t += Medir(n.hijos[i], nivel + 1);
        }
        return t;
      }
      default:
        return 0;
    }
  }

  void Escribir(const nodo& n, std::size_t nivel, char*& p) {
    switch (n.tipo) {
      case 'v':
        Poner(p, n.crudo);
        return;
      case 'l':
        if (n.hijos.empty()) {
          Poner(p, "[]");
          return;
        }
        Poner(p, "[\n");
        for (std::size_t i = 0; i < n.hijos.size(); ++i) {
          PonerSangria(p, nivel + 1);
          Escribir(n.hijos[i], nivel + 1, p);
          if (i + 1 < n.hijos.size()) *p++ = ',';
          *p++ = '\n';
        }
        PonerSangria(p, nivel);
        *p++ = ']';
        return;
      case 'o':
        if (n.claves.empty()) {
          Poner(p, "{}");
          return;
        }
        Poner(p, "{\n");
        for (std::size_t i = 0; i < n.claves.size(); ++i) {
          PonerSangria(p, nivel + 1);
          PonerClave(n, i, p);
          Poner(p, ": ");
          if (i < n.hijos.size()) Escribir(n.hijos[i], nivel + 1, p);
          if (i + 1 < n.claves.size()) *p++ = ',';
          *p++ = '\n';
        }
        PonerSangria(p, nivel);
        *p++ = '}';
        return;
      default:
        return;
    }
  }

 private:
  std::size_t Sangria(std::size_t nivel) const { return prefijo_.size() + nivel * unidad_.size(); }

  static bool ClaveCruda(const nodo& n, std::size_t i) {
    return i < n.clavesCrudas.size() && !n.clavesCrudas[i].empty();
  }

  std::size_t MedirClave(const nodo& n, std::size_t i) const {
    if (ClaveCruda(n, i)) return n.clavesCrudas[i].size();
    if (claveSimple(n.claves[i])) return n.claves[i].size() + 2;
    return comun::json::Citar(n.claves[i], false).size();
  }

  void PonerClave(const nodo& n, std::size_t i, char*& p) const {
    if (ClaveCruda(n, i)) {
      Poner(p, n.clavesCrudas[i]);
    } else if (claveSimple(n.claves[i])) {
      *p++ = '"';
      Poner(p, n.claves[i]);
      *p++ = '"';
    } else {
      Poner(p, comun::json::Citar(n.claves[i], false));
    }
  }

  void PonerSangria(char*& p, std::size_t nivel) {
    while (linea_.size() < Sangria(nivel)) linea_ += unidad_;
    Poner(p, std::string_view(linea_).substr(0, Sangria(nivel)));
  }

  static void Poner(char*& p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  }

  std::string_view unidad_;
  std::string_view prefijo_;
  std::string linea_ = std::string(prefijo_);
};

// The indentation unit: the run of spaces and tabs of the first match of
// "\n([ \t]+)\S". The text is searched as it stands: turning CR LF into LF
// first cannot change the match, as a CR is white space to \S.
std::string unidadDe(std::string_view texto) {
  static const RE2 patron("\\n([ \\t]+)\\S");
  re2::StringPiece unidad;
  if (RE2::PartialMatch(re2::StringPiece(texto.data(), texto.size()), patron, &unidad)) {
    return std::string(unidad.data(), unidad.size());
  }
  return "  ";
}

bool esBlanco(std::string_view texto) { return comun::unicode::Recortar(texto).empty(); }

}  // namespace

// --- Tokenizer ----------------------------------------------------------------

bool Tokenizador::Mirar(char& c) {
  while (i_ < t_.size() && esEspacioJSON(t_[i_])) ++i_;
  if (i_ >= t_.size()) return false;
  c = t_[i_];
  return true;
}

bool Tokenizador::Mas() {
  char c;
  return Mirar(c) && c != ']' && c != '}';
}

bool Tokenizador::AlFinal() {
  char c;
  return !Mirar(c);
}

bool Tokenizador::ValorPermitido() const {
  return estado_ == kArriba || estado_ == kListaEmpieza || estado_ == kListaValor ||
         estado_ == kObjetoValor;
}

void Tokenizador::FinDeValor() {
  if (estado_ == kListaEmpieza || estado_ == kListaValor) {
    estado_ = kListaComa;
  } else if (estado_ == kObjetoValor) {
    estado_ = kObjetoComa;
  }
}

comun::Error Tokenizador::ErrorDeToken(char c) const {
  std::string_view contexto;
  switch (estado_) {
    case kArriba:
    case kListaEmpieza:
    case kListaValor:
    case kObjetoValor: contexto = "looking for beginning of value"; break;
    case kListaComa: contexto = "after array element"; break;
    case kObjetoClave: contexto = "looking for beginning of object key string"; break;
    case kObjetoDosPuntos: contexto = "after object key"; break;
    case kObjetoComa: contexto = "after object key:value pair"; break;
    case kObjetoEmpieza: break;
  }
  return caracterInvalido(c, contexto);
}

comun::Resultado<Tokenizador::Token> Tokenizador::Siguiente() {
  for (;;) {
    char c;
    if (!Mirar(c)) return fin();
    switch (c) {
      case '[':
      case '{': {
        if (!ValorPermitido()) return std::unexpected(ErrorDeToken(c));
        if (pila_.size() >= comun::json::kProfundidadMaxima) {
          return std::unexpected(caracterInvalido(c, "exceeded max depth"));
        }
        ++i_;
        pila_.push_back(estado_);
        estado_ = c == '[' ? kListaEmpieza : kObjetoEmpieza;
        return Token{Token::kDelimitador, c, t_.substr(i_ - 1, 1), false};
      }
      case ']':
      case '}': {
        const bool bien = c == ']' ? (estado_ == kListaEmpieza || estado_ == kListaComa)
                                   : (estado_ == kObjetoEmpieza || estado_ == kObjetoComa);
        if (!bien) return std::unexpected(ErrorDeToken(c));
        ++i_;
        estado_ = pila_.back();
        pila_.pop_back();
        FinDeValor();
        return Token{Token::kDelimitador, c, t_.substr(i_ - 1, 1), false};
      }
      case ':':
        if (estado_ != kObjetoDosPuntos) return std::unexpected(ErrorDeToken(c));
        ++i_;
        estado_ = kObjetoValor;
        continue;
      case ',':
        if (estado_ == kListaComa) {
          ++i_;
          estado_ = kListaValor;
          continue;
        }
        if (estado_ == kObjetoComa) {
          ++i_;
          estado_ = kObjetoClave;
          continue;
        }
        return std::unexpected(ErrorDeToken(c));
      case '"':
        if (estado_ == kObjetoEmpieza || estado_ == kObjetoClave) {
          auto tok = Escalar();
          if (tok) estado_ = kObjetoDosPuntos;
          return tok;
        }
        [[fallthrough]];
      default: {
        if (!ValorPermitido()) return std::unexpected(ErrorDeToken(c));
        auto tok = Escalar();
        if (tok) FinDeValor();
        return tok;
      }
    }
  }
}

// One string, number or literal starting at i_, checked as Go's scanner
// checks it; the byte after it is left for the next token.
comun::Resultado<Tokenizador::Token> Tokenizador::Escalar() {
  const std::size_t n = t_.size();
  const std::size_t ini = i_;
  const char c = t_[i_];
  auto hecho = [&](Token::Tipo tipo, bool simple) {
    return Token{tipo, 0, t_.substr(ini, i_ - ini), simple};
  };
  if (c == '"') {
    bool simple = true;
    ++i_;
    for (;;) {
      if (i_ >= n) return finInesperado();
      const auto b = static_cast<unsigned char>(t_[i_]);
      if (b == '"') {
        ++i_;
        return hecho(Token::kCadena, simple);
      }
      if (b < 0x20) return std::unexpected(caracterInvalido(t_[i_], "in string literal"));
      if (b == '\\') {
        simple = false;
        if (++i_ >= n) return finInesperado();
        const char e = t_[i_++];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k, ++i_) {
            if (i_ >= n) return finInesperado();
            if (!esHex(t_[i_])) {
              return std::unexpected(caracterInvalido(t_[i_], "in \\u hexadecimal character escape"));
            }
          }
        } else if (e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't' && e != '\\' &&
                   e != '/' && e != '"') {
          return std::unexpected(caracterInvalido(e, "in string escape code"));
        }
        continue;
      }
      if (b < 0x80) {
        ++i_;
        continue;
      }
      const std::size_t antes = i_;
      const char32_t r = comun::unicode::Decodificar(t_, i_);
      if ((r == comun::unicode::kReemplazo && i_ - antes == 1) || r == 0x2028 || r == 0x2029) {
        simple = false;
      }
    }
  }
  if (c == '-' || esDigito(c)) {
    if (c == '-') {
      if (++i_ >= n) return finInesperado();
      if (!esDigito(t_[i_])) return std::unexpected(caracterInvalido(t_[i_], "in numeric literal"));
    }
    if (t_[i_] == '0') {
      ++i_;
    } else {
      while (i_ < n && esDigito(t_[i_])) ++i_;
    }
    if (i_ < n && t_[i_] == '.') {
      if (++i_ >= n) return finInesperado();
      if (!esDigito(t_[i_])) {
        return std::unexpected(caracterInvalido(t_[i_], "after decimal point in numeric literal"));
      }
      while (i_ < n && esDigito(t_[i_])) ++i_;
    }
    if (i_ < n && (t_[i_] == 'e' || t_[i_] == 'E')) {
      if (++i_ >= n) return finInesperado();
      if (t_[i_] == '+' || t_[i_] == '-') {
        if (++i_ >= n) return finInesperado();
      }
      if (!esDigito(t_[i_])) {
        return std::unexpected(caracterInvalido(t_[i_], "in exponent of numeric literal"));
      }
      while (i_ < n && esDigito(t_[i_])) ++i_;
    }
    return hecho(Token::kNumero, false);
  }
  std::string_view palabra;
  if (c == 't') palabra = "true";
  if (c == 'f') palabra = "false";
  if (c == 'n') palabra = "null";
  if (palabra.empty()) return std::unexpected(caracterInvalido(c, "looking for beginning of value"));
  ++i_;
  for (std::size_t k = 1; k < palabra.size(); ++k, ++i_) {
    if (i_ >= n) return finInesperado();
    if (t_[i_] != palabra[k]) {
      return std::unexpected(caracterInvalido(
          t_[i_], "in literal " + std::string(palabra) + " (expecting '" + palabra[k] + "')"));
    }
  }
  return hecho(Token::kLiteral, false);
}

// --- Strings -------------------------------------------------------------------

std::string decodificarCadena(std::string_view token, bool* perdida) {
  if (perdida) *perdida = false;
  std::string_view s = token;
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  std::string d;
  d.reserve(s.size());
  auto reemplazo = [&] {
    comun::unicode::Codificar(comun::unicode::kReemplazo, d);
    if (perdida) *perdida = true;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == '\\' && i + 1 < s.size()) {
      const char e = s[i + 1];
      i += 2;
      switch (e) {
        case 'b': d += '\b'; break;
        case 'f': d += '\f'; break;
        case 'n': d += '\n'; break;
        case 'r': d += '\r'; break;
        case 't': d += '\t'; break;
        case 'u': {
          if (i + 4 > s.size()) {
            reemplazo();
            i = s.size();
            break;
          }
          unsigned v = hex4(s.substr(i, 4));
          i += 4;
          if (esSustituto(v)) {
            if (v < 0xDC00 && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
              const unsigned w = hex4(s.substr(i + 2, 4));
              if (w >= 0xDC00 && w < 0xE000) {
                comun::unicode::Codificar(0x10000 + ((v - 0xD800) << 10) + (w - 0xDC00), d);
                i += 6;
                break;
              }
            }
            reemplazo();
            break;
          }
          comun::unicode::Codificar(v, d);
          break;
        }
        default: d += e;  // " \ /
      }
      continue;
    }
    if (b < 0x80) {
      d += static_cast<char>(b);
      ++i;
      continue;
    }
    if (!comun::unicode::CopiarCodigo(s, i, d)) reemplazo();
  }
  return d;
}

// --- Values --------------------------------------------------------------------

nodo valor(std::string_view s) {
  nodo n;
  n.tipo = 'v';
  n.crudo.reserve(s.size() + 2);
  anadirCitado(n.crudo, s);
  return n;
}

nodo valor(const numero& x) {
  nodo n;
  n.tipo = 'v';
  std::string_view t = x.texto;
  while (!t.empty() && esEspacioJSON(t.front())) t.remove_prefix(1);
  while (!t.empty() && esEspacioJSON(t.back())) t.remove_suffix(1);
  n.crudo = t;
  return n;
}

nodo valor(bool b) {
  nodo n;
  n.tipo = 'v';
  n.crudo = b ? "true" : "false";
  return n;
}

nodo valor(std::nullptr_t) {
  nodo n;
  n.tipo = 'v';
  n.crudo = "null";
  return n;
}

nodo valorEntero(std::int64_t v) {
  nodo n;
  n.tipo = 'v';
  n.crudo = std::to_string(v);
  return n;
}

nodo lista(const std::vector<std::string>& textos) {
  nodo n;
  n.tipo = 'l';
  n.hijos.reserve(textos.size());
  for (const auto& t : textos) n.hijos.push_back(valor(t));
  return n;
}

// --- Node operations -------------------------------------------------------------

const nodo* nodo::en(std::string_view clave) const {
  if (tipo != 'o') return nullptr;
  for (std::size_t i = 0; i < claves.size() && i < hijos.size(); ++i) {
    if (claves[i] == clave) return &hijos[i];
  }
  return nullptr;
}

nodo* nodo::en(std::string_view clave) {
  return const_cast<nodo*>(std::as_const(*this).en(clave));
}

void nodo::poner(std::string_view clave, nodo valor) {
  if (nodo* hay = en(clave)) {
    *hay = std::move(valor);
    return;
  }
  claves.emplace_back(clave);
  hijos.push_back(std::move(valor));
  if (!clavesCrudas.empty()) clavesCrudas.resize(claves.size());
}

void nodo::quitar(std::string_view clave) {
  for (std::size_t i = 0; i < claves.size(); ++i) {
    if (claves[i] != clave) continue;
    claves.erase(claves.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < hijos.size()) hijos.erase(hijos.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < clavesCrudas.size()) clavesCrudas.erase(clavesCrudas.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

std::string nodo::texto() const {
  if (tipo != 'v' || crudo.empty() || crudo.front() != '"') return "";
  return decodificarCadena(crudo);
}

const nodo* en(const nodo* n, std::string_view clave) { return n ? n->en(clave) : nullptr; }
nodo* en(nodo* n, std::string_view clave) { return n ? n->en(clave) : nullptr; }
std::string texto(const nodo* n) { return n ? n->texto() : ""; }

// --- Reading -------------------------------------------------------------------

namespace {

// Appends the canonical form of a valid string token (quotes included)
// straight from the token. False, with `b` partly written, when the token
// holds what decoding cannot give back: invalid UTF-8 or an unpaired
// surrogate escape.
bool canonica(std::string_view token, std::string& b) {
  static const char hex[] = "0123456789abcdef";
  const std::string_view s = token.substr(1, token.size() - 2);
  auto controlOComilla = [&](unsigned v) {
    switch (v) {
      case '"': b += "\\\""; return;
      case '\\': b += "\\\\"; return;
      case '\b': b += "\\b"; return;
      case '\f': b += "\\f"; return;
      case '\n': b += "\\n"; return;
      case '\r': b += "\\r"; return;
      case '\t': b += "\\t"; return;
      default:
        b += "\\u00";
        b += hex[v >> 4];
        b += hex[v & 0xF];
    }
  };
  b.reserve(b.size() + token.size());
  b += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && s[j] != '\\' && static_cast<unsigned char>(s[j]) < 0x80) ++j;
    b.append(s.data() + i, j - i);
    i = j;
    if (i >= s.size()) break;
    if (s[i] == '\\') {
      const char e = s[i + 1];
      i += 2;
      switch (e) {
        case '/': b += '/'; break;
        case 'u': {
          unsigned v = hex4(s.substr(i, 4));
          i += 4;
          if (esSustituto(v)) {
            if (v >= 0xDC00 || i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return false;
            const unsigned w = hex4(s.substr(i + 2, 4));
            if (w < 0xDC00 || w >= 0xE000) return false;
            v = 0x10000 + ((v - 0xD800) << 10) + (w - 0xDC00);
            i += 6;
          }
          if (v < 0x20 || v == '"' || v == '\\') {
            controlOComilla(v);
          } else if (v == 0x2028 || v == 0x2029) {
            b += v == 0x2028 ? "\\u2028" : "\\u2029";
          } else {
            comun::unicode::Codificar(v, b);
          }
          break;
        }
        default:
          b += '\\';
          b += e;
      }
      continue;
    }
    const std::size_t antes = i;
    const char32_t r = comun::unicode::Decodificar(s, i);
    if (r == comun::unicode::kReemplazo && i - antes == 1) return false;
    if (r == 0x2028 || r == 0x2029) {
      b += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      b.append(s.data() + antes, i - antes);
    }
  }
  b += '"';
  return true;
}

// A value node for a string token: canonical unless that would lose what the
// token says, in which case the token stays as read.
void cadenaEnNodo(const Tokenizador::Token& tok, nodo& n) {
  n.tipo = 'v';
  if (tok.simple || !canonica(tok.texto, n.crudo)) n.crudo = tok.texto;
}

std::string textoDelToken(const Tokenizador::Token& tok) {
  if (tok.tipo == Tokenizador::Token::kDelimitador) return std::string(1, tok.delimitador);
  return std::string(tok.texto);
}

}  // namespace

// The containers being read are kept on a stack of their own, so a deep file
// costs heap, not the thread's stack.
comun::Resultado<nodo> leerNodo(Tokenizador& tok) {
  std::vector<nodo> abiertos;
  nodo hecho;
  auto t = tok.Siguiente();
  for (;;) {
    if (!t) return std::unexpected(t.error());
    bool abierto = false;
    if (t->tipo == Tokenizador::Token::kDelimitador &&
        (t->delimitador == '{' || t->delimitador == '[')) {
      abiertos.emplace_back();
      abiertos.back().tipo = t->delimitador == '{' ? 'o' : 'l';
      abierto = true;
    } else if (t->tipo == Tokenizador::Token::kCadena) {
      hecho = nodo{};
      cadenaEnNodo(*t, hecho);
    } else {
      // A number as written, or true, false, null. A closing delimiter cannot
      // come here: the tokenizer refuses it where a value begins.
      hecho = nodo{};
      hecho.tipo = 'v';
      hecho.crudo = t->texto;
    }
    // Close finished containers until one takes another member or element.
    for (;;) {
      if (!abierto) {
        if (abiertos.empty()) return hecho;
        abiertos.back().hijos.push_back(std::move(hecho));
      }
      abierto = false;
      if (tok.Mas()) break;
      auto cierre = tok.Siguiente();
      if (!cierre) return std::unexpected(cierre.error());
      hecho = std::move(abiertos.back());
      abiertos.pop_back();
      // A closed container keeps no room to grow: a large file holds many
      // small ones, each with room it would never use.
      hecho.hijos.shrink_to_fit();
      hecho.claves.shrink_to_fit();
    }
    nodo& arriba = abiertos.back();
    if (arriba.tipo == 'o') {
      auto k = tok.Siguiente();
      if (!k) return std::unexpected(k.error());
      if (k->tipo != Tokenizador::Token::kCadena) {
        return Falla("una clave que no es texto: " + textoDelToken(*k));
      }
      bool perdida = false;
      if (k->simple) {
        arriba.claves.emplace_back(k->texto.substr(1, k->texto.size() - 2));
      } else {
        arriba.claves.push_back(decodificarCadena(k->texto, &perdida));
      }
      if (perdida || !arriba.clavesCrudas.empty()) arriba.clavesCrudas.resize(arriba.claves.size());
      if (perdida) arriba.clavesCrudas.back() = k->texto;
    }
    t = tok.Siguiente();
  }
}

comun::Resultado<leido> leerJSON(std::string_view bytes) {
  leido r;
  if (bytes.starts_with(kBOM)) {
    bytes.remove_prefix(kBOM.size());
    r.estilo.bom = true;
  }
  r.estilo.crlf = bytes.find("\r\n") != std::string_view::npos;
  const bool blanco = esBlanco(bytes);
  r.estilo.saltoFinal = blanco || bytes.ends_with('\n');
  r.estilo.sangria = unidadDe(bytes);
  if (blanco) return r;
  Tokenizador tok(bytes);
  auto raiz = leerNodo(tok);
  if (!raiz) return std::unexpected(raiz.error());
  if (!tok.AlFinal()) return Falla("lleva algo detrás del JSON");
  if (raiz->tipo != 'o') return Falla("no es un objeto JSON");
  r.raiz = std::move(*raiz);
  return r;
}

// --- Writing -------------------------------------------------------------------

void escribirNodo(std::string& b, const nodo& n, std::string_view unidad, std::string_view prefijo) {
  Escritura e(unidad, prefijo);
  const std::size_t antes = b.size();
  const std::size_t tam = e.Medir(n, 0);
  b.resize(antes + tam);
  char* p = b.data() + antes;
  e.Escribir(n, 0, p);
}

std::string escribirJSON(const nodo& raiz, const estilo& e) {
  Escritura escritura(e.sangria, "");
  const std::size_t tam = escritura.Medir(raiz, 0);
  std::string b;
  b.reserve(kBOM.size() + tam + 1);
  if (e.bom) b += kBOM;
  const std::size_t antes = b.size();
  b.resize(antes + tam);
  char* p = b.data() + antes;
  escritura.Escribir(raiz, 0, p);
  if (e.saltoFinal) b += '\n';
  if (!e.crlf) return b;
  const auto lineas = static_cast<std::size_t>(std::count(b.begin(), b.end(), '\n'));
  std::string c;
  c.reserve(b.size() + lineas);
  for (char ch : b) {
    if (ch == '\n') c += '\r';
    c += ch;
  }
  return c;
}

}  // namespace conectar
