// The app window: a system window with a web view, made by the script
// "web.js" that the program writes to its cache folder and runs with the
// scripting host. The view shows a local folder over the "kobrel:" scheme;
// the page and the program exchange texts, one JSON line each way.
//
// Lines down ("enviar", "copiar", "delante", "cerrar") are written with their
// keys in alphabetical order; lines up ("lista", "mensaje", "cerrarPedido",
// "cerrada") may be as long as 64 MiB. Other processes reach an open window
// through files beside its lock: N-delante (to the front), N-llamada (its
// content to `AlLlamar`), N-cerrar (close without asking), looked at once a
// second in that order.
//
// The person's close never closes the window by itself: the script asks, and
// the window closes only when `SePuedeCerrar` allows it; `Cerrar` and a close
// request never ask.
//
// Thread safety: AbrirWeb runs its loop on the calling thread, where every
// function of the options runs. The control handle's functions may be called
// from any thread and after the window ended (they then do nothing); EnHilo
// waits while 64 functions are pending. Other processes find and close the
// window with abierta and CerrarAbierta (ventanas/abierta.h).
#ifndef KOBREL_VENTANAS_WEB_H_
#define KOBREL_VENTANAS_WEB_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "comun/error.h"
#include "ventanas/abierta.h"

namespace ventanas {

// The handle an open app window gives its host.
struct ControlWeb {
  // Hands one JSON text to the page's `kobrelRecibir`.
  std::function<void(const std::string&)> Enviar;
  // Runs the function on the window's loop thread.
  std::function<void(std::function<void()>)> EnHilo;
  std::function<void()> Cerrar;
  std::function<void()> Delante;
  // Puts the text on this computer's clipboard, marked as concealed; always
  // reports success (the script gives no answer).
  std::function<comun::Resultado<void>(const std::string&)> Copiar;
  std::uintptr_t Ventana = 0;
};

struct OpcionesWeb {
  std::string Nombre;   // of the lock and the request files
  std::string Titulo;
  std::string Carpeta;  // the folder served, absolute
  std::string Pagina;   // the start page, relative to the folder
  std::string Datos;    // not read on this system
  long long Ancho = 0;
  long long Alto = 0;
  std::string Fondo;    // "#rrggbb"
  std::string Icono;    // not read on this system
  long long Depuracion = 0;
  std::function<void(const std::string&)> AlMensaje;
  std::function<void(const std::string&)> AbrirEnlace;  // not called on this system
  std::function<void(ControlWeb)> Empezar;
  std::function<void(const std::string&)> AlLlamar;
  std::function<bool()> SePuedeCerrar;
};

// Opens the window and returns when it has closed. When a window of that
// name is open in another process, asks it to the front and returns at once
// without error.
comun::Resultado<void> AbrirWeb(OpcionesWeb o);

// The "var CONFIG = " line that starts "web.js".
comun::Resultado<std::string> configuracionWeb(const OpcionesWeb& o);

}  // namespace ventanas

#endif  // KOBREL_VENTANAS_WEB_H_
