// The Cowork plugin from the assistant's side: the explanation shown after
// Cowork has been connected.
//
// Thread safety: free functions; the desktop actions run on the caller's
// thread and may take some seconds (a restart of Claude Desktop).
#ifndef KOBREL_LISTO_COWORK_H_
#define KOBREL_LISTO_COWORK_H_

#include <string>

#include "listo/entorno.h"

namespace listo {

// Every text of the explanation ends with this sentence.
inline constexpr char kFraseDeComprobar[] =
    " Para comprobar que Cowork tiene Kobrel, pregúntale «¿qué sabes de mí?». Es de los planes de pago de Claude, Pro o Max.";

// Restarts Claude Desktop when it runs (then waits `pausaTrasReiniciar`),
// opens its plugin page and says what was done, ending with the check
// sentence. Nothing fails: each outcome has its own text.
std::string EnseñarCowork(const Entorno& entorno);

}  // namespace listo

#endif  // KOBREL_LISTO_COWORK_H_
