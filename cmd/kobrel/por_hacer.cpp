// Roles and commands whose work is not in the program yet. Each says so in
// one sentence and fails; its file replaces it as the work lands.
#include <iostream>

#include "cmd/kobrel/kobrel.h"

namespace kobrel {

namespace {
int NoEsta(std::ostream& errores, std::string_view que) {
  errores << "Kobrel todavía no sabe " << que << ".\n";
  return 1;
}
}  // namespace

int abrirVentana(const std::string&, const std::string&) { return NoEsta(std::cerr, "abrir su ventana"); }

}  // namespace kobrel
