// The shared case tables of pruebas/casos/, which the JavaScript tests read
// too (pruebas/js/casos.test.mjs, in the same way). A table is read whole
// and its list of cases taken by key; a table that holds no case (the key
// missing, misspelt, not a list or empty) fails the test that reads it
// instead of letting it check nothing.
//
// Thread safety: for the test's own thread (failures go to the running test).
#ifndef KOBREL_PRUEBAS_CASOS_H_
#define KOBREL_PRUEBAS_CASOS_H_

#include <gtest/gtest.h>

#include <string>

#include "comun/json_lector.h"
#include "pruebas/carpeta/ayudas.h"

namespace pruebas {

// The table pruebas/casos/<nombre>; an empty object, and a failure, when it
// cannot be read.
inline comun::json::Valor TablaDeCasos(const std::string& nombre) {
  auto tabla = comun::json::Leer(Leer(std::string(KOBREL_RAIZ) + "/pruebas/casos/" + nombre));
  EXPECT_TRUE(tabla.has_value()) << "pruebas/casos/" << nombre << " no se puede leer como JSON";
  return tabla ? *tabla : comun::json::Valor::object();
}

// The list `clave` of the table `tabla` (read from `nombre`); an empty list,
// and a failure, when the table has no case under that key.
inline comun::json::Valor CasosDe(const comun::json::Valor& tabla, const std::string& nombre,
                                  const std::string& clave = "casos") {
  const auto casos = tabla.is_object() ? tabla.find(clave) : tabla.end();
  const bool hay = casos != tabla.end() && casos->is_array() && !casos->empty();
  EXPECT_TRUE(hay) << nombre << " no tiene casos: su clave \"" << clave << "\" falta o no es una lista con alguno";
  return hay ? *casos : comun::json::Valor::array();
}

// The cases of the table pruebas/casos/<nombre>, under the key "casos".
inline comun::json::Valor Casos(const std::string& nombre) { return CasosDe(TablaDeCasos(nombre), nombre); }

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_CASOS_H_
