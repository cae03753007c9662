// The store of a vault at a storage address: "carpeta:" followed by an
// absolute folder gives the folder store rooted at that folder's sub-folder
// named by the vault ID; an http or https address gives the S3 store with
// the bucket "kobrel", the vault ID as key id and prefix, and the storage
// credential as secret.
#ifndef KOBREL_ALMACEN_DIRECCION_H_
#define KOBREL_ALMACEN_DIRECCION_H_

#include <memory>
#include <string_view>

#include "almacen/almacen.h"

namespace almacen {

inline constexpr std::string_view kCarpeta = "carpeta:";

// A "carpeta:" address whose folder is empty or relative is refused ("la
// dirección del almacén no vale: %q"): the background process runs in the
// program's folder, which a move would empty.
comun::Resultado<std::unique_ptr<Almacen>> Para(std::string_view direccion, std::string_view id,
                                                std::string_view credencial);

// Makes the vault's folder of a "carpeta:" address (Carpeta::Crear), as
// making a vault there takes: the folder store itself never makes it, so a
// drive that is not connected is never taken for an empty vault. Any other
// address has nothing to make here (the storage service registers a vault
// with CrearBoveda, almacen/s3.h).
comun::Resultado<void> CrearCarpetaDeBoveda(std::string_view direccion, std::string_view id);

}  // namespace almacen

#endif  // KOBREL_ALMACEN_DIRECCION_H_
