// What a window's loop waits on: functions handed to the window's thread (a
// queue with fixed room) and the events of the script's reader, handed over
// one at a time without a buffer.
//
// - `Poner` waits while the queue is full; `PonerSiCabe` drops the function
//   when it is full. Both return false, at once, when the function was not
//   queued.
// - `Dar` (the reader) waits until the loop has taken the event; `TerminarLectura`
//   says no more will come.
// - `Siguiente` (the loop) gives queued functions first, then the waiting
//   event, then the end of the reading; with a time, the time when it comes
//   first.
// - `Cerrar` (the loop, when the window ends): from then on puts and hand-overs
//   return at once, and nothing still queued runs, so background work never
//   waits on an ended window and the reader can drain the script to its end.
//
// Thread safety: every operation may be called from any thread.
#ifndef KOBREL_VENTANAS_BUZON_H_
#define KOBREL_VENTANAS_BUZON_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace ventanas {

// The end of the script's output: no more events come.
struct FinDeLectura {};
// The time given to `Siguiente` has come with nothing else to do.
struct Hora {};

template <typename Evento>
class Buzon {
 public:
  using Funcion = std::function<void()>;
  using Cosa = std::variant<Funcion, Evento, FinDeLectura, Hora>;
  using Instante = std::chrono::steady_clock::time_point;

  explicit Buzon(std::size_t sitio) : sitio_(sitio) {}
  Buzon(const Buzon&) = delete;
  Buzon& operator=(const Buzon&) = delete;

  bool Poner(Funcion f) {
    std::unique_lock<std::mutex> l(mu_);
    hay_sitio_.wait(l, [&] { return cerrado_ || cola_.size() < sitio_; });
    if (cerrado_) return false;
    cola_.push_back(std::move(f));
    hay_algo_.notify_all();
    return true;
  }

  bool PonerSiCabe(Funcion f) {
    std::lock_guard<std::mutex> l(mu_);
    if (cerrado_ || cola_.size() >= sitio_) return false;
    cola_.push_back(std::move(f));
    hay_algo_.notify_all();
    return true;
  }

  // Returns true when the loop took the event.
  bool Dar(Evento e) {
    std::unique_lock<std::mutex> l(mu_);
    hay_sitio_.wait(l, [&] { return cerrado_ || !evento_; });
    if (cerrado_) return false;
    evento_ = std::move(e);
    const unsigned long mio = ++dados_;
    hay_algo_.notify_all();
    hay_sitio_.wait(l, [&] { return cerrado_ || tomados_ >= mio; });
    return tomados_ >= mio;
  }

  void TerminarLectura() {
    std::lock_guard<std::mutex> l(mu_);
    leido_ = true;
    hay_algo_.notify_all();
  }

  // Waits for the next thing to do, or until `hasta` when given. After
  // Cerrar it returns the end at once.
  Cosa Siguiente(std::optional<Instante> hasta = std::nullopt) {
    std::unique_lock<std::mutex> l(mu_);
    const auto listo = [&] { return cerrado_ || !cola_.empty() || evento_ || leido_; };
    if (!hasta) {
      hay_algo_.wait(l, listo);
    } else if (!hay_algo_.wait_until(l, *hasta, listo)) {
      return Hora{};
    }
    if (cerrado_) return ventanas::FinDeLectura{};
    if (!cola_.empty()) {
      Funcion f = std::move(cola_.front());
      cola_.pop_front();
      hay_sitio_.notify_all();
      return f;
    }
    if (evento_) {
      Evento e = std::move(*evento_);
      evento_.reset();
      ++tomados_;
      hay_sitio_.notify_all();
      return e;
    }
    return ventanas::FinDeLectura{};
  }

  void Cerrar() {
    std::deque<Funcion> sin_correr;  // destroyed after the lock is let go
    {
      std::lock_guard<std::mutex> l(mu_);
      cerrado_ = true;
      sin_correr.swap(cola_);
      evento_.reset();
      hay_sitio_.notify_all();
      hay_algo_.notify_all();
    }
  }

  // Functions queued and not yet taken.
  std::size_t Pendientes() const {
    std::lock_guard<std::mutex> l(mu_);
    return cola_.size();
  }

  bool Cerrado() const {
    std::lock_guard<std::mutex> l(mu_);
    return cerrado_;
  }

 private:
  const std::size_t sitio_;
  mutable std::mutex mu_;
  std::condition_variable hay_sitio_;  // room in the queue, an event taken, or closed
  std::condition_variable hay_algo_;   // something for the loop, or closed
  std::deque<Funcion> cola_;
  std::optional<Evento> evento_;
  unsigned long dados_ = 0;
  unsigned long tomados_ = 0;
  bool leido_ = false;
  bool cerrado_ = false;
};

}  // namespace ventanas

#endif  // KOBREL_VENTANAS_BUZON_H_
