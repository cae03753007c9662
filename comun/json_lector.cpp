#include "comun/json_lector.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <bit>
#include <limits>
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
  // With `cuentas`, it gets the number of members or elements of every
  // object and list, in the order they open.
  explicit Escaner(std::string_view t, std::vector<std::size_t>* cuentas = nullptr) : t_(t), cuentas_(cuentas) {}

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
        Abrir();
        if (c == '{') {
          pila.push_back(Marco::kObjeto);
          if (Hay() && t_[i_] == '}') {
            ++i_;
            pila.pop_back();
            Cerrar();
          } else {
            Contar();
            if (auto r = Clave(); !r) return r;
            continue;
          }
        } else {
          pila.push_back(Marco::kLista);
          if (Hay() && t_[i_] == ']') {
            ++i_;
            pila.pop_back();
            Cerrar();
          } else {
            Contar();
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
            Contar();
            Espacios();
            if (auto r = Clave(); !r) return r;
            break;
          }
          if (d == '}') {
            ++i_;
            pila.pop_back();
            Cerrar();
            continue;
          }
          return Fallo("después de un par clave: valor");
        }
        if (d == ',') {
          ++i_;
          Contar();
          break;
        }
        if (d == ']') {
          ++i_;
          pila.pop_back();
          Cerrar();
          continue;
        }
        return Fallo("después de un elemento de una lista");
      }
    }
  }

  // The count of the container that opens, of one more member, and of the
  // container that closes.
  void Abrir() {
    if (cuentas_ == nullptr) return;
    abiertos_.push_back(cuentas_->size());
    cuentas_->push_back(0);
  }
  void Contar() {
    if (cuentas_ != nullptr) ++(*cuentas_)[abiertos_.back()];
  }
  void Cerrar() {
    if (cuentas_ != nullptr) abiertos_.pop_back();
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
  std::vector<std::size_t>* cuentas_;
  std::vector<std::size_t> abiertos_;  // the places in cuentas_ of the open containers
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
//   - the syntax check counts the members of every container, so that each
//     is made once with room for all of them; an object's members are
//     appended, never searched for one by one; when it ends, of members with
//     the same key only the last stays, at its own place, so that the
//     document order of what stays is kept.
template <typename V>
class Constructor {
 public:
  // `cuentas`: the sizes of the containers of `t`, as Escaner counts them.
  Constructor(std::string_view t, const std::vector<std::size_t>& cuentas) : t_(t), cuentas_(cuentas) {}

  V Construir() {
    V raiz;
    for (;;) {
      Espacios();
      const char c = t_[i_];
      if (c == '{' || c == '[') {
        ++i_;
        Abrir(c == '{');
        Espacios();
        if (t_[i_] != '}' && t_[i_] != ']') {
          if (c == '{') Clave();
          continue;
        }
        ++i_;
        Poner(Cerrar(), raiz);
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
        Poner(Cerrar(), raiz);
      }
    }
  }

 private:
  // Whether objects keep their members in document order (a vector of
  // members) rather than sorted by key.
  static constexpr bool kEnOrden = requires { typename V::object_t::Container; };

  // A container being read, and the key of the member being read in an object.
  struct Marco {
    V valor;
    std::string clave;
  };

  // Opens an object or a list with room for all its members.
  void Abrir(bool objeto) {
    const std::size_t n = cuentas_[abiertos_++];
    if (objeto) {
      V o = V::object();
      if constexpr (kEnOrden) Miembros(o).reserve(n);
      pila_.push_back(Marco{std::move(o), {}});
    } else {
      V l = V::array();
      l.template get_ref<typename V::array_t&>().reserve(n);
      pila_.push_back(Marco{std::move(l), {}});
    }
  }

  // The members of an object kept in document order, as the vector they are.
  static auto& Miembros(V& objeto) {
    return static_cast<typename V::object_t::Container&>(objeto.template get_ref<typename V::object_t&>());
  }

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

  // Puts a finished value into the container being read, or makes it the
  // root. An object's member is appended, never searched for (room for it
  // was made when the object opened).
  void Poner(V v, V& raiz) {
    if (pila_.empty()) {
      raiz = std::move(v);
      return;
    }
    Marco& m = pila_.back();
    if (m.valor.is_array()) {
      m.valor.template get_ref<typename V::array_t&>().push_back(std::move(v));
    } else if constexpr (kEnOrden) {
      Miembros(m.valor).emplace_back(std::move(m.clave), std::move(v));
    } else {
      m.valor.template get_ref<typename V::object_t&>().insert_or_assign(std::move(m.clave), std::move(v));
    }
  }

  // The container on top, finished: of an object's members that share a
  // key, only the last stays, at its own place.
  V Cerrar() {
    V hecho = std::move(pila_.back().valor);
    pila_.pop_back();
    if constexpr (kEnOrden) {
      if (hecho.is_object()) SinRepetidos(Miembros(hecho));
    }
    return hecho;
  }

  template <typename Lista>
  static void SinRepetidos(Lista& m) {
    const std::size_t n = m.size();
    if (n < 2) return;
    std::vector<bool> fuera;
    if (n <= 8) {
      // A small object, the most common, is checked without a table.
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
          if (m[i].first != m[j].first) continue;
          if (fuera.empty()) fuera.resize(n);
          fuera[i] = true;
          break;
        }
      }
    } else {
      // The last member of each key, in a table of places with room for
      // twice the members, probed in turn from the key's hash; a place takes
      // 32 bits unless the object is larger than any file read whole. Keys
      // made to share hashes would make the probes quadratic: past a bound,
      // the keys are sorted instead.
      const auto porTabla = [&]<typename Lugar>(Lugar) {
        const std::size_t tamano = std::bit_ceil(2 * n);
        constexpr Lugar kLibre = std::numeric_limits<Lugar>::max();
        std::vector<Lugar> tabla(tamano, kLibre);
        const std::hash<std::string_view> hash;
        std::size_t pasos = 0;
        for (std::size_t k = 0; k < n; ++k) {
          std::size_t h = hash(m[k].first) & (tamano - 1);
          while (tabla[h] != kLibre && m[tabla[h]].first != m[k].first) {
            h = (h + 1) & (tamano - 1);
            if (++pasos > 16 * n) return false;
          }
          if (tabla[h] != kLibre) {
            if (fuera.empty()) fuera.resize(n);
            fuera[tabla[h]] = true;
          }
          tabla[h] = static_cast<Lugar>(k);
        }
        return true;
      };
      const auto porOrden = [&]<typename Lugar>(Lugar) {
        fuera.clear();
        std::vector<Lugar> orden(n);
        for (std::size_t k = 0; k < n; ++k) orden[k] = static_cast<Lugar>(k);
        std::sort(orden.begin(), orden.end(), [&](Lugar x, Lugar y) {
          const int c = m[x].first.compare(m[y].first);
          return c != 0 ? c < 0 : x < y;
        });
        for (std::size_t k = 0; k + 1 < n; ++k) {
          if (m[orden[k]].first != m[orden[k + 1]].first) continue;
          if (fuera.empty()) fuera.resize(n);
          fuera[orden[k]] = true;
        }
      };
      const bool pequeno = n < std::numeric_limits<std::uint32_t>::max();
      if (!(pequeno ? porTabla(std::uint32_t{}) : porTabla(std::size_t{}))) {
        pequeno ? porOrden(std::uint32_t{}) : porOrden(std::size_t{});
      }
    }
    if (fuera.empty()) return;
    Lista quedan;
    quedan.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      if (!fuera[k]) quedan.emplace_back(m[k].first, std::move(m[k].second));
    }
    m.swap(quedan);
  }

  std::string_view t_;
  std::size_t i_ = 0;
  const std::vector<std::size_t>& cuentas_;
  std::size_t abiertos_ = 0;  // containers opened so far
  std::vector<Marco> pila_;
};

template <typename V>
Resultado<V> LeerComo(std::string_view texto) {
  std::vector<std::size_t> cuentas;
  if (auto r = Escaner(texto, &cuentas).Correr(nullptr); !r) return std::unexpected(r.error());
  return Constructor<V>(texto, cuentas).Construir();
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
