// Whole-file reads and writes, straight on the system's calls (no temporary
// file, no lock); their errors are the system's, worded by
// comun::ErrorDeRuta ("no he podido abrir <ruta>: no existe"). Every
// descriptor is opened close-on-exec.
#ifndef KOBREL_COMUN_ARCHIVOS_H_
#define KOBREL_COMUN_ARCHIVOS_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "comun/error.h"

namespace comun::archivos {

// Reads the whole file. A file larger than `maximo` bytes is refused before
// it is read ("no he podido leer <ruta>: es demasiado grande", EFBIG).
Resultado<std::string> Leer(const std::string& ruta, std::size_t maximo = std::size_t{1} << 30);

// Creates or truncates the file and writes `datos`; `modo` (before umask)
// applies only when the file is new. A failed close is a failed write.
Resultado<void> Escribir(const std::string& ruta, std::string_view datos, mode_t modo);

// Writes all of `datos` to `fd`, through partial writes and interruptions.
// `nombre` names the file in the error ("no he podido escribir en <nombre>: ...").
Resultado<void> EscribirTodo(int fd, std::string_view datos, std::string_view nombre);

// Creates the folder and the parents it lacks, each with `modo` (before
// umask); a folder already there is success, anything else there fails
// with ENOTDIR.
Resultado<void> CrearCarpetas(const std::string& ruta, mode_t modo);

}  // namespace comun::archivos

#endif  // KOBREL_COMUN_ARCHIVOS_H_
