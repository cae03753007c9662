// The self-update at the bridge's start: the updater of the installed copy
// of a release, the clean-up and re-registration after an update, the
// background check when one is due, and the update callbacks of the bridge.
#ifndef KOBREL_CMD_KOBREL_ACTUALIZACION_H_
#define KOBREL_CMD_KOBREL_ACTUALIZACION_H_

#include <memory>

#include "actualizar/actualizar.h"
#include "actualizar/webs.h"
#include "puente/opciones.h"

namespace kobrel {

// Whether this build lets tests name the download site, its key and the
// authorities trusted for it (KOBREL_DIRECCION, KOBREL_CLAVE_PUBLICA,
// KOBREL_AUTORIDADES): development and test-only builds alone.
extern const bool ganchosDeActualizar;

// The updater for this start, with Actualizar and Estado filled in `o`; none
// (and the fields left empty) when the program is not the installed copy of
// a release, when KOBREL_SIN_ACTUALIZAR is set, or without a key.
std::shared_ptr<actualizar::Actualizador> actualizadorDelPuente(puente::Opciones& o);

// The site-configuration fetcher for this start, with Webs filled in `o`
// and a background fetch started when one is due; none (Webs left empty)
// unless the program is the installed copy of a release and
// KOBREL_SIN_ACTUALIZAR is not set, or a development build names a site in
// KOBREL_DIRECCION; none without a key either.
std::shared_ptr<actualizar::Webs> configuracionDeLasWebs(puente::Opciones& o);

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_ACTUALIZACION_H_
