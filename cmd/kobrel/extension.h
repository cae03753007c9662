// The bridge's start as the browser extension's native-messaging host, and
// the wiring of its callbacks.
#ifndef KOBREL_CMD_KOBREL_EXTENSION_H_
#define KOBREL_CMD_KOBREL_EXTENSION_H_

#include <cstdint>
#include <functional>

#include "cmd/kobrel/kobrel.h"
#include "puente/opciones.h"

namespace kobrel {

// The parent window named by the last "--parent-window=" argument after the
// origin: an unsigned decimal number of up to 64 bits; not a number gives 0,
// too large the largest 64-bit value; none gives 0.
std::uint64_t ventanaPadre(const Argumentos& args);

// The bridge's callbacks and the closing function to run once the session
// has ended. Fields whose provider is not part of this program stay empty, so
// their operations answer with their refusals.
struct Puente {
  puente::Opciones opciones;
  std::function<void()> cerrar;
};
Puente opcionesDelPuente(std::function<std::uint64_t()> ventana);

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_EXTENSION_H_
