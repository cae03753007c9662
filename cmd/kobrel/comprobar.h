// The report of `kobrel comprobar`.
//
// Layout: "Carpeta: <ruta>", then each group title ("Lo que Kobrel necesita"
// for the required pieces, "Lo demás" for the rest) after a blank line, one
// line per piece ("  <mark> <name><padding>  <summary>", names padded to the
// widest in characters, trailing spaces removed), its errors and then its
// warnings ("Aviso: ...") indented six spaces, a blank line and the verdict.
#ifndef KOBREL_CMD_KOBREL_COMPROBAR_H_
#define KOBREL_CMD_KOBREL_COMPROBAR_H_

#include <ostream>
#include <string>
#include <vector>

#include "carpeta/carpeta.h"

namespace kobrel {

// A piece's mark: "✗" with errors, else "!" with warnings, else "✓" when
// found, else "·".
std::string marca(const carpeta::Pieza& p);

// Writes the report of `informe` to `w`.
void imprimir(std::ostream& w, const carpeta::Informe& informe);

// The names of the required files the check did not find, in its order.
std::vector<std::string> lasQueFaltan(const carpeta::Informe& informe);

// True when the checked folder holds none of the required files: a memory
// folder still to be started.
bool sinEmpezar(const carpeta::Informe& informe);
// The same of a folder; false when it cannot be checked.
bool sinEmpezar(const std::string& carpeta);

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_COMPROBAR_H_
