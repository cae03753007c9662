// Request signing with AWS Signature Version 4 ("AWS4-HMAC-SHA256", the
// signature in the Authorization header), service "s3".
//
// Firmar takes the request as it will be sent: the URL's path (decoded, then
// encoded again with codificar keeping "/") and query (canonical form of
// consultaCanonica) are what is signed, so callers build the URL with the
// canonical query already in it. The signed headers are "host" (the URL's
// host and port as written), every header whose lower-cased name begins with
// "x-amz-", and "content-md5"; the body is always hashed.
//
// Thread safety: pure functions apart from the one request they change.
#ifndef KOBREL_ALMACEN_FIRMA_H_
#define KOBREL_ALMACEN_FIRMA_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "comun/tiempo.h"
#include "red/cliente.h"

namespace almacen {

// Query parameters: name to its values.
using Consulta = std::map<std::string, std::vector<std::string>>;

// Adds X-Amz-Date, X-Amz-Content-Sha256 (replacing earlier values) and
// Authorization to `peticion`.
void Firmar(red::Peticion& peticion, std::string_view cuerpo, std::string_view clave, std::string_view secreto,
            std::string_view region, const comun::tiempo::Instante& ahora);

// SHA-256 in lower-case hexadecimal.
std::string HashDe(std::string_view datos);

// Percent-encoding of Signature Version 4: letters, digits, "-", "_", ".",
// "~" (and "/" when `barra`) stay; every other byte becomes "%XX".
std::string codificar(std::string_view s, bool barra);

// name=value texts, both encoded, sorted as whole texts, joined by "&".
std::string consultaCanonica(const Consulta& consulta);

// The signature, 64 lower-case hexadecimal digits.
std::string firmaDe(std::string_view metodo, std::string_view ruta, const Consulta& consulta,
                    const red::Cabeceras& cabeceras, std::string_view anfitrion,
                    const std::vector<std::string>& firmadas, std::string_view hashDelCuerpo,
                    std::string_view secreto, std::string_view marca, std::string_view ambito);

// "20310303T040506Z", in UTC.
std::string MarcaDeTiempo(const comun::tiempo::Instante& ahora);

}  // namespace almacen

#endif  // KOBREL_ALMACEN_FIRMA_H_
