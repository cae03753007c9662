/*
 * Finds, writes and removes the "kobrel" server entry in another program's JSON configuration, by
 * editing the file or by running the claude command. A file comes in through leerArchivo and
 * leerConfiguracion as a parsed tree plus its style, and goes back out through escribir or
 * escribirOBorrar with that same style. servidorJSON judges from the tree whether an entry is
 * ours, with arrancaKobrel as the test. ordenClaude takes its readings from the servidorJSON it
 * holds and leaves the changes to the command.
 */
#include "conectar/piezas.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "carpeta/archivo.h"
#include "comun/archivos.h"
#include "comun/rutas.h"
#include "comun/unicode.h"
#include "conectar/textos.h"

namespace conectar {

using comun::Falla;

// --- Helpers ---------------------------------------------------------------------

std::string formato(std::string_view plantilla, std::initializer_list<std::string_view> valores) {
  // Inserted values are not scanned again, so a path that contains "%s" cannot use up the next
  // value. Once the values run out, later placeholders are copied as they stand.
  std::string r;
  auto v = valores.begin();
  for (std::size_t i = 0; i < plantilla.size(); ++i) {
    if (plantilla[i] == '%' && i + 1 < plantilla.size() &&
        (plantilla[i + 1] == 's' || plantilla[i + 1] == 'v' || plantilla[i + 1] == 'w') && v != valores.end()) {
      r += *v++;
      ++i;
      continue;
    }
    r += plantilla[i];
  }
  return r;
}

comun::Resultado<std::string> leerArchivo(const std::string& ruta, bool* existe) {
  // Cleared before the read, so a failed read leaves false as well; only the returned error tells
  // it apart from a missing file.
  if (existe) *existe = false;
  auto r = carpeta::LeerArchivo(ruta);
  if (!r) {
    if (r.error().Numero() == ENOENT) return std::string();
    return std::unexpected(r.error());
  }
  if (existe) *existe = true;
  return r;
}

std::string queSeHace(const std::string& ruta, bool puesta) {
  struct stat st;
  if (stat(ruta.c_str(), &st) != 0) return "Se crea";
  return puesta ? "Se pone al día" : "Se añade";
}

comun::Resultado<void> escribir(const std::string& ruta, std::string_view datos) {
  if (auto r = comun::archivos::CrearCarpetas(comun::rutas::Dir(ruta), 0755); !r) return r;
  return carpeta::EscribirDeUnaVez(ruta, datos);
}

comun::Resultado<void> escribirOBorrar(const std::string& ruta, const nodo& raiz, const estilo& e) {
  // An already missing file would make unlink fail here. servidorJSON::quitar does not get this
  // far in that case, because it returns early when it finds no list.
  if (raiz.hijos().empty()) {
    if (unlink(ruta.c_str()) != 0) return std::unexpected(comun::ErrorDeRuta("remove", ruta, errno));
    return {};
  }
  return escribir(ruta, escribirJSON(raiz, e));
}

namespace {

// The last component of a path, with backslashes read as slashes, in lower case.
std::string palabraBase(std::string_view ruta) {
  // For example, "C:\Programas\Kobrel\Kobrel.EXE" gets slashes, is cut after the last one and ends
  // as "kobrel.exe". Trailing slashes go first, since "kobrel/" would otherwise leave an empty
  // word.
  std::string r(ruta);
  for (char& c : r) {
    if (c == '\\') c = '/';
  }
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  if (r.empty()) return ".";
  if (r == "/") return "/";
  const auto barra = r.rfind('/');
  if (barra != std::string::npos) r = r.substr(barra + 1);
  return comun::unicode::Minusculas(r);
}

}  // namespace

bool arrancaKobrel(const nodo* entrada, std::string_view programa, std::string_view argumento) {
  const std::string base = palabraBase(texto(en(entrada, "command")));
  if (base != "kobrel" && base != "kobrel.exe" && base != palabraBase(programa)) return false;
  const nodo* args = en(entrada, "args");
  if (!args || args->tipo != 'l' || args->hijos().size() != 1) return false;
  const nodo& unico = args->hijos().front();
  // A 'v' node can also hold a number, as in the list [1], so the raw text must open with a quote
  // before the value is compared.
  return unico.tipo == 'v' && unico.crudo().starts_with('"') && unico.texto() == argumento;
}

const comun::Clase ErrNoSeEntiende{"no se entiende"};

comun::Resultado<leido> leerConfiguracion(const std::string& ruta, std::string_view plantilla) {
  auto bytes = leerArchivo(ruta);
  if (!bytes) return std::unexpected(bytes.error());
  auto r = leerJSON(std::move(*bytes));
  if (!r) {
    // The caller's template gives the outer message and the wrapped error keeps the fixed
    // sentence. A read failure was returned above just as it came, so it does not get this kind.
    return std::unexpected(comun::Error::Envolver(formato(plantilla, {ruta, r.error().Texto()}),
                                                  comun::Error(formato(kNoEntiendeElArchivo, {ruta, r.error().Texto()})),
                                                  &ErrNoSeEntiende));
  }
  return r;
}

// --- The MCP server entry ----------------------------------------------------------

namespace {

// The member of an object that the programs' own JSON readers see when its
// key is repeated: the last one. Null when there is none or this is not an
// object.
nodo* ultimo(nodo& objeto, std::string_view clave) {
  if (objeto.tipo != 'o') return nullptr;
  const std::vector<std::string> claves = objeto.claves();
  // Keys and children share their index. The test runs before the decrement, so index 0 is still
  // visited and the unsigned counter does not wrap inside the loop. With keys a, b, a the search
  // for a returns child 2.
  for (std::size_t i = claves.size(); i-- > 0;) {
    if (claves[i] == clave) return &objeto.hijos()[i];
  }
  return nullptr;
}

// The cast only serves to share the search, which changes nothing; the result is const again.
const nodo* ultimo(const nodo& objeto, std::string_view clave) { return ultimo(const_cast<nodo&>(objeto), clave); }

}  // namespace

// The programs read the last "mcpServers" and the last "kobrel" in it: that
// is the entry looked at, written and removed.
const nodo* servidorJSON::entrada(const nodo& raiz) {
  const nodo* servidores = ultimo(raiz, "mcpServers");
  // When the last "mcpServers" is not an object the answer is null, even if an earlier one is an
  // object that holds an entry.
  if (!servidores || servidores->tipo != 'o') return nullptr;
  return ultimo(*servidores, "kobrel");
}

comun::Resultado<leido> servidorJSON::leer() const { return leerConfiguracion(ruta_, kNoEntiendo); }

nodo servidorJSON::nodoDelServidor() const {
  // A default nodo is an empty object, so a value that is not held leaves no key behind.
  nodo n;
  if (valor_.type) n.poner("type", valor(*valor_.type));
  if (valor_.command) n.poner("command", valor(*valor_.command));
  if (valor_.args) n.poner("args", lista(*valor_.args));
  if (valor_.env) n.poner("env", nodo{});
  return n;
}

comun::Resultado<bool> servidorJSON::puesta() const {
  auto l = leer();
  if (!l) return std::unexpected(l.error());
  const nodo* e = entrada(l->raiz);
  if (!e) return false;
  // An entry of ours with another path, such as "/viejo/kobrel", passes arrancaKobrel but fails
  // the full comparison below, giving false instead of an error. "type" and "env" are not
  // compared.
  const std::string programa = valor_.command.value_or("");
  if (!arrancaKobrel(e, programa, "mcp")) return Falla(formato(kServidorAjeno, {ruta_}));
  return texto(e->en("command")) == programa;
}

bool servidorJSON::alDia(std::string_view) const {
  auto p = puesta();
  return p && *p;
}

bool servidorJSON::hay() const {
  auto l = leer();
  if (!l) return false;
  const nodo* e = entrada(l->raiz);
  return e && arrancaKobrel(e, valor_.command.value_or(""), "mcp");
}

Cambio servidorJSON::vista(std::string_view) const {
  auto p = puesta();
  std::string t = "\"kobrel\": ";
  // The indentation is fixed at two spaces from the margin, whatever style the file has.
  escribirNodo(t, nodoDelServidor(), "  ", "");
  return Cambio{ruta_, queSeHace(ruta_, p && *p), "mcpServers", t};
}

comun::Resultado<void> servidorJSON::poner(std::string_view) const {
  auto l = leer();
  if (!l) return std::unexpected(l.error());
  nodo& raiz = l->raiz;
  if (!ultimo(raiz, "mcpServers")) raiz.poner("mcpServers", nodo{});
  // Looked up after the insertion, so the pointer belongs to the tree as it now stands.
  nodo* servidores = ultimo(raiz, "mcpServers");
  if (servidores->tipo != 'o') return Falla(std::string(kMcpServersNoEsObjeto));
  // Overwriting the node keeps its place among the other servers. Whose entry it was is not
  // checked here: puesta must have refused a foreign one first.
  if (nodo* puesto = ultimo(*servidores, "kobrel")) {
    *puesto = nodoDelServidor();
  } else {
    servidores->poner("kobrel", nodoDelServidor());
  }
  return escribir(ruta_, escribirJSON(raiz, l->estilo));
}

comun::Resultado<Cambio> servidorJSON::quitar() const {
  Cambio c{ruta_, "Se quita", "mcpServers", "\"kobrel\""};
  auto l = leer();
  if (!l) return std::unexpected(l.error());
  nodo& raiz = l->raiz;
  // Every entry of ours goes, from every "mcpServers" (a repeated one too).
  const std::vector<std::string> claves = raiz.claves();
  std::size_t listas = 0;
  nodo* objeto = nullptr;
  for (std::size_t i = 0; i < claves.size(); ++i) {
    if (claves[i] != "mcpServers") continue;
    ++listas;
    nodo& servidores = raiz.hijos()[i];
    if (servidores.tipo != 'o') continue;
    objeto = &servidores;
    while (servidores.en("kobrel")) servidores.quitar("kobrel");
  }
  // Nothing to remove means nothing is written, so the file keeps its exact bytes.
  if (!objeto) return c;
  // listas also counts a "mcpServers" that is not an object. With a repeated key the emptied lists
  // stay, because quitar receives a key and not a position.
  if (listas == 1 && objeto->hijos().empty()) raiz.quitar("mcpServers");
  if (auto r = escribirOBorrar(ruta_, raiz, l->estilo); !r) return std::unexpected(r.error());
  return c;
}

// --- The entry through the claude command --------------------------------------------

bool ordenClaude::alDia(std::string_view) const {
  auto p = json_.puesta();
  return p && *p;
}

comun::Resultado<void> ordenClaude::poner(std::string_view) const {
  if (auto p = json_.puesta(); p && *p) return {};
  if (auto l = json_.leer(); l && servidorJSON::entrada(l->raiz)) {
    if (auto r = e_.Claude({"mcp", "remove", "--scope", "user", "kobrel"}); !r) return r;
  }
  if (auto r = e_.Claude({"mcp", "add", "--scope", "user", "kobrel", "--", e_.Programa, "mcp"}); !r) return r;
  // Success of the command is not enough: the file is read again to confirm that the entry points
  // to this program.
  auto p = json_.puesta();
  if (!p || !*p) return Falla(std::string(kNoLoHaDejadoPuesto) + json_.archivo());
  return {};
}

Cambio ordenClaude::vista(std::string_view idioma) const {
  Cambio c = json_.vista(idioma);
  std::string que = c.Que;
  // The phrase now follows another one, so "Se crea" becomes "se crea". The cast is needed because
  // tolower is undefined for negative char values.
  if (!que.empty()) que[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(que[0])));
  c.Que = std::string(kConLaOrdenDeClaudeCode) + "\"" + e_.Programa + "\" mcp», " + que;
  return c;
}

comun::Resultado<Cambio> ordenClaude::quitar() const {
  Cambio c{json_.archivo(), std::string(kSeQuitaConLaOrden), "mcpServers", "\"kobrel\""};
  if (auto r = e_.Claude({"mcp", "remove", "--scope", "user", "kobrel"}); !r) return std::unexpected(r.error());
  return c;
}

}  // namespace conectar
