/*
 * Turns a storage address into a store object, choosing the folder store or the S3 client by the
 * address's prefix. CrearCarpetaDeBoveda goes through Para too, so the folder it makes is the one
 * the store will later use.
 */
#include "almacen/direccion.h"

#include "almacen/carpeta.h"
#include "almacen/s3.h"
#include "almacen/url.h"
#include "comun/rutas.h"

namespace almacen {

comun::Resultado<std::unique_ptr<Almacen>> Para(std::string_view direccion, std::string_view id,
                                                std::string_view credencial) {
  if (direccion.starts_with(kCarpeta)) {
    const std::string_view carpeta = direccion.substr(kCarpeta.size());
    if (!comun::rutas::EsAbsoluta(carpeta)) return comun::Falla("la dirección del almacén no vale: " + Citar(direccion));
    // With id "ab", "carpeta:/datos" gives the folder /datos/ab; the credential plays no part
    // here.
    return std::make_unique<Carpeta>(comun::rutas::Unir(carpeta, id));
  }
  // An address whose secret cannot be told from its host is never used.
  if (auto clave = ComprobarClave(direccion); !clave) return std::unexpected(clave.error());
  auto s3 = std::make_unique<S3>();
  s3->Direccion = std::string(direccion);
  s3->Otros = ClavesDe(direccion);
  s3->Cubo = "kobrel";
  s3->Clave = std::string(id);
  s3->Secreto = std::string(credencial);
  s3->Prefijo = std::string(id) + "/";
  return s3;
}

comun::Resultado<void> CrearCarpetaDeBoveda(std::string_view direccion, std::string_view id) {
  if (!direccion.starts_with(kCarpeta)) return {};
  auto tienda = Para(direccion, id, "");
  if (!tienda) return std::unexpected(tienda.error());
  // The cast holds because the prefix was checked above, and for it Para builds nothing but a
  // Carpeta.
  return static_cast<const Carpeta&>(**tienda).Crear();
}

}  // namespace almacen
