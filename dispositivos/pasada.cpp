// One pass of the engine now, as activating and joining make it.
#include "ajustes/ajustes.h"
#include "dispositivos/dispositivos.h"

namespace dispositivos {

Pasada App::Pasar(const comun::Contexto& ctx, std::chrono::milliseconds espera) const {
  // A code change under way goes on before any pass (a settings read error
  // is left to the pass).
  if (auto a = ajustes::Leer(); a && a->Sincronizacion && !a->Sincronizacion->Mudanza.empty()) {
    return Pasada{{}, cambiarCodigoEsperando(ctx, kEsperaDelCambio, {})};
  }
  auto [soltar, obtenido] = turno(espera);
  if (!obtenido) return Pasada{{}, std::unexpected(comun::Error(ErrOcupada.nombre, &ErrOcupada))};
  return pasarEnTurno(ctx);
}

Pasada App::pasarEnTurno(const comun::Contexto& ctx) const {
  auto motor = Motor();
  if (!motor) {
    // No pass was possible (the keychain, the settings): the status says
    // why, as the background loop's does.
    contarFallo(motor.error());
    return Pasada{{}, std::unexpected(motor.error())};
  }
  Pasada hecha;
  // A pass asked for now makes sure of everything this device has in the vault.
  motor->Revisar = true;
  hecha.resultado = pasadaDe(ctx, *motor, hecha.informe);
  contar(ctx, *motor, hecha.informe, hecha.resultado, true);
  return hecha;
}

}  // namespace dispositivos
