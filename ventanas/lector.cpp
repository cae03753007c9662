/*
 * Cuts a byte stream into lines inside one heap buffer and hands each line on as a view into that
 * buffer. LeerLineas alternates two phases: it delivers the complete lines held between inicio and
 * fin, then makes room and asks the Entrada for more bytes. Room comes first from moving the
 * unfinished line to the front, and only then from a larger block.
 */
#include "ventanas/lector.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ventanas {

const comun::Clase ErrLineaLarga{"ventanas.ErrLineaLarga"};

comun::Resultado<std::size_t> EntradaDeDescriptor::Leer(char* destino, std::size_t n) {
  for (;;) {
    const ssize_t r = ::read(fd_, destino, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    // EINTR means a signal arrived before any byte was read, so repeating the call loses nothing.
    if (errno != EINTR) return std::unexpected(comun::ErrorDeLlamada("read", errno));
  }
}

namespace {

struct Liberar {
  void operator()(char* p) const { std::free(p); }
};

void Entregar(std::string_view l, const std::function<void(std::string_view)>& linea) {
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  if (!l.empty()) linea(l);
}

}  // namespace

comun::Resultado<void> LeerLineas(Entrada& entrada, std::size_t maximo,
                                  const std::function<void(std::string_view)>& linea) {
  std::size_t sitio = std::min(kBufferInicial, std::max<std::size_t>(maximo, 1));
  // Grown with realloc: a large block is moved by remapping its pages, not
  // by copying and touching them again.
  std::unique_ptr<char, Liberar> buf(static_cast<char*>(std::malloc(sitio)));
  if (!buf) return comun::Falla("no hay memoria para leer la ventana");
  std::size_t inicio = 0;   // first byte of the line being read
  std::size_t buscado = 0;  // bytes after `inicio` already known to hold no "\n"
  std::size_t fin = 0;      // end of the bytes read
  for (;;) {
    while (inicio + buscado < fin) {
      const char* desde = buf.get() + inicio + buscado;
      const void* nl = std::memchr(desde, '\n', fin - inicio - buscado);
      if (nl == nullptr) {
        buscado = fin - inicio;
        break;
      }
      const std::size_t largo = static_cast<std::size_t>(static_cast<const char*>(nl) - (buf.get() + inicio));
      Entregar(std::string_view(buf.get() + inicio, largo), linea);
      inicio += largo + 1;
      buscado = 0;
    }
    // Only an unfinished line is left here. With maximo 8, "1234567\n" has already been delivered,
    // while "12345678" stops here. Passing this check also means that a full buffer starting at
    // inicio 0 is smaller than maximo, so the growth below gains at least one byte and the read is
    // not asked for 0 bytes.
    if (fin - inicio >= maximo) {
      return comun::Falla("la ventana ha mandado una línea de más de " + std::to_string(maximo) + " bytes",
                          &ErrLineaLarga);
    }
    if (fin == sitio) {
      if (inicio > 0) {
        std::memmove(buf.get(), buf.get() + inicio, fin - inicio);
        fin -= inicio;
        inicio = 0;
      }
      if (fin == sitio) {
        const std::size_t nuevo = std::min(sitio * 2, maximo);
        char* mayor = static_cast<char*>(std::realloc(buf.get(), nuevo));
        if (mayor == nullptr) return comun::Falla("no hay memoria para leer la ventana");
        // realloc has already freed or reused the old block, so it is released, not freed again.
        // On failure buf still owns it.
        buf.release();
        buf.reset(mayor);
        sitio = nuevo;
      }
    }
    auto leido = entrada.Leer(buf.get() + fin, sitio - fin);
    if (!leido) return std::unexpected(leido.error());
    if (*leido == 0) {
      Entregar(std::string_view(buf.get() + inicio, fin - inicio), linea);
      return {};
    }
    fin += *leido;
  }
}

}  // namespace ventanas
