/*
 * Writes JSON, compact or indented, into one growing string. Each key and value first goes through
 * AntesDeValor, which works out the comma and line start from the stack of open levels and the
 * flag Clave leaves. Strings are escaped by AnadirCitado, and text already in JSON form is cleaned
 * by Compactar. The methods do not check the order of calls: the caller must give a key before
 * each value in an object and close each level with its own kind.
 */
#include "comun/json_escritor.h"

#include <array>
#include <charconv>
#include <cmath>

#include "comun/base64.h"
#include "comun/unicode.h"

namespace comun::json {

namespace {
constexpr char kHex[] = "0123456789abcdef";

void AnadirU(std::string& d, unsigned v) {
  d += "\\u";
  d += kHex[(v >> 12) & 0xF];
  d += kHex[(v >> 8) & 0xF];
  d += kHex[(v >> 4) & 0xF];
  d += kHex[v & 0xF];
}

// The bytes a string keeps as they are: ASCII from the space up (U+007F
// too) but `"` and `\`, and with `html` also but <, > and &. One lookup a
// byte on the long runs that need no escape.
constexpr std::array<bool, 256> TalCual(bool html) {
  // Entries left false, among them the bytes from 0x80 up, end a plain run in AnadirCitado, which
  // then looks at the byte by itself.
  std::array<bool, 256> t{};
  for (unsigned c = 0x20; c < 0x80; ++c) {
    t[c] = c != '"' && c != '\\' && !(html && (c == '<' || c == '>' || c == '&'));
  }
  return t;
}
constexpr std::array<bool, 256> kTalCual = TalCual(false);
constexpr std::array<bool, 256> kTalCualHTML = TalCual(true);
}  // namespace

void AnadirCitado(std::string& d, std::string_view s, bool escaparHTML) {
  d += '"';
  const std::array<bool, 256>& talCual = escaparHTML ? kTalCualHTML : kTalCual;
  std::size_t i = 0;
  while (i < s.size()) {
    // A run of bytes that need no escape is copied at once.
    std::size_t j = i;
    while (j < s.size() && talCual[static_cast<unsigned char>(s[j])]) ++j;
    d.append(s.data() + i, j - i);
    i = j;
    if (i == s.size()) break;
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': d += "\\\""; break;
        case '\\': d += "\\\\"; break;
        case '\n': d += "\\n"; break;
        case '\r': d += "\\r"; break;
        case '\t': d += "\\t"; break;
        case '\b': d += "\\b"; break;
        case '\f': d += "\\f"; break;
        case '<': case '>': case '&':
          if (escaparHTML) {
            AnadirU(d, b);
          } else {
            d += static_cast<char>(b);
          }
          break;
        default:
          if (b < 0x20) {
            AnadirU(d, b);
          } else {
            d += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    const std::size_t antes = i;
    const char32_t c = unicode::Decodificar(s, i);
    // A one-byte step marks an invalid byte. A U+FFFD really present in the text takes three bytes
    // and is copied as it is.
    if (c == unicode::kReemplazo && i - antes == 1) {
      d += "\\ufffd";
    } else if (c == 0x2028 || c == 0x2029) {
      AnadirU(d, c);
    } else {
      d.append(s.substr(antes, i - antes));
    }
  }
  d += '"';
}

std::string Citar(std::string_view s, bool escaparHTML) {
  std::string d;
  AnadirCitado(d, s, escaparHTML);
  return d;
}

std::string Real(double v) {
  if (std::isnan(v) || std::isinf(v)) return "null";  // JSON has no such numbers; never written
  const double a = std::fabs(v);
  // Zero is below 1e-6 too, but must stay in the plain form.
  const bool exponente = a != 0 && (a < 1e-6 || a >= 1e21);
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double. The
  // plain form is kept to 1e-6 up to 1e21, so the result stays far below 64 characters.
  auto r = std::to_chars(buf, buf + sizeof buf, v,
                         exponente ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (exponente) {
    const std::size_t n = s.size();
    // to_chars writes at least two exponent digits, so 1e-07 loses its zero and becomes 1e-7.
    // Positive exponents start at 21 here and have no such zero.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') {
      s.erase(n - 2, 1);
    }
  }
  return s;
}

std::string Compactar(std::string_view j, bool escaparHTML) {
  std::string d;
  d.reserve(j.size());
  // Tells whether the index is inside a string, where white space must be kept. Strings are not
  // decoded, so escapes already in them go out as written.
  bool cadena = false;
  for (std::size_t i = 0; i < j.size(); ++i) {
    const char c = j[i];
    if (escaparHTML && (c == '<' || c == '>' || c == '&')) {
      AnadirU(d, static_cast<unsigned char>(c));
      continue;
    }
    // E2 80 A8 and E2 80 A9 are U+2028 and U+2029 in UTF-8. i moves two places here and one in the
    // loop header, past all three bytes.
    if (escaparHTML && c == '\xE2' && i + 2 < j.size() && j[i + 1] == '\x80' && (j[i + 2] == '\xA8' || j[i + 2] == '\xA9')) {
      AnadirU(d, j[i + 2] == '\xA8' ? 0x2028 : 0x2029);
      i += 2;
      continue;
    }
    if (cadena) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        // Bytes that are not UTF-8 become U+FFFD, as in any text we write.
        if (!unicode::CopiarCodigo(j, i, d)) d += "\\ufffd";
        // CopiarCodigo has left i at the next unread byte; stepping back cancels the loop's own
        // ++i.
        --i;
        continue;
      }
      d += c;
      // The byte after a backslash goes out with it, so an escaped quote does not end the string
      // and an escaped backslash does not hide the closing quote.
      if (c == '\\' && i + 1 < j.size()) {
        d += j[++i];
      } else if (c == '"') {
        cadena = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') cadena = true;
    d += c;
  }
  return d;
}

Escritor::Escritor(Formato formato) : formato_(std::move(formato)) {}

void Escritor::NuevaLinea(std::size_t nivel) {
  // With no prefix and a two-space unit, level 3 needs 1 + 0 + 3 * 2 = 7 bytes. salto_ only grows,
  // so shallower lines copy just its front part.
  const std::size_t largo = 1 + formato_.prefijo.size() + nivel * formato_.sangria.size();
  if (salto_.empty()) salto_ = "\n" + formato_.prefijo;
  while (salto_.size() < largo) salto_ += formato_.sangria;
  salida_.append(salto_, 0, largo);
}

void Escritor::AntesDeValor() {
  // A value after its key continues the same member: Clave has already written the comma and line
  // start.
  if (tras_clave_) {
    tras_clave_ = false;
    return;
  }
  if (niveles_.empty()) return;
  if (!niveles_.back().vacio) salida_ += ',';
  niveles_.back().vacio = false;
  if (!formato_.sangria.empty()) NuevaLinea(niveles_.size());
}

Escritor& Escritor::Objeto() {
  AntesDeValor();
  salida_ += '{';
  niveles_.push_back({});
  return *this;
}

Escritor& Escritor::FinObjeto() {
  // Needs an open level, since back() on an empty stack is undefined. The flag is read before the
  // pop because it belongs to the level being closed; the line start then uses the outer depth.
  const bool vacio = niveles_.back().vacio;
  niveles_.pop_back();
  if (!vacio && !formato_.sangria.empty()) NuevaLinea(niveles_.size());
  salida_ += '}';
  return *this;
}

Escritor& Escritor::Lista() {
  AntesDeValor();
  salida_ += '[';
  niveles_.push_back({});
  return *this;
}

Escritor& Escritor::FinLista() {
  const bool vacio = niveles_.back().vacio;
  niveles_.pop_back();
  if (!vacio && !formato_.sangria.empty()) NuevaLinea(niveles_.size());
  salida_ += ']';
  return *this;
}

Escritor& Escritor::Clave(std::string_view clave) {
  // The key takes the member's comma and line start; tras_clave_, set below, keeps the value from
  // adding them again.
  AntesDeValor();
  AnadirCitado(salida_, clave, formato_.escaparHTML);
  salida_ += formato_.sangria.empty() ? ":" : ": ";
  tras_clave_ = true;
  return *this;
}

Escritor& Escritor::Texto(std::string_view v) {
  AntesDeValor();
  AnadirCitado(salida_, v, formato_.escaparHTML);
  return *this;
}

Escritor& Escritor::Base64(std::string_view bytes) {
  AntesDeValor();
  salida_ += '"';
  base64::Anadir(salida_, bytes);
  salida_ += '"';
  return *this;
}

Escritor& Escritor::Entero(std::int64_t v) {
  AntesDeValor();
  // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of
  // room.
  char buf[24];
  salida_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  return *this;
}

Escritor& Escritor::Natural(std::uint64_t v) {
  AntesDeValor();
  char buf[24];
  salida_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  return *this;
}

Escritor& Escritor::Real(double v) {
  AntesDeValor();
  // The qualifier picks the free function; a plain Real here would name this method.
  salida_ += json::Real(v);
  return *this;
}

Escritor& Escritor::Bool(bool v) {
  AntesDeValor();
  salida_ += v ? "true" : "false";
  return *this;
}

Escritor& Escritor::Nulo() {
  AntesDeValor();
  salida_ += "null";
  return *this;
}

Escritor& Escritor::Crudo(std::string_view j) {
  AntesDeValor();
  // Compacting first drops the caller's own white space, so an empty object or list is two
  // adjacent bytes in the walk below.
  const std::string compacto = Compactar(j, formato_.escaparHTML);
  if (formato_.sangria.empty()) {
    salida_ += compacto;
    return *this;
  }
  // Re-indent: walk the compact text, opening a line after every "{" or "["
  // that is not immediately closed, and after every ",".
  std::size_t nivel = niveles_.size();
  // nivel starts from the levels already open: inside one open object, the members of a raw object
  // go to level 2. niveles_ itself is not touched.
  bool cadena = false;
  for (std::size_t i = 0; i < compacto.size(); ++i) {
    const char c = compacto[i];
    if (cadena) {
      salida_ += c;
      if (c == '\\' && i + 1 < compacto.size()) {
        salida_ += compacto[++i];
      } else if (c == '"') {
        cadena = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        cadena = true;
        salida_ += c;
        break;
      case '{': case '[':
        salida_ += c;
        // Taking the closing bracket here also keeps it from reaching the case below, which would
        // lower nivel without a matching rise.
        if (i + 1 < compacto.size() && (compacto[i + 1] == '}' || compacto[i + 1] == ']')) {
          salida_ += compacto[++i];
        } else {
          NuevaLinea(++nivel);
        }
        break;
      case '}': case ']':
        // The level drops before the line starts, so the bracket lines up with the line that
        // opened it. At the top level, [1,{}] becomes four lines: "[", "1,", "{}" and "]", the
        // middle two indented once.
        NuevaLinea(--nivel);
        salida_ += c;
        break;
      case ',':
        salida_ += c;
        NuevaLinea(nivel);
        break;
      case ':':
        salida_ += ": ";
        break;
      default:
        salida_ += c;
    }
  }
  return *this;
}

}  // namespace comun::json
