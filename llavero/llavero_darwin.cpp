/*
 * Turns reading, writing and deleting the stored code into runs of the command-line tool at
 * `programa_`, and maps how each run ended to a result. All three operations first check that the
 * tool can be executed, then build an order, run it and look at signal and exit status together.
 * Reading and deleting name the item through arguments, while a write goes through `probar`, which
 * sends a command line on standard input and then calls `Leer` to compare. The bytes travel as
 * hexadecimal text in both directions.
 */
#include "llavero/llavero_darwin.h"

#include <unistd.h>

#include <optional>

#include "comun/hex.h"
#include "comun/proceso.h"
#include "comun/unicode.h"
#include "red/tapar.h"

namespace llavero {

namespace {

// The failure of a run that did not end with status 0: how it ended
// (comun::proceso::TextoDelFin), or why it could not run.
std::string Fallo(const comun::Resultado<comun::proceso::Hecho>& hecho) {
  return hecho ? comun::proceso::TextoDelFin(*hecho) : hecho.error().Texto();
}

// A computer without the keychain tool (any system but macOS) is told so,
// not what running a missing path gave.
std::optional<comun::Error> SinHerramienta(const std::string& programa, std::string_view que) {
  // A file that exists but may not be executed counts as missing too. An empty result means the
  // caller can go on.
  if (::access(programa.c_str(), X_OK) == 0) return std::nullopt;
  return comun::Error(std::string(que) + ": este ordenador no tiene security, la orden del Llavero de macOS");
}

constexpr std::string_view kAlLeer = "no puedo leer el código en el Llavero";
constexpr std::string_view kAlGuardar = "no puedo guardar el código en el Llavero";
constexpr std::string_view kAlBorrar = "no puedo borrar el código del Llavero";

}  // namespace

// With service "Kobrel/boveda", hex "00ab" and no comment this gives "add-generic-password -U -s
// Kobrel/boveda -a Kobrel -l Kobrel/boveda -w 00ab\n". The comment is quoted because it has
// spaces; the service goes in bare, so it must hold no spaces or quotes.
std::string lineaDeGuardar(std::string_view servicio, std::string_view hex, bool conComentario) {
  std::string linea = "add-generic-password -U -s " + std::string(servicio) + " -a " + std::string(kCuenta) +
                      " -l " + std::string(servicio);
  if (conComentario) linea += " -j \"" + std::string(kComentario) + "\"";
  linea += " -w " + std::string(hex) + "\n";
  return linea;
}

comun::Resultado<std::string> sistema::Leer() {
  if (auto falta = SinHerramienta(programa_, kAlLeer)) return std::unexpected(*falta);
  // Standard input stays /dev/null: the tool never reads our caller's streams.
  comun::proceso::Orden orden{
      .programa = programa_,
      .argumentos = {"find-generic-password", "-s", servicio_, "-a", std::string(kCuenta), "-w"},
      .maximoSalida = 64 * 1024};
  auto hecho = comun::proceso::Ejecutar(orden);
  if (hecho && hecho->senal == 0 && hecho->codigo == 0) {
    // The output ends in a newline that is not part of the code.
    auto bytes = comun::hex::Decodificar(comun::unicode::Recortar(hecho->salida));
    // The decoder's own reason is dropped, so no piece of the stored text gets into the message.
    if (!bytes) return comun::Falla("el código del Llavero no se entiende");
    return *bytes;
  }
  // Kept apart from the other failures, so that callers can tell an empty keychain from one that
  // did not answer.
  if (hecho && hecho->senal == 0 && hecho->codigo == kNoEsta) {
    return std::unexpected(comun::Error(ErrNoHay.nombre, &ErrNoHay));
  }
  // Trimming works on the joined text: "  acceso denegado\n" plus the way the run ended loses its
  // outer blanks but keeps the newline in the middle.
  const std::string errores = hecho ? hecho->errores : std::string();
  return comun::Falla(std::string(kAlLeer) + ": " +
                      std::string(comun::unicode::Recortar(errores + " " + Fallo(hecho))));
}

bool sistema::probar(const std::string& datos, bool conComentario, std::string& salida) {
  const std::string hex = comun::hex::Codificar(datos);
  comun::proceso::Orden orden{.programa = programa_,
                              .argumentos = {"-i"},
                              .entrada = lineaDeGuardar(servicio_, hex, conComentario),
                              .maximoSalida = 64 * 1024,
                              .juntarErrores = true};
  auto hecho = comun::proceso::Ejecutar(orden);
  // The code is cut out here, before the text leaves this method, because the tool may echo the
  // line it was given.
  salida = hecho ? std::string(comun::unicode::Recortar(red::Tapar(hecho->salida, hex))) : std::string();
  const bool corrio = hecho && hecho->senal == 0 && hecho->codigo == 0;
  // Runs even when the write failed, so each try costs two runs of the tool.
  auto leido = Leer();
  return corrio && leido && *leido == datos;
}

comun::Resultado<void> sistema::Guardar(const std::string& datos) {
  // Empty bytes would leave "-w" with no value on the command line.
  if (datos.empty()) return comun::Falla("no se guarda un código vacío");
  if (auto falta = SinHerramienta(programa_, kAlGuardar)) return std::unexpected(*falta);
  std::string salida;
  if (probar(datos, true, salida)) return {};
  // Overwrites `salida`, so the error below carries what the second try printed.
  if (probar(datos, false, salida)) return {};
  return comun::Falla(std::string(kAlGuardar) + ": " + salida);
}

comun::Resultado<void> sistema::Borrar() {
  if (auto falta = SinHerramienta(programa_, kAlBorrar)) return std::unexpected(*falta);
  comun::proceso::Orden orden{.programa = programa_,
                              .argumentos = {"delete-generic-password", "-s", servicio_, "-a", std::string(kCuenta)},
                              .maximoSalida = 64 * 1024,
                              .juntarErrores = true};
  auto hecho = comun::proceso::Ejecutar(orden);
  // A missing item is already the wanted end state, so deleting twice succeeds.
  if (hecho && hecho->senal == 0 && (hecho->codigo == 0 || hecho->codigo == kNoEsta)) return {};
  const std::string salida = hecho ? hecho->salida : std::string();
  return comun::Falla(std::string(kAlBorrar) + ": " +
                      std::string(comun::unicode::Recortar(salida + " " + Fallo(hecho))));
}

}  // namespace llavero
