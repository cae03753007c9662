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

#include "carpeta/carpeta.h"

namespace kobrel {

// A piece's mark: "✗" with errors, else "!" with warnings, else "✓" when
// found, else "·".
std::string marca(const carpeta::Pieza& p);

// Writes the report of `informe` to `w`.
void imprimir(std::ostream& w, const carpeta::Informe& informe);

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_COMPROBAR_H_
