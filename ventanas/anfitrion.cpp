/*
 * Looks up osascript in the tool table and builds the failure sentence by trimming the error's
 * text. The alert is itself drawn through osascript, so it is tried only after the same check.
 */
#include "ventanas/anfitrion.h"

#include <unistd.h>

#include <iostream>

#include "comun/unicode.h"
#include "mac/herramientas.h"
#include "ventanas/dialogos.h"

namespace ventanas {

namespace {
constexpr std::string_view kDeLaVentana = "no se puede abrir la ventana:";
constexpr std::string_view kSinAnfitrion = "este ordenador no tiene osascript, el anfitrión de guiones de macOS";
}  // namespace

comun::Resultado<void> HayAnfitrion() {
  const std::string& programa = mac::Actuales().osascript;
  if (!programa.empty() && ::access(programa.c_str(), X_OK) == 0) return {};
  return comun::Falla(std::string(kSinAnfitrion));
}

std::string NoHePodidoAbrir(std::string_view que, const comun::Error& e) {
  std::string_view motivo = comun::unicode::Recortar(e.Texto());
  // "no se puede abrir la ventana: sin permiso." ends up as "sin permiso"; the second trim removes
  // the space after the colon.
  if (motivo.starts_with(kDeLaVentana)) motivo = comun::unicode::Recortar(motivo.substr(kDeLaVentana.size()));
  while (!motivo.empty() && motivo.back() == '.') motivo.remove_suffix(1);
  // Reached when the text was empty, or nothing but the prefix or periods.
  if (motivo.empty()) motivo = "el anfitrión de guiones ha terminado sin decir por qué";
  return "No he podido abrir " + std::string(que) + ": " + std::string(motivo) + ".";
}

void AvisarQueNoSeAbrio(const std::string& frase) {
  std::cerr << frase << '\n' << std::flush;
  if (HayAnfitrion()) Aviso("Kobrel", frase, true);
}

}  // namespace ventanas
