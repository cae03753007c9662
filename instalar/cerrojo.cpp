// Single-instance locks: an exclusive advisory lock (flock) on an empty
// file "<name>.cerrojo" in the lock folder, held by an open descriptor until
// the process ends. The descriptors are close-on-exec, so a program started
// from a holder never inherits its lock, and opened without following a
// link.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "comun/rutas.h"
#include "instalar/instalar.h"
#include "instalar/interno.h"

namespace instalar {

std::string CarpetaDeCerrojos() {
  auto h = casa();
  if (h) return comun::rutas::Unir(*h, "Library", "Caches", "Kobrel");
  return comun::rutas::Unir(temporal(), "Kobrel");
}

namespace {

constexpr std::chrono::milliseconds kPaso{500};

// The descriptors of the locks this process holds; never closed, never freed.
std::vector<int>& Retenidos() {
  static auto* retenidos = new std::vector<int>();
  return *retenidos;
}

}  // namespace

Reloj Reloj::DelSistema() {
  return {.ahora = [] { return std::chrono::steady_clock::now(); },
          .dormir = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

std::string rutaDelCerrojo(std::string_view nombre) {
  return comun::rutas::Unir(CarpetaDeCerrojos(), std::string(nombre) + ".cerrojo");
}

bool Unico(std::string_view nombre, std::chrono::milliseconds espera, const Reloj& reloj) {
  (void)comun::archivos::CrearCarpetas(CarpetaDeCerrojos(), 0755);
  const std::string ruta = rutaDelCerrojo(nombre);
  comun::Descriptor fd(::open(ruta.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valido()) return true;
  const auto limite = reloj.ahora() + espera;
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      Retenidos().push_back(fd.Soltar());
      return true;
    }
    if (reloj.ahora() >= limite) return false;
    reloj.dormir(kPaso);
  }
}

bool EnMarcha(std::string_view nombre) {
  const std::string ruta = rutaDelCerrojo(nombre);
  comun::Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valido()) return false;
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return true;
  ::flock(fd.get(), LOCK_UN);
  return false;
}

}  // namespace instalar
