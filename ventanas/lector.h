// Reading a window script's output line by line: a buffer of
// 64 KiB that doubles up to the window's limit per line, lines cut at "\n"
// with one trailing "\r" dropped, a last line without "\n" delivered, empty
// lines skipped. A line that does not fit the limit, or a read error, ends the
// reading at once: the rest of that line is neither read nor held.
//
// Thread safety: one reading per Entrada at a time; LeerLineas keeps no state
// between calls.
#ifndef KOBREL_VENTANAS_LECTOR_H_
#define KOBREL_VENTANAS_LECTOR_H_

#include <cstddef>
#include <functional>
#include <string_view>

#include "comun/error.h"

namespace ventanas {

// The longest event line of a page window, and of the app window, whose
// page sends whole files.
inline constexpr std::size_t kLineaDePagina = std::size_t{1} << 20;
inline constexpr std::size_t kLineaDeLaApp = std::size_t{64} << 20;
inline constexpr std::size_t kBufferInicial = std::size_t{64} << 10;

// A source of bytes: a pipe in the program, a text in tests.
class Entrada {
 public:
  virtual ~Entrada() = default;
  // Up to `n` bytes into `destino`; 0 at the end of the input.
  virtual comun::Resultado<std::size_t> Leer(char* destino, std::size_t n) = 0;
};

// Reads an open descriptor, which stays the caller's.
class EntradaDeDescriptor : public Entrada {
 public:
  explicit EntradaDeDescriptor(int fd) : fd_(fd) {}
  comun::Resultado<std::size_t> Leer(char* destino, std::size_t n) override;

 private:
  int fd_;
};

// Kind of the error that ends a reading at a line longer than the limit.
extern const comun::Clase ErrLineaLarga;

// Hands every non-empty line to `linea` (the view lasts for the call only)
// until the end of the input, which returns success, or until a line reaches
// `maximo` bytes (ErrLineaLarga) or a read fails, which return the error.
comun::Resultado<void> LeerLineas(Entrada& entrada, std::size_t maximo,
                                  const std::function<void(std::string_view)>& linea);

}  // namespace ventanas

#endif  // KOBREL_VENTANAS_LECTOR_H_
