// A store as a file-sync program delivers it to the other computers: a
// device's new change reaches the others late (not listed while later ones
// are), cut or empty before it is whole, or failing its reads for a while;
// the device that wrote it always sees it whole.
//
// One Entrega holds what is on its way, drawn from a seed as each change is
// stored; each device reads the store through its own Vista, which knows
// the device's id (that may change when its state is made again). Llegar
// makes everything whole and the store settles until Seguir.
//
// Thread safety: an Entrega and its views may be used from any thread.
#ifndef KOBREL_PRUEBAS_SINCRONIZAR_ENTREGA_H_
#define KOBREL_PRUEBAS_SINCRONIZAR_ENTREGA_H_

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "almacen/almacen.h"
#include "sincronizar/objetos.h"

namespace pruebas {

class Entrega {
 public:
  enum class Como { kTarde, kCortado, kVacio, kIlegible };

  explicit Entrega(std::uint64_t semilla) : azar_(semilla ^ 0x2545f4914f6cdd1dULL) {}

  // A change just stored: maybe it is on its way for a while.
  void Puesto(const std::string& nombre) {
    std::lock_guard g(mu_);
    if (asentado_ || azar_() % 3 != 0) return;
    const auto como = static_cast<Como>(azar_() % 4);
    static constexpr int kErrores[] = {EIO, EACCES, ETIMEDOUT};
    const int error = kErrores[azar_() % 3];
    camino_[nombre] = {como, error};
    ++retrasados_;
  }

  // Everything on its way arrives whole, and what is stored from now on
  // arrives at once, until Seguir.
  void Llegar() {
    std::lock_guard g(mu_);
    camino_.clear();
    asentado_ = true;
  }
  void Seguir() {
    std::lock_guard g(mu_);
    asentado_ = false;
  }

  struct Retraso {
    Como como;
    int error;
  };
  std::optional<Retraso> En(const std::string& nombre) const {
    std::lock_guard g(mu_);
    const auto it = camino_.find(nombre);
    if (it == camino_.end()) return std::nullopt;
    return it->second;
  }

  int Retrasados() const {
    std::lock_guard g(mu_);
    return retrasados_;
  }

 private:
  mutable std::mutex mu_;
  std::mt19937_64 azar_;
  std::map<std::string, Retraso> camino_;
  bool asentado_ = false;
  int retrasados_ = 0;
};

// The store as device `*id` sees it.
class Vista : public almacen::Almacen {
 public:
  Vista(std::shared_ptr<const almacen::Almacen> dentro, std::shared_ptr<Entrega> entrega, const std::string* id)
      : dentro_(std::move(dentro)), entrega_(std::move(entrega)), id_(id) {}

  comun::Resultado<void> Carpetas(const comun::Contexto& ctx, std::string_view prefijo,
                                  std::vector<std::string>& carpetas) const override {
    return dentro_->Carpetas(ctx, prefijo, carpetas);
  }
  comun::Resultado<void> Listar(const comun::Contexto& ctx, std::string_view prefijo, std::string_view despues,
                                std::vector<almacen::Objeto>& objetos) const override {
    std::vector<almacen::Objeto> todos;
    auto r = dentro_->Listar(ctx, prefijo, despues, todos);
    for (almacen::Objeto& o : todos) {
      const auto retraso = Ajeno(o.Nombre);
      if (retraso && retraso->como == Entrega::Como::kTarde) continue;
      objetos.push_back(std::move(o));
    }
    return r;
  }
  comun::Resultado<void> Poner(const comun::Contexto& ctx, std::string_view nombre,
                               std::string_view datos) const override {
    auto r = dentro_->Poner(ctx, nombre, datos);
    if (r && sincronizar::deCambio(nombre)) entrega_->Puesto(std::string(nombre));
    return r;
  }
  comun::Resultado<std::string> Traer(const comun::Contexto& ctx, std::string_view nombre) const override {
    const auto retraso = Ajeno(std::string(nombre));
    if (retraso && retraso->como == Entrega::Como::kTarde) return std::unexpected(almacen::Error(almacen::ErrNoEsta));
    if (retraso && retraso->como == Entrega::Como::kIlegible) {
      const std::string texto = "no he podido leer " + std::string(nombre) + " del almacén";
      return std::unexpected(comun::Error::Envolver(texto, comun::Error::DelSistema(texto, retraso->error),
                                                    &almacen::ErrDelObjeto));
    }
    auto datos = dentro_->Traer(ctx, nombre);
    if (datos && retraso) datos->resize(retraso->como == Entrega::Como::kVacio ? 0 : datos->size() / 2);
    return datos;
  }
  comun::Resultado<void> Asentar(const comun::Contexto& ctx) const override { return dentro_->Asentar(ctx); }
  bool ListarSinCoste() const override { return dentro_->ListarSinCoste(); }

 private:
  // What is on its way of another device's change.
  std::optional<Entrega::Retraso> Ajeno(const std::string& nombre) const {
    const auto dc = sincronizar::deCambio(nombre);
    if (!dc || dc->dispositivo == *id_) return std::nullopt;
    return entrega_->En(nombre);
  }

  std::shared_ptr<const almacen::Almacen> dentro_;
  std::shared_ptr<Entrega> entrega_;
  const std::string* id_;
};

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_SINCRONIZAR_ENTREGA_H_
