// The preferences record and its changes (the bridge's "preferencias", and
// the record "hola" carries).
#include "cmd/kobrel/preferencias.h"

#include <algorithm>

#include "cmd/kobrel/ventana.h"
#include "comun/json_escritor.h"
#include "comun/json_lector.h"
#include "comun/unicode.h"

namespace kobrel {
namespace {

namespace json = comun::json;

// Whether a chat's mode is one the extension can use: a known web chat's,
// "adjunto" or "caja". Only these are stored, and only these are told: the
// settings file may hold any number of others, written by hand or by
// another version.
bool ModoQueVale(const std::string& web, const std::string& modo) {
  // Both tests match exactly, so "Caja" fails where "caja" passes. registro and aplicar share this
  // check, so a pair that could not be told is not stored from a change either.
  const auto& webs = websConocidas();
  return std::find(webs.begin(), webs.end(), web) != webs.end() && (modo == "adjunto" || modo == "caja");
}

// An empty `campo` stands for the whole document. The type names passed as `tipo` are words for
// the message only; nothing parses them.
comun::Error Desajuste(std::string_view campo, const json::Valor& v, std::string_view tipo) {
  return comun::Error(json::TipoEquivocado(campo, json::TipoDe(v), tipo));
}

// Decodes the changes: keys matched without regard to case, unknown keys and
// nulls ignored, a value of the wrong type refused.
comun::Resultado<cambiosDePreferencias> decodificar(std::string_view texto) {
  auto v = json::Leer(texto);
  if (!v) return std::unexpected(v.error());
  if (!v->is_object()) return std::unexpected(Desajuste("", *v, "object"));
  cambiosDePreferencias c;
  // Missing and null both leave `destino` unset, which aplicar reads as "not sent". An explicit
  // false must stay distinct from that, hence the optional.
  const auto bandera = [&](const char* clave, std::optional<bool>& destino) -> comun::Resultado<void> {
    const json::Valor* b = json::Campo(*v, clave);
    if (b == nullptr || b->is_null()) return {};
    if (!b->is_boolean()) return std::unexpected(Desajuste(clave, *b, "bool"));
    destino = b->get<bool>();
    return {};
  };
  // Strings have no such distinction: a sent "" ends up the same as a missing key, and aplicar
  // skips it.
  const auto texto_ = [&](const char* clave, std::string& destino) -> comun::Resultado<void> {
    const json::Valor* t = json::Campo(*v, clave);
    if (t == nullptr || t->is_null()) return {};
    if (!t->is_string()) return std::unexpected(Desajuste(clave, *t, "string"));
    destino = t->get<std::string>();
    return {};
  };
  // The braces run all three calls before the loop looks at any result. With both "perfilSolo" and
  // "conBuzon" of a wrong type, the error told is that of "perfilSolo", the first in the list.
  for (auto r : {bandera("perfilSolo", c.PerfilSolo), bandera("conBuzon", c.ConBuzon),
                 bandera("avisarSalud", c.AvisarSalud)}) {
    if (!r) return std::unexpected(r.error());
  }
  if (const json::Valor* m = json::Campo(*v, "modos"); m != nullptr && !m->is_null()) {
    if (!m->is_object()) return std::unexpected(Desajuste("modos", *m, "map[string]string"));
    // The map is created even for {"modos": {}}. aplicar then sees Modos as set and creates the
    // chats record, though it has no pair to store.
    auto& modos = c.Modos.emplace();
    for (const auto& [web, modo] : m->items()) {
      if (modo.is_null()) {
        // Indexing alone adds the web with an empty mode. ModoQueVale refuses "" later, so a null
        // leaves the stored mode of that web as it was.
        modos[web];
        continue;
      }
      if (!modo.is_string()) return std::unexpected(Desajuste("modos." + web, modo, "string"));
      modos[web] = modo.get<std::string>();
    }
  }
  for (auto r : {texto_("idioma", c.Idioma), texto_("aspecto", c.Aspecto)}) {
    if (!r) return std::unexpected(r.error());
  }
  return c;
}

// "guardadas" tells whether a chats record exists at all. "avisarSalud" is answered in every case,
// true unless the settings say otherwise; the other keys are left out when nothing is stored, so
// the receiver can tell unset from false.
puente::Objeto registro(const ajustes::Ajustes& a) {
  puente::Objeto r{{"guardadas", puente::Bool(a.Chats.has_value())}, {"avisarSalud", puente::Bool(true)}};
  if (a.Chats) {
    const ajustes::Chats& c = *a.Chats;
    if (c.AvisarSalud) r["avisarSalud"] = puente::Bool(*c.AvisarSalud);
    if (c.PerfilSolo) r["perfilSolo"] = puente::Bool(*c.PerfilSolo);
    if (c.ConBuzon) r["conBuzon"] = puente::Bool(*c.ConBuzon);
    json::Escritor w;
    w.Objeto();
    // Stays false when every stored pair is filtered out; "modos" is then omitted instead of sent
    // as an empty object.
    bool hay = false;
    for (const auto& [web, modo] : c.Modos) {
      if (!ModoQueVale(web, modo)) continue;
      w.Clave(web).Texto(modo);
      hay = true;
    }
    w.FinObjeto();
    if (hay) r["modos"] = w.Tomar();
  }
  if (!a.Idioma.empty()) r["idioma"] = puente::Texto(a.Idioma);
  if (!a.Aspecto.empty()) r["aspecto"] = puente::Texto(a.Aspecto);
  return r;
}

}  // namespace

comun::Resultado<void> aplicar(ajustes::Ajustes& a, const cambiosDePreferencias& cambios) {
  if (!cambios.Idioma.empty()) {
    if (cambios.Idioma != "es" && cambios.Idioma != "en") {
      return comun::Falla("Kobrel no tiene el idioma «" + cambios.Idioma + "»");
    }
    a.Idioma = cambios.Idioma;
  }
  if (!cambios.Aspecto.empty()) {
    // The palette is checked before it is assigned, but the language above has already changed in
    // `a` by the time this refuses.
    if (auto r = paletaQueHay(cambios.Aspecto); !r) return r;
    a.Aspecto = cambios.Aspecto;
  }
  // Must come before the emplace below: a change of language or look alone would otherwise create
  // an empty chats record and turn "guardadas" to true.
  if (!cambios.PerfilSolo && !cambios.ConBuzon && !cambios.AvisarSalud && !cambios.Modos) return {};
  ajustes::Chats& chats = a.Chats ? *a.Chats : a.Chats.emplace();
  if (cambios.PerfilSolo) chats.PerfilSolo = cambios.PerfilSolo;
  if (cambios.ConBuzon) chats.ConBuzon = cambios.ConBuzon;
  if (cambios.AvisarSalud) chats.AvisarSalud = cambios.AvisarSalud;
  if (cambios.Modos) {
    for (const auto& [web, modo] : *cambios.Modos) {
      // Pairs are merged one by one, so webs not mentioned keep their mode. A pair that cannot be
      // used is skipped without failing the rest.
      if (ModoQueVale(web, modo)) chats.Modos[web] = modo;
    }
  }
  return {};
}

comun::Resultado<puente::Objeto> preferencias(const std::optional<std::string>& cambios) {
  const std::string_view dados = cambios ? comun::unicode::Recortar(*cambios) : std::string_view();
  // "null" is caught here because decodificar would refuse it as not being an object. This path
  // only reads.
  if (dados.empty() || dados == "null") {
    auto a = ajustes::LeerOVacios();
    if (!a) return std::unexpected(a.error());
    return registro(*a);
  }
  auto c = decodificar(dados);
  if (!c) {
    return std::unexpected(comun::Error::Envolver("esos cambios no se entienden: " + c.error().Texto(), c.error()));
  }
  auto a = ajustes::Cambiar([&](ajustes::Ajustes& n) { return aplicar(n, *c); }, ajustes::SiDanados::Vaciar);
  if (!a) return std::unexpected(a.error());
  return registro(*a);
}

}  // namespace kobrel
