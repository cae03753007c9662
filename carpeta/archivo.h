// Reading a file of the memory folder and replacing one whole.
//
// The atomic replace writes the new content into a temporary file in the
// target's folder, named "." + the target's name + ".kobrel-" + digits
// (created exclusively, mode 0600; hidden by its dot from every listing of
// the folder), forces it to the disk and renames it over the target, trying
// the rename up to 21 times 50 ms apart. A reader of the target sees the whole
// old or the whole new content; the replaced file ends with mode 0600. It
// takes no lock (callers that need the folder lock take it first) and creates
// no folder.
//
// Thread safety: free functions; any thread.
#ifndef KOBREL_CARPETA_ARCHIVO_H_
#define KOBREL_CARPETA_ARCHIVO_H_

#include <string>
#include <string_view>

#include "comun/descriptor.h"
#include "comun/error.h"

namespace carpeta {

// Opens `ruta` read-only (close-on-exec); the error is the system's.
comun::Resultado<comun::Descriptor> Abrir(const std::string& ruta);

// The whole content of `ruta`; the error is the system's (a missing file
// gives ENOENT, reachable through Numero()).
comun::Resultado<std::string> LeerArchivo(const std::string& ruta);

// Replaces `ruta` with `datos` atomically. A failure to create, write or
// close the temporary file comes back unchanged; a rename that fails every
// time gives "no he podido guardar <base name>: <rename error>". The target
// keeps its old content on every failure and no temporary file stays.
comun::Resultado<void> EscribirDeUnaVez(const std::string& ruta, std::string_view datos);

}  // namespace carpeta

#endif  // KOBREL_CARPETA_ARCHIVO_H_
