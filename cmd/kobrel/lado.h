// The extension's side files beside the settings, which let the bridge
// processes and the app window's process know about the extension without
// talking to each other:
//   extension.json  {"contacto": {"version", "navegador", "cuando"},
//                    "informe": <the report's JSON>, "informeCuando"}
//   encargo.json    {"web", "tipo", "conMemoria", "cuando"}
// both indented with two spaces and a final line feed, instants in RFC 3339
// UTC with fractional seconds. Writers replace a file whole (a temporary
// "<name>.nuevo-<number>", 0600, renamed over it); an errand is claimed by
// renaming it to "encargo.json.tomado-<pid>", so one process owns it.
// Also here: opening a web address in the person's browser.
//
// Thread safety: no lock is taken; processes meet only through renames, so a
// reader sees an old or a new file whole, and of two edits at once of
// extension.json the later rename wins.
#ifndef KOBREL_CMD_KOBREL_LADO_H_
#define KOBREL_CMD_KOBREL_LADO_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "comun/error.h"
#include "comun/tiempo.h"
#include "puente/respuesta.h"

namespace kobrel {

struct contacto {
  std::string Version;    // "version"
  std::string Navegador;  // "navegador": the browser's app folder; left out when empty
  comun::tiempo::Instante Cuando;  // "cuando"
};

struct deLaExtension {
  std::optional<contacto> Contacto;    // "contacto"
  std::optional<std::string> Informe;  // "informe": JSON text, as the extension sent it
  comun::tiempo::Instante InformeCuando;  // "informeCuando", written with "informe"
};

struct encargo {
  std::string Web;   // "web": the chat site, or "claude-ajustes"
  std::string Tipo;  // "tipo": "entrevista" or "preferencias"
  bool ConMemoria = false;  // "conMemoria"; left out when false
  comun::tiempo::Instante Cuando;  // "cuando"
};

// `nombre` in the folder of the settings file.
comun::Resultado<std::string> rutaAlLadoDeLosAjustes(std::string_view nombre);

// extension.json; missing or damaged reads as the empty record.
comun::Resultado<deLaExtension> leerDeLaExtension();

// Writes `json` and a line feed to `ruta` atomically: a new temporary file
// beside it, fsynced, renamed over it once. The file is left with mode 0600.
comun::Resultado<void> guardarJSON(const std::string& ruta, std::string_view json);

// Reads extension.json, applies `cambio` and writes it back whole.
comun::Resultado<void> cambiarDeLaExtension(const std::function<void(deLaExtension&)>& cambio);

// The bridge's hook on "hola": records the version and the browser that
// started this process (looked for once per process), at most once an hour
// while neither changes.
void apuntarContacto(const std::string& version);

// The bridge's hook on "informe": one complete JSON value of at most
// 262,144 bytes, stored as that value.
comun::Resultado<void> apuntarInforme(const std::optional<std::string>& informe);

// Leaves an errand for the extension, replacing any earlier one.
comun::Resultado<void> encargar(encargo e);

// The bridge's hook on "encargo": the errand for `web`, taken once:
// {"conMemoria", "tipo"}, or {} when there is none for that site. An errand
// older than 30 minutes is dropped; one for another site is put back.
comun::Resultado<puente::Objeto> tomarEncargo(const std::string& web);

// What opening a page gave: the browser asked, and its failure.
struct Abierta {
  std::string navegador;  // "Chrome", ..., "el de la prueba"; empty when none was asked
  std::optional<comun::Error> fallo;
};

// Opens an http or https address in the browser where the extension lives,
// else the default browser when it is a known one, else Chrome, else Edge.
Abierta abrirEnElNavegador(const std::string& direccion);

// Development builds: the file KOBREL_NAVEGADOR_PRUEBA names, where opened
// addresses are written instead, one a line; "" otherwise.
std::string navegadorDePrueba();

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_LADO_H_
