// A test store wrapped around another: every listing, placing and fetching
// goes to the store inside, and a test's store overrides only what it
// changes. Asentar and Avisos are not passed on: they stay the interface's
// own (nothing to make safe, nothing to tell).
//
// Thread safety: as the store inside.
#ifndef KOBREL_PRUEBAS_ALMACEN_ENVUELTO_H_
#define KOBREL_PRUEBAS_ALMACEN_ENVUELTO_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "almacen/almacen.h"

namespace pruebas {

class Envuelto : public almacen::Almacen {
 public:
  explicit Envuelto(std::shared_ptr<const almacen::Almacen> dentro) : dentro_(std::move(dentro)) {}

  comun::Resultado<void> Carpetas(const comun::Contexto& ctx, std::string_view prefijo,
                                  std::vector<std::string>& carpetas) const override {
    return dentro_->Carpetas(ctx, prefijo, carpetas);
  }
  comun::Resultado<void> Listar(const comun::Contexto& ctx, std::string_view prefijo, std::string_view despues,
                                std::vector<almacen::Objeto>& objetos) const override {
    return dentro_->Listar(ctx, prefijo, despues, objetos);
  }
  comun::Resultado<void> Poner(const comun::Contexto& ctx, std::string_view nombre,
                               std::string_view datos) const override {
    return dentro_->Poner(ctx, nombre, datos);
  }
  comun::Resultado<std::string> Traer(const comun::Contexto& ctx, std::string_view nombre) const override {
    return dentro_->Traer(ctx, nombre);
  }
  bool ListarSinCoste() const override { return dentro_->ListarSinCoste(); }

 protected:
  std::shared_ptr<const almacen::Almacen> dentro_;
};

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_ALMACEN_ENVUELTO_H_
