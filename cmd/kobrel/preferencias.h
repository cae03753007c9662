// The person's preferences in the settings: the palette of the look, the
// language of the texts for AI programs, and how the browser extension
// works in web chats. The bridge's "aspecto", "preferencias" and "hola" call
// these handlers, for the browser extension and for the app window.
//
// Thread safety: each call reads the settings, changes its own keys and
// replaces the file whole; the settings have no lock between processes, so
// of two overlapping writers the last wins.
#ifndef KOBREL_CMD_KOBREL_PREFERENCIAS_H_
#define KOBREL_CMD_KOBREL_PREFERENCIAS_H_

#include <map>
#include <optional>
#include <string>

#include "ajustes/ajustes.h"
#include "comun/error.h"
#include "puente/respuesta.h"

namespace kobrel {

// Refuses, with "no hay ninguna paleta" and the id quoted, an id that names
// no palette of the look.
comun::Resultado<void> paletaQueHay(const std::string& id);

// Chooses the palette `id`; an id already stored writes nothing.
comun::Resultado<void> guardarAspecto(const std::string& id);

// The changes sent with "preferencias"; absent (or null) changes nothing.
struct cambiosDePreferencias {
  std::optional<bool> PerfilSolo;                                  // "perfilSolo"
  std::optional<bool> ConBuzon;                                    // "conBuzon"
  std::optional<bool> AvisarSalud;                                 // "avisarSalud"
  std::optional<std::map<std::string, std::string>> Modos;         // "modos"
  std::string Idioma;                                              // "idioma", "" changes nothing
  std::string Aspecto;                                             // "aspecto", "" changes nothing
};

// Applies the changes to `a` in order, stopping at the first refusal; `a`
// may then hold part of them, so the caller saves only after success.
comun::Resultado<void> aplicar(ajustes::Ajustes& a, const cambiosDePreferencias& cambios);

// Applies the changes given as raw JSON (none: absent, empty or null), saves
// the settings when changes were given, and answers the preferences record.
comun::Resultado<puente::Objeto> preferencias(const std::optional<std::string>& cambios);

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_PREFERENCIAS_H_
