// Another process's app window, reached through its lock file in the cache
// folder: whether it is open, and asking it to close (the empty file
// "<name>-cerrar" beside the lock, which the window looks for about once a
// second, removes, and closes on).
//
// Thread safety: no state; any thread.
#ifndef KOBREL_VENTANAS_ABIERTA_H_
#define KOBREL_VENTANAS_ABIERTA_H_

#include <string>
#include <string_view>

namespace ventanas {

struct Abierta {
  std::string carpeta;  // the cache folder
  bool abierta = false;
};

// Whether a window of the lock name `nombre` is open in another process:
// its lock file exists and an exclusive lock on it would block. Creates
// nothing and leaves the file unlocked.
Abierta abierta(std::string_view nombre);

// When the window `nombre` is open, writes its close request (0644); a
// failure is ignored. Nothing when it is not open.
void CerrarAbierta(std::string_view nombre);

}  // namespace ventanas

#endif  // KOBREL_VENTANAS_ABIERTA_H_
