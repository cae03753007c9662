/*
 * Cuts a version at its dots and reads each part as a number, giving up with an empty result at
 * the first part that breaks the form.
 */
#include "actualizar/numeros.h"

#include <charconv>
#include <string>

namespace actualizar {

Numeros numeros(std::string_view version) {
  Numeros n;
  std::size_t inicio = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t fin = version.find('.', inicio);
    if (i < 2 && fin == std::string_view::npos) return {};
    if (i == 2) {
      if (fin != std::string_view::npos) return {};
      fin = version.size();
    }
    const std::string_view parte = version.substr(inicio, fin - inicio);
    std::int64_t valor = 0;
    auto [resto, ec] = std::from_chars(parte.data(), parte.data() + parte.size(), valor);
    // from_chars alone would accept "01" and "-0". Printing the value back refuses both, as they
    // come out as "1" and "0".
    if (parte.empty() || ec != std::errc() || resto != parte.data() + parte.size() || valor < 0 ||
        std::to_string(valor) != parte) {
      return {};
    }
    n.partes[static_cast<std::size_t>(i)] = valor;
    inicio = fin + 1;
  }
  n.publicada = true;
  return n;
}

}  // namespace actualizar
