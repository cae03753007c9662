// Temporary files beside a target and the rename that puts them in place, for
// the writers that replace a file whole.
//
// Thread safety: every function may be called from any thread.
#ifndef KOBREL_COMUN_TEMPORAL_H_
#define KOBREL_COMUN_TEMPORAL_H_

#include <chrono>
#include <string>
#include <string_view>

#include "comun/descriptor.h"
#include "comun/error.h"

namespace comun::temporal {

struct Temporal {
  Descriptor fd;     // open for writing, close-on-exec
  std::string ruta;  // carpeta joined with the chosen name
};

// Creates a new file in `carpeta` whose name is `patron` with its last "*"
// replaced by a random run of digits (appended when there is no "*"),
// exclusively (an existing file is never reused) and with mode 0600. The
// error is "open <carpeta>/<patron>: <reason>".
Resultado<Temporal> Crear(const std::string& carpeta, std::string_view patron);

// Forces the written data of `fd` to the disk (a full flush where the system
// has one). `nombre` names the file in the error.
Resultado<void> AlDisco(int fd, std::string_view nombre);

// Forces to the disk everything written so far to the file system that
// holds `fd`, files and folders together: one flush for a batch of files
// in place of one per file. `nombre` names the file in the error.
Resultado<void> TodoAlDisco(int fd, std::string_view nombre);

// Renames `de` over `a`, attempting up to `intentos` times with a pause of
// `pausa` after each failed attempt but the last. The error is the last
// attempt's, in the form "rename <de> <a>: <reason>".
Resultado<void> Renombrar(const std::string& de, const std::string& a, int intentos,
                          std::chrono::milliseconds pausa);

// The error of a step on a temporary file (making, writing, forcing to the
// disk, closing, renaming it) as a failure to save `ruta`, the file it
// stands for: "no he podido guardar <ruta>: <causa>", with the step's error
// number. The person knows that file; the temporary is gone, and its name
// appears nowhere in the error.
Error AlGuardar(std::string_view ruta, const Error& paso);

// Kind of the error of Reemplazar when the final rename failed (the file was
// written and forced to disk, but could not be put in place).
extern const Clase ErrAlRenombrar;

// Replaces the file `ruta` whole: writes `datos` into a new temporary file
// beside it named by `patron` (see Crear), forces it to disk, closes it and
// renames it over `ruta` (see Renombrar). On any failure the temporary file
// is removed and the failure returned as one to save `ruta` (AlGuardar); a
// failed rename is marked with ErrAlRenombrar.
Resultado<void> Reemplazar(const std::string& ruta, std::string_view patron, std::string_view datos, int intentos,
                           std::chrono::milliseconds pausa);

}  // namespace comun::temporal

#endif  // KOBREL_COMUN_TEMPORAL_H_
