#include "puente/fundido.h"

#include <vector>

#include "carpeta/fundir.h"

namespace puente {
namespace {

// The lines of `texto` split at `salto`, the one line ending the merge wrote
// between all of them (and after the last, when `final`).
std::vector<std::string_view> Partir(std::string_view texto, std::string_view salto, bool& final) {
  std::vector<std::string_view> lineas;
  final = texto.ends_with(salto);
  if (final) texto.remove_suffix(salto.size());
  while (true) {
    const std::size_t fin = texto.find(salto);
    lineas.push_back(texto.substr(0, fin));
    if (fin == std::string_view::npos) break;
    texto.remove_prefix(fin + salto.size());
  }
  return lineas;
}

// Which lines of `de` the lines of `texto` match, in the merge's matching.
std::vector<bool> Marcas(std::string_view texto, const std::vector<std::string_view>& de) {
  std::vector<bool> marcas(de.size(), false);
  const carpeta::Lineas l = carpeta::lineasDe(texto);
  for (const auto& [i, j] : carpeta::comunes(l.lineas, de)) marcas[j] = true;
  return marcas;
}

}  // namespace

std::string ahoraPrimero(std::string_view ahora, std::string_view datos, std::string fundido) {
  if (fundido.empty()) return fundido;
  // The ending the merge joins every line with.
  const bool crlf = ahora.find("\r\n") != std::string_view::npos || datos.find("\r\n") != std::string_view::npos;
  const std::string_view salto = crlf ? "\r\n" : "\n";
  bool final = false;
  const std::vector<std::string_view> lineas = Partir(fundido, salto, final);
  const std::vector<bool> deAhora = Marcas(ahora, lineas);
  const std::vector<bool> deDatos = Marcas(datos, lineas);

  std::vector<std::string_view> orden;
  orden.reserve(lineas.size());
  std::vector<std::string_view> nuevas;  // the client's lines of the stretch
  bool movida = false;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    if (deAhora[i] && deDatos[i]) {
      orden.insert(orden.end(), nuevas.begin(), nuevas.end());
      nuevas.clear();
      orden.push_back(lineas[i]);
    } else if (deAhora[i]) {
      movida = movida || !nuevas.empty();
      orden.push_back(lineas[i]);
    } else {
      nuevas.push_back(lineas[i]);
    }
  }
  if (!movida) return fundido;
  orden.insert(orden.end(), nuevas.begin(), nuevas.end());
  std::string r;
  r.reserve(fundido.size());
  for (std::size_t i = 0; i < orden.size(); ++i) {
    if (i > 0) r.append(salto);
    r.append(orden[i]);
  }
  if (final) r.append(salto);
  return r;
}

}  // namespace puente
