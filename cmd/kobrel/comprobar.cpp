// `kobrel comprobar <carpeta>`: the folder check and its report.
#include "cmd/kobrel/comprobar.h"

#include <algorithm>

#include "cmd/kobrel/kobrel.h"
#include "comun/unicode.h"

namespace kobrel {

namespace {

// Decodificar moves `i` past one character, and the loop counts the steps. "año.md" takes 7 bytes
// but counts 6, which keeps the columns straight.
std::size_t Caracteres(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) comun::unicode::Decodificar(s, i);
  return n;
}

}  // namespace

// The order of the tests is the rule: a piece that was found but has errors gets "✗", not "✓".
std::string marca(const carpeta::Pieza& p) {
  if (!p.Errores.empty()) return "✗";
  if (!p.Avisos.empty()) return "!";
  if (p.Esta()) return "✓";
  return "·";
}

void imprimir(std::ostream& w, const carpeta::Informe& informe) {
  // The widest name is needed before the first line is written. It also keeps the padding below
  // from going under zero, which in an unsigned type would be a huge count.
  std::size_t ancho = 0;
  for (const carpeta::Pieza& p : informe.Piezas) ancho = std::max(ancho, Caracteres(p.Nombre));

  w << "Carpeta: " << informe.Ruta << "\n";
  std::string grupo;
  for (const carpeta::Pieza& p : informe.Piezas) {
    // The title is written when it changes, so the pieces must come grouped; mixed ones would
    // repeat it.
    const std::string titulo = p.Obligatoria ? "Lo que Kobrel necesita" : "Lo demás";
    if (titulo != grupo) {
      w << "\n" << titulo << "\n";
      grupo = titulo;
    }
    std::string linea = "  " + marca(p) + " " + p.Nombre + std::string(ancho - Caracteres(p.Nombre), ' ') + "  " +
                        p.Resumen;
    while (linea.ends_with(' ')) linea.pop_back();
    w << linea << "\n";
    for (const std::string& e : p.Errores) w << "      " << e << "\n";
    for (const std::string& a : p.Avisos) w << "      Aviso: " << a << "\n";
  }
  w << "\n";
  // Errors decide before warnings: with 1 error and 3 warnings the verdict speaks only of the
  // error.
  const int errores = informe.Errores(), avisos = informe.Avisos();
  if (errores == 1) {
    w << "No vale todavía: hay 1 cosa que arreglar.";
  } else if (errores > 1) {
    w << "No vale todavía: hay " << errores << " cosas que arreglar.";
  } else if (avisos == 1) {
    w << "Vale para Kobrel, con 1 aviso.";
  } else if (avisos > 1) {
    w << "Vale para Kobrel, con " << avisos << " avisos.";
  } else {
    w << "Vale para Kobrel.";
  }
  w << "\n";
}

std::vector<std::string> lasQueFaltan(const carpeta::Informe& informe) {
  std::vector<std::string> faltan;
  for (const carpeta::Pieza& p : informe.Piezas) {
    if (p.Obligatoria && !p.Esta()) faltan.push_back(p.Nombre);
  }
  return faltan;
}

bool sinEmpezar(const carpeta::Informe& informe) {
  // With no required piece in the report at all, this is true as well.
  return std::none_of(informe.Piezas.begin(), informe.Piezas.end(),
                      [](const carpeta::Pieza& p) { return p.Obligatoria && p.Esta(); });
}

bool sinEmpezar(const std::string& carpeta) {
  auto informe = carpeta::Comprobar(carpeta);
  return informe && sinEmpezar(*informe);
}

// Returns 0 when the folder is good, 1 when the report finds something to mend and 2 when there is
// no report; in that last case `salida` stays empty.
int comprobar(const std::string& ruta, std::ostream& salida, std::ostream& errores) {
  auto informe = carpeta::Comprobar(ruta);
  if (!informe) {
    errores << "No se ha podido comprobar: " << informe.error().Texto() << ".\n";
    return 2;
  }
  imprimir(salida, *informe);
  return informe->Vale() ? 0 : 1;
}

}  // namespace kobrel
