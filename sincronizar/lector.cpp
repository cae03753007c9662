/*
 * Fills typed fields from parsed JSON objects, gathering at most one error sentence per Lector.
 * The readers that take an object and a key find the member through Miembro and check its type
 * before they assign. A mismatch doesn't stop the reading: error_ keeps the first sentence and
 * later fields are still filled, so a record can be partly filled when Bien() turns false. The
 * order of the calls therefore decides which mismatch the person is told about.
 */
#include "sincronizar/lector.h"

#include <cstdint>

#include "comun/base64.h"
#include "comun/unicode.h"

namespace sincronizar {

namespace {

std::string_view Que(const Lector::Valor& v) {
  switch (v.type()) {
    case Lector::Valor::value_t::string: return "un texto";
    case Lector::Valor::value_t::boolean: return "un sí o no";
    case Lector::Valor::value_t::array: return "una lista";
    case Lector::Valor::value_t::object: return "un objeto";
    case Lector::Valor::value_t::null: return "null";
    // Integers and fractions share this wording, so a number that Entero64 turns down reads "tiene
    // un número y debería tener un número entero".
    default: return "un número";
  }
}

}  // namespace

namespace {

// The member `clave`: exact, or else the last without regard to letter case.
const Lector::Valor* Campo(const Lector::Valor& objeto, std::string_view clave) {
  if (!objeto.is_object()) return nullptr;
  if (const auto it = objeto.find(clave); it != objeto.end()) return &*it;
  const Lector::Valor* hallado = nullptr;
  // No early exit, so the last match wins. nlohmann::json keeps its keys sorted, so that is key
  // order and not the order in the text: looking for "mod" among "MOD" and "Mod" gives "Mod".
  for (auto it = objeto.begin(); it != objeto.end(); ++it) {
    if (comun::unicode::IgualesSinCaso(it.key(), clave)) hallado = &it.value();
  }
  return hallado;
}

}  // namespace

const Lector::Valor* Lector::Miembro(const Valor& objeto, std::string_view clave) {
  const Valor* v = Campo(objeto, clave);
  // An exact key holding null hides its variants: {"mod": null, "Mod": 5} gives null for "mod",
  // not 5.
  return v == nullptr || v->is_null() ? nullptr : v;
}

void Lector::Desajuste(std::string_view clave, const Valor& v, std::string_view debe) {
  if (!error_.empty()) return;
  error_ = "\"" + std::string(clave) + "\" tiene " + std::string(Que(v)) + " y debería tener " + std::string(debe);
}

void Lector::Fallo(std::string texto) {
  if (error_.empty()) error_ = std::move(texto);
}

bool Lector::Raiz(const Valor& raiz) {
  if (raiz.is_object()) return true;
  // A null root gives false but records no error, so Decodificar skips the filling and still
  // succeeds.
  if (!raiz.is_null()) Fallo("el contenido es " + std::string(Que(raiz)) + " y debería ser un objeto");
  return false;
}

bool Lector::TextoDe(const Valor& v, std::string_view clave, std::string& destino) {
  if (!v.is_string()) {
    Desajuste(clave, v, "un texto");
    return false;
  }
  destino = v.get_ref<const std::string&>();
  return true;
}

bool Lector::EnteroDe(const Valor& v, std::string_view clave, std::int64_t& destino) {
  if (const std::optional<std::int64_t> n = comun::json::Entero64(v)) {
    destino = *n;
    return true;
  }
  Desajuste(clave, v, "un número entero");
  return false;
}

bool Lector::InstanteDe(const Valor& v, std::string_view clave, comun::tiempo::Instante& destino) {
  std::string texto;
  if (!TextoDe(v, clave, texto)) return false;
  auto i = comun::tiempo::LeerRFC3339(texto);
  if (!i) {
    Fallo("\"" + std::string(clave) + "\" no es una fecha: " + i.error().Texto());
    return false;
  }
  // Assigned only once the date has parsed; on either failure the destination keeps its earlier
  // value.
  destino = *i;
  return true;
}

void Lector::Texto(const Valor& objeto, std::string_view clave, std::string& destino) {
  if (const Valor* v = Miembro(objeto, clave)) TextoDe(*v, clave, destino);
}

void Lector::Entero(const Valor& objeto, std::string_view clave, std::int64_t& destino) {
  if (const Valor* v = Miembro(objeto, clave)) EnteroDe(*v, clave, destino);
}

void Lector::Bool(const Valor& objeto, std::string_view clave, bool& destino) {
  const Valor* v = Miembro(objeto, clave);
  if (v == nullptr) return;
  if (!v->is_boolean()) return Desajuste(clave, *v, "un sí o no");
  destino = v->get<bool>();
}

void Lector::Instante(const Valor& objeto, std::string_view clave, comun::tiempo::Instante& destino) {
  if (const Valor* v = Miembro(objeto, clave)) InstanteDe(*v, clave, destino);
}

void Lector::Bytes(const Valor& objeto, std::string_view clave, std::string& destino) {
  const Valor* v = Miembro(objeto, clave);
  if (v == nullptr) return;
  // Must come before get_ref, which throws when the value is not a string.
  if (!v->is_string()) return Desajuste(clave, *v, "un texto");
  auto bytes = comun::base64::Decodificar(v->get_ref<const std::string&>());
  if (!bytes) return Fallo("\"" + std::string(clave) + "\" no es base64: " + bytes.error().Texto());
  destino = std::move(*bytes);
}

const Lector::Valor* Lector::Objeto(const Valor& objeto, std::string_view clave) {
  const Valor* v = Miembro(objeto, clave);
  if (v == nullptr) return nullptr;
  if (!v->is_object()) {
    Desajuste(clave, *v, "un objeto");
    return nullptr;
  }
  return v;
}

const Lector::Valor* Lector::Lista(const Valor& objeto, std::string_view clave) {
  const Valor* v = Miembro(objeto, clave);
  if (v == nullptr) return nullptr;
  if (!v->is_array()) {
    Desajuste(clave, *v, "una lista");
    return nullptr;
  }
  return v;
}

void Lector::Textos(const Valor& objeto, std::string_view clave, std::vector<std::string>& destino) {
  const Valor* v = Miembro(objeto, clave);
  if (v == nullptr) {
    // Miembro gives nullptr for both absent and null, so Campo is asked again to tell them apart:
    // an absent key keeps the list.
    if (Campo(objeto, clave) != nullptr) destino.clear();  // null empties a list
    return;
  }
  if (!v->is_array()) return Desajuste(clave, *v, "una lista");
  destino.clear();
  for (const Valor& e : *v) {
    std::string t;
    // A null element becomes an empty string, while one of another type is recorded and dropped:
    // ["a", null, 3] leaves {"a", ""} and an error.
    if (e.is_null() || TextoDe(e, clave, t)) destino.push_back(std::move(t));
  }
}

void Lector::Enteros(const Valor& objeto, std::string_view clave, std::map<std::string, std::int64_t>& destino) {
  const Valor* v = Objeto(objeto, clave);
  if (v == nullptr) return;
  for (const auto& [k, e] : v->items()) {
    std::int64_t n = 0;
    // Entries are merged into what the map held, without clearing it, and null counts as 0: {a:1,
    // b:2} read with {"b": null, "c": 4} ends as {a:1, b:0, c:4}. A mismatch names the outer key,
    // not k.
    if (e.is_null() || EnteroDe(e, clave, n)) destino[k] = n;
  }
}

}  // namespace sincronizar
