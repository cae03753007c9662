/*
 * Words what a person is told about choosing, finding or starting the folder and mending the
 * settings. Where a text has two forms, hayVentana picks one at the moment of the call: with a
 * window it sends the person there, without one it gives the command or file to use by hand.
 */
#include "cmd/kobrel/aqui.h"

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
  // The extension's button comes first, even when there is a window.
  if (!idDeLaExtension().empty()) return mcp::Entrevista::boton;
  return hayVentana() ? mcp::Entrevista::ventana : mcp::Entrevista::aMano;
}

std::string comoSeEligeLaCarpeta() {
  if (hayVentana()) return std::string("se elige en ") + kLaVentana;
  return "«kobrel instalar» la pone en Kobrel, dentro de tu carpeta de inicio";
}

std::string comoSeVuelveALaCarpeta(const std::string& ruta) {
  if (hayVentana()) return std::string("elígela otra vez en ") + kLaVentana;
  auto archivo = ajustes::Ruta();
  // Without a new path the text asks for one, and if the settings' own path cannot be had it names
  // them in words instead.
  return (ruta.empty() ? std::string("pon su ruta nueva") : "pon " + ruta) + " en «carpeta», en " +
         (archivo ? *archivo : std::string("los ajustes de Kobrel"));
}

// Does not ask hayVentana: the caller must know there is a window.
std::string enLaVentana(std::string_view parte) {
  return "en «" + std::string(parte) + "», en " + kLaVentana;
}

std::string comoSeEmpieza(const std::string& carpeta) {
  if (hayVentana()) return std::string("la empieza ") + kLaVentana;
  return "se empieza copiando en ella las plantillas, desde la raíz del repositorio de Kobrel: cp plantillas/perfil.md "
         "plantillas/quien-soy.md plantillas/aprendizajes.md " +
         carpeta + "/";
}

std::string ajustesDanados(const comun::Error& danados) {
  // Without the window, the settings' own text: the file by hand.
  if (!hayVentana()) return comun::Oracion(danados.Texto());
  return comun::Oracion(std::string(ajustes::kTextoDanados) + " (" + ajustes::PorQueDanados(danados) +
                        "): elige otra vez tu carpeta en " + kLaVentana + ", y se arreglan solos");
}

// Only damaged settings get the mending advice; other errors keep their own text.
std::string ajustesQueNoSeLeen(const comun::Error& error) {
  return error.Es(ajustes::ErrDanados) ? ajustesDanados(error) : comun::Oracion(error.Texto());
}

}  // namespace kobrel
