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
// Files of the memory folder named by a path relative to it are reached from
// the folder's own descriptor, one part at a time, never through a link (the
// folder itself may be a link, followed once): a folder renamed away and
// replaced by a link to elsewhere between a listing and an open cannot lead
// outside. Their replace (ReemplazarDentro) makes its temporary file in the
// same folder descriptor, named "." + the name (cut so that the whole stays
// within 255 bytes) + ".kobrel-" + 8 hexadecimal digits, and removes the
// temporary files of the same name that an interrupted replace left behind.
//
// Thread safety: free functions; any thread.
#ifndef KOBREL_CARPETA_ARCHIVO_H_
#define KOBREL_CARPETA_ARCHIVO_H_

#include <sys/types.h>

#include <cstddef>
#include <functional>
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
// time gives "no he podido guardar <base name>: <cause>". The target
// keeps its old content on every failure and no temporary file stays.
comun::Resultado<void> EscribirDeUnaVez(const std::string& ruta, std::string_view datos);

// Where a path relative to the memory folder leads: its folder, open, and its
// last part ("." for the memory folder itself).
struct Sitio {
  comun::Descriptor carpeta;
  std::string nombre;
  std::string absoluta;  // the memory folder joined with the path, for errors
};

// The kind of the error of a path with a link among its folders.
extern const comun::Clase ErrPorEnlace;

// Walks to the folder of `relativa` (already checked to hold no empty, "."
// or ".." part). A missing folder on the way is the system's error for the
// whole path ("open <folder>/<relativa>: ..."); a link is that error marked
// ErrPorEnlace.
comun::Resultado<Sitio> Situar(const std::string& carpeta, std::string_view relativa);

// Opens the last part of `sitio` with `flags` plus O_NOFOLLOW and O_CLOEXEC
// (and `modo` when creating). A link there fails with the system's error
// (ELOOP), marked ErrPorEnlace.
comun::Resultado<comun::Descriptor> AbrirDentro(const Sitio& sitio, int flags, mode_t modo = 0);

// The whole content of the plain file `relativa` of the memory folder, of at
// most `maximo` bytes, reached as above.
comun::Resultado<std::string> LeerDentro(const std::string& carpeta, std::string_view relativa,
                                         std::size_t maximo = std::size_t{1} << 30);

// Reads the plain file `relativa` of the memory folder, reached and checked
// as LeerDentro does, through one reused buffer, in blocks of whole lines:
// `cada` gets every block that ends with a LF (a leading byte-order mark
// left out of the first), then, last, what follows the file's last LF
// (empty when it ends with one) with `fin` set. A line longer than the
// buffer grows it. The error is the system's, as LeerDentro's.
using BloqueDeLineas = std::function<void(std::string_view bloque, bool fin)>;
comun::Resultado<void> LeerPorLineas(const std::string& carpeta, std::string_view relativa,
                                     const BloqueDeLineas& cada, std::size_t maximo = std::size_t{1} << 30);

// LeerPorLineas on a file already open and checked, from its current offset;
// `nombre` names it in errors.
comun::Resultado<void> LeerPorLineasDe(int fd, const std::string& nombre, const BloqueDeLineas& cada);

// LeerPorLineas in consecutive pieces read at once, each on a thread of its
// own, for a whole-file pass over a large file: a piece starts at a line's
// start, and `cada(parte, bloque, fin)` gets piece number `parte`'s blocks of
// whole lines in order (the byte-order mark left out of the file's first);
// only the last piece ends with the `fin` block, what follows the file's last
// LF. Pieces run at the same time, so `cada` keeps each piece's state apart
// and the caller joins them in piece order. A small file is one piece.
// Returns how many pieces there were; the error is the system's, as
// LeerPorLineas's (the first piece's that failed).
using BloqueDeParte = std::function<void(std::size_t parte, std::string_view bloque, bool fin)>;
comun::Resultado<std::size_t> LeerPorLineasEnPartes(const std::string& carpeta, std::string_view relativa,
                                                    const BloqueDeParte& cada,
                                                    std::size_t maximo = std::size_t{1} << 30);

// Replaces the last part of `sitio` whole with `datos` (a new file of mode
// `modo`, less the umask), as described above. The caller holds the folder lock. On failure the target is
// as it was and the temporary file is gone; the error is the system's, and a
// rename that failed every time is marked comun::temporal::ErrAlRenombrar.
comun::Resultado<void> ReemplazarDentro(const Sitio& sitio, std::string_view datos, mode_t modo);

// The temporary name for `nombre`, with `sufijo` (8 hexadecimal digits).
std::string NombreTemporal(std::string_view nombre, std::string_view sufijo);

// Whether `nombre` is a temporary file of a replace ("." + name + ".kobrel-"
// + digits or hexadecimal digits); listings for the person leave them out.
bool EsTemporal(std::string_view nombre);

}  // namespace carpeta

#endif  // KOBREL_CARPETA_ARCHIVO_H_
