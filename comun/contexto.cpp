/*
 * Cancelling raises only the context's own flag, while checking reads that flag and its
 * ancestors', so cancellation travels down to derived contexts and not up.
 */
#include "comun/contexto.h"

namespace comun {

const Clase ErrCancelado{"context canceled"};
const Clase ErrPlazoVencido{"context deadline exceeded"};

Error ErrorCancelado() { return Error("se ha cancelado", &ErrCancelado); }
Error ErrorPlazoVencido() { return Error("se ha acabado el tiempo", &ErrPlazoVencido); }

Contexto::Contexto() : banderas_{std::make_shared<std::atomic<bool>>(false)} {}

Contexto Contexto::ConPlazo(Reloj::duration limite) const {
  Contexto hijo;
  // The constructor has already put the child's own flag first; the parent's must go behind it,
  // because Cancelar raises front().
  hijo.banderas_.insert(hijo.banderas_.end(), banderas_.begin(), banderas_.end());
  const auto fin = Reloj::now() + limite;
  hijo.plazo_ = plazo_ && *plazo_ < fin ? *plazo_ : fin;
  return hijo;
}

void Contexto::Cancelar() const { banderas_.front()->store(true); }

Resultado<void> Contexto::Vigente() const {
  // Flags are checked before the deadline, so a context both cancelled and expired reports the
  // cancellation.
  for (const auto& b : banderas_) {
    if (b->load()) return std::unexpected(ErrorCancelado());
  }
  if (plazo_ && Reloj::now() >= *plazo_) return std::unexpected(ErrorPlazoVencido());
  return {};
}

}  // namespace comun
