// The starter files of a new memory folder: "perfil.md", "quien-soy.md" and
// "aprendizajes.md", kept in this folder (UTF-8, LF line ends, every line
// ended) and embedded byte for byte. Headings and HTML comments explain each
// part to the person.
//
// Thread safety: read-only data; any thread.
#ifndef KOBREL_PLANTILLAS_PLANTILLAS_H_
#define KOBREL_PLANTILLAS_PLANTILLAS_H_

#include <map>
#include <span>
#include <string>

#include "comun/incrustado.h"

namespace plantillas {

// The embedded templates, by file name.
extern const std::span<const comun::Incrustado> kArchivos;

// A new table from file name to content with the three templates. Each call
// gives its own copies, which the caller may change.
std::map<std::string, std::string> DeUnaCarpetaNueva();

}  // namespace plantillas

#endif  // KOBREL_PLANTILLAS_PLANTILLAS_H_
