// A file embedded into the program at build time, byte for byte
// (cmake/incrustar.cmake). Tables of them are made by the build.
#ifndef KOBREL_COMUN_INCRUSTADO_H_
#define KOBREL_COMUN_INCRUSTADO_H_

#include <optional>
#include <span>
#include <string_view>

namespace comun {

struct Incrustado {
  std::string_view nombre;     // path relative to the folder it was embedded from
  std::string_view contenido;  // the file's bytes
};

// The contents of the entry named `nombre`, if the table holds it.
inline std::optional<std::string_view> BuscarIncrustado(std::span<const Incrustado> tabla,
                                                         std::string_view nombre) {
  for (const Incrustado& i : tabla) {
    if (i.nombre == nombre) return i.contenido;
  }
  return std::nullopt;
}

}  // namespace comun

#endif  // KOBREL_COMUN_INCRUSTADO_H_
