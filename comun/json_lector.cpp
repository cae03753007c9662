#include "comun/json_lector.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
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

}  // namespace

Resultado<void> Validar(std::string_view texto, std::size_t* posicion) {
  return Escaner(texto).Correr(posicion);
}

namespace {

// Builds the value of a text that Validar accepted, in one pass and with an
// explicit stack, so that neither the length nor the nesting costs more than
// linear time and constant C++ stack:
//   - strings are decoded by Desescapar (invalid UTF-8 and unpaired
//     surrogate escapes become U+FFFD);
//   - an integer is a signed one when negative and an unsigned one
//     otherwise, or a double when it does not fit 64 bits; a number that no
//     double holds (1e+9999) is kept as a binary value holding its text,
//     which every reader of a known key refuses as the wrong type;
//   - an object's members are appended as they come, never searched; when
//     the object ends, of members with the same key only the last stays, at
//     its own place, so that the document order of what stays is kept.
template <typename V>
class Constructor {
 public:
  explicit Constructor(std::string_view t) : t_(t) {}

  V Construir() {
    V raiz;
    for (;;) {
      Espacios();
      const char c = t_[i_];
      if (c == '{' || c == '[') {
        ++i_;
        pila_.push_back(Marco{c == '{' ? V::object() : V::array(), {}});
        Espacios();
        if (t_[i_] == '}' || t_[i_] == ']') {
          ++i_;
          V vacio = std::move(pila_.back().valor);
          pila_.pop_back();
          Poner(std::move(vacio), raiz);
        } else {
          if (c == '{') Clave();
          continue;
        }
      } else {
        Poner(Escalar(), raiz);
      }
      // After a value: close containers or go on to the next member.
      for (;;) {
        if (pila_.empty()) return raiz;
        Espacios();
        if (t_[i_] == ',') {
          ++i_;
          if (pila_.back().valor.is_object()) {
            Espacios();
            Clave();
          }
          break;
        }
        ++i_;  // '}' or ']'
        V hecho = std::move(pila_.back().valor);
        pila_.pop_back();
        if (hecho.is_object()) SinRepetidos(hecho);
        Poner(std::move(hecho), raiz);
      }
    }
  }

 private:
  // Whether objects keep their members in document order (a vector of
  // members) rather than sorted by key.
  static constexpr bool kEnOrden = requires { typename V::object_t::Container; };

  struct Marco {
    V valor;
    std::string clave;  // the key of the member being read, in an object
  };

  void Espacios() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }

  // The string at i_, decoded.
  std::string Cadena() {
    const std::size_t inicio = ++i_;
    while (t_[i_] != '"') i_ += t_[i_] == '\\' ? 2 : 1;
    const std::string_view contenido = t_.substr(inicio, i_ - inicio);
    ++i_;
    return Desescapar(contenido).value_or(std::string());
  }

  void Clave() {
    pila_.back().clave = Cadena();
    Espacios();
    ++i_;  // ':'
  }

  V Escalar() {
    switch (t_[i_]) {
      case '"': return V(Cadena());
      case 't': i_ += 4; return V(true);
      case 'f': i_ += 5; return V(false);
      case 'n': i_ += 4; return V(nullptr);
      default: return Numero();
    }
  }

  V Numero() {
    const std::size_t inicio = i_;
    bool entero = true;
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == '.' || c == 'e' || c == 'E') {
        entero = false;
      } else if (!(c == '-' || c == '+' || (c >= '0' && c <= '9'))) {
        break;
      }
      ++i_;
    }
    const std::string_view texto = t_.substr(inicio, i_ - inicio);
    const char* fin = texto.data() + texto.size();
    if (entero) {
      if (texto.front() == '-') {
        std::int64_t n = 0;
        if (auto [p, e] = std::from_chars(texto.data(), fin, n); e == std::errc() && p == fin) return V(n);
      } else {
        std::uint64_t n = 0;
        if (auto [p, e] = std::from_chars(texto.data(), fin, n); e == std::errc() && p == fin) return V(n);
      }
    }
    const std::string copia(texto);
    const double d = std::strtod(copia.c_str(), nullptr);
    if (std::isfinite(d)) return V(d);
    return V::binary(typename V::binary_t::container_type(texto.begin(), texto.end()));
  }

  // Puts a finished value into the container being read, or makes it the root.
  void Poner(V v, V& raiz) {
    if (pila_.empty()) {
      raiz = std::move(v);
      return;
    }
    Marco& m = pila_.back();
    if (m.valor.is_array()) {
      m.valor.template get_ref<typename V::array_t&>().push_back(std::move(v));
    } else if constexpr (kEnOrden) {
      // Appended without the search that the ordered map's own insert makes.
      using Miembros = typename V::object_t::Container;
      static_cast<Miembros&>(m.valor.template get_ref<typename V::object_t&>())
          .emplace_back(std::move(m.clave), std::move(v));
    } else {
      m.valor.template get_ref<typename V::object_t&>().insert_or_assign(std::move(m.clave), std::move(v));
    }
  }

  // Of the members of `objeto` that share a key, keeps only the last.
  static void SinRepetidos(V& objeto) {
    if constexpr (kEnOrden) {
      using Miembros = typename V::object_t::Container;
      Miembros& m = static_cast<Miembros&>(objeto.template get_ref<typename V::object_t&>());
      if (m.size() < 2) return;
      // A small object, the most common, is checked without a table.
      if (m.size() <= 8) {
        bool repetidos = false;
        for (std::size_t i = 0; i < m.size() && !repetidos; ++i) {
          for (std::size_t j = i + 1; j < m.size() && !repetidos; ++j) repetidos = m[i].first == m[j].first;
        }
        if (!repetidos) return;
      }
      // The place of the last member of each key.
      std::unordered_map<std::string_view, std::size_t> ultimo;
      ultimo.reserve(m.size());
      bool repetidos = false;
      for (std::size_t k = 0; k < m.size(); ++k) {
        auto [it, nuevo] = ultimo.try_emplace(m[k].first, k);
        if (!nuevo) {
          it->second = k;
          repetidos = true;
        }
      }
      if (!repetidos) return;
      Miembros quedan;
      quedan.reserve(ultimo.size());
      for (std::size_t k = 0; k < m.size(); ++k) {
        if (ultimo.find(m[k].first)->second == k) quedan.emplace_back(m[k].first, std::move(m[k].second));
      }
      m.swap(quedan);
    }
  }

  std::string_view t_;
  std::size_t i_ = 0;
  std::vector<Marco> pila_;
};

template <typename V>
Resultado<V> LeerComo(std::string_view texto) {
  if (auto r = Validar(texto); !r) return std::unexpected(r.error());
  return Constructor<V>(texto).Construir();
}

}  // namespace

Resultado<Valor> Leer(std::string_view texto) { return LeerComo<Valor>(texto); }

Resultado<nlohmann::json> LeerSinOrden(std::string_view texto) { return LeerComo<nlohmann::json>(texto); }

const Valor* Campo(const Valor& objeto, std::string_view nombre) {
  if (!objeto.is_object()) return nullptr;
  // Every matching member assigns the field in turn, so the last one stays.
  const Valor* hallado = nullptr;
  const auto minuscula = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  for (auto it = objeto.begin(); it != objeto.end(); ++it) {
    const std::string& clave = it.key();
    // Keys whose first bytes are both ASCII and differ without regard to
    // case cannot match: most members of a wide object go no further.
    if (!clave.empty() && !nombre.empty()) {
      const auto a = static_cast<unsigned char>(clave[0]), b = static_cast<unsigned char>(nombre[0]);
      if (a < 0x80 && b < 0x80 && minuscula(a) != minuscula(b)) continue;
    }
    if (clave == nombre || unicode::IgualesSinCaso(clave, nombre)) hallado = &it.value();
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

std::string NoEsEntero64(const Valor& v) {
  if (v.is_binary()) return "number " + std::string(v.get_binary().begin(), v.get_binary().end());
  if (v.is_number()) return "number " + v.dump();
  return std::string(TipoDe(v));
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
