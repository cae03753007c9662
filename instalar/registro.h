// Registry access for builds on systems that keep their settings in a
// registry. On macOS nothing calls it: it only travels as a parameter of the
// launch-agent operations and in the bundle writer's options.
//
// Thread safety: HKCU holds only its prefix; any thread may use it.
#ifndef KOBREL_INSTALAR_REGISTRO_H_
#define KOBREL_INSTALAR_REGISTRO_H_

#include <cstdint>
#include <string>

#include "comun/error.h"

namespace instalar {

class Registro {
 public:
  virtual ~Registro() = default;
  virtual comun::Resultado<void> Borrar(const std::string& clave) = 0;
  virtual comun::Resultado<void> BorrarValor(const std::string& clave, const std::string& valor) = 0;
  virtual comun::Resultado<std::string> Leer(const std::string& clave, const std::string& valor) = 0;
  virtual comun::Resultado<void> Poner(const std::string& clave, const std::string& valor,
                                       const std::string& dato) = 0;
  virtual comun::Resultado<void> PonerNumero(const std::string& clave, const std::string& valor,
                                             std::uint32_t dato) = 0;
};

// The current user's part of the registry, every key under `Prefijo`. This
// system has no registry: every operation answers that.
struct HKCU : Registro {
  std::string Prefijo;

  comun::Resultado<void> Borrar(const std::string& clave) override;
  comun::Resultado<void> BorrarValor(const std::string& clave, const std::string& valor) override;
  comun::Resultado<std::string> Leer(const std::string& clave, const std::string& valor) override;
  comun::Resultado<void> Poner(const std::string& clave, const std::string& valor, const std::string& dato) override;
  comun::Resultado<void> PonerNumero(const std::string& clave, const std::string& valor, std::uint32_t dato) override;
};

}  // namespace instalar

#endif  // KOBREL_INSTALAR_REGISTRO_H_
