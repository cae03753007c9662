// Installing and uninstalling the program's parts. Program files in the
// install folder:
//   kobrel                 the installed program
//   kobrel.nuevo           a new copy while it is written; renamed to kobrel
//   kobrel.viejo[-2..50]   a program set aside to make room for a new one;
//                          the system keeps a running one alive, and the next
//                          install or update reuses the name
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ajustes/ajustes.h"
#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "comun/palabras.h"
#include "comun/rutas.h"
#include "instalar/instalar.h"

namespace instalar {

namespace {

// Apartar counts from 1 up to and including this number: kobrel.viejo for 1, then kobrel.viejo-2
// to kobrel.viejo-50.
constexpr int kViejosMaximos = 50;

// A link counts by itself, even when its target is gone. An error other than ENOENT also answers
// true, so a name that cannot be looked at is treated as taken.
bool Existe(const std::string& ruta) {
  struct stat st;
  return ::lstat(ruta.c_str(), &st) == 0 || errno != ENOENT;
}

// Removes `ruta`; a missing file is no failure.
std::optional<comun::Error> Quitar(const std::string& ruta) {
  if (::unlink(ruta.c_str()) != 0 && errno != ENOENT) return comun::ErrorDeRuta("remove", ruta, errno);
  return std::nullopt;
}

}  // namespace

// Writes over `destino` in place, so copiarEnSuSitio hands it the ".nuevo" name and never the
// installed program. When the chmod, a read or a write fails, the half-written file is removed.
comun::Resultado<void> copiar(const std::string& origen, const std::string& destino) {
  comun::Descriptor entrada(::open(origen.c_str(), O_RDONLY | O_CLOEXEC));
  if (!entrada.valido()) return std::unexpected(comun::ErrorDeRuta("open", origen, errno));
  const int fd = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return std::unexpected(comun::ErrorDeRuta("open", destino, errno));
  // A file that was already there keeps its mode through O_TRUNC: the new
  // program must be runnable all the same.
  std::optional<comun::Error> fallo;
  if (::fchmod(fd, 0755) != 0) fallo = comun::ErrorDeRuta("chmod", destino, errno);
  char bloque[1 << 16];
  while (!fallo) {
    const ssize_t n = ::read(entrada.get(), bloque, sizeof bloque);
    // A signal arrived before any byte was read, so the same read is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fallo = comun::ErrorDeRuta("read", origen, errno);
      break;
    }
    if (n == 0) break;
    if (auto r = comun::archivos::EscribirTodo(fd, std::string_view(bloque, static_cast<std::size_t>(n)), destino);
        !r) {
      fallo = r.error();
    }
  }
  // The error in `fallo` was built from errno when it happened, so the close and unlink here
  // cannot change what is reported.
  if (fallo) {
    ::close(fd);
    ::unlink(destino.c_str());
    return std::unexpected(*fallo);
  }
  // Some file systems report a failed write only at close, so the copy counts as done only after
  // this succeeds.
  if (::close(fd) != 0) return std::unexpected(comun::ErrorDeRuta("close", destino, errno));
  return {};
}

// Renames `programa` to the first name it can free in the same folder, and returns that path so
// the caller can move it back. Each candidate is unlinked first, which is how a leftover from an
// earlier install gives up its name.
comun::Resultado<std::string> Apartar(const std::string& programa) {
  const std::string carpeta = comun::rutas::Dir(programa);
  for (int n = 1; n <= kViejosMaximos; ++n) {
    const std::string candidato =
        comun::rutas::Unir(carpeta, n == 1 ? std::string("kobrel.viejo") : "kobrel.viejo-" + std::to_string(n));
    ::unlink(candidato.c_str());
    // Still there after the unlink, as a folder would be: go on to the next number.
    if (Existe(candidato)) continue;
    if (::rename(programa.c_str(), candidato.c_str()) != 0) {
      return std::unexpected(comun::ErrorAlMover(programa, candidato, errno));
    }
    return candidato;
  }
  return comun::Falla("hay demasiadas versiones viejas de Kobrel todavía en marcha");
}

// Best effort: nothing is reported. The prefix takes in the numbered names too, and unlinkat with
// flags 0 leaves folders alone.
void BorrarViejos(const std::string& carpeta) {
  DIR* d = ::opendir(carpeta.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view nombre = e->d_name;
    if (nombre.starts_with("kobrel.viejo")) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

// The order matters: the new copy is complete under ".nuevo" before the old program is touched, so
// a failed copy leaves the installed one as it was. Then the old one is set aside and the new one
// renamed into place.
comun::Resultado<void> copiarEnSuSitio(const std::string& origen, const std::string& destino) {
  const std::string nuevo = destino + ".nuevo";
  if (auto r = copiar(origen, nuevo); !r) return r;
  std::string apartado;
  if (Existe(destino)) {
    auto a = Apartar(destino);
    if (!a) {
      ::unlink(nuevo.c_str());
      return std::unexpected(a.error());
    }
    apartado = *a;
  }
  if (::rename(nuevo.c_str(), destino.c_str()) != 0) {
    // Saved first, because the rename that puts the old program back may overwrite errno.
    const int numero = errno;
    if (!apartado.empty()) ::rename(apartado.c_str(), destino.c_str());
    return std::unexpected(
        comun::ErrorAlMover(nuevo, destino, numero));
  }
  return {};
}

// Runs in order: program, registration, then settings. A failure returns at once and earlier steps
// are not undone. The result is the folder the settings name, which need not be the default one.
comun::Resultado<std::string> Instalar(const Opciones& o) {
  if (auto r = comun::archivos::CrearCarpetas(o.Dir, 0755); !r) return std::unexpected(r.error());
  const std::string programa = comun::rutas::Unir(o.Dir, "kobrel");
  // When the installed copy runs this itself, source and destination are the same file, so there
  // is nothing to copy or set aside.
  if (!mismaRuta(o.Programa, programa)) {
    if (auto r = copiarEnSuSitio(o.Programa, programa); !r) {
      return std::unexpected(comun::Error::Envolver("no he podido copiar la app: " + r.error().Texto(), r.error()));
    }
  }
  if (auto r = Registrar(programa, o); !r) return std::unexpected(r.error());

  const std::string propia = comun::rutas::Unir(o.Casa, "Kobrel");
  auto a = ajustes::Cambiar([&](ajustes::Ajustes& n) -> comun::Resultado<void> {
    // A folder already named in the settings is kept as it is, without checking or creating it on
    // disk.
    if (!n.Carpeta.empty()) return {};
    // Made before the assignment, so the settings never get a default folder that could not be
    // created.
    if (auto r = comun::archivos::CrearCarpetas(propia, 0755); !r) return r;
    n.Carpeta = propia;
    return {};
  });
  if (!a) return std::unexpected(a.error());
  return a->Carpeta;
}

// Carries on past each failure and gathers them in `fallos`. The kobrel program itself is not
// removed here: that is left to the caller.
Desinstalado Desinstalar(const Opciones& o) {
  Desinstalado d;
  // Must come before ajustes::Borrar below, which takes away the only record of this path. If the
  // settings cannot be read, `carpeta` stays empty.
  if (auto a = ajustes::Leer()) d.carpeta = a->Carpeta;

  d.fallos = quitarDelSistema(o);
  BorrarViejos(o.Dir);

  const std::string estado = DirDeEstado(o.Dir);
  for (const std::string& ruta : {comun::rutas::Unir(o.Dir, "kobrel.nuevo"),
                                  comun::rutas::Unir(estado, "actualizacion.json"),
                                  comun::rutas::Unir(estado, "actualizacion.json.buscando"),
                                  comun::rutas::Unir(estado, "webs.json")}) {
    // Quitar accepts a missing file, so uninstalling twice adds no failures here.
    if (auto f = Quitar(ruta)) d.fallos.push_back(*f);
  }
  if (auto r = ajustes::Borrar(); !r) d.fallos.push_back(r.error());
  return d;
}

}  // namespace instalar
