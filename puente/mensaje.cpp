/*
 * Moves length-prefixed messages over byte streams. The descriptor classes hide interrupted calls
 * and partial writes; Leer gathers short reads through LeerLleno and sorts an early end of input
 * into ErrFin or ErrCortado, while Escribir checks the size before it sends anything. After a
 * length is refused its body is still unread, so the next Leer would take body bytes for a length.
 */
#include "puente/mensaje.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

namespace puente {

const comun::Clase ErrFin{"fin de la entrada"};
const comun::Clase ErrCortado{"entrada cortada"};

comun::Resultado<std::size_t> EntradaDeDescriptor::Leer(char* destino, std::size_t cuantos) {
  while (true) {
    const ssize_t n = ::read(fd_, destino, cuantos);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(comun::ErrorDeLlamada("read", errno));
  }
}

comun::Resultado<void> SalidaDeDescriptor::Escribir(std::string_view datos) {
  while (!datos.empty()) {
    // write may take only part of the data: what it took is dropped from the front and the loop
    // sends the rest.
    const ssize_t n = ::write(fd_, datos.data(), datos.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(comun::ErrorDeLlamada("write", errno));
    }
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

namespace {

constexpr std::size_t kPrimerTrozo = 65536;

// Fills `destino` whole; returns how many bytes came before the end of input.
comun::Resultado<std::size_t> LeerLleno(FlujoDeEntrada& entrada, char* destino, std::size_t cuantos) {
  std::size_t hay = 0;
  while (hay < cuantos) {
    auto n = entrada.Leer(destino + hay, cuantos - hay);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    hay += *n;
  }
  return hay;
}

}  // namespace

comun::Resultado<std::string> Leer(FlujoDeEntrada& entrada) {
  unsigned char prefijo[4];
  auto n = LeerLleno(entrada, reinterpret_cast<char*>(prefijo), sizeof prefijo);
  if (!n) return std::unexpected(n.error());
  if (*n < sizeof prefijo) return std::unexpected(comun::Error("fin de la entrada", &ErrFin));
  // Built byte by byte, so the host's own byte order does not matter: 2C 01 00 00 gives 44 + 256 =
  // 300.
  const std::uint32_t largo = std::uint32_t{prefijo[0]} | std::uint32_t{prefijo[1]} << 8 |
                              std::uint32_t{prefijo[2]} << 16 | std::uint32_t{prefijo[3]} << 24;
  if (largo > kMaximoPeticion) {
    return std::unexpected(comun::Error("un mensaje de " + std::to_string(largo) + " bytes es demasiado largo"));
  }
  // The body grows as its bytes arrive, doubling: a length that promises
  // more than comes costs about what came, not the whole promise.
  std::string cuerpo;
  std::size_t hay = 0;
  while (hay < largo) {
    // A body of 100000 bytes gets room for 65536 first, then for min(100000, 131072) = 100000.
    cuerpo.resize(std::min<std::size_t>(largo, std::max(2 * hay, kPrimerTrozo)));
    n = LeerLleno(entrada, cuerpo.data() + hay, cuerpo.size() - hay);
    if (!n) return std::unexpected(n.error());
    hay += *n;
    // A block left unfilled means the input has ended.
    if (hay < cuerpo.size()) break;
  }
  // Tested before hay == 0, so a message of length 0 is an empty body and not the end of input.
  if (hay == largo) return cuerpo;
  if (hay == 0) return std::unexpected(comun::Error("fin de la entrada", &ErrFin));
  return std::unexpected(comun::Error("la entrada se cortó a mitad de un mensaje: llegaron " + std::to_string(hay) +
                                          " de " + std::to_string(largo) + " bytes",
                                      &ErrCortado));
}

comun::Resultado<void> Escribir(FlujoDeSalida& salida, std::string_view cuerpo) {
  // Refusing before the first write keeps the output at a message boundary, and the limit makes
  // the 32-bit cast below lossless.
  if (cuerpo.size() > kMaximoRespuesta) {
    return std::unexpected(comun::Error("un mensaje de " + std::to_string(cuerpo.size()) +
                                        " bytes no cabe: Chrome no acepta más de " +
                                        std::to_string(kMaximoRespuesta)));
  }
  const auto largo = static_cast<std::uint32_t>(cuerpo.size());
  const char prefijo[4] = {static_cast<char>(largo & 0xFF), static_cast<char>((largo >> 8) & 0xFF),
                           static_cast<char>((largo >> 16) & 0xFF), static_cast<char>(largo >> 24)};
  if (auto r = salida.Escribir(std::string_view(prefijo, 4)); !r) return r;
  return salida.Escribir(cuerpo);
}

}  // namespace puente
