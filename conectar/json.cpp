#include "conectar/json.h"

#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <new>
#include <utility>

#include "comun/json_cadena.h"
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
  std::string t = "hay un carácter que no vale, " + comun::json::MostrarCaracter(static_cast<unsigned char>(c));
  if (!contexto.empty()) {
    t += ", ";
    t += contexto;
  }
  return sintaxis(std::move(t));
}

// The text ended inside a value, and the text ended before one.
std::unexpected<comun::Error> finInesperado() { return Falla("el JSON se corta a medias"); }
std::unexpected<comun::Error> fin() { return Falla("el JSON se acaba antes de tiempo"); }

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

// Levels indented past this many bytes are written on one line, compact,
// with everything inside them: the output then stays within a small factor
// of the input however deep the nesting goes (each indented line costs at
// most that much more than the token it holds), where indenting every level
// would grow with the square of the depth.
constexpr std::size_t kSangriaMaxima = 32;

// The indentation unit: the run of spaces and tabs of the first match of
// "\n([ \t]+)\S". The text is searched as it stands: turning CR LF into LF
// first cannot change the match, as a CR is white space to \S.
// A unit wider than kSangriaMaxima is not kept: the top level's members
// could not be written on lines of their own, and the file would come out
// as one line that reads back with another unit.
std::string unidadDe(std::string_view texto) {
  static const RE2 patron("\\n([ \\t]+)\\S");
  re2::StringPiece unidad;
  if (RE2::PartialMatch(re2::StringPiece(texto.data(), texto.size()), patron, &unidad) &&
      unidad.size() <= kSangriaMaxima) {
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
    case kObjetoValor: contexto = "donde debía empezar un valor"; break;
    case kListaComa: contexto = "después de un elemento de una lista"; break;
    case kObjetoClave: contexto = "donde debía empezar una clave"; break;
    case kObjetoDosPuntos: contexto = "después de una clave"; break;
    case kObjetoComa: contexto = "después de un par clave: valor"; break;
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
          return std::unexpected(sintaxis("tiene demasiados niveles uno dentro de otro"));
        }
        ++i_;
        pila_.push_back(estado_);
        estado_ = c == '[' ? kListaEmpieza : kObjetoEmpieza;
        return Token{Token::kDelimitador, c, t_.substr(i_ - 1, 1), false, false};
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
        return Token{Token::kDelimitador, c, t_.substr(i_ - 1, 1), false, false};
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

// One string, number or literal starting at i_, checked against the JSON
// grammar of RFC 8259; the byte after it is left for the next token.
comun::Resultado<Tokenizador::Token> Tokenizador::Escalar() {
  const std::size_t n = t_.size();
  const std::size_t ini = i_;
  const char c = t_[i_];
  bool reescrita = false;
  auto hecho = [&](Token::Tipo tipo, bool simple) {
    return Token{tipo, 0, t_.substr(ini, i_ - ini), simple, reescrita};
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
      if (b < 0x20) return std::unexpected(caracterInvalido(t_[i_], "dentro de un texto"));
      if (b == '\\') {
        simple = false;
        if (++i_ >= n) return finInesperado();
        const char e = t_[i_++];
        reescrita = reescrita || e == 'u' || e == '/';
        if (e == 'u') {
          for (int k = 0; k < 4; ++k, ++i_) {
            if (i_ >= n) return finInesperado();
            if (!esHex(t_[i_])) {
              return std::unexpected(caracterInvalido(t_[i_], "dentro de un escape \\u"));
            }
          }
        } else if (e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't' && e != '\\' &&
                   e != '/' && e != '"') {
          return std::unexpected(caracterInvalido(e, "dentro de un escape de un texto"));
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
        reescrita = reescrita || r != comun::unicode::kReemplazo;
      }
    }
  }
  if (c == '-' || esDigito(c)) {
    if (c == '-') {
      if (++i_ >= n) return finInesperado();
      if (!esDigito(t_[i_])) return std::unexpected(caracterInvalido(t_[i_], "dentro de un número"));
    }
    if (t_[i_] == '0') {
      ++i_;
    } else {
      while (i_ < n && esDigito(t_[i_])) ++i_;
    }
    if (i_ < n && t_[i_] == '.') {
      if (++i_ >= n) return finInesperado();
      if (!esDigito(t_[i_])) {
        return std::unexpected(caracterInvalido(t_[i_], "después del punto decimal de un número"));
      }
      while (i_ < n && esDigito(t_[i_])) ++i_;
    }
    if (i_ < n && (t_[i_] == 'e' || t_[i_] == 'E')) {
      if (++i_ >= n) return finInesperado();
      if (t_[i_] == '+' || t_[i_] == '-') {
        if (++i_ >= n) return finInesperado();
      }
      if (!esDigito(t_[i_])) {
        return std::unexpected(caracterInvalido(t_[i_], "dentro del exponente de un número"));
      }
      while (i_ < n && esDigito(t_[i_])) ++i_;
    }
    return hecho(Token::kNumero, false);
  }
  std::string_view palabra;
  if (c == 't') palabra = "true";
  if (c == 'f') palabra = "false";
  if (c == 'n') palabra = "null";
  if (palabra.empty()) return std::unexpected(caracterInvalido(c, "donde debía empezar un valor"));
  ++i_;
  for (std::size_t k = 1; k < palabra.size(); ++k, ++i_) {
    if (i_ >= n) return finInesperado();
    if (t_[i_] != palabra[k]) {
      return std::unexpected(caracterInvalido(
          t_[i_], "dentro de " + std::string(palabra) + " (debía ir '" + palabra[k] + "')"));
    }
  }
  return hecho(Token::kLiteral, false);
}

// --- Strings -------------------------------------------------------------------

std::string decodificarCadena(std::string_view token, bool* perdida) {
  std::string_view s = token;
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  // The tokenizer checked the token's grammar, so it always decodes.
  std::optional<std::string> d = comun::json::Desescapar(s, perdida);
  return d ? *std::move(d) : std::string(s);
}

// --- Storage -------------------------------------------------------------------
//
// A value's text is a view (of a literal of the program's, or into a file's
// bytes) or a copy of its own on the heap; its length is `alto_`:`n_`. A
// container's members live in one block: a header, then its values, then (in
// an object) as many keys. Which of these `p_` holds is told by `forma_`,
// never by `tipo`, so a node whose kind is changed stays sound.
//
// A view into a file's bytes (`kDeEntrada`) is only ever held by a value that
// lies in a block, and that block holds a count on the bytes; keys' views are
// covered by their own block's count. A value copied or moved out of a block
// takes a copy of its text, and inside the editor values move between blocks
// by taking their fields, so the rule holds everywhere.

namespace {

enum Forma : std::uint8_t { kVista = 0, kPropia = 1, kBloque = 2, kDeEntrada = 3 };

// Texts are at most 2^48 - 1 bytes: the length is kept in 48 bits.
constexpr std::size_t kLargoMaximo = (std::size_t{1} << 48) - 1;
// Members of one container: the block counts them in 31 bits.
constexpr std::size_t kMiembrosMaximos = (std::size_t{1} << 31) - 1;

const char* copiarTexto(std::string_view s) {
  if (s.empty()) return nullptr;
  char* c = new char[s.size()];
  std::memcpy(c, s.data(), s.size());
  return c;
}

}  // namespace

// The bytes of a file read. Every block whose values or keys point into them
// holds one count; the last one frees them.
struct nodo::entrada {
  std::atomic<std::size_t> cuenta{1};
  std::string bytes;

  static entrada* tomar(entrada* e) {
    if (e) e->cuenta.fetch_add(1, std::memory_order_relaxed);
    return e;
  }
  static void soltar(entrada* e) {
    if (e && e->cuenta.fetch_sub(1, std::memory_order_acq_rel) == 1) delete e;
  }
};

// One member key in eight bytes: the decoded key, or (`cruda`) the key's
// token as read when decoding cannot give the token back. It is a view into
// the bytes its block holds (top bit set: the offset from their start in 38
// bits, the length in 24), or else a pointer to its own copy.
class clave {
 public:
  clave() : clave(std::string_view(), false) {}
  // Its own copy of `s`.
  clave(std::string_view s, bool cruda) : v_(copiar(s, cruda)) {}
  // A view of `s`, which lies in the bytes starting at `base` (a copy when
  // `s` lies too far in or is too long for the view's fields).
  clave(std::string_view s, bool cruda, const char* base) {
    const auto desde = static_cast<std::uint64_t>(s.data() - base);
    if (desde >= (std::uint64_t{1} << 38) || s.size() >= (std::size_t{1} << 24)) {
      v_ = copiar(s, cruda);
    } else {
      v_ = kEsVista | (cruda ? kCrudaBit : 0) | (desde << 24) | s.size();
    }
  }
  clave(const clave& o) : v_(o.vista() ? o.v_ : copiar(o.ver(nullptr), o.cruda())) {}
  clave(clave&& o) noexcept : v_(o.v_) { o.v_ = kEsVista; }
  clave& operator=(const clave&) = delete;
  clave& operator=(clave&&) = delete;
  ~clave() {
    if (!vista()) ::operator delete(copia());
  }

  bool vista() const { return (v_ & kEsVista) != 0; }
  bool cruda() const { return vista() ? (v_ & kCrudaBit) != 0 : copia()->cruda; }
  // `base`: the start of the bytes of the key's block.
  std::string_view ver(const char* base) const {
    if (!vista()) return {reinterpret_cast<const char*>(copia() + 1), copia()->n};
    return {base + ((v_ >> 24) & ((std::uint64_t{1} << 38) - 1)), static_cast<std::size_t>(v_ & 0xFFFFFF)};
  }
  std::string decodificada(const char* base) const {
    return cruda() ? decodificarCadena(ver(base)) : std::string(ver(base));
  }
  bool es(std::string_view k, const char* base) const {
    return cruda() ? decodificarCadena(ver(base)) == k : ver(base) == k;
  }

 private:
  struct Copia {
    std::size_t n;
    bool cruda;
  };
  static constexpr std::uint64_t kEsVista = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kCrudaBit = std::uint64_t{1} << 62;
  Copia* copia() const { return reinterpret_cast<Copia*>(static_cast<std::uintptr_t>(v_)); }
  static std::uint64_t copiar(std::string_view s, bool cruda) {
    auto* c = static_cast<Copia*>(::operator new(sizeof(Copia) + s.size()));
    c->n = s.size();
    c->cruda = cruda;
    if (!s.empty()) std::memcpy(c + 1, s.data(), s.size());
    return reinterpret_cast<std::uintptr_t>(c);
  }

  std::uint64_t v_;
};

struct nodo::bloque {
  std::uint32_t n = 0;       // members in use
  std::uint32_t medida = 0;  // members with room, and kConClaves
  entrada* e = nullptr;      // the bytes its values' and keys' views point into

  static constexpr std::uint32_t kConClaves = std::uint32_t{1} << 31;
  std::size_t cap() const { return medida & ~kConClaves; }
  bool conClaves() const { return (medida & kConClaves) != 0; }
  nodo* hijos() { return reinterpret_cast<nodo*>(this + 1); }
  clave* claves() { return reinterpret_cast<clave*>(hijos() + cap()); }
  // Where its keys' views point into.
  const char* base() const { return e ? e->bytes.data() : nullptr; }
};

// What the reader, the writer and the node's own functions reach inside a
// node.
struct acceso {
  using bloque = nodo::bloque;
  using entrada = nodo::entrada;

  static_assert(sizeof(bloque) % alignof(nodo) == 0 && sizeof(nodo) % alignof(clave) == 0);

  static bloque* de(const nodo& n) {
    return n.forma_ == kBloque ? static_cast<bloque*>(const_cast<void*>(n.p_)) : nullptr;
  }
  static std::size_t largo(const nodo& n) { return n.n_ | (std::size_t{n.alto_} << 32); }

  // Makes the empty `n` a value with `s` as its text, a view (`kVista`: text
  // that outlives every node; `kDeEntrada`: into a file's bytes) or a copy of
  // its own.
  static void texto(nodo& n, std::string_view s, Forma forma) {
    n.tipo = 'v';
    if (s.size() > kLargoMaximo) forma = kPropia;
    n.forma_ = forma;
    n.p_ = forma == kPropia ? copiarTexto(s) : s.data();
    n.n_ = static_cast<std::uint32_t>(s.size());
    n.alto_ = static_cast<std::uint16_t>(s.size() >> 32);
  }

  static nodo texto(std::string_view s, Forma forma) {
    nodo n;
    texto(n, s, forma);
    return n;
  }

  // Moves `o`'s fields into `d` (whose own have been let go), leaving `o`
  // empty: views stay views, so both must lie under the same bytes.
  static void tomarCampos(nodo& d, nodo& o) noexcept {
    d.tipo = o.tipo;
    d.forma_ = o.forma_;
    d.alto_ = o.alto_;
    d.n_ = o.n_;
    d.p_ = o.p_;
    o.forma_ = kVista;
    o.alto_ = 0;
    o.n_ = 0;
    o.p_ = nullptr;
  }

  // Constructs at `d` a node holding what `o` held, as above.
  static void reubicar(nodo* d, nodo& o) noexcept { tomarCampos(*new (d) nodo, o); }

  // Makes the empty `n` a copy of `o` under the same bytes: views stay views.
  static void copiarCampos(nodo& n, const nodo& o) {
    n.tipo = o.tipo;
    n.alto_ = o.alto_;
    n.n_ = o.n_;
    n.p_ = o.forma_ == kPropia ? copiarTexto(o.crudo()) : o.forma_ == kBloque ? copiar(de(o)) : o.p_;
    n.forma_ = o.forma_;
  }

  // Constructs at `d` a copy of `o`, as above.
  static void clonar(nodo* d, const nodo& o) { copiarCampos(*new (d) nodo, o); }

  // A value holding a view into a file's bytes takes a copy of its text.
  static void propia(nodo& n) {
    if (n.forma_ != kDeEntrada) return;
    n.p_ = copiarTexto(n.crudo());
    n.forma_ = kPropia;
  }

  static bloque* nuevoBloque(std::size_t cap, bool conClaves, entrada* e) {
    const std::size_t tam = sizeof(bloque) + cap * (sizeof(nodo) + (conClaves ? sizeof(clave) : 0));
    return new (::operator new(tam))
        bloque{0, static_cast<std::uint32_t>(cap) | (conClaves ? bloque::kConClaves : 0), e};
  }

  // Frees the block's memory; its members must be gone.
  static void liberarMemoria(bloque* b) noexcept {
    b->~bloque();
    ::operator delete(b);
  }

  static void liberar(bloque* b) noexcept {
    nodo* h = b->hijos();
    for (std::size_t i = 0; i < b->n; ++i) h[i].~nodo();
    if (b->conClaves()) {
      clave* k = b->claves();
      for (std::size_t i = 0; i < b->n; ++i) k[i].~clave();
    }
    entrada::soltar(b->e);
    liberarMemoria(b);
  }

  // Gives a container room for `cap` members (keys too when `conClaves`),
  // moving its members to a new block when the one it has does not do.
  static bloque* reservar(nodo& n, std::size_t cap, bool conClaves) {
    bloque* viejo = de(n);
    if (viejo && viejo->cap() >= cap && viejo->conClaves() == conClaves) return viejo;
    bloque* b = nuevoBloque(std::max(cap, viejo ? viejo->cap() : 0), conClaves, viejo ? viejo->e : nullptr);
    if (n.forma_ == kPropia) delete[] static_cast<const char*>(n.p_);
    if (viejo) {
      for (std::size_t i = 0; i < viejo->n; ++i) {
        reubicar(b->hijos() + i, viejo->hijos()[i]);
        viejo->hijos()[i].~nodo();
        if (conClaves) {
          if (viejo->conClaves()) {
            new (b->claves() + i) clave(std::move(viejo->claves()[i]));
            viejo->claves()[i].~clave();
          } else {
            new (b->claves() + i) clave(std::string_view(), false);
          }
        }
      }
      b->n = viejo->n;
      if (viejo->conClaves() && !conClaves) {
        for (std::size_t i = 0; i < viejo->n; ++i) viejo->claves()[i].~clave();
      }
      liberarMemoria(viejo);  // its count on the bytes went to the new block
    }
    n.forma_ = kBloque;
    n.p_ = b;
    n.n_ = 0;
    n.alto_ = 0;
    return b;
  }

  // Appends a member (`k` null for a list element); `valor` holds no view
  // into a file's bytes, as no node outside a block does.
  static void anadir(nodo& n, clave* k, nodo& valor) {
    const bool conClaves = k != nullptr;
    bloque* b = de(n);
    const std::size_t falta = b ? b->n + 1 : 1;
    if (!b || b->cap() < falta || b->conClaves() != conClaves) {
      b = reservar(n, b && b->cap() >= falta ? b->cap() : std::max<std::size_t>(4, 2 * (falta - 1)), conClaves);
    }
    reubicar(b->hijos() + b->n, valor);
    if (conClaves) new (b->claves() + b->n) clave(std::move(*k));
    ++b->n;
  }

  // Removes the members for which `sale(i)` is true, keeping the others' order.
  template <class F>
  static void quitarDonde(nodo& n, F sale) {
    bloque* b = de(n);
    if (!b) return;
    nodo* h = b->hijos();
    clave* k = b->conClaves() ? b->claves() : nullptr;
    std::size_t j = 0;
    for (std::size_t i = 0; i < b->n; ++i) {
      if (sale(i)) {
        h[i].~nodo();
        if (k) k[i].~clave();
        continue;
      }
      if (i != j) {
        reubicar(h + j, h[i]);
        h[i].~nodo();
        if (k) {
          new (k + j) clave(std::move(k[i]));
          k[i].~clave();
        }
      }
      ++j;
    }
    b->n = static_cast<std::uint32_t>(j);
  }

  // A copy of a block, with room for its members only, under the same bytes.
  static bloque* copiar(bloque* o) {
    bloque* b = nuevoBloque(o->n, o->conClaves(), entrada::tomar(o->e));
    for (; b->n < o->n; ++b->n) {
      clonar(b->hijos() + b->n, o->hijos()[b->n]);
      if (b->conClaves()) new (b->claves() + b->n) clave(o->claves()[b->n]);
    }
    return b;
  }

  static comun::Resultado<nodo> leer(Tokenizador& tok, entrada* e);
};

// --- Values --------------------------------------------------------------------

nodo valor(std::string_view s) {
  std::string t;
  t.reserve(s.size() + 2);
  anadirCitado(t, s);
  return acceso::texto(t, kPropia);
}

nodo valor(const numero& x) {
  std::string_view t = x.texto;
  while (!t.empty() && esEspacioJSON(t.front())) t.remove_prefix(1);
  while (!t.empty() && esEspacioJSON(t.back())) t.remove_suffix(1);
  return acceso::texto(t, kPropia);
}

nodo valor(bool b) { return acceso::texto(b ? "true" : "false", kVista); }

nodo valor(std::nullptr_t) { return acceso::texto("null", kVista); }

nodo valorEntero(std::int64_t v) { return acceso::texto(std::to_string(v), kPropia); }

nodo lista(const std::vector<std::string>& textos) {
  nodo n;
  n.tipo = 'l';
  if (!textos.empty()) acceso::reservar(n, textos.size(), false);
  for (const auto& t : textos) n.anadir(valor(t));
  return n;
}

// --- Node operations -------------------------------------------------------------

nodo::nodo(const nodo& o) {
  acceso::copiarCampos(*this, o);
  acceso::propia(*this);
}

nodo::nodo(nodo&& o) noexcept {
  if (o.forma_ == kDeEntrada) {
    // It may be leaving the block that keeps its text alive: it takes a copy.
    acceso::copiarCampos(*this, o);
    acceso::propia(*this);
    return;
  }
  acceso::tomarCampos(*this, o);
}

nodo& nodo::operator=(const nodo& o) {
  if (this != &o) *this = nodo(o);
  return *this;
}

// The other node may lie inside this one: it is taken before this one's
// members go.
nodo& nodo::operator=(nodo&& o) noexcept {
  if (this == &o) return *this;
  nodo tomado(std::move(o));
  soltar();
  acceso::tomarCampos(*this, tomado);
  return *this;
}

nodo::~nodo() { soltar(); }

void nodo::soltar() noexcept {
  if (forma_ == kPropia) {
    delete[] static_cast<const char*>(p_);
  } else if (forma_ == kBloque) {
    acceso::liberar(acceso::de(*this));
  }
  forma_ = kVista;
  alto_ = 0;
  n_ = 0;
  p_ = nullptr;
}

std::string_view nodo::crudo() const {
  if (forma_ == kBloque || !p_) return {};
  return {static_cast<const char*>(p_), acceso::largo(*this)};
}

std::span<nodo> nodo::hijos() {
  bloque* b = acceso::de(*this);
  return b ? std::span<nodo>(b->hijos(), b->n) : std::span<nodo>();
}

std::span<const nodo> nodo::hijos() const { return const_cast<nodo*>(this)->hijos(); }

std::vector<std::string> nodo::claves() const {
  std::vector<std::string> r;
  bloque* b = acceso::de(*this);
  if (!b || !b->conClaves()) return r;
  r.reserve(b->n);
  for (std::size_t i = 0; i < b->n; ++i) r.push_back(b->claves()[i].decodificada(b->base()));
  return r;
}

const nodo* nodo::en(std::string_view clave) const {
  if (tipo != 'o') return nullptr;
  bloque* b = acceso::de(*this);
  if (!b || !b->conClaves()) return nullptr;
  for (std::size_t i = 0; i < b->n; ++i) {
    if (b->claves()[i].es(clave, b->base())) return &b->hijos()[i];
  }
  return nullptr;
}

nodo* nodo::en(std::string_view clave) {
  return const_cast<nodo*>(std::as_const(*this).en(clave));
}

void nodo::poner(std::string_view k, nodo valor) {
  if (nodo* hay = en(k)) {
    *hay = std::move(valor);
    return;
  }
  if (tipo == 'l') {
    anadir(std::move(valor));
    return;
  }
  if (tipo != 'o') return;
  clave nueva(k, false);
  acceso::anadir(*this, &nueva, valor);
}

void nodo::quitar(std::string_view k) {
  bloque* b = acceso::de(*this);
  if (!b || !b->conClaves()) return;
  for (std::size_t i = 0; i < b->n; ++i) {
    if (!b->claves()[i].es(k, b->base())) continue;
    acceso::quitarDonde(*this, [i](std::size_t j) { return j == i; });
    return;
  }
}

void nodo::anadir(nodo valor) {
  if (tipo != 'l') return;
  acceso::anadir(*this, nullptr, valor);
}

void nodo::quitarSi(const std::function<bool(const nodo&)>& sale) {
  if (tipo != 'l') return;
  nodo* h = hijos().data();
  acceso::quitarDonde(*this, [&](std::size_t i) { return sale(h[i]); });
}

std::string nodo::texto() const {
  const std::string_view c = crudo();
  if (tipo != 'v' || c.empty() || c.front() != '"') return "";
  return decodificarCadena(c);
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
          const comun::json::EscapeU u = comun::json::LeerEscapeU(s, i - 2);
          if (u.largo == 0 || u.Solitario()) return false;
          const unsigned v = u.codigo;
          i += u.largo - 2;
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

std::string textoDelToken(const Tokenizador::Token& tok) {
  if (tok.tipo == Tokenizador::Token::kDelimitador) return std::string(1, tok.delimitador);
  return std::string(tok.texto);
}

}  // namespace

namespace {

// The members of the open containers while a file is read, moved in and out
// by their fields (`acceso::reubicar`), so views into the file's bytes stay
// views.
class Pendientes {
 public:
  Pendientes() = default;
  Pendientes(const Pendientes&) = delete;
  Pendientes& operator=(const Pendientes&) = delete;
  ~Pendientes() {
    recortar(0);
    ::operator delete(p_);
  }

  std::size_t size() const { return n_; }
  nodo& operator[](std::size_t i) { return p_[i]; }

  void meter(nodo& n) {
    if (n_ == cap_) crecer();
    acceso::reubicar(p_ + n_, n);
    ++n_;
  }

  void recortar(std::size_t hasta) {
    while (n_ > hasta) p_[--n_].~nodo();
  }

 private:
  void crecer() {
    const std::size_t cap = std::max<std::size_t>(64, 2 * cap_);
    nodo* q = static_cast<nodo*>(::operator new(cap * sizeof(nodo)));
    for (std::size_t i = 0; i < n_; ++i) {
      acceso::reubicar(q + i, p_[i]);
      p_[i].~nodo();
    }
    ::operator delete(p_);
    p_ = q;
    cap_ = cap;
  }

  nodo* p_ = nullptr;
  std::size_t n_ = 0;
  std::size_t cap_ = 0;
};

}  // namespace

// The containers being read are kept on a stack of their own, so a deep file
// costs heap, not the thread's stack. The members of the open containers wait
// on two shared stacks and move into a block of their exact size when their
// container closes. Texts the file already holds in their written form stay
// views into `e`'s bytes, which every block holding one counts.
comun::Resultado<nodo> acceso::leer(Tokenizador& tok, entrada* e) {
  struct Abierto {
    char tipo;
    std::size_t desde;   // its first member on `valores`
    std::size_t claves;  // its first key on `claves`
  };
  std::vector<Abierto> abiertos;
  Pendientes valores;
  std::vector<clave> claves;
  const char* base = e->bytes.data();
  nodo hecho;
  // Makes `hecho` the container on top, closed.
  auto cerrar = [&]() -> bool {
    const Abierto a = abiertos.back();
    abiertos.pop_back();
    hecho.tipo = a.tipo;
    const std::size_t cuantos = valores.size() - a.desde;
    if (cuantos == 0) return true;
    if (cuantos > kMiembrosMaximos) return false;
    const bool conClaves = a.tipo == 'o';
    bool vistas = false;
    for (std::size_t i = 0; i < cuantos && !vistas; ++i) {
      vistas = valores[a.desde + i].forma_ == kDeEntrada || (conClaves && claves[a.claves + i].vista());
    }
    bloque* b = nuevoBloque(cuantos, conClaves, vistas ? entrada::tomar(e) : nullptr);
    for (std::size_t i = 0; i < cuantos; ++i) {
      reubicar(b->hijos() + i, valores[a.desde + i]);
      if (conClaves) new (b->claves() + i) clave(std::move(claves[a.claves + i]));
    }
    b->n = static_cast<std::uint32_t>(cuantos);
    valores.recortar(a.desde);
    if (conClaves) claves.resize(a.claves);
    hecho.forma_ = kBloque;
    hecho.p_ = b;
    return true;
  };
  auto t = tok.Siguiente();
  for (;;) {
    if (!t) return std::unexpected(t.error());
    bool abierto = false;
    hecho.soltar();
    if (t->tipo == Tokenizador::Token::kDelimitador &&
        (t->delimitador == '{' || t->delimitador == '[')) {
      abiertos.push_back({t->delimitador == '{' ? 'o' : 'l', valores.size(), claves.size()});
      abierto = true;
    } else if (t->tipo == Tokenizador::Token::kCadena) {
      // Canonical unless that would lose what the token says, in which case
      // the token stays as read.
      std::string canonico;
      if (t->reescrita && canonica(t->texto, canonico)) {
        texto(hecho, canonico, kPropia);
      } else {
        texto(hecho, t->texto, kDeEntrada);
      }
    } else if (t->tipo == Tokenizador::Token::kNumero) {
      texto(hecho, t->texto, kDeEntrada);
    } else {
      // true, false or null. A closing delimiter cannot come here: the
      // tokenizer refuses it where a value begins.
      texto(hecho, t->texto == "true" ? "true" : t->texto == "false" ? "false" : "null", kVista);
    }
    // Close finished containers until one takes another member or element.
    for (;;) {
      if (!abierto) {
        // A value alone takes its text: no block holds the bytes for it.
        if (abiertos.empty()) return nodo(std::move(hecho));
        valores.meter(hecho);
      }
      abierto = false;
      if (tok.Mas()) break;
      auto cierre = tok.Siguiente();
      if (!cierre) return std::unexpected(cierre.error());
      if (!cerrar()) return Falla("un objeto o una lista con demasiados miembros");
    }
    if (abiertos.back().tipo == 'o') {
      auto k = tok.Siguiente();
      if (!k) return std::unexpected(k.error());
      if (k->tipo != Tokenizador::Token::kCadena) {
        return Falla("una clave que no es texto: " + textoDelToken(*k));
      }
      if (k->simple) {
        claves.emplace_back(k->texto.substr(1, k->texto.size() - 2), false, base);
      } else {
        bool perdida = false;
        std::string d = decodificarCadena(k->texto, &perdida);
        if (perdida) {
          claves.emplace_back(k->texto, true, base);
        } else {
          claves.emplace_back(d, false);
        }
      }
    }
    t = tok.Siguiente();
  }
}

namespace {

// Takes the bytes of a file read; they are freed when the last block holding
// them goes.
class Bytes {
 public:
  explicit Bytes(std::string bytes) : e_(new acceso::entrada) { e_->bytes = std::move(bytes); }
  ~Bytes() { acceso::entrada::soltar(e_); }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  acceso::entrada* entrada() const { return e_; }
  std::string_view ver() const { return e_->bytes; }

 private:
  acceso::entrada* e_;
};

}  // namespace

comun::Resultado<leido> leerJSON(std::string&& datos) {
  const Bytes propios(std::move(datos));
  std::string_view bytes = propios.ver();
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
  auto raiz = acceso::leer(tok, propios.entrada());
  if (!raiz) return std::unexpected(raiz.error());
  if (!tok.AlFinal()) return Falla("lleva algo detrás del JSON");
  if (raiz->tipo != 'o') return Falla("no es un objeto JSON");
  r.raiz = std::move(*raiz);
  return r;
}

comun::Resultado<leido> leerJSON(std::string_view bytes) { return leerJSON(std::string(bytes)); }

// --- Writing -------------------------------------------------------------------

namespace {

// Writing goes in two passes: the exact size first, then the bytes into a
// buffer of that size, so a large file costs one allocation and no copies.
// Every line ends in `salto` ("\n" or "\r\n").
//
// A container whose members would be indented by more than kSangriaMaxima
// bytes is written on one line, compact, with everything inside it.

class Escritura {
 public:
  Escritura(std::string_view unidad, std::string_view prefijo, std::string_view salto)
      : unidad_(unidad), prefijo_(prefijo), salto_(salto) {}

  std::size_t Medir(const nodo& n, std::size_t nivel) const {
    const auto h = n.hijos();
    const acceso::bloque* b = acceso::de(n);
    if (n.tipo != 'v' && Plano(nivel)) return MedirPlano(n);
    switch (n.tipo) {
      case 'v':
        return n.crudo().size();
      case 'l': {
        if (h.empty()) return 2;
        const std::size_t linea = Sangria(nivel + 1);
        std::size_t t = 2 + salto_.size() + Sangria(nivel) + (h.size() - 1);  // [ ] LF prefix commas
        for (const nodo& x : h) t += linea + Medir(x, nivel + 1) + salto_.size();
        return t;
      }
      case 'o': {
        if (h.empty() || !b->conClaves()) return 2;
        const std::size_t linea = Sangria(nivel + 1);
        std::size_t t = 2 + salto_.size() + Sangria(nivel) + (h.size() - 1);
        for (std::size_t i = 0; i < h.size(); ++i) {
          t += linea + MedirClave(const_cast<acceso::bloque*>(b)->claves()[i], b->base()) + 2 + salto_.size();
          t += Medir(h[i], nivel + 1);
        }
        return t;
      }
      default:
        return 0;
    }
  }

  void Escribir(const nodo& n, std::size_t nivel, char*& p) {
    const auto h = n.hijos();
    acceso::bloque* b = acceso::de(n);
    if (n.tipo != 'v' && Plano(nivel)) {
      EscribirPlano(n, p);
      return;
    }
    switch (n.tipo) {
      case 'v':
        Poner(p, n.crudo());
        return;
      case 'l':
        if (h.empty()) {
          Poner(p, "[]");
          return;
        }
        *p++ = '[';
        Poner(p, salto_);
        for (std::size_t i = 0; i < h.size(); ++i) {
          PonerSangria(p, nivel + 1);
          Escribir(h[i], nivel + 1, p);
          if (i + 1 < h.size()) *p++ = ',';
          Poner(p, salto_);
        }
        PonerSangria(p, nivel);
        *p++ = ']';
        return;
      case 'o':
        if (h.empty() || !b->conClaves()) {
          Poner(p, "{}");
          return;
        }
        *p++ = '{';
        Poner(p, salto_);
        for (std::size_t i = 0; i < h.size(); ++i) {
          PonerSangria(p, nivel + 1);
          PonerClave(b->claves()[i], b->base(), p);
          Poner(p, ": ");
          Escribir(h[i], nivel + 1, p);
          if (i + 1 < h.size()) *p++ = ',';
          Poner(p, salto_);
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

  // Whether a container at `nivel` goes on one line.
  bool Plano(std::size_t nivel) const { return Sangria(nivel + 1) > kSangriaMaxima; }

  static std::size_t MedirPlano(const nodo& n) {
    const auto h = n.hijos();
    const acceso::bloque* b = acceso::de(n);
    switch (n.tipo) {
      case 'v':
        return n.crudo().size();
      case 'l': {
        std::size_t t = 2 + (h.empty() ? 0 : h.size() - 1);
        for (const nodo& x : h) t += MedirPlano(x);
        return t;
      }
      case 'o': {
        if (h.empty() || !b->conClaves()) return 2;
        std::size_t t = 2 + (h.size() - 1);
        for (std::size_t i = 0; i < h.size(); ++i) {
          t += MedirClave(const_cast<acceso::bloque*>(b)->claves()[i], b->base()) + 1 + MedirPlano(h[i]);
        }
        return t;
      }
      default:
        return 0;
    }
  }

  static void EscribirPlano(const nodo& n, char*& p) {
    const auto h = n.hijos();
    acceso::bloque* b = acceso::de(n);
    switch (n.tipo) {
      case 'v':
        Poner(p, n.crudo());
        return;
      case 'l':
        *p++ = '[';
        for (std::size_t i = 0; i < h.size(); ++i) {
          if (i > 0) *p++ = ',';
          EscribirPlano(h[i], p);
        }
        *p++ = ']';
        return;
      case 'o':
        if (h.empty() || !b->conClaves()) {
          Poner(p, "{}");
          return;
        }
        *p++ = '{';
        for (std::size_t i = 0; i < h.size(); ++i) {
          if (i > 0) *p++ = ',';
          PonerClave(b->claves()[i], b->base(), p);
          *p++ = ':';
          EscribirPlano(h[i], p);
        }
        *p++ = '}';
        return;
      default:
        return;
    }
  }

  // A key as read when decoding cannot give its token back, else canonical.
  static std::size_t MedirClave(const clave& k, const char* base) {
    const std::string_view s = k.ver(base);
    if (k.cruda()) return s.size();
    if (claveSimple(s)) return s.size() + 2;
    return comun::json::Citar(s, false).size();
  }

  static void PonerClave(const clave& k, const char* base, char*& p) {
    const std::string_view s = k.ver(base);
    if (k.cruda()) {
      Poner(p, s);
    } else if (claveSimple(s)) {
      *p++ = '"';
      Poner(p, s);
      *p++ = '"';
    } else {
      Poner(p, comun::json::Citar(s, false));
    }
  }

  void PonerSangria(char*& p, std::size_t nivel) {
    while (linea_.size() < Sangria(nivel)) linea_ += unidad_;
    Poner(p, std::string_view(linea_).substr(0, Sangria(nivel)));
  }

  static void Poner(char*& p, std::string_view s) {
    if (s.empty()) return;
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  }

  std::string_view unidad_;
  std::string_view prefijo_;
  std::string_view salto_;
  std::string linea_ = std::string(prefijo_);
};

}  // namespace

void escribirNodo(std::string& b, const nodo& n, std::string_view unidad, std::string_view prefijo) {
  Escritura e(unidad, prefijo, "\n");
  const std::size_t antes = b.size();
  const std::size_t tam = e.Medir(n, 0);
  b.resize(antes + tam);
  char* p = b.data() + antes;
  e.Escribir(n, 0, p);
}

// Every line break the file gets is written here (no text the tree holds has
// one), so a CR LF file is written as such in one pass.
std::string escribirJSON(const nodo& raiz, const estilo& e) {
  const std::string_view salto = e.crlf ? "\r\n" : "\n";
  Escritura escritura(e.sangria, "", salto);
  const std::size_t tam = escritura.Medir(raiz, 0);
  const std::size_t bom = e.bom ? kBOM.size() : 0;
  std::string b;
  b.resize(bom + tam + (e.saltoFinal ? salto.size() : 0));
  char* p = b.data();
  if (e.bom) {
    std::memcpy(p, kBOM.data(), kBOM.size());
    p += kBOM.size();
  }
  escritura.Escribir(raiz, 0, p);
  if (e.saltoFinal) std::memcpy(p, salto.data(), salto.size());
  return b;
}

}  // namespace conectar
