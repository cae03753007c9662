#include "comun/archivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "comun/descriptor.h"
#include "comun/rutas.h"

namespace comun::archivos {

Resultado<std::string> Leer(const std::string& ruta, std::size_t maximo) {
  Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valido()) return std::unexpected(ErrorDeRuta("open", ruta, errno));
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return std::unexpected(ErrorDeRuta("stat", ruta, errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(ErrorDeRuta("read", ruta, EISDIR));
  if (st.st_size > 0 && static_cast<std::size_t>(st.st_size) > maximo) {
    return std::unexpected(ErrorDeRuta("read", ruta, EFBIG));
  }
  std::string datos;
  datos.reserve(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrorDeRuta("read", ruta, errno));
    }
    if (n == 0) break;
    if (datos.size() + static_cast<std::size_t>(n) > maximo) return std::unexpected(ErrorDeRuta("read", ruta, EFBIG));
    datos.append(buf, static_cast<std::size_t>(n));
  }
  return datos;
}

Resultado<void> EscribirTodo(int fd, std::string_view datos, std::string_view nombre) {
  while (!datos.empty()) {
    const ssize_t n = ::write(fd, datos.data(), datos.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrorDeRuta("write", nombre, errno));
    }
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Resultado<void> Escribir(const std::string& ruta, std::string_view datos, mode_t modo) {
  Descriptor fd(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, modo));
  if (!fd.valido()) return std::unexpected(ErrorDeRuta("open", ruta, errno));
  if (auto r = EscribirTodo(fd.get(), datos, ruta); !r) return r;
  if (::close(fd.Soltar()) != 0) return std::unexpected(ErrorDeRuta("close", ruta, errno));
  return {};
}

Resultado<void> CrearCarpetas(const std::string& ruta, mode_t modo) {
  struct stat st;
  if (::stat(ruta.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(ErrorDeRuta("mkdir", ruta, ENOTDIR));
  }
  const std::string padre = rutas::Dir(ruta);
  if (padre != ruta && padre != "." && padre != "/") {
    if (auto r = CrearCarpetas(padre, modo); !r) return r;
  }
  if (::mkdir(ruta.c_str(), modo) != 0) {
    const int e = errno;
    if (::lstat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(ErrorDeRuta("mkdir", ruta, e));
  }
  return {};
}

}  // namespace comun::archivos
