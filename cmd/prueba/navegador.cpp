// Subcommands over the browsers: which one the program would open a page
// in, and opening one as the app window does.
#include <ostream>

#include "cmd/kobrel/lado.h"
#include "cmd/prueba/ordenes.h"
#include "instalar/navegadores.h"

namespace prueba {

int navegador(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (!args.empty()) {
    errores << "Uso: kobrel-prueba navegador\n";
    return 2;
  }
  const auto [nombre, programa] = instalar::ElegirNavegador(instalar::Predeterminado(),
                                                            instalar::aplicacion("Google Chrome.app"),
                                                            instalar::aplicacion("Microsoft Edge.app"));
  salida << nombre << "\n" << programa << "\n";
  return 0;
}

int abrirPagina(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  const kobrel::Abierta a = kobrel::abrirEnElNavegador(args[0]);
  if (!a.navegador.empty()) salida << a.navegador << "\n";
  if (a.fallo) {
    errores << a.fallo->Texto() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace prueba
