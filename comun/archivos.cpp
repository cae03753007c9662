/*
 * Reads and writes whole files on raw descriptors, turning each failed system call into an error
 * that carries its errno and the path. Reading goes from opening to a check on the open descriptor
 * and then to a bounded loop; writing goes through one loop that finishes partial writes, followed
 * by a close whose failure counts. Checks are made on the descriptor and not on the path, so what
 * was checked is what gets read or written even if the path is replaced meanwhile.
 */
#include "comun/archivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "comun/descriptor.h"
#include "comun/rutas.h"

namespace comun::archivos {

const Clase ErrNoEsArchivo{"archivos.ErrNoEsArchivo"};

Resultado<void> ComprobarArchivo(int fd, std::string_view nombre, std::size_t maximo) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(ErrorDeRuta("stat", nombre, errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(ErrorDeRuta("read", nombre, EISDIR));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(Error::Envolver("no he podido leer " + std::string(nombre) + ": no es un archivo normal",
                                           ErrorDeRuta("read", nombre, EINVAL), &ErrNoEsArchivo));
  }
  // The sign is tested before the cast, which would turn a negative size into a huge one. A file
  // that reports size 0 passes whatever it holds; LeerResto applies the limit to the bytes that
  // really arrive.
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > maximo) {
    return std::unexpected(ErrorDeRuta("read", nombre, EFBIG));
  }
  return {};
}

Resultado<std::string> LeerResto(int fd, std::string_view nombre, std::size_t maximo) {
  // Read straight into the string, without filling it first: the first
  // block is the size the file says it has (and one byte to see its end),
  // every later one doubles what is there.
  struct stat st;
  // Only a hint for the first block. It stays 0 when the size or the offset cannot be had, and the
  // loop works without it.
  std::size_t esperado = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const off_t donde = ::lseek(fd, 0, SEEK_CUR);
    if (donde >= 0 && donde < st.st_size) esperado = static_cast<std::size_t>(st.st_size - donde);
  }
  std::string r;
  std::size_t lleno = 0;
  for (;;) {
    if (lleno == r.size()) {
      // With 300000 bytes and the offset at 5, esperado is 299995 and the first block 299996: one
      // read can fill all but the last byte, and the next returns 0 without growing the string.
      // Once past esperado, the size doubles, by no less than 65536.
      std::size_t mas = std::max<std::size_t>(lleno < esperado ? esperado - lleno + 1 : lleno, 65536);
      // One byte past the limit is enough to see that the file goes past it.
      const std::size_t cabe = maximo - lleno;
      // cabe cannot wrap, since the loop returns as soon as lleno exceeds maximo. With maximo 10
      // the first block is 11 bytes: 10 read is a fit, 11 is EFBIG. The test keeps cabe + 1 from
      // wrapping to 0 when the limit is the largest size_t.
      if (cabe < std::numeric_limits<std::size_t>::max()) mas = std::min(mas, cabe + 1);
      // The size asked for, not the one handed to the callback (libstdc++ 12
      // hands it the capacity).
      const std::size_t nuevo = lleno + mas;
      r.resize_and_overwrite(nuevo, [nuevo](char*, std::size_t) { return nuevo; });
    }
    const ssize_t n = ::read(fd, r.data() + lleno, r.size() - lleno);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrorDeRuta("read", nombre, errno));
    }
    if (n == 0) {
      r.resize(lleno);
      return r;
    }
    lleno += static_cast<std::size_t>(n);
    if (lleno > maximo) return std::unexpected(ErrorDeRuta("read", nombre, EFBIG));
  }
}

Resultado<std::string> Leer(const std::string& ruta, std::size_t maximo, int otrasBanderas) {
  Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | otrasBanderas));
  if (!fd.valido()) return std::unexpected(ErrorDeRuta("open", ruta, errno));
  if (auto r = ComprobarArchivo(fd.get(), ruta, maximo); !r) return std::unexpected(r.error());
  return LeerResto(fd.get(), ruta, maximo);
}

Resultado<void> EscribirTodo(int fd, std::string_view datos, std::string_view nombre) {
  while (!datos.empty()) {
    const ssize_t n = ::write(fd, datos.data(), datos.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrorDeRuta("write", nombre, errno));
    }
    // If 4 of 10 bytes were taken, the next turn offers the other 6. Empty data never reaches
    // write.
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Resultado<void> Escribir(const std::string& ruta, std::string_view datos, mode_t modo) {
  Descriptor fd(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, modo));
  if (!fd.valido()) return std::unexpected(ErrorDeRuta("open", ruta, errno));
  if (auto r = EscribirTodo(fd.get(), datos, ruta); !r) return r;
  // Soltar gives up ownership first, so the destructor does not close the same number again. On
  // the earlier returns the destructor does the closing.
  if (::close(fd.Soltar()) != 0) return std::unexpected(ErrorDeRuta("close", ruta, errno));
  return {};
}

Resultado<Descriptor> AbrirParaEscribir(const std::string& ruta, mode_t modo, bool anadir) {
  const auto noEsArchivo = [&](int numero) {
    return std::unexpected(Error::Envolver("no he podido escribir en " + ruta + ": no es un archivo normal",
                                           ErrorDeRuta("open", ruta, numero), &ErrNoEsArchivo));
  };
  Descriptor fd(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (anadir ? O_APPEND : 0),
                       modo));
  if (!fd.valido()) {
    // A link (refused by O_NOFOLLOW), a pipe nobody reads (which answers a
    // writer that does not wait with ENXIO), a folder.
    const int e = errno;
    if (e == ELOOP || e == ENXIO || e == EISDIR) return noEsArchivo(e);
    return std::unexpected(ErrorDeRuta("open", ruta, e));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(ErrorDeRuta("stat", ruta, errno));
  if (!S_ISREG(st.st_mode)) return noEsArchivo(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  const int banderas = ::fcntl(fd.get(), F_GETFL);
  // Starts from the flags just read so that O_APPEND survives.
  if (banderas >= 0) (void)::fcntl(fd.get(), F_SETFL, banderas & ~O_NONBLOCK);
  if (!anadir && ::ftruncate(fd.get(), 0) != 0) return std::unexpected(ErrorDeRuta("truncate", ruta, errno));
  return fd;
}

Resultado<void> EscribirNormal(const std::string& ruta, std::string_view datos, mode_t modo) {
  auto fd = AbrirParaEscribir(ruta, modo, false);
  if (!fd) return std::unexpected(fd.error());
  if (auto r = EscribirTodo(fd->get(), datos, ruta); !r) return r;
  if (::close(fd->Soltar()) != 0) return std::unexpected(ErrorDeRuta("close", ruta, errno));
  return {};
}

Resultado<void> CrearCarpetas(const std::string& ruta, mode_t modo) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder.
  if (::stat(ruta.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(ErrorDeRuta("mkdir", ruta, ENOTDIR));
  }
  const std::string padre = rutas::Dir(ruta);
  if (padre != ruta && padre != "." && padre != "/") {
    // For /a/b/c with only /a present, the call for /a/b finds /a and makes /a/b, and then this
    // one makes /a/b/c. Parents made before a failure are left in place.
    if (auto r = CrearCarpetas(padre, modo); !r) return r;
  }
  if (::mkdir(ruta.c_str(), modo) != 0) {
    const int e = errno;
    // Another process may have made the folder since the stat above, and that is success. lstat
    // does not follow links, so a dangling link still fails, with the errno mkdir gave.
    if (::lstat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(ErrorDeRuta("mkdir", ruta, e));
  }
  return {};
}

}  // namespace comun::archivos
