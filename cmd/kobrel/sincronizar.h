// The background sync process (`kobrel sincronizar`): one per settings
// file, held by a single-instance lock for its whole life; its log
// "registro.txt" in the device folder; the check between cycles that ends it
// when the app was uninstalled or updated; and the operations through which
// other roles start it.
//
// Log line: "YYYY-MM-DD HH:MM:SS <message>\n" in local time, written as one
// write on a descriptor opened for appending. At start a log larger than
// 524,288 bytes is cut to its last 131,072 bytes (at a byte, not a line).
//
// Thread safety: the process runs on one thread; the functions here are
// called from one thread at a time.
#ifndef KOBREL_CMD_KOBREL_SINCRONIZAR_H_
#define KOBREL_CMD_KOBREL_SINCRONIZAR_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "comun/error.h"
#include "comun/tiempo.h"

namespace kobrel {

// A write-and-close stream.
class Flujo {
 public:
  virtual ~Flujo() = default;
  virtual void Escribir(std::string_view datos) = 0;
  virtual void Cerrar() = 0;
};

// Passes writes on to `Writer`; closing does nothing.
class nopCloser : public Flujo {
 public:
  explicit nopCloser(std::function<void(std::string_view)> writer) : Writer(std::move(writer)) {}
  void Escribir(std::string_view datos) override {
    if (Writer) Writer(datos);
  }
  void Cerrar() override {}
  std::function<void(std::string_view)> Writer;
};

inline constexpr long long kRegistroMaximo = 524288;
inline constexpr long long kRegistroQueQueda = 131072;

// "KobrelSincronizacion", or "KobrelSincronizacion-<Huella of KOBREL_AJUSTES>"
// when that variable is set and not empty.
std::string nombreDeLaSincronizacion();

// The file's modification time; the zero time when it cannot be examined.
comun::tiempo::Instante fechaDe(const std::string& ruta);

// The log, opened and trimmed; a discarding stream when it cannot be opened.
std::unique_ptr<Flujo> abrirRegistro();

// The most of a message one log line keeps: a longer one is cut on a
// character boundary and ends in "…", so a pass that fails again and again
// adds at most this much each time.
inline constexpr std::size_t kMensajeMaximo = 4096;

// One log line of `mensaje` at `cuando` (local time), with its line feed.
std::string lineaDelRegistro(const comun::tiempo::Instante& cuando, std::string_view mensaje);

// The program file background sync and the detached devices window run:
// this executable when KOBREL_AJUSTES is set, else the one AI programs are
// told to start (normally the installed copy).
comun::Resultado<std::string> programaDeLaApp();

// Makes sure the background process runs now and at every login (no launch
// agent when KOBREL_AJUSTES is set). A process already running is no error.
comun::Resultado<void> arrancarSincronizacion();

// After a failed activation or join: starts the process when the device
// still syncs. Reports nothing.
void seguirSiQuedoActiva();

// At the start of a bridge or the app window of the installed program: the
// device gets its code, and a syncing device its background process.
void alArrancarElPuente();

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_SINCRONIZAR_H_
