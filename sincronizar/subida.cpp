#include "sincronizar/subida.h"

#include <charconv>

#include "comun/formato.h"
#include "red/explicado.h"

namespace sincronizar {

bool sinRespuesta(const comun::Error& error) {
  return error.Es(red::ErrSinConexion) || error.Es(comun::ErrCancelado) || error.Es(comun::ErrPlazoVencido);
}

comun::Resultado<std::int64_t> siguienteLibre(const comun::Contexto& ctx, const almacen::Almacen& almacen,
                                              const std::string& prefijo, std::int64_t siguiente) {
  std::vector<almacen::Objeto> objetos;
  const std::string despues =
      siguiente > 1 ? prefijo + comun::Formato("%012lld", static_cast<long long>(siguiente - 1)) : "";
  if (auto r = almacen.Listar(ctx, prefijo, despues, objetos); !r) return std::unexpected(r.error());
  for (const almacen::Objeto& o : objetos) {
    const std::string_view resto = std::string_view(o.Nombre).substr(prefijo.size());
    if (resto.size() < 12) continue;
    std::int64_t n = 0;
    const auto [fin, ec] = std::from_chars(resto.data(), resto.data() + 12, n);
    if (ec != std::errc() || fin != resto.data() + 12) continue;
    if (n >= siguiente) siguiente = n + 1;
  }
  return siguiente;
}

comun::Resultado<std::int64_t> ponerNumerado(std::int64_t& siguiente,
                                             const std::function<comun::Resultado<void>(std::int64_t)>& intentar) {
  for (int ocupados = 0;; ++ocupados) {
    if (ocupados == kMaximoOcupados) {
      return comun::Falla(comun::Formato(
          "el almacén dice que ya están ocupados %d nombres seguidos de este dispositivo: no subo nada más hasta "
          "que lo revises",
          kMaximoOcupados));
    }
    const std::int64_t n = siguiente++;
    auto r = intentar(n);
    if (r) return n;
    if (r.error().Es(almacen::ErrYaHay)) continue;
    if (!sinRespuesta(r.error())) --siguiente;
    return std::unexpected(r.error());
  }
}

}  // namespace sincronizar
