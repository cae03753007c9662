/*
 * Replaces files whole by writing a temporary one beside the target and renaming it over.
 * Reemplazar runs the steps in a fixed order: create, write, force to disk, close, rename; a
 * failure at one of them stops the rest and leaves the old file in place. The steps are also
 * usable alone, and each reports errors through Resultado with the system's error number.
 */
#include "comun/temporal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <thread>

#include "comun/archivos.h"
#include "comun/palabras.h"
#include "comun/rutas.h"

namespace comun::temporal {

namespace {

// Creating a temporary file gives up after this many names that already exist.
constexpr int kNombresProbados = 10000;

// One generator per thread, so concurrent callers need no lock. Numbers may still repeat; Crear
// relies on O_EXCL to notice a taken name.
std::string Digitos() {
  thread_local std::mt19937 generador{std::random_device{}()};
  return std::to_string(static_cast<std::uint32_t>(generador()));
}

}  // namespace

Resultado<Temporal> Crear(const std::string& carpeta, std::string_view patron) {
  std::string_view antes = patron, despues;
  if (const auto estrella = patron.rfind('*'); estrella != std::string_view::npos) {
    antes = patron.substr(0, estrella);
    despues = patron.substr(estrella + 1);
  }
  const std::string base = carpeta.empty() ? "." : carpeta;
  for (int intento = 0;; ++intento) {
    const std::string ruta = rutas::Unir(base, std::string(antes) + Digitos() + std::string(despues));
    const int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return Temporal{Descriptor(fd), ruta};
    // Saved at once, since building the error text below could change errno.
    const int e = errno;
    if (e == EEXIST && intento < kNombresProbados) continue;
    // Shows "*" where the digits went, so the text is the same whichever name was tried last.
    return std::unexpected(ErrorDeRuta("open", rutas::Unir(base, std::string(antes) + "*" + std::string(despues)), e));
  }
}

Resultado<void> AlDisco(int fd, std::string_view nombre) {
#ifdef F_FULLFSYNC
  // macOS: fsync leaves the data in the drive's cache; this flushes it.
  if (::fcntl(fd, F_FULLFSYNC) == 0) return {};
#endif
  if (::fsync(fd) != 0) return std::unexpected(ErrorDeRuta("sync", nombre, errno));
  return {};
}

Resultado<void> TodoAlDisco(int fd, std::string_view nombre) {
#ifdef __linux__
  if (::syncfs(fd) != 0) return std::unexpected(ErrorDeRuta("sync", nombre, errno));
  return {};
#else
  ::sync();
  // sync reports no failure and may return before the data is written, so the flush of this one
  // descriptor supplies the result.
  return AlDisco(fd, nombre);
#endif
}

Resultado<void> Renombrar(const std::string& de, const std::string& a, int intentos,
                          std::chrono::milliseconds pausa) {
  // Needs intentos of at least 1 to hold a real cause. With 3 there are at most two pauses, as the
  // first attempt doesn't wait.
  int e = 0;
  for (int i = 0; i < intentos; ++i) {
    if (i > 0) std::this_thread::sleep_for(pausa);
    if (::rename(de.c_str(), a.c_str()) == 0) return {};
    e = errno;
  }
  return std::unexpected(ErrorAlMover(de, a, e));
}

const Clase ErrAlRenombrar{"temporal.AlRenombrar"};

Error AlGuardar(std::string_view ruta, const Error& paso) {
  // Only the number is carried over, because the step's own text can name the temporary file.
  if (const int numero = paso.Numero(); numero != 0) return ErrorDeRuta("save", ruta, numero);
  return Error("no he podido guardar " + std::string(ruta));
}

Resultado<void> Reemplazar(const std::string& ruta, std::string_view patron, std::string_view datos, int intentos,
                           std::chrono::milliseconds pausa) {
  // Created in the target's own folder because rename can't move a file between file systems.
  auto temporal = Crear(rutas::Dir(ruta), patron);
  if (!temporal) return std::unexpected(AlGuardar(ruta, temporal.error()));
  const std::string nuevo = temporal->ruta;
  const auto fallar = [&](const Error& e, const Clase* clase = nullptr) -> Resultado<void> {
    ::unlink(nuevo.c_str());
    const Error guardar = AlGuardar(ruta, e);
    return std::unexpected(clase == nullptr ? guardar : Error::Envolver(guardar.Texto(), guardar, clase));
  };
  if (auto r = archivos::EscribirTodo(temporal->fd.get(), datos, nuevo); !r) return fallar(r.error());
  // On disk before it replaces the old file, so a crash never leaves it empty.
  if (auto r = AlDisco(temporal->fd.get(), nuevo); !r) return fallar(r.error());
  // Closed by hand before the rename, since a delayed write error may first show in close.
  if (::close(temporal->fd.Soltar()) != 0) return fallar(ErrorDeRuta("close", nuevo, errno));
  if (auto r = Renombrar(nuevo, ruta, intentos, pausa); !r) return fallar(r.error(), &ErrAlRenombrar);
  return {};
}

}  // namespace comun::temporal
