// Script windows: the cache folder, the single-window lock with its
// bring-to-front request, the scripts written there and run by the system's
// scripting host, and the loop that speaks with a running script one JSON
// line at a time (pages down, events up). The canvas window (`AbrirLienzo`)
// drives any page controller; the devices window is built on the same loop.
// One-shot scripts (the dialogs) run through `osascript`.
//
// Every descriptor is close-on-exec; the scripting host is the one of the
// table of system programs (mac/herramientas.h).
//
// Thread safety: a window's loop runs on the thread that opened it; its
// Lienzo's EnHilo may be called from any thread, also after the window
// ended (it then returns at once). The test hooks' switch is set once at
// start-up.
#ifndef KOBREL_VENTANAS_GUION_H_
#define KOBREL_VENTANAS_GUION_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "comun/descriptor.h"
#include "comun/error.h"
#include "comun/proceso.h"
#include "ventanas/lienzo.h"
#include "ventanas/registros.h"

namespace ventanas {

// What the devices pages say after a copy that worked.
extern const std::string kCopiadas;

// The test hooks of the page script (KOBREL_VENTANA_ESPEJO and
// KOBREL_VENTANA_ORDENES) work in development builds only: otherwise both
// are removed from the script's environment and no mirror is removed.
void UsarGanchosDePrueba(bool si);

// The program's cache folder (Library/Caches/Kobrel in the home folder).
std::string carpetaDeCache();

// Makes the cache folder (0700) and checks that scripts may be written
// there: a real folder, not a link, owned by this user and not writable by
// group or others.
comun::Resultado<void> prepararCache(const std::string& carpeta);

// A window's lock: the open lock file (held for as long as it is open; none
// when it could not be opened), the path of the name's "-delante" request,
// and whether to go on (false: another process holds the lock).
struct Cerrojo {
  comun::Descriptor archivo;
  std::string delante;
  bool seguir = true;
};
Cerrojo cerrojoDe(std::string_view nombre);
// An exclusive lock on `fd` without waiting: 0 once taken, otherwise the
// errno of the failure (EWOULDBLOCK: another holds it).
int intentarCerrojo(int fd);
Cerrojo unaSola();  // the devices window's, "ventana"

// `texto` as a JSON string literal to paste into a script: quotes,
// backslashes and controls escaped, and <, >, &, U+2028 and U+2029 as \u.
std::string cadenaJS(std::string_view texto);

// One of the scripts the program holds: "pagina.js" (the page windows'),
// "aviso.js", "elegir.js", "carpeta.js" (the dialogs).
std::string_view guionIncrustado(std::string_view nombre);

// Runs a one-shot script ("-l JavaScript -e <guion> <argumentos...>") and
// waits for it, without a time limit and with /dev/null as its input. Its
// output without trailing line feeds; the system's error when it cannot start;
// "el programa de ventanas del sistema " + how it ended [+ ": " + stderr].
comun::Resultado<std::string> osascript(const std::string& guion, const std::vector<std::string>& argumentos);

// Writes lines to a running script's input until it is closed; a failed
// write is ignored (the end of the script's output ends the window).
class Conexion {
 public:
  explicit Conexion(int fd) : fd_(fd) {}
  void Escribir(const std::string& linea);
  void Cerrar(comun::proceso::Hijo& hijo);

 private:
  std::mutex mu_;
  int fd_;
};

// Starts the scripting host on the script file `ruta` ("-l JavaScript"),
// with pipes to its input and from its output and the test hooks as
// UsarGanchosDePrueba says. A pipe failure is returned as it is, a start
// failure as "no se puede abrir la ventana: …".
comun::Resultado<std::unique_ptr<comun::proceso::Hijo>> empezarGuion(const std::string& ruta);

// The reader of a window: hands every line of `fd` up to `maximo` bytes to
// `linea`, calls `alTerminar` at the end of the output, at a read error or
// at an over-long line, then reads and drops the rest to the end.
void leerHastaElFin(int fd, std::size_t maximo, const std::function<void(std::string_view)>& linea,
                    const std::function<void()>& alTerminar);

// The error of a script that ended before it said "lista".
comun::Error noSeAbrio(const comun::proceso::Hecho& fin);

// The handle of a running script window, for the code that drives it.
class Ventana {
 public:
  virtual ~Ventana() = default;
  // Writes one message to the script; a failed write is ignored.
  virtual void Enviar(const Mensaje& m) = 0;
  // Hands a function to the loop; false when it was not queued (the
  // window ended, or, for PonerSiCabe, the queue is full).
  virtual bool Poner(std::function<void()> f) = 0;
  virtual bool PonerSiCabe(std::function<void()> f) = 0;
  // Ends the window: the loop stops and the script is told to close.
  virtual void Cerrar() = 0;
};

// What tells one script window from another.
struct Guion {
  std::string nombre;        // of the lock and the requests: "ventana", "lienzo"
  std::string archivo;       // the script's file: "ventana.js", "lienzo.js"
  bool conTitulo = false;    // the script starts with "var TITULO = "
  std::string titulo;
  std::string paleta;
  std::size_t sitio = 64;    // room in the queue of functions
  std::chrono::milliseconds cada{0};  // a second timer (0: none)
  // On the loop's thread: the script is ready ("lista"), another event, the
  // second timer.
  std::function<void(std::shared_ptr<Ventana>)> alEstarLista;
  std::function<void(const Suceso&)> alSuceso;
  std::function<void()> alPasar;
};

// Opens the window and runs it until it ends. When another window of that
// name is open, asks it to the front and returns at once without error.
comun::Resultado<void> correrVentana(const Guion& guion);

// The canvas window, titled "Kobrel · " and `titulo`, in palette `paleta`,
// driving `controlador` until it closes.
comun::Resultado<void> AbrirLienzo(const std::string& titulo, const std::string& paleta,
                                   Controlador& controlador);

}  // namespace ventanas

#endif  // KOBREL_VENTANAS_GUION_H_
