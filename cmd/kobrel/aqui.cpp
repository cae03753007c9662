#include "cmd/kobrel/aqui.h"

#include <algorithm>
#include <cstring>

#include "ajustes/ajustes.h"
#include "comun/palabras.h"
#include "cmd/kobrel/instalar.h"
#include "ventanas/anfitrion.h"

namespace kobrel {

namespace {

// The window, as the person finds it on a Mac.
constexpr char kLaVentana[] = "la ventana de Kobrel, en Aplicaciones";

}  // namespace

bool hayVentana() { return ventanas::HayAnfitrion().has_value(); }

mcp::Entrevista dondeEntrevista() {
  if (!idDeLaExtension().empty()) return mcp::Entrevista::boton;
  return hayVentana() ? mcp::Entrevista::ventana : mcp::Entrevista::aMano;
}

std::string comoSeEligeLaCarpeta() {
  if (hayVentana()) return std::string("se elige en ") + kLaVentana;
  return "«kobrel instalar» la pone en Kobrel, dentro de tu carpeta de inicio";
}

std::string comoSeVuelveALaCarpeta() {
  if (hayVentana()) return std::string("elígela otra vez en ") + kLaVentana;
  auto ruta = ajustes::Ruta();
  return "pon su ruta nueva en «carpeta», en " + (ruta ? *ruta : std::string("los ajustes de Kobrel"));
}

std::string comoSeEmpieza(const std::string& carpeta) {
  if (hayVentana()) return std::string("la empieza ") + kLaVentana;
  return "se empieza copiando en ella las plantillas, desde la raíz del repositorio de Kobrel: cp plantillas/perfil.md "
         "plantillas/quien-soy.md plantillas/aprendizajes.md " +
         carpeta + "/";
}

std::string ajustesDanados(const comun::Error& danados) {
  // What is wrong with them comes after the kind's own text, in brackets.
  std::string porque = danados.Texto().substr(std::min(danados.Texto().size(), std::strlen(ajustes::kTextoDanados)));
  if (hayVentana()) {
    return comun::Oracion("los ajustes de Kobrel están dañados" + porque + ": elige otra vez tu carpeta en " +
                          kLaVentana + ", y se arreglan solos");
  }
  auto ruta = ajustes::Ruta();
  return comun::Oracion("los ajustes de Kobrel, " + (ruta ? *ruta : std::string("ajustes.json")) + ", están dañados" +
                        porque + ": escribe en ellos la ruta de tu memoria como «carpeta», o bórralos y «kobrel "
                        "instalar» los hace de nuevo");
}

}  // namespace kobrel
