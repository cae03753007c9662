// What the subcommands share in reading their arguments and reporting: the
// usage and failure lines, a vault code given as 32 hexadecimal digits and
// the store of that vault at a storage address.
//
// Thread safety: none needed; each subcommand runs alone.
#ifndef KOBREL_CMD_PRUEBA_ARGUMENTOS_H_
#define KOBREL_CMD_PRUEBA_ARGUMENTOS_H_

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "almacen/almacen.h"
#include "boveda/codigo.h"
#include "boveda/llaves.h"
#include "comun/error.h"

namespace prueba {

// "Uso: kobrel-prueba <orden> <uso>" on `errores`; gives 2.
int MalUso(std::ostream& errores, std::string_view orden, std::string_view uso);
// The same with the usage the table of subcommands gives `orden` (main.cpp).
int MalUso(std::ostream& errores, std::string_view orden);
std::string_view UsoDe(std::string_view orden);

// The sentence and a line feed on `errores`; gives 1.
int Fallo(std::ostream& errores, std::string_view texto);
int Fallo(std::ostream& errores, const comun::Error& e);

// The code from its 32 hexadecimal digits. A wrong text is reported on
// `errores` without quoting it: it is a secret.
std::optional<boveda::Codigo> CodigoHex(const std::string& hex, std::ostream& errores);

// The store of the vault of `llaves` at a storage address, as the engine's
// tests reach it (almacen::Para with the vault ID and its credential).
comun::Resultado<std::unique_ptr<almacen::Almacen>> AlmacenDe(std::string_view direccion,
                                                              const boveda::Llaves& llaves);

}  // namespace prueba

#endif  // KOBREL_CMD_PRUEBA_ARGUMENTOS_H_
