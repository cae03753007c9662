/*
 * Picks an embedded script for each dialog, runs it and reads its answer. Failures are treated
 * differently: a notice falls back to standard error, a choice returns the script's error as it
 * is, and the folder chooser wraps it in a sentence of its own.
 */
#include "ventanas/dialogos.h"

#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "comun/archivos.h"
#include "comun/casa.h"
#include "comun/rutas.h"
#include "comun/unicode.h"
#include "ventanas/anfitrion.h"
#include "ventanas/guion.h"

namespace ventanas {

void Aviso(const std::string& titulo, const std::string& mensaje, bool grave) {
  auto r = osascript(std::string(guionIncrustado("aviso.js")),
                     {titulo, mensaje, grave ? "critical" : "informational"});
  if (!r) std::cerr << titulo << ": " << mensaje << "\n" << std::flush;
}

comun::Resultado<std::string> Elegir(const std::string& titulo, const std::string& mensaje,
                                     const std::vector<std::string>& botones) {
  // Checked before anything is shown. The labels follow the title and the message, so the script
  // gets three to five arguments.
  if (botones.empty() || botones.size() > 3) return comun::Falla("un aviso lleva de uno a tres botones");
  std::vector<std::string> argumentos{titulo, mensaje};
  argumentos.insert(argumentos.end(), botones.begin(), botones.end());
  return osascript(std::string(guionIncrustado("elegir.js")), argumentos);
}

Pausa Pausa::DelSistema() {
  return {.dormir = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

Carpeta elegidaEnLaPrueba(const std::string& ruta, const Pausa& pausa) {
  // Forty tries have 39 waits of 250 ms between them, 9.75 seconds in all; there is no wait after
  // the last. A file that never appears gives the same answer as a cancelled dialog.
  for (int intento = 1; intento <= 40; ++intento) {
    if (auto texto = comun::archivos::Leer(ruta, std::size_t{1} << 20)) {
      ::unlink(ruta.c_str());
      const std::string elegida(comun::unicode::Recortar(*texto));
      return {.ruta = elegida, .elegida = !elegida.empty()};
    }
    if (intento < 40) pausa.dormir(std::chrono::milliseconds(250));
  }
  return {};
}

comun::Resultado<Carpeta> ElegirCarpeta(const void*, const std::string& pregunta, const std::string& desde) {
  // Comes before the check for the scripting host, so the test answer works without osascript.
  if (const char* prueba = std::getenv("KOBREL_SELECTOR_PRUEBA"); prueba != nullptr && *prueba != '\0') {
    return elegidaEnLaPrueba(prueba);
  }
  // Without the scripting host, said as the windows say it.
  if (auto hay = HayAnfitrion(); !hay) {
    return std::unexpected(
        comun::Error::Envolver("no puedo abrir el selector de carpetas: " + hay.error().Texto(), hay.error()));
  }
  struct stat st {};
  // The starting folder is passed on only if it exists and is a folder; otherwise the script gets
  // an empty text in its place.
  const bool esCarpeta = !desde.empty() && ::stat(desde.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  auto r = osascript(std::string(guionIncrustado("carpeta.js")), {pregunta, esCarpeta ? desde : std::string()});
  if (!r) {
    return std::unexpected(
        comun::Error::Envolver("el selector de carpetas ha fallado: " + r.error().Texto(), r.error()));
  }
  std::string ruta = std::move(*r);
  if (ruta.empty()) return Carpeta{};
  // "/Users/yo/" becomes "/Users/yo". The root is left alone, because without its slash it would
  // be an empty path.
  if (ruta != "/") {
    while (!ruta.empty() && ruta.back() == '/') ruta.pop_back();
  }
  return Carpeta{.ruta = ruta, .elegida = true};
}

std::pair<std::string, std::optional<comun::Error>> Descargas() {
  auto casa = comun::Casa();
  if (!casa) return {"Downloads", casa.error()};
  return {comun::rutas::Unir(*casa, "Downloads"), std::nullopt};
}

}  // namespace ventanas
