// kobrel-prueba pagina <carpeta>: writes the app window's page folder there.
#include "cmd/kobrel/pagina.h"
#include "cmd/prueba/ordenes.h"

namespace prueba {

int pagina(Argumentos args, std::istream&, std::ostream&, std::ostream& errores) {
  if (args.size() != 1) {
    errores << "Uso: kobrel-prueba pagina <carpeta>\n";
    return 2;
  }
  auto r = kobrel::escribirPagina(args[0]);
  if (!r) {
    errores << r.error().Texto() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace prueba
