// The app window (`kobrel ventana`): a web view that shows the control panel
// from the page folder and talks to it through one message channel.
//
// Channel: every message is the text of one JSON object. Requests come from
// the page ({"id", "op", ...}); "lienzo", "delante", "cerrar" and "ventana"
// are answered by the window at once, the window operations ("abrir",
// "tienda", "listoHay", "abrirChat", "extension", "ponerPreferencias") on a
// thread of their own each, and everything else by the window's own bridge
// session, one request at a time in arrival order. Replies carry the
// request's "id" exactly as it came (null when absent); pushes carry
// "empuje": "lienzo" (a canvas page), "ir" (a part to show) or "aviso".
// Replies and pushes are objects written with their keys in byte order.
//
// Thread safety: `recibir`, `empezar`, `llamada`, `sePuedeCerrar` and every
// canvas operation run on the window's thread, which alone touches the
// canvases and sends to the page. The bridge worker, the refresh ticker and
// the window operations run on threads of their own and hand their results
// to the window's thread through `ventanas::ControlWeb::EnHilo`.
#ifndef KOBREL_CMD_KOBREL_VENTANA_H_
#define KOBREL_CMD_KOBREL_VENTANA_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "comun/error.h"
#include "puente/respuesta.h"
#include "puente/sesion.h"
#include "ventanas/lienzo.h"
#include "ventanas/web.h"

namespace kobrel {

// --- Tables, filled when the program starts --------------------------------

// The chat keys, as the extension and the panel name the chat sites:
// "chatgpt", "claude", "gemini", "grok", "deepseek".
const std::vector<std::string>& websConocidas();

// Chat key -> the https address where a new chat of that site starts.
const std::map<std::string, std::string>& chatsDeLasWebs();

// The operations the window runs on threads of their own.
const std::vector<std::string>& opsDeLaVentana();

// The parts of the panel: "inicio", "memoria", "ias", "dispositivos",
// "ajustes", "primera", "listo".
const std::vector<std::string>& partesDelPanel();

// Addresses of this deployment.
inline constexpr std::string_view kAjustesDeClaude = "https://claude.ai/settings/account";

// --- The window --------------------------------------------------------------

// The folder "ventana" beside the settings file (for the installed program
// without KOBREL_AJUSTES, in the state folder); it holds "pagina" and "datos".
comun::Resultado<std::string> dirDeLaVentana();

// The web inspector's port: 0 in a release; in a development build the
// integer in KOBREL_VENTANA_DEPURAR, 0 when unset or not a number.
long long puertoDeDepuracion();

// One request of the page. Keys are matched without regard to letter case;
// a value of the wrong type makes the whole request unreadable.
struct peticionDeLaVentana {
  std::optional<std::string> ID;      // "id", raw JSON as sent
  std::string Op;                     // "op"
  std::string Lienzo;                 // "lienzo"
  std::string Pagina;                 // "pagina"
  bool Cerrar = false;                // "cerrar"
  std::optional<std::string> Suceso;  // "suceso", raw JSON as sent
  std::string Direccion;              // "direccion"
  std::string Web;                    // "web"
  std::optional<bool> ConMemoria;     // "encargo": set when an errand object came, its "conMemoria"
  std::string Navegador;              // "navegador"
  std::string Texto;                  // "texto": what "copiar" puts on the clipboard
};

// The request, or nothing when the text is no request.
std::optional<peticionDeLaVentana> leerPeticion(std::string_view texto);

// The window operations: the result object, or the error for the reply.
comun::Resultado<puente::Objeto> hacerEnLaVentana(const peticionDeLaVentana& p);
comun::Resultado<puente::Objeto> abrirLaTienda(const std::string& navegador);
// The same at the store page `tienda` (paginaDeLaTienda() above, or a
// test's); no page is the sentence that there is no published extension.
comun::Resultado<puente::Objeto> abrirLaTiendaEn(const std::string& navegador, const std::string& tienda);

// What the refresh ticker waits on between ticks.
class Reloj {
 public:
  virtual ~Reloj() = default;
  // Waits `d`; false when `Parar` came first (or had come before).
  virtual bool Esperar(std::chrono::milliseconds d) = 0;
  virtual void Parar() = 0;
};
std::shared_ptr<Reloj> relojDelSistema();

// The controller of a canvas: "listo" or "dispositivos" with its first page
// and whether it closes by itself; nothing for another name or when it
// cannot be made.
using Controladores = std::function<std::shared_ptr<ventanas::Controlador>(
    const std::string& nombre, const std::string& pagina, bool cerrar)>;
std::shared_ptr<ventanas::Controlador> controladorDelLienzo(const std::string& nombre, const std::string& pagina,
                                                            bool cerrar);

// One canvas open in the page.
struct lienzo {
  std::string nombre;
  std::shared_ptr<ventanas::Controlador> ctl;
  bool ocupado = false;
};

class ventanaDeKobrel : public std::enable_shared_from_this<ventanaDeKobrel> {
 public:
  struct Opciones {
    std::string parte;
    std::string pagina;
    puente::Opciones puente;
    std::shared_ptr<Reloj> reloj;         // the system's when empty
    Controladores controladores;          // controladorDelLienzo when empty
    std::chrono::milliseconds tic{5000};  // between two refreshes
  };
  static constexpr std::size_t kCola = 64;

  // Starts the bridge worker.
  static std::shared_ptr<ventanaDeKobrel> Nueva(Opciones o);
  ~ventanaDeKobrel();

  // The window's callbacks.
  void recibir(const std::string& texto);
  void empezar(ventanas::ControlWeb c);
  void llamada(const std::string& texto);
  bool sePuedeCerrar();

  // After the window: closes the bridge queue and stops the ticker, then
  // waits for the operations still running (their replies go to the ended
  // window's queue, which drops them), the worker (after the request it is
  // answering) and the ticker. Nothing of the window outlives it, so the
  // process may end right after.
  void terminar();

  // The control kept at `empezar` (for the folder picker's parent window).
  std::uintptr_t ventana() const;

  // For tests: the canvases open now.
  const std::map<std::string, std::shared_ptr<kobrel::lienzo>>& lienzos() const { return lienzos_; }

  // The reply to a window request: the result, or {"error"}, with "id".
  void responder(const std::optional<std::string>& id, const comun::Resultado<puente::Objeto>& r);
  void empujar(const puente::Objeto& o);

  comun::Resultado<puente::Objeto> hacer(const peticionDeLaVentana& p) { return hacerEnLaVentana(p); }

 private:
  explicit ventanaDeKobrel(Opciones o);

  void lienzo(const peticionDeLaVentana& p);
  void nuevoLienzo(const std::string& nombre, const std::string& pagina, bool cerrar);
  void delLienzo(const std::shared_ptr<kobrel::lienzo>& l, const ventanas::Mensaje& m);
  void finDelLienzo(const std::shared_ptr<kobrel::lienzo>& l);
  void refrescar();
  void enviar(const std::string& texto);

  // The bridge queue: false when it has been closed.
  bool poner(std::string texto);
  std::optional<std::string> tomar();
  void trabajar();

  friend class lienzoDeLaVentana;

  const std::string parte_;
  const std::string pagina_;
  ventanas::ControlWeb c_;
  bool empezada_ = false;
  std::atomic<std::uintptr_t> ventana_{0};
  puente::Sesion sesion_;
  std::map<std::string, std::shared_ptr<kobrel::lienzo>> lienzos_;
  Controladores controladores_;
  std::shared_ptr<Reloj> reloj_;
  const std::chrono::milliseconds tic_;

  std::mutex mu_;
  std::condition_variable cambio_;
  std::deque<std::string> cola_;
  bool cerrada_ = false;
  int operaciones_ = 0;  // window operations running on threads of their own

  std::thread trabajador_;
  std::thread ticker_;
};

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_VENTANA_H_
