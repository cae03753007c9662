// A drawing surface for the window's tests. It records every page sent;
// `EnHilo` queues into a room of 64 (waiting while it is full) and the
// test's own thread plays the window's thread by running the queue. Once
// the surface has ended (`Cerrar` by the controller, `Terminar` for the
// person's close control) queued functions are dropped and `EnHilo`
// returns at once.
#ifndef KOBREL_LISTO_SUPERFICIE_TEST_H_
#define KOBREL_LISTO_SUPERFICIE_TEST_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ventanas/lienzo.h"

namespace listo::prueba {

class Superficie : public ventanas::Lienzo {
 public:
  // Sent on the window's thread only.
  std::vector<ventanas::Mensaje> paginas;
  int cerrada = 0;  // calls of Cerrar
  int corridas = 0;  // hand-overs run

  void Enviar(const ventanas::Mensaje& m) override { paginas.push_back(m); }

  void EnHilo(std::function<void()> f) override {
    std::unique_lock<std::mutex> l(mu_);
    cambio_.wait(l, [&] { return terminada_ || cola_.size() < 64; });
    if (terminada_) return;
    cola_.push_back(std::move(f));
    cambio_.notify_all();
  }

  void Cerrar() override {
    ++cerrada;
    Terminar();
  }

  // The window ends without the controller being told.
  void Terminar() {
    std::deque<std::function<void()>> tirar;
    {
      std::lock_guard<std::mutex> l(mu_);
      terminada_ = true;
      tirar.swap(cola_);
      cambio_.notify_all();
    }
  }

  // Runs what the background hands over, in order, until `hasta` holds.
  // False when the surface ended first, or when nothing came for a minute
  // (far beyond any run of these tests: a stuck run, not a slow one).
  bool Correr(const std::function<bool()>& hasta) {
    while (!hasta()) {
      std::function<void()> f;
      {
        std::unique_lock<std::mutex> l(mu_);
        if (!cambio_.wait_for(l, std::chrono::minutes(1), [&] { return terminada_ || !cola_.empty(); })) return false;
        if (terminada_) return hasta();
        f = std::move(cola_.front());
        cola_.pop_front();
        cambio_.notify_all();
      }
      f();
      ++corridas;
    }
    return true;
  }

  bool Terminada() const {
    std::lock_guard<std::mutex> l(mu_);
    return terminada_;
  }

  const ventanas::Mensaje& Ultima() const { return paginas.back(); }

 private:
  mutable std::mutex mu_;
  std::condition_variable cambio_;
  std::deque<std::function<void()>> cola_;
  bool terminada_ = false;
};

}  // namespace listo::prueba

#endif  // KOBREL_LISTO_SUPERFICIE_TEST_H_
