// The S3 store of the tests' vault "v" at an address: the bucket "kobrel",
// the key id and prefix of "v", a fixed secret and a fixed clock (3 March
// 2031, 04:05:06 UTC).
#ifndef KOBREL_PRUEBAS_ALMACEN_HACIA_H_
#define KOBREL_PRUEBAS_ALMACEN_HACIA_H_

#include <string>

#include "almacen/s3.h"

namespace pruebas {

inline almacen::S3 Hacia(const std::string& direccion) {
  almacen::S3 s3;
  s3.Direccion = direccion;
  s3.Cubo = "kobrel";
  s3.Clave = "v";
  s3.Secreto = "secreto-de-la-boveda";
  s3.Prefijo = "v/";
  s3.Ahora = [] { return comun::tiempo::Instante{1930277106, 0, 0}; };
  return s3;
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_ALMACEN_HACIA_H_
