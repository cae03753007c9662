#include "comun/json_lector.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "comun/json_cadena.h"
#include "comun/unicode.h"

namespace comun::json {

const Clase ErrSintaxis{"json.SyntaxError"};

std::string MostrarCaracter(unsigned char c) {
  static const char hex[] = "0123456789abcdef";
  std::string s;
  switch (c) {
    case '\'': return "'\\''";
    case '"': return "'\"'";
    case '\a': s = "\\a"; break;
    case '\b': s = "\\b"; break;
    case '\f': s = "\\f"; break;
    case '\n': s = "\\n"; break;
    case '\r': s = "\\r"; break;
    case '\t': s = "\\t"; break;
    case '\v': s = "\\v"; break;
    case '\\': s = "\\\\"; break;
    default:
      if (c < 0x20 || c == 0x7F) {
        s = "\\x";
        s += hex[c >> 4];
        s += hex[c & 0xF];
      } else if (c < 0x80) {
        s = static_cast<char>(c);
      } else if (c < 0xA1 || c == 0xAD) {  // not printable: U+0080-U+00A0, U+00AD
        s = "\\u00";
        s += hex[c >> 4];
        s += hex[c & 0xF];
      } else {
        unicode::Codificar(c, s);
      }
  }
  return "'" + s + "'";
}

namespace {

bool EsEspacioJSON(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool EsDigito(char c) { return c >= '0' && c <= '9'; }
bool EsHex(char c) { return EsDigito(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class Escaner {
 public:
  explicit Escaner(std::string_view t) : t_(t) {}

  Resultado<void> Correr(std::size_t* posicion) {
    auto r = Valor();
    if (r) {
      Espacios();
      if (i_ < t_.size()) r = Fallo("después del valor");
    }
    if (posicion) *posicion = i_;
    return r;
  }

 private:
  Resultado<void> Fallo(std::string_view contexto) {
    if (i_ >= t_.size()) return Falla("el JSON se corta antes de acabar", &ErrSintaxis);
    std::string t = "hay un carácter que no vale, " + MostrarCaracter(static_cast<unsigned char>(t_[i_]));
    if (!contexto.empty()) t.append(", ").append(contexto);
    return Falla(std::move(t), &ErrSintaxis);
  }
  void Espacios() {
    while (i_ < t_.size() && EsEspacioJSON(t_[i_])) ++i_;
  }
  bool Hay() const { return i_ < t_.size(); }

  // Values are scanned with an explicit stack so depth costs no C++ stack.
  enum class Marco { kObjeto, kLista };

  Resultado<void> Valor() {
    std::vector<Marco> pila;
    for (;;) {
      // Expect the beginning of a value.
      Espacios();
      if (!Hay()) return Fallo("");
      const char c = t_[i_];
      if (c == '{' || c == '[') {
        if (pila.size() >= kProfundidadMaxima) return Falla("tiene demasiados niveles uno dentro de otro", &ErrSintaxis);
        ++i_;
        Espacios();
        if (c == '{') {
          pila.push_back(Marco::kObjeto);
          if (Hay() && t_[i_] == '}') {
            ++i_;
            pila.pop_back();
          } else {
            if (auto r = Clave(); !r) return r;
            continue;
          }
        } else {
          pila.push_back(Marco::kLista);
          if (Hay() && t_[i_] == ']') {
            ++i_;
            pila.pop_back();
          } else {
            continue;
          }
        }
      } else {
        if (auto r = Escalar(); !r) return r;
      }
      // After a value: close containers or move to the next member.
      for (;;) {
        if (pila.empty()) return {};
        Espacios();
        if (!Hay()) return Fallo("");
        const char d = t_[i_];
        if (pila.back() == Marco::kObjeto) {
          if (d == ',') {
            ++i_;
            Espacios();
            if (auto r = Clave(); !r) return r;
            break;
          }
          if (d == '}') {
            ++i_;
            pila.pop_back();
            continue;
          }
          return Fallo("después de un par clave: valor");
        }
        if (d == ',') {
          ++i_;
          break;
        }
        if (d == ']') {
          ++i_;
          pila.pop_back();
          continue;
        }
        return Fallo("después de un elemento de una lista");
      }
    }
  }

  // A key string and its colon.
  Resultado<void> Clave() {
    if (!Hay()) return Fallo("");
    if (t_[i_] != '"') return Fallo("donde debía empezar una clave");
    if (auto r = Cadena(); !r) return r;
    Espacios();
    if (!Hay()) return Fallo("");
    if (t_[i_] != ':') return Fallo("después de una clave");
    ++i_;
    return {};
  }

  Resultado<void> Escalar() {
    const char c = t_[i_];
    if (c == '"') return Cadena();
    if (c == '-' || EsDigito(c)) return Numero();
    if (c == 't') return Literal("true");
    if (c == 'f') return Literal("false");
    if (c == 'n') return Literal("null");
    return Fallo("donde debía empezar un valor");
  }

  Resultado<void> Literal(std::string_view palabra) {
    ++i_;
    for (std::size_t k = 1; k < palabra.size(); ++k, ++i_) {
      if (!Hay()) return Fallo("");
      if (t_[i_] != palabra[k]) {
        return Fallo("dentro de " + std::string(palabra) + " (debía ir '" + palabra[k] + "')");
      }
    }
    return {};
  }

  Resultado<void> Cadena() {
    ++i_;  // opening quote
    for (;;) {
      if (!Hay()) return Fallo("");
      const unsigned char c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        ++i_;
        return {};
      }
      if (c < 0x20) return Fallo("dentro de un texto");
      if (c == '\\') {
        ++i_;
        if (!Hay()) return Fallo("");
        const char e = t_[i_];
        if (e == 'u') {
          ++i_;
          for (int k = 0; k < 4; ++k, ++i_) {
            if (!Hay()) return Fallo("");
            if (!EsHex(t_[i_])) return Fallo("dentro de un escape \\u");
          }
          continue;
        }
        if (e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't' && e != '\\' && e != '/' && e != '"') {
          return Fallo("dentro de un escape de un texto");
        }
      }
      ++i_;
    }
  }

  Resultado<void> Numero() {
    if (t_[i_] == '-') {
      ++i_;
      if (!Hay()) return Fallo("");
      if (!EsDigito(t_[i_])) return Fallo("dentro de un número");
    }
    if (t_[i_] == '0') {
      ++i_;
    } else {
      while (Hay() && EsDigito(t_[i_])) ++i_;
    }
    if (Hay() && t_[i_] == '.') {
      ++i_;
      if (!Hay()) return Fallo("");
      if (!EsDigito(t_[i_])) return Fallo("después del punto decimal de un número");
      while (Hay() && EsDigito(t_[i_])) ++i_;
    }
    if (Hay() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (Hay() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (!Hay()) return Fallo("");
      if (!EsDigito(t_[i_])) return Fallo("dentro del exponente de un número");
      while (Hay() && EsDigito(t_[i_])) ++i_;
    }
    return {};
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

// Valid JSON text with invalid UTF-8 and unpaired surrogate escapes turned
// into U+FFFD, which is what a string holding them reads as.
std::string Reparar(std::string_view t) {
  std::string d;
  d.reserve(t.size());
  bool cadena = false;
  for (std::size_t i = 0; i < t.size();) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c >= 0x80) {
      if (!unicode::CopiarCodigo(t, i, d)) d += "\xEF\xBF\xBD";
      continue;
    }
    if (!cadena) {
      if (c == '"') cadena = true;
      d += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c == '"') {
      cadena = false;
      d += '"';
      ++i;
      continue;
    }
    if (const EscapeU u = LeerEscapeU(t, i); u.largo != 0) {
      if (u.Solitario()) {
        d += "\\ufffd";
      } else {
        d.append(t.substr(i, u.largo));
      }
      i += u.largo;
      continue;
    }
    if (c == '\\') {
      d.append(t.substr(i, 2));
      i += 2;
      continue;
    }
    d += static_cast<char>(c);
    ++i;
  }
  return d;
}

}  // namespace

Resultado<void> Validar(std::string_view texto, std::size_t* posicion) {
  return Escaner(texto).Correr(posicion);
}

namespace {

// Text that needs no repair: valid UTF-8 without \u escapes (a large record
// of base64 contents, the engine's state with its "tamaño" keys) is parsed
// as it is.
bool Limpio(std::string_view t) {
  return t.find("\\u") == std::string_view::npos && unicode::EsValido(t);
}

// A number that no double holds (1e+9999): its place among the numbers of
// the text, in document order, and how it is written.
struct NumeroQueNoCabe {
  std::size_t orden;
  std::string texto;
};

// Valid JSON text with every number that no double holds written as 0, and
// those numbers in `fuera`.
std::string SinNumerosQueNoCaben(std::string_view t, std::vector<NumeroQueNoCabe>& fuera) {
  std::string d;
  d.reserve(t.size());
  std::size_t orden = 0;
  for (std::size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (c == '"') {
      std::size_t j = i + 1;
      while (j < t.size() && t[j] != '"') j += t[j] == '\\' ? 2 : 1;
      d.append(t.substr(i, j + 1 - i));
      i = j + 1;
      continue;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t j = i + 1;
      while (j < t.size() && ((t[j] >= '0' && t[j] <= '9') || t[j] == '.' || t[j] == 'e' || t[j] == 'E' ||
                              t[j] == '+' || t[j] == '-')) {
        ++j;
      }
      std::string numero(t.substr(i, j - i));
      if (std::isfinite(std::strtod(numero.c_str(), nullptr))) {
        d += numero;
      } else {
        fuera.push_back({orden, std::move(numero)});
        d += '0';
      }
      ++orden;
      i = j;
      continue;
    }
    d += c;
    ++i;
  }
  return d;
}

template <typename V>
Resultado<V> LeerComo(std::string_view texto) {
  if (auto r = Validar(texto); !r) return std::unexpected(r.error());
  const std::string reparado = Limpio(texto) ? std::string() : Reparar(texto);
  const std::string_view leido = Limpio(texto) ? texto : std::string_view(reparado);
  V v = V::parse(leido.begin(), leido.end(), nullptr, /*allow_exceptions=*/false);
  if (!v.is_discarded()) return v;
  // Valid JSON that the parser refuses: a number that no double holds. The
  // text is valid JSON, so a reader that skips the member holding it must
  // not fail: the number is read as a value of no JSON kind (a binary value
  // that keeps how it was written), which every reader of a known key
  // refuses as the wrong type.
  std::vector<NumeroQueNoCabe> fuera;
  const std::string sin = SinNumerosQueNoCaben(leido, fuera);
  std::size_t orden = 0, siguiente = 0;
  const typename V::parser_callback_t marcar = [&](int, typename V::parse_event_t suceso, V& valor) {
    if (suceso != V::parse_event_t::value || !valor.is_number()) return true;
    if (siguiente < fuera.size() && fuera[siguiente].orden == orden) {
      const std::string& t = fuera[siguiente++].texto;
      valor = V::binary(typename V::binary_t::container_type(t.begin(), t.end()));
    }
    ++orden;
    return true;
  };
  v = V::parse(sin.begin(), sin.end(), marcar, /*allow_exceptions=*/false);
  if (!v.is_discarded()) return v;
  return Falla("el JSON se corta antes de acabar", &ErrSintaxis);
}

}  // namespace

Resultado<Valor> Leer(std::string_view texto) { return LeerComo<Valor>(texto); }

Resultado<nlohmann::json> LeerSinOrden(std::string_view texto) { return LeerComo<nlohmann::json>(texto); }

const Valor* Campo(const Valor& objeto, std::string_view nombre) {
  if (!objeto.is_object()) return nullptr;
  // Every matching member assigns the field in turn, so the last one stays.
  const Valor* hallado = nullptr;
  for (auto it = objeto.begin(); it != objeto.end(); ++it) {
    if (it.key() == nombre || unicode::IgualesSinCaso(it.key(), nombre)) hallado = &it.value();
  }
  return hallado;
}

std::string TipoEquivocado(std::string_view clave, std::string_view tiene, std::string_view deberia) {
  const auto nombre = [](std::string_view tipo) -> std::string {
    if (tipo == "string") return "un texto";
    if (tipo == "number" || tipo == "float64") return "un número";
    if (tipo == "int64" || tipo == "int") return "un número entero";
    if (tipo == "bool") return "true o false";
    if (tipo == "array" || tipo.starts_with("[]")) return "una lista";
    if (tipo == "null") return "null";
    if (tipo.starts_with("number ")) return std::string(tipo.substr(7));
    return "un objeto";
  };
  std::string t = clave.empty() ? "el JSON" : "\"" + std::string(clave) + "\"";
  return t + " tiene " + nombre(tiene) + " y debería tener " + nombre(deberia);
}

std::optional<std::int64_t> Entero64(const Valor& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  return std::nullopt;
}

std::string_view TipoDe(const Valor& v) {
  if (v.is_string()) return "string";
  if (v.is_number() || v.is_binary()) return "number";
  if (v.is_boolean()) return "bool";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

}  // namespace comun::json
