/*
 * Takes the Cowork plugin from its pending mark to a connected one, and turns each outcome into a
 * value or a sentence for the person. ConectarCoworkPendiente reads the state file, looks up
 * Cowork among the programs and writes the state back once the matter is settled.
 * PluginEnDescargas works without the state. EnseñarCowork drives the desktop through
 * Entorno::Sistema and picks its text from two facts: whether Claude Desktop was running and
 * whether its page opened.
 */
#include "listo/cowork.h"

#include <thread>

#include "carpeta/archivo.h"
#include "comun/archivos.h"
#include "comun/rutas.h"
#include "conectar/conectar.h"
#include "conectar/cowork.h"
#include "conectar/textos.h"
#include "listo/estado.h"
#include "listo/ventana.h"

namespace listo {

namespace {

const std::string kReiniciadoYMostrado =
    std::string("He cerrado Claude Desktop y te lo he vuelto a abrir en Personalización › Plugins, para que cargue el plugin.") + kFraseDeComprobar;
const std::string kReiniciado =
    std::string("He cerrado Claude Desktop y lo he vuelto a abrir, para que cargue el plugin, que está en Personalización › Plugins.") + kFraseDeComprobar;
const std::string kMostrado = std::string("Te he abierto Claude Desktop en Personalización › Plugins.") + kFraseDeComprobar;
const std::string kVeras = std::string("Lo verás en Claude Desktop, en Personalización › Plugins.") + kFraseDeComprobar;

}  // namespace

comun::Resultado<bool> ConectarCoworkPendiente(const Entorno& entorno) {
  auto estado = LeerEstado(entorno.Estado);
  if (!estado) return std::unexpected(estado.error());
  if (!estado->CoworkPendiente) return false;
  std::optional<conectar::Programa> cowork;
  for (conectar::Programa& p : conectar::Programas(entorno.Programas, entorno.Idioma)) {
    if (p.Clave == "cowork") cowork = std::move(p);
  }
  // Saves the whole state read above, so a "memoria" record in it is kept.
  const auto quitarMarca = [&]() -> comun::Resultado<void> {
    estado->CoworkPendiente = false;
    return guardarEstado(entorno.Estado, *estado);
  };
  // Tested before Problema, so a problem of a program that needs no connecting is not reported.
  if (!cowork || !cowork->Instalado || cowork->Conectado) {
    if (auto r = quitarMarca(); !r) return std::unexpected(r.error());
    return false;
  }
  if (cowork->Problema == conectar::SinOrdenDePlugins) return false;
  if (!cowork->Problema.empty()) return comun::Falla(cowork->Problema);
  conectar::Hecho hecho;
  if (auto r = conectar::Conectar(entorno.Programas, "cowork", entorno.Idioma, hecho); !r) {
    return std::unexpected(r.error());
  }
  // Cleared only after connecting. If this write fails the mark stays on disk, and a later call
  // that finds Cowork connected clears it.
  if (auto r = quitarMarca(); !r) return std::unexpected(r.error());
  return true;
}

std::pair<std::string, std::optional<comun::Error>> PluginEnDescargas(const Entorno& entorno) {
  auto zip = conectar::PluginDeCowork(entorno.Programas, entorno.Idioma, entorno.Version);
  if (!zip) return {"", zip.error()};
  const std::string destino = comun::rutas::Unir(entorno.Descargas, kArchivoDelPlugin);
  if (auto r = comun::archivos::CrearCarpetas(entorno.Descargas, 0755); !r) return {"", r.error()};
  if (auto r = carpeta::EscribirDeUnaVez(destino, *zip); !r) return {destino, r.error()};
  return {destino, std::nullopt};
}

std::string EnseñarCowork(const Entorno& entorno, std::chrono::milliseconds pausa) {
  if (!entorno.Sistema) return kVeras;
  // Asked before MostrarEnClaude opens the program, so the text tells how things stood at the
  // start.
  const bool abierto = entorno.Sistema->Abierto("claude-desktop");
  if (abierto) {
    if (auto r = entorno.Sistema->ReiniciarClaude(entorno); !r) {
      // sinPunto takes off the error's own final stops, so that just one follows.
      return "No he podido reiniciar Claude Desktop: " + sinPunto(r.error().Texto()) + "." + kFraseDeComprobar;
    }
    std::this_thread::sleep_for(pausa);
  }
  const bool mostrado = entorno.Sistema->MostrarEnClaude().has_value();
  if (abierto) return mostrado ? kReiniciadoYMostrado : kReiniciado;
  return mostrado ? kMostrado : kVeras;
}

}  // namespace listo
