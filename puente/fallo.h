// Named bridge failures. The extension's scripts tell these apart by the
// name sent in the reply key "nombre", so the names are part of the
// interface. A failure is a comun::Error whose kind is one of the five below;
// the kind's name is the failure's name and the error's text its text.
#ifndef KOBREL_PUENTE_FALLO_H_
#define KOBREL_PUENTE_FALLO_H_

#include <optional>
#include <string>
#include <string_view>

#include "comun/error.h"

namespace puente {

// A file or folder, or the folder a file would go into, does not exist.
extern const comun::Clase NotFoundError;
// A folder used as a file, or a path that must name a plain file does not.
extern const comun::Clase TypeMismatchError;
// No memory folder, or it cannot be found.
extern const comun::Clase SinCarpeta;
// A path leaves the memory folder, or a read starts outside the file.
extern const comun::Clase RutaMala;
// A file read in chunks no longer starts with the chunks read before: the
// client must read it again from its start.
extern const comun::Clase ArchivoCambiado;

// A failure named by `clase` with the text `texto`.
comun::Error fallo(const comun::Clase& clase, std::string texto);

// The name of the failure that `error` is or wraps, if any.
std::optional<std::string_view> nombreDelFallo(const comun::Error& error);

}  // namespace puente

#endif  // KOBREL_PUENTE_FALLO_H_
