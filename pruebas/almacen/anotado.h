// A store that tells of every call made through it: it wraps another store,
// runs `antes` with the call's context before each call (an error there
// fails the call unmade) and,
// when given a file, appends one line before and one after each call:
//   "<quien> <operación> <nombre o prefijo>"   before
//   "<quien> <operación> hecho"                after
// Each line is one write on a descriptor opened for appending, so the lines
// of several processes writing one file stay whole and in the order the
// calls happened: the calls of one pass form a run that no other pass's line
// may enter while passes take turns.
//
// Thread safety: as the store inside; `antes` is set before use.
#ifndef KOBREL_PRUEBAS_ALMACEN_ANOTADO_H_
#define KOBREL_PRUEBAS_ALMACEN_ANOTADO_H_

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "almacen/almacen.h"

namespace pruebas {

class Anotado : public almacen::Almacen {
 public:
  // Lines go to `ruta` (none when empty), each beginning with `quien`.
  Anotado(std::shared_ptr<const almacen::Almacen> dentro, const std::string& ruta = "", std::string quien = "")
      : dentro_(std::move(dentro)), quien_(std::move(quien)) {
    if (!ruta.empty()) fd_ = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  }
  ~Anotado() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Anotado(const Anotado&) = delete;
  Anotado& operator=(const Anotado&) = delete;

  std::function<comun::Resultado<void>(const comun::Contexto&)> antes;

  comun::Resultado<void> Carpetas(const comun::Contexto& ctx, std::string_view prefijo,
                                  std::vector<std::string>& carpetas) const override {
    return Hacer(ctx, "carpetas", prefijo, [&] { return dentro_->Carpetas(ctx, prefijo, carpetas); });
  }
  comun::Resultado<void> Listar(const comun::Contexto& ctx, std::string_view prefijo, std::string_view despues,
                                std::vector<almacen::Objeto>& objetos) const override {
    return Hacer(ctx, "listar", prefijo, [&] { return dentro_->Listar(ctx, prefijo, despues, objetos); });
  }
  comun::Resultado<void> Poner(const comun::Contexto& ctx, std::string_view nombre,
                               std::string_view datos) const override {
    return Hacer(ctx, "poner", nombre, [&] { return dentro_->Poner(ctx, nombre, datos); });
  }
  comun::Resultado<std::string> Traer(const comun::Contexto& ctx, std::string_view nombre) const override {
    comun::Resultado<std::string> traido = std::unexpected(comun::Falla("sin hacer"));
    auto r = Hacer(ctx, "traer", nombre, [&]() -> comun::Resultado<void> {
      traido = dentro_->Traer(ctx, nombre);
      if (!traido) return std::unexpected(traido.error());
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return traido;
  }
  bool ListarSinCoste() const override { return dentro_->ListarSinCoste(); }

 private:
  template <typename F>
  comun::Resultado<void> Hacer(const comun::Contexto& ctx, std::string_view op, std::string_view nombre,
                               F&& llamar) const {
    Anotar(std::string(op) + " " + std::string(nombre));
    if (antes) {
      if (auto r = antes(ctx); !r) return r;
    }
    auto r = llamar();
    Anotar(std::string(op) + " hecho");
    return r;
  }
  void Anotar(const std::string& que) const {
    if (fd_ < 0) return;
    const std::string linea = quien_ + " " + que + "\n";
    (void)!::write(fd_, linea.data(), linea.size());
  }

  std::shared_ptr<const almacen::Almacen> dentro_;
  std::string quien_;
  int fd_ = -1;
};

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_ALMACEN_ANOTADO_H_
