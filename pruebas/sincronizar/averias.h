// A store that fails on purpose: it wraps another store, counts its calls
// and, as a test asks, fails the Nth call of an operation with a given
// error, stores an object and then reports a failure (a lost reply), reports
// a failure and lands the write at the next call (a write after its
// time-out), or lets a write replace an existing object (as plain S3 and
// moto do).
//
// Thread safety: the counters and the plan are guarded by one mutex; a late
// write is made by one call at a time (the simulation's passes that overlap
// take turns at the store).
#ifndef KOBREL_PRUEBAS_SINCRONIZAR_AVERIAS_H_
#define KOBREL_PRUEBAS_SINCRONIZAR_AVERIAS_H_

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "almacen/carpeta.h"
#include "red/explicado.h"

namespace pruebas {

enum class Op { kCarpetas, kListar, kPoner, kTraer };

// What a failed request without a reply looks like.
inline comun::Error SinRespuesta() {
  return red::SinConexion("tu almacén", comun::Error("el almacén tarda demasiado (prueba)", &red::ErrTiempoAgotado));
}

class Averiado : public almacen::Almacen {
 public:
  explicit Averiado(std::shared_ptr<const almacen::Almacen> dentro) : dentro_(std::move(dentro)) {}

  struct Fallo {
    Op op;
    int n;  // the Nth call of op from now on (1: the next one)
    comun::Error error;
    bool trasHacer = false;  // the call is made, then the error comes back
    bool tarde = false;      // a write: the error comes back, the object lands at the next call
  };

  void Fallar(Op op, int n, comun::Error error, bool trasHacer = false, bool tarde = false) {
    std::lock_guard g(mu_);
    plan_.push_back({op, cuentas_[static_cast<int>(op)] + n, std::move(error), trasHacer, tarde});
  }
  // Forgets every planned failure not met yet.
  void Reparar() {
    std::lock_guard g(mu_);
    plan_.clear();
  }
  int Cuenta(Op op) const {
    std::lock_guard g(mu_);
    return cuentas_[static_cast<int>(op)];
  }
  void Sobrescribir(bool si) { sobrescribe_ = si; }
  // Called before every operation with its name (tests look at the disk).
  std::function<void(Op, std::string_view)> alLlamar;

  comun::Resultado<void> Carpetas(const comun::Contexto& ctx, std::string_view prefijo,
                                  std::vector<std::string>& carpetas) const override {
    return Hacer(Op::kCarpetas, prefijo, [&] { return dentro_->Carpetas(ctx, prefijo, carpetas); });
  }
  comun::Resultado<void> Listar(const comun::Contexto& ctx, std::string_view prefijo, std::string_view despues,
                                std::vector<almacen::Objeto>& objetos) const override {
    return Hacer(Op::kListar, prefijo, [&] { return dentro_->Listar(ctx, prefijo, despues, objetos); });
  }
  comun::Resultado<void> Poner(const comun::Contexto& ctx, std::string_view nombre,
                               std::string_view datos) const override {
    return Hacer(Op::kPoner, nombre, [&]() -> comun::Resultado<void> {
      if (aplazar_) {
        std::lock_guard g(mu_);
        tardios_.emplace_back(nombre, datos);
        return {};
      }
      if (sobrescribe_) {
        if (const auto* c = dynamic_cast<const almacen::Carpeta*>(dentro_.get())) {
          return c->Reemplazar(ctx, nombre, datos);
        }
      }
      return dentro_->Poner(ctx, nombre, datos);
    });
  }
  comun::Resultado<std::string> Traer(const comun::Contexto& ctx, std::string_view nombre) const override {
    std::optional<comun::Resultado<std::string>> hecho;
    auto r = Hacer(Op::kTraer, nombre, [&]() -> comun::Resultado<void> {
      hecho = dentro_->Traer(ctx, nombre);
      if (!*hecho) return std::unexpected(hecho->error());
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return std::move(*hecho);
  }
  bool ListarSinCoste() const override { return dentro_->ListarSinCoste(); }

 private:
  template <typename F>
  comun::Resultado<void> Hacer(Op op, std::string_view nombre, F&& llamar) const {
    std::optional<Fallo> fallo;
    std::vector<std::pair<std::string, std::string>> tardios;
    {
      std::lock_guard g(mu_);
      tardios.swap(tardios_);
      const int n = ++cuentas_[static_cast<int>(op)];
      for (auto it = plan_.begin(); it != plan_.end(); ++it) {
        if (it->op == op && it->n == n) {
          fallo = *it;
          plan_.erase(it);
          break;
        }
      }
    }
    // A write that timed out lands now, before anything else reaches the store.
    for (const auto& [n, d] : tardios) (void)dentro_->Poner(comun::Contexto(), n, d);
    if (alLlamar) alLlamar(op, nombre);
    if (fallo && !fallo->trasHacer && !fallo->tarde) return std::unexpected(fallo->error);
    aplazar_ = fallo && fallo->tarde;
    auto r = llamar();
    aplazar_ = false;
    if (fallo) return std::unexpected(fallo->error);
    return r;
  }

  std::shared_ptr<const almacen::Almacen> dentro_;
  mutable std::mutex mu_;
  mutable std::array<int, 4> cuentas_{};
  mutable std::vector<Fallo> plan_;
  mutable std::vector<std::pair<std::string, std::string>> tardios_;
  mutable bool aplazar_ = false;
  bool sobrescribe_ = false;
};

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_SINCRONIZAR_AVERIAS_H_
