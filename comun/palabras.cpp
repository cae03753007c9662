/*
 * Builds the Spanish wording of failures and lists from plain strings and from the number and text
 * of an Error. Oracion trims the end of its text, then asks two private helpers whether to raise
 * the first letter and whether to add a period. Nothing is shared between calls.
 */
#include "comun/palabras.h"

#include <utility>

namespace comun {

Error ErrorAlMover(std::string_view de, std::string_view a, int numero) {
  std::string texto = "no he podido mover ";
  texto.append(de).append(" a ").append(a).append(": ").append(TextoDeErrno(numero));
  return Error::DelSistema(std::move(texto), numero);
}

std::string Causa(const Error& error) {
  if (const int n = error.Numero(); n != 0) return TextoDeErrno(n);
  return error.Texto();
}

namespace {

// The lower-case letters a Spanish sentence may start with beyond ASCII, and
// their capitals (UTF-8, two bytes each).
constexpr std::pair<std::string_view, std::string_view> kMayusculas[] = {
    {"á", "Á"}, {"é", "É"}, {"í", "Í"}, {"ó", "Ó"}, {"ú", "Ú"}, {"ñ", "Ñ"},
};

// Judges the first word alone, up to a space, colon or comma: "a.txt: vacío" yields "a.txt", whose
// dot makes it a name, so Oracion keeps its case.
bool EmpiezaPorUnNombre(std::string_view t) {
  const std::size_t fin = t.find_first_of(" :,");
  const std::string_view palabra = t.substr(0, fin);
  return palabra.find_first_of("./\\_0123456789") != std::string_view::npos;
}

bool AcabaUnaFrase(std::string_view t) {
  return t.ends_with('.') || t.ends_with('!') || t.ends_with('?') || t.ends_with("…");
}

}  // namespace

std::string Oracion(std::string_view texto) {
  while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\n' || texto.back() == '\t')) {
    texto.remove_suffix(1);
  }
  std::string s(texto);
  if (s.empty()) return s;
  if (!EmpiezaPorUnNombre(s)) {
    // Accented letters start with a byte outside a to z, so they fall through to the table.
    if (s[0] >= 'a' && s[0] <= 'z') {
      s[0] = static_cast<char>(s[0] - 'a' + 'A');
    } else {
      for (const auto& [minuscula, mayuscula] : kMayusculas) {
        if (s.starts_with(minuscula)) {
          s.replace(0, minuscula.size(), mayuscula);
          break;
        }
      }
    }
  }
  if (!AcabaUnaFrase(s)) s += '.';
  return s;
}

std::string Enumerar(const std::vector<std::string>& v) {
  std::string t;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // With two items, i = 1 is already the last, so " y " is chosen and no comma appears.
    if (i > 0) t += i + 1 == v.size() ? " y " : ", ";
    t += v[i];
  }
  return t;
}

bool DelSistema(const Error& error) { return error.Numero() != 0 && error.Causa() == nullptr; }

}  // namespace comun
