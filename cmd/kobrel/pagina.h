// The page folder of the app window: every page file the program holds (the
// control panel and the extension's scripts, the templates and the prompt
// texts), written out of the embedded page file set and kept equal to it.
//
// Layout written: "extension/<x>" as "<x>" (so "extension/webs/grok.json" is
// "webs/grok.json"), "plantillas/" and "protocolo/" as they are,
// "herramientas/" never (the icon drawing is the source of "marca.svg"),
// and the look's generated files beside them.
//
// Thread safety: run by one thread at a time per folder; no lock guards the
// folder.
#ifndef KOBREL_CMD_KOBREL_PAGINA_H_
#define KOBREL_CMD_KOBREL_PAGINA_H_

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "comun/error.h"
#include "comun/incrustado.h"

namespace kobrel {

// The embedded page file set, by path from the source root.
extern const std::span<const comun::Incrustado> kPagina;

// The page folder's contents made from `conjunto`: relative path → bytes.
std::map<std::string, std::string_view> contenidoDeLaPagina(std::span<const comun::Incrustado> conjunto);

// Brings the folder `dir` to exactly `contenido`: files that differ (or are
// missing, or are no regular file, or are a link) are written, folders made
// with mode 0755 and new files with 0644, an existing file truncated in place
// keeping its mode; the first write error ends it. Then every file or link
// under `dir` not in `contenido` is removed, errors ignored; folders stay.
// No link is followed: a link in the way is replaced or removed as itself.
comun::Resultado<void> escribirPaginaCon(const std::string& dir,
                                         const std::map<std::string, std::string_view>& contenido);

// escribirPaginaCon of the program's own page file set plus the look's
// generated files: "aspecto.css", "aspecto.json", "marca.svg" and the fonts
// and licences under "letras/".
comun::Resultado<void> escribirPagina(const std::string& dir);

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_PAGINA_H_
