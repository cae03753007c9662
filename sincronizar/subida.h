// Numbered uploads: a device's changes and snapshots take the next number of
// their own sequence, written once.
//
// A number whose name the store reports taken is skipped. A number is given
// back only when the store surely did not keep the object (it answered with
// a refusal, or the name is not valid); after a failure without a reply (no
// connection, a time-out once the body was sent, a cancelled request) the
// object may be stored, and the number stays used: a gap in a device's
// numbers is harmless, a reused number on a store that overwrites is not.
//
// Thread safety: free functions; the caller's state is theirs.
#ifndef KOBREL_SINCRONIZAR_SUBIDA_H_
#define KOBREL_SINCRONIZAR_SUBIDA_H_

#include <cstdint>
#include <functional>
#include <string>

#include "almacen/almacen.h"
#include "comun/contexto.h"
#include "comun/error.h"

namespace sincronizar {

// Taken names in a row after which an upload gives up.
inline constexpr int kMaximoOcupados = 1000;

// True when the failure came with no reply from the store, or with one that
// is not the store's (it may have stored the object all the same).
bool sinRespuesta(const comun::Error& error);

// The first number at or after `siguiente` past every object stored under
// `prefijo` whose name continues with the 12-digit number and "_" and that
// `abre` says is this device's own (an object that does not open moves
// nothing; `abre`'s error ends the search).
comun::Resultado<std::int64_t> siguienteLibre(
    const comun::Contexto& ctx, const almacen::Almacen& almacen, const std::string& prefijo, std::int64_t siguiente,
    const std::function<comun::Resultado<bool>(const std::string&)>& abre);

// Stores object number `siguiente` through `intentar`, moving past taken
// names; `siguiente` ends past the number used, which is returned.
comun::Resultado<std::int64_t> ponerNumerado(std::int64_t& siguiente,
                                             const std::function<comun::Resultado<void>(std::int64_t)>& intentar);

}  // namespace sincronizar

#endif  // KOBREL_SINCRONIZAR_SUBIDA_H_
