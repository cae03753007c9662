// The prompt texts that tell AI programs how to use the memory, each in
// Spanish and English, embedded into the program byte for byte.
//
// Files: "<nombre>.<es|en>.md" in this folder, UTF-8, each ending with a line
// break and each beginning with an HTML comment for whoever maintains the
// texts. "mcp", "cliente" and "apuntado-cliente" are stored with CR LF line
// ends, the others with LF. Placeholders are "{{nombre}}"; readers compose a
// text with carpeta::Componer, which removes the comment and turns CR LF into
// LF.
//
// Thread safety: read-only data; any thread.
#ifndef KOBREL_PROTOCOLO_TEXTOS_H_
#define KOBREL_PROTOCOLO_TEXTOS_H_

#include <span>
#include <string_view>

#include "comun/incrustado.h"

namespace protocolo {

// Every embedded prompt text, by file name ("mcp.es.md").
extern const std::span<const comun::Incrustado> kTextos;

// The whole text of the file `nombre`.`idioma`.md as stored. "en" selects
// English; any other language, the empty one included, Spanish. A name
// outside the fixed set is a programming error: the program stops with
// "falta el texto del protocolo <archivo>".
std::string_view Texto(std::string_view nombre, std::string_view idioma);

}  // namespace protocolo

#endif  // KOBREL_PROTOCOLO_TEXTOS_H_
