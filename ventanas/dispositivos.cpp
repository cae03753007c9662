/*
 * Recognises a lost vault code by its error marker, not its text.
 */
#include "ventanas/dispositivos.h"

namespace ventanas {

bool codigoPerdido(const comun::Error& error) { return error.Marcado("CodigoPerdido"); }

}  // namespace ventanas
