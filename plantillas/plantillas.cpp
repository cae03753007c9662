#include "plantillas/plantillas.h"

namespace plantillas {

std::map<std::string, std::string> DeUnaCarpetaNueva() {
  std::map<std::string, std::string> tabla;
  for (const char* nombre : {"perfil.md", "quien-soy.md", "aprendizajes.md"}) {
    // A template missing from the table is left out.
    if (auto contenido = comun::BuscarIncrustado(kArchivos, nombre)) {
      tabla.emplace(nombre, std::string(*contenido));
    }
  }
  return tabla;
}

}  // namespace plantillas
