// Choosing the palette of the look (the bridge's "aspecto").
#include "cmd/kobrel/preferencias.h"
#include "comun/formato.h"
#include "marca/marca.h"

namespace kobrel {

comun::Resultado<void> paletaQueHay(const std::string& id) {
  // The lookup's result counts only if it carries the very id asked for.
  if (marca::Leer().Paleta(id).ID != id) return comun::Falla("no hay ninguna paleta " + comun::Citar(id));
  return {};
}

comun::Resultado<void> guardarAspecto(const std::string& id) {
  // Checked before the settings are touched, so an unknown id leaves them as they were and its
  // error reaches the caller.
  if (auto r = paletaQueHay(id); !r) return r;
  auto a = ajustes::Cambiar(
      [&](ajustes::Ajustes& n) -> comun::Resultado<void> {
        n.Aspecto = id;
        return {};
      },
      ajustes::SiDanados::Vaciar);
  if (!a) return std::unexpected(a.error());
  return {};
}

}  // namespace kobrel
