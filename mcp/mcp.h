// The MCP server on standard input and output: JSON-RPC 2.0, one message per
// line, answered in order, one at a time.
//
// Framing. Input is read through a 4096-byte buffer; a line is trimmed of
// white space and an empty line is skipped. A line longer than kLineaMaxima
// is not kept: it is dropped as it comes, up to its line feed, and answered
// with -32600 and id null, and the session goes on with the next line, so
// the server's memory stays bounded whatever a client sends. A line that
// begins with "[" is a batch. Each answer (a whole batch answer included) is
// written as compact JSON, "<", ">" and "&" not escaped, followed by a line
// feed, in a single write, before the next line is looked at.
//
// Answers: {"jsonrpc":"2.0","id":<the request's id as written, or null>,
// "result":...} or {..., "error":{"code":n,"message":"..."}}. Result objects
// list their members in byte order of their names.
//
// Thread safety: a `servidor` is used by one thread; `Servir` runs on the
// caller's thread until the input ends.
#ifndef KOBREL_MCP_MCP_H_
#define KOBREL_MCP_MCP_H_

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carpeta/perfiles.h"
#include "comun/error.h"

namespace mcp {

// The longest line the server reads, in bytes before its line feed. The
// largest message a client really sends is a "recordar" call: a note of at
// most carpeta::kLineaDelBuzonMaxima bytes (16 KiB), which JSON escaping can make
// six times larger, plus the envelope; 1 MiB leaves ten times that.
inline constexpr std::size_t kLineaMaxima = std::size_t{1} << 20;

// What configures a server. The providers are asked anew at every use, so a
// folder or language changed in the settings applies from the next request.
// Where the person gets Kobrel's interview that writes the profile, with
// what this build and this computer have: the extension's «K» button in a
// chat site, the app window (which gives it to paste into a chat), or
// neither (the profile is written by hand).
enum class Entrevista { boton, ventana, aMano };

struct Opciones {
  std::string Version;                                     // reported in "serverInfo"
  Entrevista DondeEntrevista = Entrevista::boton;          // named when there is no profile
  std::function<comun::Resultado<std::string>()> Carpeta;  // the memory folder
  std::function<std::string()> Idioma;                     // may be empty
  std::function<std::string()> Hoy;                        // today, YYYY-MM-DD
};

// The byte stream the server reads. `Leer` returns 0 at the end of input.
class Entrada {
 public:
  virtual ~Entrada() = default;
  virtual comun::Resultado<std::size_t> Leer(char* destino, std::size_t n) = 0;
};

// The byte stream the server writes; one call per answer.
class Salida {
 public:
  virtual ~Salida() = default;
  virtual comun::Resultado<void> Escribir(std::string_view datos) = 0;
};

// Streams on file descriptors (standard input and output for `kobrel mcp`).
// `nombre` names the stream in errors ("read /dev/stdin: ...").
class EntradaDeDescriptor : public Entrada {
 public:
  EntradaDeDescriptor(int fd, std::string nombre) : fd_(fd), nombre_(std::move(nombre)) {}
  comun::Resultado<std::size_t> Leer(char* destino, std::size_t n) override;

 private:
  int fd_;
  std::string nombre_;
};

class SalidaDeDescriptor : public Salida {
 public:
  SalidaDeDescriptor(int fd, std::string nombre) : fd_(fd), nombre_(std::move(nombre)) {}
  comun::Resultado<void> Escribir(std::string_view datos) override;

 private:
  int fd_;
  std::string nombre_;
};

// Serves until the input ends (no error) or a read or write fails (that error).
comun::Resultado<void> Servir(Entrada& entrada, Salida& salida, Opciones opciones);

// The JSON-RPC error object.
struct fallo {
  std::int64_t Code = 0;
  std::string Message;
};

// The failure of a method inside the server.
struct errorRPC {
  int codigo = 0;
  std::string texto;
};

// One answer. `ID` is the request's id as written (compacted), empty for null.
struct respuesta {
  std::string ID;
  std::optional<std::string> Result;  // a JSON value
  std::optional<fallo> Error;
};

// The answers of one line: nothing, one answer, or a list written as an array.
struct respuestas {
  std::vector<respuesta> lista;
  bool esLista = false;
  bool vacia() const { return lista.empty(); }
};

// An error answer for `id` (null when absent).
respuesta conError(std::optional<std::string_view> id, int codigo, std::string texto);

// The compact JSON of an answer, and of the answers of a line (nothing when
// there are none).
std::string escribir(const respuesta& r);
std::string escribir(const respuestas& r);

// One note written by `recordar` in this server's life.
struct apunte {
  std::string ruta;   // the inbox, relative to the memory folder
  std::string linea;  // the line written
};

// The arguments of a tool call: member name to the value as written.
using Argumentos = std::map<std::string, std::string, std::less<>>;

// What a tool answers: a text and whether it is an error.
struct resultado {
  std::string texto;
  bool isError = false;
};

class servidor {
 public:
  explicit servidor(Opciones opciones, int recorte = 0)
      : opciones_(std::move(opciones)), recorte_(recorte) {}

  // One trimmed, non-empty line.
  respuestas atenderLinea(std::string_view linea);
  // One message; nothing for notifications and messages without a method.
  std::optional<respuesta> atender(std::string_view mensaje);
  // Runs a method; the result is a JSON value. `params` is absent when the
  // message had none.
  std::expected<std::string, errorRPC> hacer(std::string_view id, const std::string& method,
                                             std::optional<std::string_view> params);

  using Herramienta = resultado (servidor::*)(const Argumentos&);
  // The tool of that exact name, or nullopt.
  static std::optional<Herramienta> herramienta(std::string_view nombre);

  // "en" when the language provider exists and says exactly "en", else "es".
  std::string idioma() const;

  // The four tools.
  resultado perfil(const Argumentos& args);
  resultado recordar(const Argumentos& args);
  resultado buscar(const Argumentos& args);
  resultado deshacer(const Argumentos& args);

  const std::vector<apunte>& apuntes() const { return apuntes_; }

  // The client the arguments name: its profile and an empty message; an
  // empty profile and message when none is named; or the message the tool
  // ends with.
  std::pair<carpeta::Perfil, std::string> cliente(const std::string& carpeta, const std::string& idioma,
                                                  const Argumentos& args);

  // What the perfil text is made of, read once from the folder: the general
  // profile, up to `n` entries of the general inbox and the client's part.
  // `AlEmpezar` composes it with fewer entries without reading again.
  struct lecturaDelPerfil {
    std::optional<resultado> final;  // the call already ended with this
    std::string idioma, carpeta;
    carpeta::Perfil general;
    std::vector<std::string> entradas;  // the general inbox, oldest first
    std::string ilegible;               // the general inbox's error, when unreadable
    std::string parteDelCliente;        // composed, or ""
    std::string escribir;               // how the profile is written, when it is missing or unfilled
  };
  lecturaDelPerfil leerPerfil(const Argumentos& args, int n);
  // The text with the last `n` of the entries read.
  static resultado componerPerfil(const lecturaDelPerfil& l, int n);

 private:
  Opciones opciones_;
  std::vector<apunte> apuntes_;
  int recorte_ = 0;
};

}  // namespace mcp

#endif  // KOBREL_MCP_MCP_H_
