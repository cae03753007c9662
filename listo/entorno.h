// The set-up assistant's environment and its desktop actions.
//
// Every operation of the assistant works for one `Entorno`: where the Kobrel
// folder, the person's folders, Obsidian's vault list, the state file and
// the backups are, which language and version to use, which clock to read
// and which desktop actions to call. The command part fills it; nothing in
// this package changes it. The desktop actions sit behind `Sistema`, so the
// assistant runs the same against the real desktop (`SistemaReal`) and
// against a test double.
//
// Thread safety: an Entorno is a value; copies may be used from any thread.
// A Sistema's thread safety is stated by each implementation.
#ifndef KOBREL_LISTO_ENTORNO_H_
#define KOBREL_LISTO_ENTORNO_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "comun/error.h"
#include "comun/tiempo.h"
#include "conectar/entorno.h"

namespace listo {

struct Entorno;

// The pause after Claude Desktop has been restarted, before its plugin page
// is opened.
inline constexpr std::chrono::milliseconds kPausaTrasReiniciar{6000};

// The desktop actions the assistant needs.
class Sistema {
 public:
  virtual ~Sistema() = default;
  // Whether the program ("obsidian" or "claude-desktop") is running now.
  virtual bool Abierto(std::string_view programa) = 0;
  // Opens Claude Desktop at its plugin settings.
  virtual comun::Resultado<void> MostrarEnClaude() = 0;
  // Moves the file or folder to the Trash.
  virtual comun::Resultado<void> Papelera(const std::string& ruta) = 0;
  // Quits Claude Desktop when it runs, waits until it has gone and opens it again.
  virtual comun::Resultado<void> ReiniciarClaude(const Entorno& entorno) = 0;
};

struct Entorno {
  std::string Carpeta;            // the Kobrel memory folder, as the settings name it
  std::string Casa;               // the person's home folder (may be empty)
  std::string Documentos;         // the person's Documents folder (may be empty)
  std::string Obsidian;           // Obsidian's vault list "obsidian.json"
  conectar::Entorno Programas;    // the connection part's environment, handed on
  std::string Idioma;             // "es" or "en", for texts written for AI programs
  std::string Estado;             // the state file "listo.json"
  std::string Copias;             // the backups folder beside the settings file
  std::string Descargas;          // the person's downloads folder
  std::string Version;            // the program's version
  std::function<comun::tiempo::Instante()> Ahora;  // the clock; the system's when empty
  std::shared_ptr<listo::Sistema> Sistema;         // the desktop actions; may be absent

  // What `Ahora` gives, or the system's current local time when it is unset.
  comun::tiempo::Instante ahora() const;
};

}  // namespace listo

#endif  // KOBREL_LISTO_ENTORNO_H_
