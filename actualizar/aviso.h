// Health notices to the maker: what the browser extension met on a chat
// site, forwarded once, with the program's version, as a JSON POST to the
// maker's storage service at "/_avisos". Nothing is queued or retried; a
// notice that fails is reported to the caller.
//
// What leaves the computer is the six keys of the notice and nothing else:
// no identifier of the device, the person or the memory. Each text is at
// most 2 KiB and the body at most 8 KiB; a larger notice is refused before
// anything is sent.
//
// Thread safety: keeps no state; any thread may send.
#ifndef KOBREL_ACTUALIZAR_AVISO_H_
#define KOBREL_ACTUALIZAR_AVISO_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "comun/contexto.h"
#include "comun/error.h"

namespace actualizar {

// The notice on the wire, its keys in this order.
struct Aviso {
  std::string web;              // "web": the chat site's key
  std::string que;              // "que": what happened
  std::int64_t configuracion = 0;  // "configuracion": the site configuration's version
  std::string app;              // "app": the program's version
  std::string extension;        // "extension": the extension's version
  std::string huella;           // "huella": the page shape's fingerprint
};

inline constexpr std::size_t kMaximoTextoDeAviso = 2048;
inline constexpr std::size_t kMaximoCuerpoDeAviso = 8192;
inline constexpr std::chrono::seconds kEsperaDeAviso{20};

// The notices address for the running version: for a release, the maker's
// storage service over https followed by "/_avisos", or "" when this build
// names no storage service; for a development build, KOBREL_AVISOS (may be
// empty). "" means this process sends no notices.
std::string DireccionDeAvisos(std::string_view version);

// The notice's compact JSON, or "ese aviso no vale" when a text or the body
// is over its size.
comun::Resultado<std::string> CuerpoDeAviso(const Aviso& aviso);

// Sends the notice; success is any 2xx reply. `espera` bounds the whole
// exchange (or the caller's context, when it ends earlier).
comun::Resultado<void> Avisar(const comun::Contexto& ctx, const std::string& direccion, const Aviso& aviso,
                              std::chrono::milliseconds espera = kEsperaDeAviso);

}  // namespace actualizar

#endif  // KOBREL_ACTUALIZAR_AVISO_H_
