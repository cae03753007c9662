// The connectable pieces: the small things the program puts into an AI
// program's own files (an MCP server entry, a permission list, a session-start
// hook, a skill file, a marked block of text, a plugin). Every piece follows
// one contract, `pieza`, reads its file afresh in every operation, changes
// only what the program put there, and leaves everything else as the JSON
// editor keeps it.
//
// Thread safety: pieces hold only their fields and are used by one thread.
#ifndef KOBREL_CONECTAR_PIEZAS_H_
#define KOBREL_CONECTAR_PIEZAS_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"
#include "conectar/entorno.h"
#include "conectar/json.h"

namespace conectar {

// One change to one file (or folder) of another program.
struct Cambio {
  std::string Archivo;  // "archivo": the file or folder concerned
  std::string Que;      // "que": what happens ("Se crea", "Se añade", ...)
  std::string Donde;    // "donde": where in the file; empty for the whole file or a block
  std::string Texto;    // "texto": the text written, or the text concerned
  friend bool operator==(const Cambio&, const Cambio&) = default;
};

// The piece contract.
class pieza {
 public:
  virtual ~pieza() = default;
  // What is in place equals what `poner` would write now for that language.
  virtual bool alDia(std::string_view idioma) const = 0;
  // The file (or folder) the piece lives in.
  virtual std::string archivo() const = 0;
  // Something of the program's own is there to remove. Never fails.
  virtual bool hay() const = 0;
  // Applies the piece; `puesta` was asked first and did not fail.
  virtual comun::Resultado<void> poner(std::string_view idioma) const = 0;
  // Whether the piece is in place; an error, a sentence for the person, when
  // the file cannot be read or understood or holds something foreign.
  virtual comun::Resultado<bool> puesta() const = 0;
  // Removes only what the program added; called only when `hay` said true.
  virtual comun::Resultado<Cambio> quitar() const = 0;
  // What `poner` would do, writing nothing.
  virtual Cambio vista(std::string_view idioma) const = 0;
  // The marker `nueva`: the piece counts for being up to date, not connected.
  virtual bool nueva() const { return false; }
};

using Piezas = std::vector<std::unique_ptr<pieza>>;

// --- Helpers of every piece ---------------------------------------------------

// The whole file; a missing one reads as "" with `existe` false and no error.
comun::Resultado<std::string> leerArchivo(const std::string& ruta, bool* existe = nullptr);

// "Se crea" when the file cannot be found, else "Se pone al día" or "Se añade".
std::string queSeHace(const std::string& ruta, bool puesta);

// Creates the file's folder (0755) and replaces the file atomically.
comun::Resultado<void> escribir(const std::string& ruta, std::string_view datos);

// Deletes the file when the root has no members left, else writes it back.
comun::Resultado<void> escribirOBorrar(const std::string& ruta, const nodo& raiz, const estilo& e);

// Whether an entry runs a copy of the program ("kobrel", "kobrel.exe" or the
// base name of `programa`) with exactly the one argument `argumento`.
bool arrancaKobrel(const nodo* entrada, std::string_view programa, std::string_view argumento);

// A file of another program that does not parse: the error of kind
// ErrNoSeEntiende wraps "no entiendo <ruta> (<reason>)".
extern const comun::Clase ErrNoSeEntiende;

// Reads and parses another program's JSON file (a missing one reads as an
// empty object); a parse failure is `plantilla` filled with the path and the
// reason ("no entiendo %s (%v): ..."), of kind ErrNoSeEntiende.
comun::Resultado<leido> leerConfiguracion(const std::string& ruta, std::string_view plantilla);

// `plantilla` with each "%s", "%v" or "%w" replaced by the next value.
std::string formato(std::string_view plantilla, std::initializer_list<std::string_view> valores);

// --- The MCP server entry in a JSON file ----------------------------------------

// The wanted value of the "kobrel" entry; members written in the order
// "type", "command", "args", "env", each only when held.
struct valorDelServidor {
  std::optional<std::string> type;
  std::optional<std::string> command;
  std::optional<std::vector<std::string>> args;
  bool env = false;  // an empty "env" object
};

class servidorJSON : public pieza {
 public:
  servidorJSON(std::string ruta, valorDelServidor valor) : ruta_(std::move(ruta)), valor_(std::move(valor)) {}
  bool alDia(std::string_view idioma) const override;
  std::string archivo() const override { return ruta_; }
  bool hay() const override;
  comun::Resultado<void> poner(std::string_view idioma) const override;
  comun::Resultado<bool> puesta() const override;
  comun::Resultado<Cambio> quitar() const override;
  Cambio vista(std::string_view idioma) const override;

  comun::Resultado<leido> leer() const;
  nodo nodoDelServidor() const;
  // The "kobrel" entry under an object "mcpServers", or null.
  static const nodo* entrada(const nodo& raiz);

 private:
  std::string ruta_;
  valorDelServidor valor_;
};

// The same entry in Claude Code's file, added and removed through the
// `claude` command.
class ordenClaude : public pieza {
 public:
  ordenClaude(Entorno e, servidorJSON json) : e_(std::move(e)), json_(std::move(json)) {}
  bool alDia(std::string_view idioma) const override;
  std::string archivo() const override { return json_.archivo(); }
  bool hay() const override { return json_.hay(); }
  comun::Resultado<void> poner(std::string_view idioma) const override;
  comun::Resultado<bool> puesta() const override { return json_.puesta(); }
  comun::Resultado<Cambio> quitar() const override;
  Cambio vista(std::string_view idioma) const override;

 private:
  Entorno e_;
  servidorJSON json_;
};

// String values the program owns in a list at a key path of a JSON file.
class listaJSON : public pieza {
 public:
  listaJSON(std::string ruta, std::vector<std::string> camino, std::vector<std::string> valores)
      : ruta_(std::move(ruta)), camino_(std::move(camino)), valores_(std::move(valores)) {}
  bool alDia(std::string_view idioma) const override;
  std::string archivo() const override { return ruta_; }
  bool hay() const override;
  comun::Resultado<void> poner(std::string_view idioma) const override;
  comun::Resultado<bool> puesta() const override;
  comun::Resultado<Cambio> quitar() const override;
  Cambio vista(std::string_view idioma) const override;

 private:
  comun::Resultado<leido> leer() const;
  nodo* la(nodo& raiz) const;
  bool suyo(const nodo& elemento) const;

  std::string ruta_;
  std::vector<std::string> camino_;
  std::vector<std::string> valores_;
};

// One entry of Claude Code's SessionStart hook list that runs the program
// with "perfil".
class ganchoClaude : public pieza {
 public:
  ganchoClaude(std::string ruta, std::string programa) : ruta_(std::move(ruta)), programa_(std::move(programa)) {}
  bool alDia(std::string_view idioma) const override;
  std::string archivo() const override { return ruta_; }
  bool hay() const override;
  comun::Resultado<void> poner(std::string_view idioma) const override;
  comun::Resultado<bool> puesta() const override;
  comun::Resultado<Cambio> quitar() const override;
  Cambio vista(std::string_view idioma) const override;
  bool nueva() const override { return true; }

  nodo nodoDelGancho() const;
  bool esDeKobrel(const nodo& entrada) const;

 private:
  comun::Resultado<leido> leer() const;
  static nodo* lista(nodo& raiz);
  std::optional<nodo> suyo() const;
  void sinLoDeKobrel(nodo& lista) const;

  std::string ruta_;
  std::string programa_;
};

using TextoPorIdioma = std::function<std::string(std::string_view idioma)>;

// A whole file the program owns, recognised by `marcaPropia` inside it.
class archivoPropio : public pieza {
 public:
  archivoPropio(std::string ruta, TextoPorIdioma texto) : ruta_(std::move(ruta)), texto_(std::move(texto)) {}
  bool alDia(std::string_view idioma) const override;
  std::string archivo() const override { return ruta_; }
  bool hay() const override;
  comun::Resultado<void> poner(std::string_view idioma) const override;
  comun::Resultado<bool> puesta() const override;
  comun::Resultado<Cambio> quitar() const override;
  Cambio vista(std::string_view idioma) const override;

 private:
  std::string ruta_;
  TextoPorIdioma texto_;
};

// A block of the program's between a start and an end line inside someone
// else's TOML or Markdown file.
class bloque : public pieza {
 public:
  bloque(std::string ruta, bool toml, TextoPorIdioma texto)
      : ruta_(std::move(ruta)), toml_(toml), texto_(std::move(texto)) {}
  bool alDia(std::string_view idioma) const override;
  std::string archivo() const override { return ruta_; }
  bool hay() const override;
  comun::Resultado<void> poner(std::string_view idioma) const override;
  comun::Resultado<bool> puesta() const override;
  comun::Resultado<Cambio> quitar() const override;
  Cambio vista(std::string_view idioma) const override;

  struct Sin {
    std::string resto;
    bool hay = false;
  };
  // The text without the block (and the one blank line before it).
  comun::Resultado<Sin> sinBloque(const std::string& texto) const;
  // The TOML check of the rest of the file.
  comun::Resultado<void> ajeno(const std::string& resto) const;
  std::string completo(std::string_view idioma) const;
  std::pair<std::string_view, std::string_view> marcas() const;

 private:
  struct Leido {
    std::string texto;
    bool crlf = false;
  };
  comun::Resultado<Leido> leer() const;

  std::string ruta_;
  bool toml_;
  TextoPorIdioma texto_;
};

}  // namespace conectar

#endif  // KOBREL_CONECTAR_PIEZAS_H_
