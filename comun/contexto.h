// A cancellation context for long operations (network requests above all):
// a flag that any thread may raise, and an optional deadline. Copies share the same flag, so cancelling one cancels them all;
// ConPlazo derives a context with a nearer deadline that still follows the
// parent's flag.
//
// Thread safety: every operation may be called from any thread.
#ifndef KOBREL_COMUN_CONTEXTO_H_
#define KOBREL_COMUN_CONTEXTO_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "comun/error.h"

namespace comun {

// Kinds of the context's own errors: "se ha cancelado" (the flag was raised)
// and "se ha acabado el tiempo" (the deadline passed).
extern const Clase ErrCancelado;
extern const Clase ErrPlazoVencido;

class Contexto {
 public:
  using Reloj = std::chrono::steady_clock;

  // A context that is never cancelled and has no deadline until Cancelar.
  Contexto();

  // A context that follows this one and also ends `limite` from now (the
  // nearer of the two deadlines counts). Cancelling it leaves this one alone.
  Contexto ConPlazo(Reloj::duration limite) const;

  // Raises the flag: every copy and every derived context is cancelled.
  void Cancelar() const;

  // The deadline, if any.
  std::optional<Reloj::time_point> Plazo() const { return plazo_; }

  // No error while the context goes on; otherwise the error of its end
  // (cancelled or deadline exceeded).
  Resultado<void> Vigente() const;

 private:
  // The context's own flag first, then its ancestors' flags.
  std::vector<std::shared_ptr<std::atomic<bool>>> banderas_;
  std::optional<Reloj::time_point> plazo_;
};

Error ErrorCancelado();
Error ErrorPlazoVencido();

}  // namespace comun

#endif  // KOBREL_COMUN_CONTEXTO_H_
