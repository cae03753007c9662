// The tool definitions of "tools/list", the server instructions and the
// one-line form of tool arguments.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "carpeta/perfiles.h"
#include "comun/json_escritor.h"
#include "comun/unicode.h"
#include "mcp/herramientas.h"
#include "protocolo/textos.h"

namespace mcp {

namespace {

struct Propiedad {
  std::string_view nombre;
  std::string_view clave;  // of its description
};

// One tool as data. Titles and descriptions are keys into the message table, so the same
// definition serves every language.
struct Definicion {
  std::string_view nombre;
  std::string_view titulo;       // key
  std::string_view descripcion;  // key
  std::vector<Propiedad> propiedades;  // in byte order of their names
  std::vector<std::string_view> requeridas;  // none: no "required" member
  // Filled by position in the table below, in this order, which is not the order in which
  // herramientas writes them.
  bool readOnly, destructive, idempotent, openWorld;
};

// Built at the first call and shared afterwards. The order here is the order of the tools in the
// answer.
const std::vector<Definicion>& Definiciones() {
  static const std::vector<Definicion> d = {
      {"perfil", "perfil.titulo", "perfil", {{"cliente", "cliente"}}, {}, true, false, true, false},
      {"recordar",
       "recordar.titulo",
       "recordar",
       {{"aprendido", "recordar.aprendido"}, {"cliente", "cliente"}, {"frase", "recordar.frase"}},
       {"aprendido"},
       false,
       false,
       true,
       false},
      {"buscar",
       "buscar.titulo",
       "buscar",
       {{"cliente", "cliente"}, {"palabras", "buscar.palabras"}},
       {"palabras"},
       true,
       false,
       true,
       false},
      {"deshacer", "deshacer.titulo", "deshacer", {{"linea", "deshacer.linea"}}, {}, false, true, false, false},
  };
  return d;
}

// A property of a schema: a text with its description.
void propiedad(comun::json::Escritor& w, const std::string& descripcion) {
  // Writes only the value; the caller must have written the property's name just before.
  w.Objeto().Clave("description").Texto(descripcion).Clave("type").Texto("string").FinObjeto();
}

}  // namespace

// Writes the array in one pass, making the calls in byte order of the member names at each level:
// annotations, description, inputSchema, name, title. A new member has to go in at its sorted
// place, since a test compares a whole definition byte for byte.
std::string herramientas(std::string_view idioma) {
  comun::json::Formato f;
  f.escaparHTML = false;
  comun::json::Escritor w(f);
  w.Lista();
  for (const Definicion& d : Definiciones()) {
    const std::string titulo = texto(idioma, d.titulo);
    w.Objeto();
    w.Clave("annotations").Objeto();
    w.Clave("destructiveHint").Bool(d.destructive);
    w.Clave("idempotentHint").Bool(d.idempotent);
    w.Clave("openWorldHint").Bool(d.openWorld);
    w.Clave("readOnlyHint").Bool(d.readOnly);
    w.Clave("title").Texto(titulo);
    w.FinObjeto();
    w.Clave("description").Texto(texto(idioma, d.descripcion));
    w.Clave("inputSchema").Objeto();
    // Tells the client that arguments outside the listed properties are not part of the schema.
    w.Clave("additionalProperties").Bool(false);
    w.Clave("properties").Objeto();
    for (const Propiedad& p : d.propiedades) {
      w.Clave(p.nombre);
      propiedad(w, texto(idioma, p.clave));
    }
    w.FinObjeto();
    if (!d.requeridas.empty()) {
      w.Clave("required").Lista();
      for (std::string_view r : d.requeridas) w.Texto(r);
      w.FinLista();
    }
    w.Clave("type").Texto("object");
    w.FinObjeto();
    w.Clave("name").Texto(d.nombre);
    w.Clave("title").Texto(titulo);
    w.FinObjeto();
  }
  w.FinLista();
  return w.Tomar();
}

// Composes the "mcp" text with no values to fill in, so that text must not depend on any
// placeholder.
std::string instrucciones(std::string_view idioma) {
  auto r = carpeta::Componer(std::string(protocolo::Texto("mcp", std::string(idioma))), {});
  if (!r) {
    // The text is built into the program: a failure is a fault of the build.
    std::fprintf(stderr, "%s\n", r.error().Texto().c_str());
    std::abort();
  }
  return std::move(*r);
}

// Turns each run of white space into one plain space and drops the runs at both ends: "  uno \n\t
// dos  " becomes "uno dos". A run is only remembered when met; its space is written when another
// character follows, so a trailing run leaves nothing.
std::string unaLinea(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  bool espacio = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t antes = i;
    // Decoding moves i past the character, which is what advances the loop.
    const char32_t c = comun::unicode::Decodificar(s, i);
    if (comun::unicode::EsEspacio(c)) {
      espacio = true;
      continue;
    }
    if (espacio && !r.empty()) r += ' ';
    espacio = false;
    // Copies the source bytes instead of encoding the decoded character again, so a byte that is
    // not valid UTF-8 comes through unchanged.
    r.append(s.substr(antes, i - antes));
  }
  return r;
}

}  // namespace mcp
