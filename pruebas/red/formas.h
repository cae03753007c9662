// The forms of a secret that the table pruebas/casos/formas-del-secreto.json
// describes, made from any secret: each of its characters as it is, or each
// of its bytes in hexadecimal or octal, with a prefix before each, in
// groups parted by a separator, forwards or backwards. The cover's tests
// and its fuzz target read the same table through this.
//
// Thread safety: plain functions.
#ifndef KOBREL_PRUEBAS_RED_FORMAS_H_
#define KOBREL_PRUEBAS_RED_FORMAS_H_

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "comun/json_lector.h"
#include "comun/unicode.h"

namespace pruebas {

// How a form is made: "unidad" is "letra" (a character as it is), "hex" or
// "octal" (a byte); "antes" goes before each unit, "entre" between groups
// of "cada" units; "alReves" takes the characters from the last.
struct Forma {
  std::string nombre, unidad = "letra", antes, entre;
  std::size_t cada = 1;
  bool alReves = false;
};

inline std::string EnForma(std::string_view secreto, const Forma& f) {
  std::vector<std::string> letras;
  for (std::size_t i = 0; i < secreto.size();) {
    const std::size_t a = i;
    comun::unicode::Decodificar(secreto, i);
    letras.emplace_back(secreto.substr(a, i - a));
  }
  if (f.alReves) std::reverse(letras.begin(), letras.end());
  std::vector<std::string> unidades;
  for (const std::string& l : letras) {
    if (f.unidad == "letra") {
      unidades.push_back(f.antes + l);
      continue;
    }
    for (const unsigned char b : l) {
      char buf[8];
      std::snprintf(buf, sizeof buf, f.unidad == "hex" ? "%02x" : "%03o", b);
      unidades.push_back(f.antes + buf);
    }
  }
  std::string d;
  for (std::size_t k = 0; k < unidades.size(); ++k) {
    if (k > 0 && k % (f.cada == 0 ? 1 : f.cada) == 0) d += f.entre;
    d += unidades[k];
  }
  return d;
}

inline Forma FormaDe(const comun::json::Valor& caso) {
  Forma f;
  f.nombre = caso.value("nombre", "");
  const comun::json::Valor forma = caso.value("forma", comun::json::Valor::object());
  f.unidad = forma.value("unidad", "letra");
  f.antes = forma.value("antes", "");
  f.entre = forma.value("entre", "");
  f.cada = forma.value("cada", std::size_t{1});
  f.alReves = forma.value("alReves", false);
  return f;
}

// The table's cases (empty when it cannot be read).
inline comun::json::Valor CasosDeFormas() {
  std::ifstream in(std::string(KOBREL_RAIZ) + "/pruebas/casos/formas-del-secreto.json");
  std::stringstream texto;
  texto << in.rdbuf();
  auto tabla = comun::json::Leer(texto.str());
  if (!tabla || !tabla->is_object() || !tabla->contains("casos") || !(*tabla)["casos"].is_array()) {
    return comun::json::Valor::array();
  }
  return (*tabla)["casos"];
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_RED_FORMAS_H_
