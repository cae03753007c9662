// Entries of a folder that another program could leave there, for tests of
// what a store makes of them: files of a large size that take no room on the
// disk, and folders nested deeper than a path may be long.
//
// Thread safety: plain functions for the caller's own thread. Each tells
// whether it made what it was asked; the caller checks it.
#ifndef KOBREL_PRUEBAS_ALMACEN_ENTRADAS_H_
#define KOBREL_PRUEBAS_ALMACEN_ENTRADAS_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "comun/descriptor.h"

namespace pruebas {

// A file of `tamano` bytes that takes no room on the disk, with mode `modo`.
[[nodiscard]] inline bool Disperso(const std::string& ruta, off_t tamano, mode_t modo = 0600) {
  comun::Descriptor fd(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  return fd.valido() && ::ftruncate(fd.get(), tamano) == 0 && ::fchmod(fd.get(), modo) == 0;
}

// `n` folders one inside the other below `ruta`; made one at a time from
// the one above, since the whole path is longer than a path may be.
[[nodiscard]] inline bool Anidadas(const std::string& ruta, int n) {
  std::error_code ec;
  std::filesystem::create_directories(ruta, ec);
  comun::Descriptor dir(::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int i = 0; i < n && dir.valido(); ++i) {
    if (::mkdirat(dir.get(), "a", 0755) != 0) return false;
    dir = comun::Descriptor(::openat(dir.get(), "a", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  return dir.valido();
}

// Removes what Anidadas made below the open folder `dir`, from the inside out.
inline void BorrarAnidadas(int dir) {
  comun::Descriptor sub(::openat(dir, "a", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!sub.valido()) return;
  BorrarAnidadas(sub.get());
  ::unlinkat(dir, "a", AT_REMOVEDIR);
}

// Removes `ruta` and everything in it, Anidadas' depths too; a link is
// removed, never followed.
inline void Quitar(const std::string& ruta) {
  struct stat st;
  if (::lstat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    comun::Descriptor dir(::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.valido()) BorrarAnidadas(dir.get());
  }
  std::error_code ec;
  std::filesystem::remove_all(ruta, ec);
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_ALMACEN_ENTRADAS_H_
