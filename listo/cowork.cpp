#include "listo/cowork.h"

#include <thread>

#include "comun/unicode.h"

namespace listo {

namespace {

const std::string kReiniciadoYMostrado =
    std::string("He cerrado Claude Desktop y te lo he vuelto a abrir en Personalización › Plugins, para que cargue el plugin.") + kFraseDeComprobar;
const std::string kReiniciado =
    std::string("He cerrado Claude Desktop y lo he vuelto a abrir, para que cargue el plugin, que está en Personalización › Plugins.") + kFraseDeComprobar;
const std::string kMostrado = std::string("Te he abierto Claude Desktop en Personalización › Plugins.") + kFraseDeComprobar;
const std::string kVeras = std::string("Lo verás en Claude Desktop, en Personalización › Plugins.") + kFraseDeComprobar;

// The text without surrounding blanks and without trailing full stops.
std::string SinPunto(std::string_view s) {
  s = comun::unicode::Recortar(s);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string EnseñarCowork(const Entorno& entorno) {
  if (!entorno.Sistema) return kVeras;
  const bool abierto = entorno.Sistema->Abierto("claude-desktop");
  if (abierto) {
    if (auto r = entorno.Sistema->ReiniciarClaude(entorno); !r) {
      return "No he podido reiniciar Claude Desktop: " + SinPunto(r.error().Texto()) + "." + kFraseDeComprobar;
    }
    std::this_thread::sleep_for(pausaTrasReiniciar);
  }
  const bool mostrado = entorno.Sistema->MostrarEnClaude().has_value();
  if (abierto) return mostrado ? kReiniciadoYMostrado : kReiniciado;
  return mostrado ? kMostrado : kVeras;
}

}  // namespace listo
