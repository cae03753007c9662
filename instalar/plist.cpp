/*
 * Reads an XML property list into a tree of Plist values. leerPlist checks the encoding, lets
 * pugixml parse the text, finds the first real value with Primero and turns it into a Plist with
 * Valor, which calls itself for the contents of dictionaries and arrays. Failures come back as a
 * Resultado with a message, and En looks up a key in the finished tree.
 */
#include "instalar/plist.h"

#include <pugixml.hpp>

#include "comun/unicode.h"

namespace instalar {

// Defined here, where Plist is complete, since its own members hold further Plist values.
Plist::Plist() = default;
Plist::~Plist() = default;
Plist::Plist(const Plist&) = default;
Plist::Plist(Plist&&) noexcept = default;
Plist& Plist::operator=(const Plist&) = default;
Plist& Plist::operator=(Plist&&) noexcept = default;

namespace {

// The element's local name: what follows the prefix of "prefix:name".
std::string_view Local(const pugi::xml_node& n) {
  std::string_view nombre = n.name();
  // "a:dict" gives "dict"; ":dict", "a:" and "a:b:c" are not a prefix and a name, and stay whole.
  // The view points into the document's memory.
  const std::size_t dos = nombre.find(':');
  if (dos == std::string_view::npos || dos == 0 || dos + 1 == nombre.size() ||
      nombre.find(':', dos + 1) != std::string_view::npos) {
    return nombre;
  }
  return nombre.substr(dos + 1);
}

// The character data directly inside the element, its pieces joined.
std::string Datos(const pugi::xml_node& n) {
  std::string t;
  // "a<![CDATA[b]]>c" arrives as three nodes and gives "abc"; text inside child elements is left
  // out.
  for (const pugi::xml_node& h : n.children()) {
    if (h.type() == pugi::node_pcdata || h.type() == pugi::node_cdata) t += h.value();
  }
  return t;
}

// A repeated key keeps its first position and takes the last value.
void Poner(Plist& tabla, const std::string& clave, Plist valor) {
  for (auto& [k, v] : tabla.tabla) {
    if (k == clave) {
      v = std::move(valor);
      return;
    }
  }
  tabla.tabla.emplace_back(clave, std::move(valor));
}

// Deeper than this, a list is refused rather than read by deep recursion.
constexpr int kProfundidadMaxima = 1000;

comun::Resultado<Plist> Valor(const pugi::xml_node& e, int profundidad) {
  if (profundidad > kProfundidadMaxima) return comun::Falla("la lista de propiedades está anidada demasiado");
  Plist v;
  const std::string_view nombre = Local(e);
  if (nombre == "dict") {
    v.tipo = Plist::Tipo::Tabla;
    // Holds the latest key and is not cleared after use: a value before the first key goes under
    // "", and a second value after the same key replaces the first.
    std::string clave;
    for (const pugi::xml_node& h : e.children()) {
      if (h.type() != pugi::node_element) continue;
      if (Local(h) == "key") {
        clave = Datos(h);
      } else {
        auto dentro = Valor(h, profundidad + 1);
        if (!dentro) return dentro;
        Poner(v, clave, std::move(*dentro));
      }
    }
  } else if (nombre == "array") {
    v.tipo = Plist::Tipo::Lista;
    for (const pugi::xml_node& h : e.children()) {
      if (h.type() != pugi::node_element) continue;
      auto dentro = Valor(h, profundidad + 1);
      if (!dentro) return dentro;
      v.lista.push_back(std::move(*dentro));
    }
  } else if (nombre == "true" || nombre == "false") {
    v.tipo = Plist::Tipo::Booleano;
    v.booleano = nombre == "true";
  } else {
    // Other elements, numbers and dates among them, are kept as their text: <integer>5</integer>
    // gives "5".
    v.texto = Datos(e);
  }
  return v;
}

// The first element in document order that is not "plist".
pugi::xml_node Primero(const pugi::xml_node& n) {
  // An empty "plist" yields nothing and the search moves on to its next sibling.
  for (const pugi::xml_node& h : n.children()) {
    if (h.type() != pugi::node_element) continue;
    if (Local(h) != "plist") return h;
    if (pugi::xml_node dentro = Primero(h)) return dentro;
  }
  return {};
}

}  // namespace

// A missing key and a value that is not a dictionary both give nullptr. The pointer is into this
// table, so it lasts only while the table is unchanged.
const Plist* Plist::En(std::string_view clave) const {
  if (tipo != Tipo::Tabla) return nullptr;
  for (const auto& [k, v] : tabla) {
    if (k == clave) return &v;
  }
  return nullptr;
}

comun::Resultado<Plist> leerPlist(std::string_view xml) {
  // Comes first because pugixml, told that the input is UTF-8, does not validate it.
  if (!comun::unicode::EsValido(xml)) return comun::Falla("la lista de propiedades no es UTF-8 válido");
  // The nodes die with `doc` on return; Valor copies names and text into strings, so the result
  // does not depend on it.
  pugi::xml_document doc;
  // The doctype is skipped, never loaded; only XML's own entities and
  // character references are expanded.
  const pugi::xml_parse_result r =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  if (!r) {
    return comun::Falla("la lista de propiedades no se lee: " + std::string(r.description()) + " (byte " +
                        std::to_string(r.offset) + ")");
  }
  const pugi::xml_node primero = Primero(doc);
  if (!primero) return comun::Falla("la lista de propiedades no tiene ningún valor");
  return Valor(primero, 0);
}

}  // namespace instalar
