// Whether this computer has the scripting host every window is drawn by, and
// the one sentence a command, a dialog or the panel shows when a window did
// not open.
//
// Thread safety: both functions only read the tool table, fixed at start-up.
#ifndef KOBREL_VENTANAS_ANFITRION_H_
#define KOBREL_VENTANAS_ANFITRION_H_

#include <string>
#include <string_view>

#include "comun/error.h"

namespace ventanas {

// No error when the scripting host can be run; otherwise an error whose text
// names what is missing, in the person's words (no path of the system).
comun::Resultado<void> HayAnfitrion();

// "No he podido abrir <que>: <why>." for a window that did not open with the
// error `e`: the window's own "no se puede abrir la ventana: " is dropped, so
// the sentence names the window once and ends with one period.
std::string NoHePodidoAbrir(std::string_view que, const comun::Error& e);

// Tells `frase` to the person: on standard error for whoever started the
// command, and in an alert too when the scripting host is there to draw it.
void AvisarQueNoSeAbrio(const std::string& frase);

}  // namespace ventanas

#endif  // KOBREL_VENTANAS_ANFITRION_H_
