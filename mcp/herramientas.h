// The four tools of the MCP server (perfil, recordar, buscar, deshacer),
// their definitions for "tools/list", the server instructions, and the
// table of every text the tools answer, in Spanish ("es") and English ("en").
//
// Message table: key to text per language, built once and never changed.
// A text may hold placeholders, a lower-case name between "{{" and "}}",
// filled by `texto`.
//
// Thread safety: the free functions keep no state and may be called from any
// thread; the tools are operations of a `servidor` (mcp.h).
#ifndef KOBREL_MCP_HERRAMIENTAS_H_
#define KOBREL_MCP_HERRAMIENTAS_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"
#include "mcp/mcp.h"

namespace mcp {

// The text of `clave` in `idioma`, with the placeholders of the given pairs
// (name, value, name, value, ...) filled in order, each pair on the result of
// the one before. An unknown language or key gives "". A last name without a
// value is ignored; placeholders without a pair stay as they are.
std::string texto(std::string_view idioma, std::string_view clave,
                  const std::vector<std::string>& pares = {});

// The four tool definitions, as a JSON list in the order perfil, recordar,
// buscar, deshacer.
std::string herramientas(std::string_view idioma);

// The server instructions of the "initialize" answer.
std::string instrucciones(std::string_view idioma);

// `s` on one line: runs of Unicode white space become one space, none at
// either end.
std::string unaLinea(std::string_view s);

// A text argument: the member's value when it is a JSON string, else "".
std::string argumento(const Argumentos& args, std::string_view nombre);

// True when `s`, without its trailing dots and in lower case, is one of the
// examples.
bool esUno(const std::vector<std::string_view>& ejemplos, std::string_view s);

// The error's text, with the paths inside `carpeta` named relative to it,
// followed by "." unless it already ends with one: the cause inside a
// sentence of the message table.
std::string conPunto(const comun::Error& e, const std::string& carpeta = "");

// The error's text as a tool's whole answer: the paths inside `carpeta`
// named relative to it; a failure straight from the system in the form of a
// sentence (comun::Oracion).
std::string comoFrase(const comun::Error& e, const std::string& carpeta = "");

// The block of the latest `n` entries of an inbox (the general one when
// `cliente` is empty), composed into its prompt text; "" when there are none.
comun::Resultado<std::string> loApuntado(const std::string& carpeta, const std::string& idioma,
                                         const std::string& cliente, int n);

}  // namespace mcp

#endif  // KOBREL_MCP_HERRAMIENTAS_H_
