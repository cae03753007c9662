// The pass lock: an exclusive advisory lock on "sincronizacion.candado" in
// the device folder, held by whoever passes or changes the code.
#include "dispositivos/dispositivos.h"

namespace dispositivos {

const comun::Clase ErrOcupada{
    "la sincronización está ocupada en este dispositivo: vuelve a intentarlo en un momento"};

std::pair<carpeta::Soltar, bool> turno(std::chrono::milliseconds espera) {
  auto ruta = rutaEn("sincronizacion.candado");
  // Without a device folder there is nothing to lock: go on unlocked.
  if (!ruta) return {carpeta::Soltar(), true};
  return carpeta::CandadoDe(*ruta, espera);
}

}  // namespace dispositivos
