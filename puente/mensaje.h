// Native-messaging framing: every message, in either direction, is a 4-byte
// unsigned length in little-endian byte order followed by exactly that many
// bytes of UTF-8 JSON. Requests may be up to 64 MiB; replies up to 1 MiB,
// the most a Chromium browser accepts from a native host.
//
// Thread safety: a stream is used by one thread at a time.
#ifndef KOBREL_PUENTE_MENSAJE_H_
#define KOBREL_PUENTE_MENSAJE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comun/error.h"

namespace puente {

inline constexpr std::uint32_t kMaximoPeticion = 67108864;
inline constexpr std::size_t kMaximoRespuesta = 1048576;

// The input ended cleanly: before a message, inside its length or right
// after the length.
extern const comun::Clase ErrFin;
// The input ended inside a message's body.
extern const comun::Clase ErrCortado;

// A byte stream to read from. Leer returns the number of bytes read, 0 at
// the end of input.
class FlujoDeEntrada {
 public:
  virtual ~FlujoDeEntrada() = default;
  virtual comun::Resultado<std::size_t> Leer(char* destino, std::size_t cuantos) = 0;
};

// A byte stream to write to. Escribir writes all of `datos` or fails.
class FlujoDeSalida {
 public:
  virtual ~FlujoDeSalida() = default;
  virtual comun::Resultado<void> Escribir(std::string_view datos) = 0;
};

// The two streams on file descriptors (not owned).
class EntradaDeDescriptor : public FlujoDeEntrada {
 public:
  explicit EntradaDeDescriptor(int fd) : fd_(fd) {}
  comun::Resultado<std::size_t> Leer(char* destino, std::size_t cuantos) override;

 private:
  int fd_;
};

class SalidaDeDescriptor : public FlujoDeSalida {
 public:
  explicit SalidaDeDescriptor(int fd) : fd_(fd) {}
  comun::Resultado<void> Escribir(std::string_view datos) override;

 private:
  int fd_;
};

// Reads one message and returns its body. A declared length over
// kMaximoPeticion fails with "un mensaje de N bytes es demasiado largo"
// before anything else is read or allocated.
comun::Resultado<std::string> Leer(FlujoDeEntrada& entrada);

// Writes one message: the length, then the body, as two writes. A body over
// kMaximoRespuesta is refused and nothing is written.
comun::Resultado<void> Escribir(FlujoDeSalida& salida, std::string_view cuerpo);

}  // namespace puente

#endif  // KOBREL_PUENTE_MENSAJE_H_
