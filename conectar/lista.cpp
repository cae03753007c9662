// The permission list piece: string values the program owns in one list of a
// JSON file, reached through a path of member names.
#include "conectar/piezas.h"
#include "conectar/textos.h"

namespace conectar {

using comun::Falla;

namespace {

// Type 'v' also covers numbers, true, false and null; only a string's token starts with a quote.
bool esCadena(const nodo& n) { return n.tipo == 'v' && n.crudo().starts_with('"'); }

std::string formaMala(const std::string& nombre) {
  return "«" + nombre + "» no tiene la forma que espera Claude Code";
}

}  // namespace

comun::Resultado<leido> listaJSON::leer() const { return leerConfiguracion(ruta_, kNoEntiendo); }

// Null stands both for a missing step and for one of the wrong type; callers that only look treat
// the two alike, as nothing placed.
nodo* listaJSON::la(nodo& raiz) const {
  nodo* actual = &raiz;
  for (const auto& nombre : camino_) {
    if (actual->tipo != 'o') return nullptr;
    actual = actual->en(nombre);
    if (!actual) return nullptr;
  }
  return actual->tipo == 'l' ? actual : nullptr;
}

bool listaJSON::suyo(const nodo& elemento) const {
  if (!esCadena(elemento)) return false;
  const std::string t = elemento.texto();
  for (const auto& v : valores_) {
    if (t == v) return true;
  }
  return false;
}

// True only when every value is in the list; order and foreign elements do not count. A missing
// list is false, an unreadable file an error.
comun::Resultado<bool> listaJSON::puesta() const {
  auto l = leer();
  if (!l) return std::unexpected(l.error());
  const nodo* lista = la(l->raiz);
  if (!lista) return false;
  for (const auto& v : valores_) {
    bool esta = false;
    for (const nodo& h : lista->hijos()) esta = esta || (esCadena(h) && h.texto() == v);
    if (!esta) return false;
  }
  return true;
}

bool listaJSON::alDia(std::string_view) const {
  auto p = puesta();
  return p && *p;
}

// One value is enough here, where puesta needs all: with p and q owned and only p in the list,
// this is true and puesta false.
bool listaJSON::hay() const {
  auto l = leer();
  if (!l) return false;
  const nodo* lista = la(l->raiz);
  if (!lista) return false;
  for (const nodo& h : lista->hijos()) {
    if (suyo(h)) return true;
  }
  return false;
}

Cambio listaJSON::vista(std::string_view) const {
  auto p = puesta();
  std::string donde;
  for (const auto& nombre : camino_) {
    if (!donde.empty()) donde += " › ";
    donde += nombre;
  }
  std::string t;
  for (const auto& v : valores_) {
    if (!t.empty()) t += ",\n";
    t += valor(v).crudo();
  }
  return Cambio{ruta_, queSeHace(ruta_, p && *p), donde, t};
}

// Creates the missing containers along the path. One of the wrong type stops everything before the
// write, so the file stays as it was.
comun::Resultado<void> listaJSON::poner(std::string_view) const {
  auto l = leer();
  if (!l) return std::unexpected(l.error());
  nodo* actual = &l->raiz;
  for (std::size_t i = 0; i < camino_.size(); ++i) {
    const bool ultimo = i + 1 == camino_.size();
    if (!actual->en(camino_[i])) {
      nodo nuevo;
      nuevo.tipo = ultimo ? 'l' : 'o';
      actual->poner(camino_[i], std::move(nuevo));
    }
    actual = actual->en(camino_[i]);
    if (actual->tipo != (ultimo ? 'l' : 'o')) return Falla(formaMala(camino_[i]));
  }
  for (const auto& v : valores_) {
    bool esta = false;
    for (const nodo& h : actual->hijos()) esta = esta || (esCadena(h) && h.texto() == v);
    // Appending only what is missing keeps the user's order and makes a second call add nothing.
    if (!esta) actual->anadir(valor(v));
  }
  return escribir(ruta_, escribirJSON(l->raiz, l->estilo));
}

comun::Resultado<Cambio> listaJSON::quitar() const {
  // Taken before the removal, since vista reads the file as it stands.
  Cambio c = vista("");
  c.Que = "Se quita";
  auto l = leer();
  if (!l) return std::unexpected(l.error());
  nodo* lista = la(l->raiz);
  // Without a list there is nothing to remove, and the file is not rewritten.
  if (!lista) return c;
  lista->quitarSi([this](const nodo& h) { return suyo(h); });
  // From the list upward, containers left empty go from their parents.
  for (std::size_t k = camino_.size(); k > 0; --k) {
    nodo* padre = &l->raiz;
    for (std::size_t i = 0; i + 1 < k; ++i) padre = padre->en(camino_[i]);
    const nodo* miembro = padre->en(camino_[k - 1]);
    const bool vacio = miembro->hijos().empty();
    if (!vacio) break;
    padre->quitar(camino_[k - 1]);
  }
  if (auto r = escribirOBorrar(ruta_, l->raiz, l->estilo); !r) return std::unexpected(r.error());
  return c;
}

}  // namespace conectar
