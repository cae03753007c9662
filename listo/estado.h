// The set-up assistant's state file "listo.json", beside the settings file.
// It remembers the one earlier memory brought into the Kobrel folder (used
// later to send that folder to the Trash; the control panel shows it) and
// whether a Cowork plugin waits until Claude Desktop can install plugins.
//
// Format: UTF-8 JSON of one object indented by two spaces a level, then one
// line feed; members in this order, each left out when absent:
//   "memoria": {
//     "origen":     the earlier folder, cleaned
//     "destino":    the Kobrel folder it was brought into
//     "cuando":     RFC 3339 with nanoseconds (trailing zeros dropped) and
//                   the offset it was taken in ("Z" at UTC)
//     "archivos":   relative path ("/"-separated) -> lower-case hex SHA-256,
//                   keys in byte order
//     "noCopiados": relative paths, byte order (left out when empty)
//     "git":        true (left out when false)
//     "papelera":   when the earlier folder went to the Trash (left out
//                   until then)
//   }
//   "coworkPendiente": true (left out when false)
// An empty state is "{}\n". Reading: keys matched
// without regard to case, unknown keys ignored, the last of a repeated key
// wins, invalid UTF-8 read as U+FFFD.
//
// There is no lock: each writer reads the file, changes its own member and
// replaces the whole file atomically; two overlapping writers can lose one
// of the two changes.
//
// Thread safety: free functions; nothing is kept between calls.
#ifndef KOBREL_LISTO_ESTADO_H_
#define KOBREL_LISTO_ESTADO_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "comun/error.h"
#include "comun/tiempo.h"
#include "listo/entorno.h"

namespace listo {

// The record of one earlier memory brought in.
struct Traida {
  std::string Origen;                            // "origen"
  std::string Destino;                           // "destino"
  comun::tiempo::Instante Cuando;                // "cuando"
  std::map<std::string, std::string> Archivos;   // "archivos"
  std::vector<std::string> NoCopiados;           // "noCopiados"
  bool Git = false;                              // "git"
  std::optional<comun::tiempo::Instante> Papelera;  // "papelera"; absent until the Trash
  // Not recorded: folders of the earlier memory left out of the copy because
  // they lie too deep for the walk, by relative path in the walk's order.
  std::vector<std::string> Hondas;
};

struct Estado {
  std::optional<Traida> Memoria;  // "memoria"
  bool CoworkPendiente = false;   // "coworkPendiente"
};

// Reads the state. A missing file is the empty state; another read failure
// comes back as it is; a file that does not decode gives
// "listo.json no se entiende: " and the decoder's message.
comun::Resultado<Estado> LeerEstado(const std::string& ruta);

// The state that the file's bytes `texto` hold; the error is the decoder's
// message alone (LeerEstado puts the file's name before it).
comun::Resultado<Estado> DecodificarEstado(std::string_view texto);

// The file's bytes for `e`, final line feed included.
std::string CodificarEstado(const Estado& e);

// Replaces the file with `e`, creating its folder (0755) when missing.
comun::Resultado<void> guardarEstado(const std::string& ruta, const Estado& e);

// Marks the Cowork plugin as pending.
comun::Resultado<void> ApuntarCoworkPendiente(const Entorno& entorno);

}  // namespace listo

#endif  // KOBREL_LISTO_ESTADO_H_
