// The Cowork plugin from the assistant's side: the pending plugin, connected
// as soon as Claude Desktop can install plugins (its mark lives in
// "listo.json"), the explanation shown after Cowork has been connected, and
// the plugin archive saved in the downloads folder for uploading by hand.
//
// Thread safety: free functions; the desktop actions run on the caller's
// thread and may take some seconds (a restart of Claude Desktop).
#ifndef KOBREL_LISTO_COWORK_H_
#define KOBREL_LISTO_COWORK_H_

#include <optional>
#include <string>
#include <utility>

#include "comun/error.h"

#include "listo/entorno.h"

namespace listo {

// Every text of the explanation ends with this sentence.
inline constexpr char kFraseDeComprobar[] =
    " Para comprobar que Cowork tiene Kobrel, pregúntale «¿qué sabes de mí?». Es de los planes de pago de Claude, Pro o Max.";

// The name of the archive in the downloads folder.
inline constexpr char kArchivoDelPlugin[] = "kobrel-plugin-cowork.zip";

// Connects a Cowork plugin marked as pending, once Claude Desktop can
// install plugins; true only when this call connected it. The mark is
// cleared once connected, or when Cowork is not installed or already
// connected; it stays while Claude Desktop cannot install plugins yet and
// after a failure, so the next start tries again.
comun::Resultado<bool> ConectarCoworkPendiente(const Entorno& entorno);

// Writes the Cowork plugin archive into the downloads folder (made when
// missing) and returns its path, also beside a failure to write it.
std::pair<std::string, std::optional<comun::Error>> PluginEnDescargas(const Entorno& entorno);

// Restarts Claude Desktop when it runs (then waits `pausa`), opens its
// plugin page and says what was done, ending with the check sentence.
// Nothing fails: each outcome has its own text.
std::string EnseñarCowork(const Entorno& entorno, std::chrono::milliseconds pausa = kPausaTrasReiniciar);

}  // namespace listo

#endif  // KOBREL_LISTO_COWORK_H_
