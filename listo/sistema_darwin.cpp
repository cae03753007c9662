/*
 * Asks macOS about running programs, restarts Claude Desktop, opens its plugin link and moves
 * folders to the Trash, by running the osascript and open tools as child processes. Each call goes
 * through Correr, which turns the exit and the output into one Salida. The scripts answer by
 * printing "true", so callers look at both the failure and the text.
 */
#include "listo/sistema_darwin.h"

#include <thread>

#include "comun/proceso.h"
#include "comun/unicode.h"

namespace listo {

namespace {

constexpr int kEsperasMaximas = 100;

const std::string kGuion = "JavaScript";

// The output is trimmed because osascript ends it with a line feed, which would spoil the
// comparison with "true". Error output is joined in, so after a non-zero exit the text can hold
// the tool's message; if the program could not be run, it stays empty.
Salida Correr(const std::string& programa, const std::vector<std::string>& argumentos) {
  comun::proceso::Orden orden{.programa = programa, .argumentos = argumentos, .juntarErrores = true};
  auto hecho = comun::proceso::Ejecutar(orden);
  Salida s;
  if (!hecho) {
    s.fallo = hecho.error();
    return s;
  }
  s.texto = std::string(comun::unicode::Recortar(hecho->salida));
  if (hecho->codigo != 0) s.fallo = comun::Error(comun::proceso::TextoDelFin(*hecho));
  return s;
}

std::vector<std::string> Guion(std::string texto) { return {"-l", kGuion, "-e", std::move(texto)}; }

}  // namespace

SistemaReal::SistemaReal(const mac::Herramientas& herramientas, std::chrono::milliseconds espera)
    : osascript_(herramientas.osascript),
      open_(herramientas.open),
      espera_(espera) {}

Salida SistemaReal::osascript(const std::vector<std::string>& argumentos) const {
  return Correr(osascript_, argumentos);
}

Salida SistemaReal::open(const std::vector<std::string>& argumentos) const { return Correr(open_, argumentos); }

// The id goes inside a quoted script string, so it must hold no single quote. A script that fails
// also gives false.
bool SistemaReal::enMarcha(std::string_view bundle) const {
  const Salida s = osascript(Guion(
      "ObjC.import('AppKit'); $.NSRunningApplication.runningApplicationsWithBundleIdentifier('" +
      std::string(bundle) + "').count > 0"));
  return !s.fallo && s.texto == "true";
}

bool SistemaReal::Abierto(std::string_view programa) {
  if (programa == "obsidian") return enMarcha(kIdObsidian);
  if (programa == "claude-desktop") return enMarcha(kIdClaudeDesktop);
  return false;
}

comun::Resultado<void> SistemaReal::ReiniciarClaude(const Entorno&) {
  // A program that is not running is left closed, and that counts as success.
  if (!enMarcha(kIdClaudeDesktop)) return {};
  const Salida cerrar = osascript(Guion(
      "ObjC.import('AppKit'); var l = "
      "$.NSRunningApplication.runningApplicationsWithBundleIdentifier('" +
      std::string(kIdClaudeDesktop) +
      "'); for (var i = 0; i < l.count; i++) l.objectAtIndex(i).terminate; true"));
  if (cerrar.fallo) {
    return std::unexpected(comun::Error::Envolver(
        "no he podido pedirle a Claude Desktop que se cierre: " + cerrar.fallo->Texto(), *cerrar.fallo));
  }
  // terminate only asks, so the exit is polled: at most 100 pauses, which with a pause of 100 ms
  // makes 10 s plus the time of the checks. Opening it earlier would just bring the closing
  // program forward.
  for (int esperas = 0; enMarcha(kIdClaudeDesktop); ++esperas) {
    if (esperas == kEsperasMaximas) {
      return comun::Falla("Claude Desktop no se ha cerrado: ciérralo tú, con ⌘Q, y vuelve a abrirlo");
    }
    std::this_thread::sleep_for(espera_);
  }
  const Salida abrir = open({"-b", std::string(kIdClaudeDesktop)});
  if (abrir.fallo) {
    return std::unexpected(comun::Error::Envolver(
        "se ha cerrado, pero no he podido abrirlo otra vez: ábrelo tú (" + abrir.fallo->Texto() + ")",
        *abrir.fallo));
  }
  return {};
}

comun::Resultado<void> SistemaReal::MostrarEnClaude() {
  const Salida s = open({std::string(kEnlaceDePlugins)});
  if (s.fallo) return std::unexpected(*s.fallo);
  return {};
}

comun::Resultado<void> SistemaReal::Papelera(const std::string& ruta) {
  std::vector<std::string> args = Guion(
      "function run(argv) { ObjC.import('Foundation'); return "
      "$.NSFileManager.defaultManager.trashItemAtURLResultingItemURLError($.NSURL.fileURLWithPath(argv[0]), "
      "null, null); }");
  // Passed as argv[0] and not pasted into the script, so quotes in the path need no escaping.
  args.push_back(ruta);
  const Salida s = osascript(args);
  if (!s.fallo && s.texto == "true") return {};
  if (s.fallo) {
    return std::unexpected(
        comun::Error::Envolver("el Finder no la ha aceptado: " + s.texto + " " + s.fallo->Texto(), *s.fallo));
  }
  return comun::Falla("el Finder no la ha aceptado: " + s.texto);
}

}  // namespace listo
