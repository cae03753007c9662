// kobrel-prueba fundir: the line merge of three files, as the sync and the
// bridge merge a file that only grows.
#include <ostream>

#include "carpeta/fundir.h"
#include "cmd/prueba/argumentos.h"
#include "cmd/prueba/ordenes.h"
#include "comun/archivos.h"

namespace prueba {

int fundir(Argumentos args, std::istream&, std::ostream&, std::ostream& errores) {
  if (args.size() != 3) return MalUso(errores, "fundir", "<base> <a> <b>");
  std::string textos[3];
  for (int k = 0; k < 3; ++k) {
    auto t = comun::archivos::Leer(args[k]);
    if (!t) return Fallo(errores, t.error());
    textos[k] = std::move(*t);
  }
  // Straight to the descriptor: the result can be as large as both sides.
  auto escrito = comun::archivos::EscribirTodo(1, carpeta::FundirLineas(textos[0], textos[1], textos[2]),
                                               "la salida");
  return escrito ? 0 : Fallo(errores, escrito.error());
}

}  // namespace prueba
