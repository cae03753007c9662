// The pages of "Tus dispositivos" as a state machine that draws through any
// surface: which page is shown, what each button does, which operation of
// the devices table runs (on the surface's thread, or in the background with
// the page busy) and what the person reads afterwards. The devices window
// drives `paginas` directly with hooks of its own; a canvas of the app
// window drives it through `ControlDeDispositivos`.
//
// The 12 words are a secret: they go only into pages and "copiar" messages,
// never into an error or a log.
//
// Thread safety: a `paginas` is touched only on its surface's thread (events,
// pages, the refresh, the completions of background jobs and the progress of
// a code change, through `adelanto`). A background job runs on a thread of
// its own, with its inputs taken when the button was pressed. At most one
// runs at a time, since events are dropped while one runs.
#ifndef KOBREL_VENTANAS_PAGINAS_DE_DISPOSITIVOS_H_
#define KOBREL_VENTANAS_PAGINAS_DE_DISPOSITIVOS_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comun/error.h"
#include "ventanas/dispositivos.h"
#include "ventanas/lienzo.h"
#include "ventanas/registros.h"

namespace ventanas {

// The state of one run of the pages. Make it with std::make_shared: jobs and
// completions keep it alive until they are done.
struct paginas : std::enable_shared_from_this<paginas> {
  // A background job, and what runs on the surface's thread with its result.
  using Trabajo = std::function<comun::Resultado<std::string>()>;
  using Final = std::function<void(comun::Resultado<std::string>)>;

  // The last contents of the boxes "almacen" and "palabras".
  struct Escrito {
    std::string almacen;
    std::string palabras;
  };

  Dispositivos d;        // the table and its opening options
  std::string pagina;    // the page shown last; empty before the first
  std::string aviso;     // shown once at the top of the next page with a place for it
  bool otro = false;     // the person uses a storage address of their own
  bool ocupado = false;  // a background job runs: every event is dropped
  Escrito escrito;
  bool perdido = false;  // this device lost its code: "codigo" starts over with a new one
  std::function<void(const Mensaje&)> enviar;
  std::function<void(Trabajo, Final)> enFondo;  // the job on its own thread, the end on the surface's
  std::function<void()> cerrar;
  std::function<void(std::function<void()>)> adelanto;  // may be empty
  std::vector<std::string> nuevas;  // the words of the prepared new code

  // Builds and sends page `nombre` (empty: "activa" or "inicio" by the status).
  void irA(std::string nombre);
  // One event of the surface, other than "lista" and "cerrada".
  void atender(const Suceso& s);
  // Runs `trabajo` in the background with the busy text `texto`; then shows
  // `exito` or, after a failure, `fallo`.
  void enMarcha(std::string texto, Trabajo trabajo, std::string exito, std::string fallo);
  // Runs `f` on the surface's thread, or at once without `adelanto`.
  void adelantar(std::function<void()> f);
  // Sends the summary again while "activa" shows and nothing runs.
  void refrescar();

 private:
  void pulsar(const std::string& id);
  std::string direccion() const;  // the typed address when `otro`, else empty
  void terminar(const comun::Resultado<std::string>& r, const std::string& exito, const std::string& fallo);
};

// The devices pages as a page controller for any surface.
class ControlDeDispositivos : public Controlador, public Refrescable {
 public:
  explicit ControlDeDispositivos(Dispositivos d) : d(std::move(d)) {}

  // Hands the event to the pages; nothing before Empezar.
  void Atender(const Suceso& s) override;
  // New pages on `l`, replacing any earlier ones, at the table's first page.
  void Empezar(std::shared_ptr<Lienzo> l) override;
  // The 5-second refresh of the summary; nothing before Empezar.
  void Refrescar() override;

 private:
  Dispositivos d;
  std::shared_ptr<paginas> v;
};

}  // namespace ventanas

#endif  // KOBREL_VENTANAS_PAGINAS_DE_DISPOSITIVOS_H_
