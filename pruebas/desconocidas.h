// The values a key that a reader does not know may hold, from the shared
// table pruebas/casos/claves-desconocidas.json (the JavaScript tests read it
// too). Every reader that ignores unknown keys must read a document with
// one of them exactly as the document without it: the value is skipped once
// it is well-formed JSON, whatever number it holds and however deep it goes
// within the reader's limit. A table without cases fails the test that
// reads it (pruebas/casos.h).
#ifndef KOBREL_PRUEBAS_DESCONOCIDAS_H_
#define KOBREL_PRUEBAS_DESCONOCIDAS_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pruebas/casos.h"

namespace pruebas {

struct ValorDesconocido {
  std::string nombre;
  std::string json;  // the value as written after the key
};

// The table's values; nesting is written out ("listas": n gives n nested
// lists, "objetos": n gives n nested objects), so that with the document's
// own object around it the value reaches the reader's depth limit.
inline std::vector<ValorDesconocido> ValoresDesconocidos() {
  std::vector<ValorDesconocido> valores;
  for (const auto& c : Casos("claves-desconocidas.json")) {
    ValorDesconocido v{c["nombre"].get<std::string>(), ""};
    if (c.contains("valor")) {
      v.json = c["valor"].get<std::string>();
    } else if (c.contains("listas")) {
      const std::size_t n = c["listas"].get<std::size_t>();
      v.json = std::string(n, '[') + std::string(n, ']');
    } else {
      const std::size_t n = c["objetos"].get<std::size_t>();
      for (std::size_t i = 0; i < n; ++i) v.json += "{\"a\":";
      v.json += "null" + std::string(n, '}');
    }
    valores.push_back(std::move(v));
  }
  return valores;
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_DESCONOCIDAS_H_
