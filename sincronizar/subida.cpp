/*
 * Keeps a device's number sequence moving forward. siguienteLibre raises a counter past the
 * device's own objects already in the store, and ponerNumerado spends numbers from the caller's
 * counter. The naming, opening and storing are left to the callbacks, and sinRespuesta decides
 * whether a failed number can be used again.
 */
#include "sincronizar/subida.h"

#include <charconv>

#include "comun/formato.h"
#include "red/explicado.h"
#include "sincronizar/estado.h"
#include "sincronizar/objetos.h"

namespace sincronizar {

bool sinRespuesta(const comun::Error& error) {
  return error.Es(red::ErrSinConexion) || error.Es(comun::ErrCancelado) || error.Es(comun::ErrPlazoVencido) ||
         error.Es(almacen::ErrNoEsUnAlmacen);
}

comun::Resultado<std::int64_t> siguienteLibre(
    const comun::Contexto& ctx, const almacen::Almacen& almacen, const std::string& prefijo, std::int64_t siguiente,
    const std::function<comun::Resultado<bool>(const std::string&)>& abre) {
  std::vector<almacen::Objeto> objetos;
  // For siguiente = 5 the listing starts after the prefix and 000000000004. A name such as
  // 000000000004_x sorts after that and can still come; the n < siguiente check below drops it.
  const std::string despues =
      siguiente > 1 ? prefijo + comun::Formato("%012lld", static_cast<long long>(siguiente - 1)) : "";
  if (auto r = almacen.Listar(ctx, prefijo, despues, objetos); !r) return std::unexpected(r.error());
  for (const almacen::Objeto& o : objetos) {
    if (!o.Nombre.starts_with(prefijo)) continue;
    const std::string_view resto = std::string_view(o.Nombre).substr(prefijo.size());
    // Twelve digits and the "_": a longer number is no name this engine makes.
    if (resto.size() < 13 || resto[12] != '_') continue;
    std::int64_t n = 0;
    const auto [fin, ec] = std::from_chars(resto.data(), resto.data() + 12, n);
    if (ec != std::errc() || fin != resto.data() + 12 || n < siguiente || n > kMaximoNumero) continue;
    auto propio = abre(o.Nombre);
    if (!propio) return std::unexpected(propio.error());
    // With siguiente = 5, own objects 5 and 7 and a foreign 9, the result is 8. Once raised, a
    // second object with the same number is skipped without being opened.
    if (*propio) siguiente = n + 1;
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
    if (siguiente < 1 || siguiente > kMaximoNumero) {
      return comun::Falla(comun::Formato(
          "este dispositivo ya ha usado todos los números que caben en el nombre de un objeto (hasta el %lld): "
          "no subo nada más",
          static_cast<long long>(kMaximoNumero)),
          // Of the damaged state's kind: the state is made again under a new
          // id, whose numbers start over.
          &ErrEstadoDanado);
    }
    // The number is spent before the attempt. From 7: stored returns 7 and leaves 8, taken goes on
    // to try 8, a refusal puts 7 back, and a lost connection leaves 8.
    const std::int64_t n = siguiente++;
    auto r = intentar(n);
    if (r) return n;
    if (r.error().Es(almacen::ErrYaHay)) continue;
    if (!sinRespuesta(r.error())) --siguiente;
    return std::unexpected(r.error());
  }
}

}  // namespace sincronizar
