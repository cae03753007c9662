/*
 * Makes every HKCU operation fail with the same message, so a caller never takes the lack of a
 * registry for an empty value or a successful write. Value names and data are ignored.
 */
#include "instalar/registro.h"

namespace instalar {

namespace {
// Returning the bare unexpected lets one helper serve results of different types.
std::unexpected<comun::Error> SinRegistro(const std::string& prefijo, const std::string& clave) {
  // Joined with no separator between them.
  return comun::Falla("este sistema no tiene registro en el que buscar «" + prefijo + clave + "»");
}
}  // namespace

comun::Resultado<void> HKCU::Borrar(const std::string& clave) { return SinRegistro(Prefijo, clave); }
comun::Resultado<void> HKCU::BorrarValor(const std::string& clave, const std::string&) {
  return SinRegistro(Prefijo, clave);
}
comun::Resultado<std::string> HKCU::Leer(const std::string& clave, const std::string&) {
  return SinRegistro(Prefijo, clave);
}
comun::Resultado<void> HKCU::Poner(const std::string& clave, const std::string&, const std::string&) {
  return SinRegistro(Prefijo, clave);
}
comun::Resultado<void> HKCU::PonerNumero(const std::string& clave, const std::string&, std::uint32_t) {
  return SinRegistro(Prefijo, clave);
}

}  // namespace instalar
