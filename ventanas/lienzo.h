// The two sides of a page: the handle a controller draws through (`Lienzo`)
// and the interface every page controller implements (`Controlador`).
//
// Thread safety: a surface calls `Empezar` and `Atender` on its own thread,
// and the controller calls `Enviar` and `Cerrar` on that thread too; `EnHilo`
// may be called from any thread. Background work keeps its own copy of the
// shared handle, since it may outlive the call that started it.
#ifndef KOBREL_VENTANAS_LIENZO_H_
#define KOBREL_VENTANAS_LIENZO_H_

#include <functional>
#include <memory>

#include "ventanas/registros.h"

namespace ventanas {

class Lienzo {
 public:
  virtual ~Lienzo() = default;
  // Shows or changes the page; answers come as events.
  virtual void Enviar(const Mensaje& m) = 0;
  // Runs `f` on the surface's thread after what that thread is doing now.
  // It waits while the surface's queue is full, and returns at once, without
  // running `f`, once the surface has ended.
  virtual void EnHilo(std::function<void()> f) = 0;
  // The controller is done: the surface ends and the window goes away.
  virtual void Cerrar() = 0;
};

class Controlador {
 public:
  virtual ~Controlador() = default;
  // One event from the surface, other than "lista" and "cerrada".
  virtual void Atender(const Suceso& s) = 0;
  // The surface is ready: keep the handle and send the first page.
  virtual void Empezar(std::shared_ptr<Lienzo> lienzo) = 0;
};

// A controller whose pages show something that changes by itself, asked to
// show it again now and then (on the surface's thread).
class Refrescable {
 public:
  virtual ~Refrescable() = default;
  virtual void Refrescar() = 0;
};

}  // namespace ventanas

#endif  // KOBREL_VENTANAS_LIENZO_H_
