// The session-start hook piece: one entry of "hooks" › "SessionStart" in
// Claude Code's settings whose single hook runs the program with "perfil".
#include "conectar/piezas.h"
#include "conectar/textos.h"

namespace conectar {

using comun::Falla;

comun::Resultado<leido> ganchoClaude::leer() const { return leerConfiguracion(ruta_, kNoEntiendo); }

// The order of the `poner` calls is the order of the keys in the file, and `alDia` compares
// written text, so reordering them makes entries already installed count as out of date.
nodo ganchoClaude::nodoDelGancho() const {
  nodo gancho;
  gancho.poner("type", valor("command"));
  gancho.poner("command", valor(programa_));
  // Qualified because the member function `lista` hides the free one here.
  gancho.poner("args", conectar::lista({"perfil"}));
  gancho.poner("timeout", valor(15));
  nodo ganchos;
  // Must come before `anadir`, which does nothing on a node that is not a list.
  ganchos.tipo = 'l';
  ganchos.anadir(std::move(gancho));
  nodo entrada;
  entrada.poner("matcher", valor("startup|clear|compact"));
  entrada.poner("hooks", std::move(ganchos));
  return entrada;
}

bool ganchoClaude::esDeKobrel(const nodo& entrada) const {
  if (entrada.tipo != 'o') return false;
  const nodo* ganchos = entrada.en("hooks");
  // An entry that holds a second hook is not taken as Kobrel's, so removing ours never deletes
  // someone else's hook with it.
  if (!ganchos || ganchos->tipo != 'l' || ganchos->hijos().size() != 1) return false;
  return arrancaKobrel(&ganchos->hijos().front(), programa_, "perfil");
}

// Null when either level is missing or has another type. The pointer leads into `raiz` and lasts
// only as long as that tree.
nodo* ganchoClaude::lista(nodo& raiz) {
  nodo* ganchos = raiz.en("hooks");
  if (!ganchos || ganchos->tipo != 'o') return nullptr;
  nodo* inicio = ganchos->en("SessionStart");
  return inicio && inicio->tipo == 'l' ? inicio : nullptr;
}

std::optional<nodo> ganchoClaude::suyo() const {
  auto l = leer();
  if (!l) return std::nullopt;
  nodo* lista = ganchoClaude::lista(l->raiz);
  if (!lista) return std::nullopt;
  for (nodo& h : lista->hijos()) {
    // Stricter than `esDeKobrel`: the command must also equal `programa_`. Moving the entry out is
    // sound although the tree dies on return, as a moved node keeps or copies the text it needs.
    if (esDeKobrel(h) && texto(en(&h.en("hooks")->hijos().front(), "command")) == programa_) return std::move(h);
  }
  return std::nullopt;
}

void ganchoClaude::sinLoDeKobrel(nodo& lista) const {
  lista.quitarSi([this](const nodo& h) { return esDeKobrel(h); });
}

comun::Resultado<bool> ganchoClaude::puesta() const {
  auto l = leer();
  if (!l) return std::unexpected(l.error());
  const nodo* ganchos = l->raiz.en("hooks");
  if (ganchos) {
    const nodo* inicio = ganchos->en("SessionStart");
    // A wrong shape is an error, while a missing "hooks" or "SessionStart" just means not
    // installed.
    if (ganchos->tipo != 'o' || (inicio && inicio->tipo != 'l')) return Falla(formato(kGanchoSinForma, {ruta_}));
  }
  return suyo().has_value();
}

bool ganchoClaude::alDia(std::string_view) const {
  auto s = suyo();
  if (!s) return false;
  std::string tiene, quiere;
  escribirNodo(tiene, *s, "  ", "");
  escribirNodo(quiere, nodoDelGancho(), "  ", "");
  // Compared as text, so a different timeout, an extra key or another key order all count as out
  // of date.
  return tiene == quiere;
}

// Does not ask for the exact `programa_` match that `suyo` does, so it can be true where `puesta`
// gives false.
bool ganchoClaude::hay() const {
  auto l = leer();
  if (!l) return false;
  const nodo* lista = ganchoClaude::lista(l->raiz);
  if (!lista) return false;
  for (const nodo& h : lista->hijos()) {
    if (esDeKobrel(h)) return true;
  }
  return false;
}

Cambio ganchoClaude::vista(std::string_view) const {
  auto p = puesta();
  std::string t;
  escribirNodo(t, nodoDelGancho(), "  ", "");
  // A failed `puesta` is shown as not installed; the error itself is not reported here.
  return Cambio{ruta_, queSeHace(ruta_, p && *p), "hooks › SessionStart", t};
}

comun::Resultado<void> ganchoClaude::poner(std::string_view) const {
  auto l = leer();
  if (!l) return std::unexpected(l.error());
  nodo& raiz = l->raiz;
  if (!raiz.en("hooks")) raiz.poner("hooks", nodo{});
  nodo* ganchos = raiz.en("hooks");
  if (ganchos->tipo != 'o') return Falla("«hooks» no tiene la forma que espera Claude Code");
  if (!ganchos->en("SessionStart")) {
    nodo vacia;
    vacia.tipo = 'l';
    ganchos->poner("SessionStart", std::move(vacia));
  }
  nodo* inicio = ganchos->en("SessionStart");
  if (inicio->tipo != 'l') return Falla("«SessionStart» no tiene la forma que espera Claude Code");
  // Removing before adding leaves exactly one entry of ours however often this runs, placed after
  // the others.
  sinLoDeKobrel(*inicio);
  inicio->anadir(nodoDelGancho());
  return escribir(ruta_, escribirJSON(raiz, l->estilo));
}

comun::Resultado<Cambio> ganchoClaude::quitar() const {
  Cambio c = vista("");
  c.Que = "Se quita";
  auto l = leer();
  if (!l) return std::unexpected(l.error());
  nodo& raiz = l->raiz;
  nodo* inicio = ganchoClaude::lista(raiz);
  // Nothing to remove: the file is not written.
  if (!inicio) return c;
  sinLoDeKobrel(*inicio);
  // Containers left empty go too, the inner one first, since "hooks" can only become empty once
  // "SessionStart" is gone.
  if (inicio->hijos().empty()) {
    nodo* ganchos = raiz.en("hooks");
    ganchos->quitar("SessionStart");
    if (ganchos->hijos().empty()) raiz.quitar("hooks");
  }
  if (auto r = escribirOBorrar(ruta_, raiz, l->estilo); !r) return std::unexpected(r.error());
  return c;
}

}  // namespace conectar
