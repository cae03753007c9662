// Slash-separated path helpers (Clean, Join, Base, Dir, Ext, Abs): Clean
// drops empty and "." parts, resolves ".." against the part before it (never
// above the root), and gives "." for an empty result. Purely lexical except
// Abs, which reads the working folder.
#ifndef KOBREL_COMUN_RUTAS_H_
#define KOBREL_COMUN_RUTAS_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "comun/error.h"

namespace comun::rutas {

// The shortest path equal to `ruta` by purely lexical processing: runs of "/"
// become one, "." parts go, ".." removes the part before it (and is dropped
// right after the root), a trailing "/" goes; "" becomes ".".
std::string Limpiar(std::string_view ruta);

// The non-empty parts joined by "/" and cleaned; "" when all are empty.
std::string Unir(std::initializer_list<std::string_view> partes);
template <typename... T>
std::string Unir(const T&... partes) {
  return Unir({std::string_view(partes)...});
}

// The last element ("" gives ".", only slashes give "/").
std::string Base(std::string_view ruta);
// All but the last element, cleaned.
std::string Dir(std::string_view ruta);
// The suffix from the final "." of the last element, or "".
std::string Ext(std::string_view ruta);

bool EsAbsoluta(std::string_view ruta);

// `ruta` made absolute against the working folder, then cleaned.
Resultado<std::string> Abs(std::string_view ruta);

}  // namespace comun::rutas

#endif  // KOBREL_COMUN_RUTAS_H_
