// The JSON editor for other programs' configuration files.
//
// A file is read into an ordered tree (`nodo`) plus its outward conventions
// (`estilo`), edited member by member, and written back in one fixed pretty
// layout that follows those conventions:
//   - kept: member order, every member not touched (repeated keys too), the
//     literal text of numbers ("1.50", "1e3", "-0"), the decoded content of
//     strings, a leading byte-order mark, CR LF line ends, whether the file
//     ends in a line feed, and the indentation unit (up to 32 bytes wide);
//   - not kept: the file's line layout (one member or element per line), its
//     escaping of strings and keys (rewritten canonically: `"` `\` and
//     controls escaped, U+2028/U+2029 escaped, everything else raw UTF-8), and
//     white space between tokens. A string or key whose decoded text cannot
//     give its token back (invalid UTF-8, an unpaired surrogate escape) keeps
//     the token exactly as the file had it.
//
// The syntax is strict JSON (no comments, trailing commas, leading zeros,
// NaN); errors are worded in Spanish, the place where the text goes wrong
// named ("el JSON se corta a medias", "el JSON se acaba antes de tiempo").
// Nesting deeper than 10000 containers is refused.
//
// Thread safety: a tree belongs to one thread at a time; the functions keep
// no state. Trees that share a file's bytes may be on different threads: the
// bytes' owners are counted atomically.
#ifndef KOBREL_CONECTAR_JSON_H_
#define KOBREL_CONECTAR_JSON_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"

namespace conectar {

// One node of the tree.
//
// A node read from a file keeps the texts that the file already holds in
// their written form (numbers, strings in canonical escaping, keys without
// escapes) as views into the file's bytes. Those bytes are shared by the
// containers that hold such views, and live while any of them does. A value
// that leaves its container (copied or moved out, e.g. to be put into another
// tree) takes its text with it, so no node ever points into bytes that are
// gone. Every other text (anything built by `valor`, a key given to `poner`,
// a string rewritten in canonical form) is the node's own. Containers hold
// their members in one block sized to them.
class nodo {
 public:
  // 'o' an object, 'l' a list, 'v' a plain value. Set it on an empty node
  // only: a container's members are laid out for its kind.
  char tipo = 'o';

  nodo() = default;
  nodo(const nodo& otro);
  nodo(nodo&& otro) noexcept;
  nodo& operator=(const nodo& otro);
  nodo& operator=(nodo&& otro) noexcept;
  ~nodo();

  // Value: its compact JSON text (a string with quotes and escapes, a number
  // as written, true, false or null); "" for any other node.
  std::string_view crudo() const;
  // Object: member values at the positions of `claves`; list: its elements.
  std::span<nodo> hijos();
  std::span<const nodo> hijos() const;
  // Object: member keys in file order, decoded.
  std::vector<std::string> claves() const;

  // The value of the first member with exactly `clave`; null when there is
  // none or this is not an object.
  const nodo* en(std::string_view clave) const;
  nodo* en(std::string_view clave);
  // Replaces the value of the first member `clave`, or adds the member last.
  void poner(std::string_view clave, nodo valor);
  // Removes the first member `clave`, keeping the others' order.
  void quitar(std::string_view clave);
  // List: appends an element.
  void anadir(nodo valor);
  // List: removes the elements `sale` is true for, keeping the others' order.
  void quitarSi(const std::function<bool(const nodo&)>& sale);
  // The decoded content of a string value; "" for any other node.
  std::string texto() const;

 private:
  friend struct acceso;
  struct bloque;   // a container's members
  struct entrada;  // the bytes of a file read, shared

  void soltar() noexcept;

  // How `p_` is held (see json.cpp); a value's length is `alto_`:`n_`.
  std::uint8_t forma_ = 0;
  std::uint16_t alto_ = 0;
  std::uint32_t n_ = 0;
  // Value: the text; container: its block, null when it has no members.
  const void* p_ = nullptr;
};

// The same lookups on a node that may be absent.
const nodo* en(const nodo* n, std::string_view clave);
nodo* en(nodo* n, std::string_view clave);
std::string texto(const nodo* n);

// The outward conventions of one file.
struct estilo {
  bool bom = false;         // began with EF BB BF
  bool crlf = false;        // holds at least one CR LF pair
  bool saltoFinal = true;   // ends in LF, or is blank
  std::string sangria = "  ";  // the indentation unit
};

struct leido {
  nodo raiz;
  conectar::estilo estilo;
};

// The token stream of a JSON text (RFC 8259): delimiters, strings, numbers
// kept as their literal text, and literals, with the syntax checked as each
// token is read. The text must outlive the tokenizer.
class Tokenizador {
 public:
  struct Token {
    enum Tipo : char { kDelimitador, kCadena, kNumero, kLiteral };
    Tipo tipo = kLiteral;
    char delimitador = 0;   // '[', ']', '{' or '}'
    std::string_view texto;  // the token's text as in the input
    bool simple = false;     // a string token that is already canonical
    // A string token that holds \u or \/ escapes or a raw U+2028 or U+2029:
    // its canonical form may differ from it.
    bool reescrita = false;
  };

  explicit Tokenizador(std::string_view texto) : t_(texto) {}

  comun::Resultado<Token> Siguiente();
  // True when another element or member follows in the open container.
  bool Mas();
  // True when only JSON white space is left.
  bool AlFinal();

 private:
  enum Estado : unsigned char {
    kArriba, kListaEmpieza, kListaValor, kListaComa,
    kObjetoEmpieza, kObjetoClave, kObjetoDosPuntos, kObjetoValor, kObjetoComa,
  };
  bool Mirar(char& c);
  bool ValorPermitido() const;
  void FinDeValor();
  comun::Error ErrorDeToken(char c) const;
  comun::Resultado<Token> Escalar();

  std::string_view t_;
  std::size_t i_ = 0;
  Estado estado_ = kArriba;
  std::vector<Estado> pila_;
};

// A number kept as its literal text (`valor` writes it as it stands).
struct numero {
  std::string texto;  // a JSON number as written, e.g. "1.50"
};

// Value nodes: a string (written canonically), a number as written, a
// boolean, null, an integer in decimal.
nodo valor(std::string_view s);
inline nodo valor(const char* s) { return valor(std::string_view(s)); }
inline nodo valor(const std::string& s) { return valor(std::string_view(s)); }
nodo valor(const numero& n);
nodo valor(bool b);
nodo valor(std::nullptr_t);
nodo valorEntero(std::int64_t n);
template <std::integral T>
  requires(!std::same_as<T, bool>)
nodo valor(T n) {
  return valorEntero(static_cast<std::int64_t>(n));
}

// A list node with one string value per text, in order.
nodo lista(const std::vector<std::string>& textos);

// Reads a file's bytes (empty for a missing file). The tree keeps the bytes:
// given as a string to move from, they are taken, else copied once.
comun::Resultado<leido> leerJSON(std::string&& bytes);
comun::Resultado<leido> leerJSON(std::string_view bytes);
inline comun::Resultado<leido> leerJSON(const char* bytes) { return leerJSON(std::string_view(bytes)); }

// The file's bytes for the tree in the file's conventions.
std::string escribirJSON(const nodo& raiz, const estilo& e);

// Appends the node's text, with `unidad` per level and `prefijo` before every
// line after the first.
void escribirNodo(std::string& b, const nodo& n, std::string_view unidad, std::string_view prefijo);

// The decoded content of a JSON string token (quotes included): invalid
// UTF-8 and unpaired surrogates become U+FFFD.
// `perdida` (when given) is set when that replacement happened.
std::string decodificarCadena(std::string_view token, bool* perdida = nullptr);

}  // namespace conectar

#endif  // KOBREL_CONECTAR_JSON_H_
