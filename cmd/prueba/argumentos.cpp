// The subcommands' shared reading of arguments and their report lines.
#include "cmd/prueba/argumentos.h"

#include <algorithm>

#include "almacen/direccion.h"
#include "comun/hex.h"

namespace prueba {

// Turns wrong use and failures into a line on the error stream plus the exit code a subcommand can
// return directly: 2 for wrong use, 1 for a failure. The shorter overloads look up the usage or
// the error's sentence and pass it on. Reading a code reports its own failure, so the caller only
// has to return.
int MalUso(std::ostream& errores, std::string_view orden, std::string_view uso) {
  errores << "Uso: kobrel-prueba " << orden << " " << uso << "\n";
  return 2;
}

int MalUso(std::ostream& errores, std::string_view orden) { return MalUso(errores, orden, UsoDe(orden)); }

int Fallo(std::ostream& errores, std::string_view texto) {
  errores << texto << "\n";
  return 1;
}

int Fallo(std::ostream& errores, const comun::Error& e) { return Fallo(errores, e.Texto()); }

std::optional<boveda::Codigo> CodigoHex(const std::string& hex, std::ostream& errores) {
  auto bytes = comun::hex::Decodificar(hex);
  // The size must be checked before the copy, which takes its length from the decoded bytes and
  // not from the destination: 30 digits would give 15 bytes.
  if (!bytes || bytes->size() != 16) {
    errores << "el código no son 32 cifras hexadecimales\n";
    return std::nullopt;
  }
  boveda::Codigo c;
  std::copy(bytes->begin(), bytes->end(), c.bytes.begin());
  return c;
}

comun::Resultado<std::unique_ptr<almacen::Almacen>> AlmacenDe(std::string_view direccion,
                                                              const boveda::Llaves& llaves) {
  return almacen::Para(direccion, llaves.ID, llaves.Credencial);
}

}  // namespace prueba
