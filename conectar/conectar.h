// The connection engine's operations: the status of every AI program, the
// preview of a connection, connecting and disconnecting one program (every
// file backed up once per call before it changes) and disconnecting all of
// them. They walk the program table (claude-code, codex, cursor,
// claude-desktop, cowork, always in this order) and each program's pieces.
//
// Backups: <Copias>/<clave>-YYYY-MM-DD-HHMMSS/<file's base name>, folders
// 0700 and files 0600 (the copied files can hold access tokens); an existing
// backup is never overwritten: a call whose folder name is taken uses the
// same name followed by "-2", "-3", ...
//
// Thread safety: the operations keep nothing between calls and run on the
// caller's thread; a piece that runs the `claude` command blocks it for at
// most `kLimiteDeOrdenes`.
#ifndef KOBREL_CONECTAR_CONECTAR_H_
#define KOBREL_CONECTAR_CONECTAR_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"
#include "comun/json_escritor.h"
#include "conectar/entorno.h"
#include "conectar/piezas.h"

namespace conectar {

// The status of one AI program.
struct Programa {
  std::string Clave;                  // "clave"
  std::string Nombre;                 // "nombre"
  bool Instalado = false;             // "instalado"
  bool Conectado = false;             // "conectado"
  bool AlDia = false;                 // "alDia"
  std::string Reiniciar;              // "reiniciar"
  std::vector<std::string> Archivos;  // "archivos", never null
  std::string Problema;               // "problema", left out when empty
};

// The result of connecting or disconnecting one program.
struct Hecho {
  std::string Programa;          // "programa": the display name
  std::vector<Cambio> Cambios;   // "cambios"
  std::vector<std::string> Copias;  // "copias": backups made, in order
  std::string Reiniciar;         // "reiniciar"
  // The two lists were never made and are written as null.
  bool listasNulas = false;
};

// One row of the program table.
struct definicion {
  std::string clave;
  std::string nombre;
  std::string reiniciar;
  std::function<bool(const Entorno&)> instalado;
  std::function<Piezas(const Entorno&)> piezas;
};

// The table, in its fixed order.
const std::vector<definicion>& tabla();

// The row of `clave` (compared exactly), or
// "Kobrel no sabe conectar «<clave>»: sabe con claude-code, ...".
comun::Resultado<const definicion*> buscarDefinicion(std::string_view clave);

// The status of every program, in table order. Writes nothing, never fails.
std::vector<Programa> Programas(const Entorno& e, std::string_view idioma);

// What connecting would write, one change per piece that is not already in
// place and up to date (none: nothing to change). Writes nothing.
comun::Resultado<std::vector<Cambio>> Vista(const Entorno& e, std::string_view clave, std::string_view idioma);

// Connects the program: every piece not already in place and up to date is
// put, its file backed up first (a program up to date is left untouched,
// with no change and no copy). `hecho` always receives what was done, also
// up to a failure.
comun::Resultado<void> Conectar(const Entorno& e, std::string_view clave, std::string_view idioma, Hecho& hecho);

// Removes what the program added, going on after failures; they come back
// joined, one per line. A file that cannot be read or understood is a
// failure: the program's entry may still be in it. A key not in the table:
// "Kobrel no sabe desconectar «<clave>»: sabe con claude-code, ...".
comun::Resultado<void> Desconectar(const Entorno& e, std::string_view clave, Hecho& hecho);

// Disconnects every program that holds any of its pieces; the display names
// of those disconnected without a failure go to `desconectados`, in table
// order, when it is given.
comun::Resultado<void> DesconectarTodos(const Entorno& e, std::vector<std::string>* desconectados = nullptr);

// Backs a file up; "" when it does not exist.
comun::Resultado<std::string> copiar(const Entorno& e, std::string_view clave, const std::string& ruta);

// The JSON forms that the command line and the bridge pass on.
void Json(comun::json::Escritor& w, const Cambio& c);
void Json(comun::json::Escritor& w, const Programa& p);
void Json(comun::json::Escritor& w, const Hecho& h);

// --- Texts for AI programs ------------------------------------------------------

// The instructions for AI programs that speak MCP.
std::string instrucciones(std::string_view idioma);
// The skill file: the composed skill text, a blank line, `marcaPropia`, LF.
std::string habilidad(std::string_view idioma);
// The inner text of the block in Codex's AGENTS.md.
std::string agentesDeCodex(std::string_view idioma);
// The inner text of the block in Codex's config.toml (15 lines, no final LF).
std::string tomlDeCodex(const Entorno& e);
// The texts the panel offers for copying.
std::string Cowork(std::string_view idioma);
std::string Preferencias(std::string_view idioma);

}  // namespace conectar

#endif  // KOBREL_CONECTAR_CONECTAR_H_
