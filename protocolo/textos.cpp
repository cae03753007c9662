/*
 * Looks up an embedded prompt text by name and language, and ends the program instead of returning
 * when the table has no such file.
 */
#include "protocolo/textos.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace protocolo {

std::string_view Texto(std::string_view nombre, std::string_view idioma) {
  std::string archivo(nombre);
  archivo += idioma == "en" ? ".en.md" : ".es.md";
  if (auto texto = comun::BuscarIncrustado(kTextos, archivo)) return *texto;
  std::fprintf(stderr, "falta el texto del protocolo %s\n", archivo.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace protocolo
