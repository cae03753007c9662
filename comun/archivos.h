// Whole-file reads and writes, straight on the system's calls (no temporary
// file, no lock); their errors are the system's, worded by
// comun::ErrorDeRuta ("no he podido abrir <ruta>: no existe"). Every
// descriptor is opened close-on-exec.
//
// The one whole-file reader of the program: a file is opened without
// blocking, so that a pipe or a device put in a file's place cannot hold the
// reader, and is read only when it is a regular file no larger than the
// caller's limit, in one pass that grows its buffer geometrically.
//
// Thread safety: free functions; any thread.
#ifndef KOBREL_COMUN_ARCHIVOS_H_
#define KOBREL_COMUN_ARCHIVOS_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "comun/descriptor.h"
#include "comun/error.h"

namespace comun::archivos {

// The kind of the refusal of a path that is not a regular file (a pipe, a
// device, a socket): "no he podido leer <ruta>: no es un archivo normal",
// which wraps the system's EINVAL.
extern const Clase ErrNoEsArchivo;

// Checks that the open `fd` is a regular file of at most `maximo` bytes: a
// folder fails with EISDIR, any other file that is not a regular one with
// ErrNoEsArchivo, a larger file with EFBIG ("no he podido leer <nombre>: es
// demasiado grande"). `nombre` names the file in the error.
Resultado<void> ComprobarArchivo(int fd, std::string_view nombre, std::size_t maximo);

// The rest of the open `fd`, from its current offset to its end; more than
// `maximo` bytes fail with EFBIG (a file that grows while it is read is cut
// off there, never read without bound).
Resultado<std::string> LeerResto(int fd, std::string_view nombre, std::size_t maximo = std::size_t{1} << 30);

// Reads the whole file: opened read-only and non-blocking with
// `otrasBanderas` added (O_NOFOLLOW refuses a link, with ELOOP), checked by
// ComprobarArchivo before anything is read, and read with LeerResto.
Resultado<std::string> Leer(const std::string& ruta, std::size_t maximo = std::size_t{1} << 30,
                            int otrasBanderas = 0);

// Creates or truncates the file and writes `datos`; `modo` (before umask)
// applies only when the file is new. A failed close is a failed write.
Resultado<void> Escribir(const std::string& ruta, std::string_view datos, mode_t modo);

// Opens a file to write into it, created with `modo` (before umask) when
// missing: never through a link (ELOOP) and without blocking, so that a pipe
// or a device put in its place can neither hold the writer nor take what is
// written; anything there that is not a regular file (a link, a pipe, a
// device, a folder) is refused with ErrNoEsArchivo ("no he podido escribir
// en <ruta>: no es un archivo normal"). `anadir` appends; otherwise the file
// is emptied once it is known to be a regular one. The descriptor returned
// blocks again.
Resultado<Descriptor> AbrirParaEscribir(const std::string& ruta, mode_t modo, bool anadir);

// Escribir through AbrirParaEscribir: only ever into a regular file.
Resultado<void> EscribirNormal(const std::string& ruta, std::string_view datos, mode_t modo);

// Writes all of `datos` to `fd`, through partial writes and interruptions.
// `nombre` names the file in the error ("no he podido escribir en <nombre>: ...").
Resultado<void> EscribirTodo(int fd, std::string_view datos, std::string_view nombre);

// Creates the folder and the parents it lacks, each with `modo` (before
// umask); a folder already there is success, anything else there fails
// with ENOTDIR.
Resultado<void> CrearCarpetas(const std::string& ruta, mode_t modo);

}  // namespace comun::archivos

#endif  // KOBREL_COMUN_ARCHIVOS_H_
