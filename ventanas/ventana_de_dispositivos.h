// The devices window, "Tus dispositivos": a script window whose loop drives
// the devices pages directly. Its queue of functions has room for 4: a
// background job's result waits for room, a progress text of a code change
// is dropped when there is none. The summary of "activa" is refreshed every
// 5 seconds.
//
// Thread safety: the window's loop, and with it every page, runs on the
// calling thread; background jobs run on threads of their own and hand their
// results back through the queue.
#ifndef KOBREL_VENTANAS_VENTANA_DE_DISPOSITIVOS_H_
#define KOBREL_VENTANAS_VENTANA_DE_DISPOSITIVOS_H_

#include "comun/error.h"
#include "ventanas/dispositivos.h"

namespace ventanas {

// Opens the devices window at the table's first page, in the table's palette,
// and returns when it has closed. When another devices window is open, asks
// it to the front and returns at once without error.
comun::Resultado<void> AbrirDispositivos(const Dispositivos& d);

}  // namespace ventanas

#endif  // KOBREL_VENTANAS_VENTANA_DE_DISPOSITIVOS_H_
