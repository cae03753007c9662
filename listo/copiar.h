// Bringing an earlier memory into the Kobrel folder, and sending it to the
// Trash later when nothing in it changed since.
//
// The copy walks the earlier folder in name order without following links,
// leaves ".git" folders out (at any depth), records the SHA-256 of every
// regular file it finds, and never overwrites a file the Kobrel folder
// already holds with other content, except an untouched new-folder template
// at the top. It never writes through a symbolic link inside the Kobrel
// folder: a link in the way counts as other content, and that file is not
// copied. A folder deeper than the walk goes is not copied, and the import
// says so. Every copy is read back and checked. The record goes into
// "listo.json" only when all of it worked; a failed import leaves what was
// copied and records nothing. No folder lock is taken: the Kobrel folder
// holds no memory yet.
//
// Thread safety: free functions on the caller's thread; nothing is kept.
#ifndef KOBREL_LISTO_COPIAR_H_
#define KOBREL_LISTO_COPIAR_H_

#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"
#include "listo/entorno.h"
#include "listo/estado.h"

namespace listo {

// Copies the earlier memory `origen` into the environment's Kobrel folder
// and records the import. A folder too deep for the walk is left out and
// named in the record's Hondas, for the person to be told. The record comes
// back also beside a failure, filled as far as the import got.
std::pair<Traida, std::optional<comun::Error>> Traer(const Entorno& entorno, const std::string& origen);

// What in the earlier folder is new or changed since the import, in byte
// order: relative paths of files, and the full path of any entry that could
// not be read or lies too deep to be looked into. The failure is the walk's,
// when the folder itself cannot be looked at.
comun::Resultado<std::vector<std::string>> Cambiados(const Traida& t);

// Sends the recorded earlier folder to the Trash when nothing visible in it
// changed since the import, no folder in it lies too deep to be looked into,
// and it is not, does not hold and does not lie
// inside the environment's Kobrel folder; returns the sentence for the person.
comun::Resultado<std::string> AlaPapelera(const Entorno& entorno);

// How the folder `origen` lies against the Kobrel folder `carpeta` (empty:
// none): apart, the same folder, holding it, or inside it. Links are
// followed and folders compared by their identity on the disk; paths that
// cannot be looked at are compared cleaned and without regard to letter case.
enum class Toca { Nada, Es, Guarda, Dentro };
Toca tocaLaCarpeta(const std::string& origen, const std::string& carpeta);

// The lower-case hexadecimal SHA-256 of `datos`.
std::string huellaDe(std::string_view datos);

// Writes one copy: `relativa` inside the folder `raiz`, its folders created
// (0755) and no link followed below `raiz`; a new file gets mode 0644, an
// existing one keeps its mode. The times become `origen`'s modification
// time when it can be read (a failure there is ignored).
comun::Resultado<void> copiarArchivo(const std::string& raiz, std::string_view relativa, std::string_view datos,
                                     const std::string& origen);

}  // namespace listo

#endif  // KOBREL_LISTO_COPIAR_H_
