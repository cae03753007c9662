// The folder lock and the wording of a failed save.
//
// The folder lock is an exclusive advisory lock (flock) on ".kobrel.candado"
// directly in the memory folder. Nothing is ever written into that file and
// it is never removed; only its lock matters. Every writer that changes or
// replaces an existing file of the folder takes it first; readers never do.
// A lock is tried at once and then every 5 ms; after the wait (10 s) the
// writer goes on without it, so the lock orders writers but never stops one
// for long. A lock file that cannot be opened (missing folder, no write
// permission, a link in its place) means going on at once without the lock.
//
// Each take opens the lock file anew, so the lock is not re-entrant, even
// within one process: never take it twice on one folder.
//
// Thread safety: every function may be called from any thread. A Soltar is
// owned by one thread at a time.
#ifndef KOBREL_CARPETA_CANDADO_H_
#define KOBREL_CARPETA_CANDADO_H_

#include <chrono>
#include <string>
#include <utility>

#include "comun/descriptor.h"
#include "comun/error.h"

namespace carpeta {

// The release operation of a lock: calling it (or destroying it) unlocks and
// closes the lock file, ignoring their errors. The release of a lock that was
// not taken does nothing.
class Soltar {
 public:
  Soltar() = default;  // the no-op release
  explicit Soltar(comun::Descriptor fd) : fd_(std::move(fd)) {}
  Soltar(Soltar&&) = default;
  Soltar& operator=(Soltar&& o) noexcept {
    if (this != &o) {
      (*this)();
      fd_ = std::move(o.fd_);
    }
    return *this;
  }
  ~Soltar() { (*this)(); }

  void operator()();
  // True when this release holds a lock.
  bool Cerrado() const { return fd_.valido(); }

 private:
  comun::Descriptor fd_;
};

// The lock file's name in the memory folder.
inline constexpr char kArchivoDelCandado[] = ".kobrel.candado";

// How long Candado waits for a lock held elsewhere.
inline constexpr std::chrono::milliseconds kEsperaDelCandado{10000};

// Takes the folder lock of `carpeta`, waiting at most `espera`. It never
// fails: when the lock file cannot be opened, or the lock stays held past
// the wait, the release that comes back holds nothing and the caller goes
// on unlocked.
[[nodiscard]] Soltar Candado(const std::string& carpeta, std::chrono::milliseconds espera = kEsperaDelCandado);

// Takes the lock on the lock file `ruta` (creating its folder, mode 0755,
// and the file, mode 0644), trying every 50 ms for `espera`; a wait of 0
// makes exactly one attempt. The flag is false only when the lock stayed
// held elsewhere for the whole wait; when the folder or the file cannot be
// made, the caller may go on unlocked (no-op release, true).
[[nodiscard]] std::pair<Soltar, bool> CandadoDe(const std::string& ruta, std::chrono::milliseconds espera);

// The kind of a save error worded for the person (disk full, permission);
// its cause stays reachable.
extern const comun::Clase errorExplicado;

// Words a failed save of `nombre` (a file name or a path relative to the
// memory folder) for the person:
//   disk full or quota  -> "no he podido guardar <nombre>: no queda sitio en el disco. Haz sitio y vuelve a intentarlo"
//   permission          -> "no he podido guardar <nombre>: no tengo permiso para escribir en tu carpeta. Mira que no esté en solo lectura"
//   anything else       -> "no he podido guardar <nombre>: <causa>"
// The first two are of kind errorExplicado; all wrap `error`.
comun::Error NoSeGuarda(const std::string& nombre, const comun::Error& error);

// --- Platform part (candado_unix.cpp) --------------------------------------
// Opens (creating with mode 0644) the lock file, never through a link and
// close-on-exec, so no child process inherits a lock.
comun::Resultado<comun::Descriptor> abrirCandado(const std::string& ruta);
// One non-blocking attempt at the exclusive lock.
comun::Resultado<void> cerrar(int fd);
// Unlocks.
comun::Resultado<void> abrir(int fd);
// True when the error is, or wraps, a full disk or an exceeded quota.
bool sinSitio(const comun::Error& error);
// True when the error is, or wraps, a permission refusal.
bool sinPermiso(const comun::Error& error);

}  // namespace carpeta

#endif  // KOBREL_CARPETA_CANDADO_H_
