// A recording app-window control for tests of the window's host: what the
// host sends, copies, brings to the front and closes is kept, and functions
// handed to the window's thread wait until the test runs them on its own
// thread (`CorrerHasta`), as the window's loop would.
#ifndef KOBREL_PRUEBAS_VENTANAS_CONTROL_GRABADO_H_
#define KOBREL_PRUEBAS_VENTANAS_CONTROL_GRABADO_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ventanas/web.h"

namespace pruebas {

class ControlGrabado {
 public:
  // The control; every function may be called from any thread.
  ventanas::ControlWeb Control() {
    ventanas::ControlWeb c;
    auto e = estado_;
    c.Enviar = [e](const std::string& t) {
      std::lock_guard<std::mutex> l(e->mu);
      e->enviados.push_back(t);
    };
    c.EnHilo = [e](std::function<void()> f) {
      std::lock_guard<std::mutex> l(e->mu);
      if (e->terminado) return;
      e->pendientes.push_back(std::move(f));
      e->cambio.notify_all();
    };
    c.Cerrar = [e] {
      std::lock_guard<std::mutex> l(e->mu);
      ++e->cerrada;
    };
    c.Delante = [e] {
      std::lock_guard<std::mutex> l(e->mu);
      ++e->delante;
    };
    c.Copiar = [e](const std::string& t) -> comun::Resultado<void> {
      std::lock_guard<std::mutex> l(e->mu);
      e->copiados.push_back(t);
      return {};
    };
    return c;
  }

  // Runs handed functions, in order, on this thread until `listo` holds.
  void CorrerHasta(const std::function<bool()>& listo) {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock<std::mutex> l(estado_->mu);
        if (listoSinCandado(listo, l)) return;
        estado_->cambio.wait(l, [&] { return !estado_->pendientes.empty(); });
        f = std::move(estado_->pendientes.front());
        estado_->pendientes.pop_front();
      }
      f();
    }
  }
  // Until `n` texts have been sent.
  void Hasta(std::size_t n) {
    CorrerHasta([&] { return Enviados().size() >= n; });
  }

  // The window has ended: handed functions are dropped from now on.
  void Terminar() {
    std::lock_guard<std::mutex> l(estado_->mu);
    estado_->terminado = true;
    estado_->pendientes.clear();
  }

  std::vector<std::string> Enviados() const {
    std::lock_guard<std::mutex> l(estado_->mu);
    return estado_->enviados;
  }
  std::vector<std::string> Copiados() const {
    std::lock_guard<std::mutex> l(estado_->mu);
    return estado_->copiados;
  }
  int Cerrada() const {
    std::lock_guard<std::mutex> l(estado_->mu);
    return estado_->cerrada;
  }
  int Delante() const {
    std::lock_guard<std::mutex> l(estado_->mu);
    return estado_->delante;
  }

 private:
  struct Estado {
    mutable std::mutex mu;
    std::condition_variable cambio;
    std::deque<std::function<void()>> pendientes;
    std::vector<std::string> enviados;
    std::vector<std::string> copiados;
    int cerrada = 0;
    int delante = 0;
    bool terminado = false;
  };

  // `listo` reads through the public getters, which take the lock.
  bool listoSinCandado(const std::function<bool()>& listo, std::unique_lock<std::mutex>& l) {
    l.unlock();
    const bool si = listo();
    l.lock();
    return si;
  }

  std::shared_ptr<Estado> estado_ = std::make_shared<Estado>();
};

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_VENTANAS_CONTROL_GRABADO_H_
