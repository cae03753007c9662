/*
 * Takes a lock by polling: the lock file is opened once, then a non-blocking attempt is repeated,
 * with a short sleep between, until it succeeds or the time runs out. On success the descriptor
 * moves into the returned Soltar, so the lock lasts until that object is called or destroyed.
 * Failed saves are worded separately, by the kind of system error behind them.
 */
#include "carpeta/candado.h"

#include <thread>

#include "comun/archivos.h"
#include "comun/palabras.h"
#include "comun/rutas.h"

namespace carpeta {

namespace {
using Reloj = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPausaDelCandado{5};
constexpr std::chrono::milliseconds kPausaDeCandadoDe{50};
}  // namespace

const comun::Clase errorExplicado{"carpeta.errorExplicado"};

void Soltar::operator()() {
  // Ends here for a release that holds nothing, and for the destructor after an explicit call.
  if (!fd_.valido()) return;
  (void)abrir(fd_.get());
  fd_.Cerrar();
}

Soltar Candado(const std::string& carpeta, std::chrono::milliseconds espera) {
  auto fd = abrirCandado(comun::rutas::Unir(carpeta, kArchivoDelCandado));
  if (!fd) return Soltar();
  const auto limite = Reloj::now() + espera;
  for (;;) {
    if (cerrar(fd->get())) return Soltar(std::move(*fd));
    if (Reloj::now() > limite) return Soltar();  // closes the file on the way
    std::this_thread::sleep_for(kPausaDelCandado);
  }
}

std::pair<Soltar, bool> CandadoDe(const std::string& ruta, std::chrono::milliseconds espera) {
  if (!comun::archivos::CrearCarpetas(comun::rutas::Dir(ruta), 0755)) return {Soltar(), true};
  auto fd = abrirCandado(ruta);
  if (!fd) return {Soltar(), true};
  const auto limite = Reloj::now() + espera;
  for (;;) {
    if (cerrar(fd->get())) return {Soltar(std::move(*fd)), true};
    // With a wait of 0 the limit is already reached here, so one failed attempt ends it; a plain >
    // could allow another on an equal clock reading.
    if (Reloj::now() >= limite) return {Soltar(), false};
    std::this_thread::sleep_for(kPausaDeCandadoDe);
  }
}

comun::Error NoSeGuarda(const std::string& nombre, const comun::Error& error) {
  const std::string inicio = "no he podido guardar " + nombre;
  if (sinSitio(error)) {
    return comun::Error::Envolver(inicio + ": no queda sitio en el disco. Haz sitio y vuelve a intentarlo", error,
                                  &errorExplicado);
  }
  if (sinPermiso(error)) {
    return comun::Error::Envolver(
        inicio + ": no tengo permiso para escribir en tu carpeta. Mira que no esté en solo lectura", error,
        &errorExplicado);
  }
  // Not marked errorExplicado, since the reason given is just the cause's own text.
  return comun::Error::Envolver(inicio + ": " + comun::Causa(error), error);
}

}  // namespace carpeta
