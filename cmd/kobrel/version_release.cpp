#include "cmd/kobrel/actualizacion.h"
#include "cmd/kobrel/kobrel.h"

// Only development and test-only builds define it.
#ifndef KOBREL_GANCHOS_DE_ACTUALIZAR
#define KOBREL_GANCHOS_DE_ACTUALIZAR false
#endif

namespace kobrel {
const std::string_view version = KOBREL_VERSION;
const bool ganchosDeActualizar = KOBREL_GANCHOS_DE_ACTUALIZAR;
}  // namespace kobrel
