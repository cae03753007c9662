// The vault copy of a code change: every object of the old vault taken over
// under the same name into the new one, re-sealed for the new keys, and the
// move record "mudanza" written last. And a device's move to a new id in its
// vault (Motor::relevar, defined here): after it met another writer under
// its id, it goes on with what it agreed under an id of its own again.
//
// Only this device's own announcement is copied (the others announce
// themselves again when they follow the change); names already in the new
// vault count as copied, so a copy run again after an interruption copies
// only what is missing. Objects travel sealed: nothing is unpacked.
//
// Thread safety: runs on the caller's thread, which also receives the
// progress calls, between objects.
#ifndef KOBREL_SINCRONIZAR_MUDANZA_H_
#define KOBREL_SINCRONIZAR_MUDANZA_H_

#include <functional>
#include <string>

#include "almacen/almacen.h"
#include "boveda/llaves.h"
#include "comun/contexto.h"
#include "comun/error.h"
#include "comun/tiempo.h"
#include "sincronizar/objetos.h"

namespace sincronizar {

// Progress: objects done and the total.
using Progreso = std::function<void(int hechos, int total)>;

// Copies the old vault into the new one and writes the move record; returns
// the number of objects left out because they do not open with the old keys
// or the old store cannot deliver them (a name out of the alphabet, an
// entry that is no plain object).
// A failure also reports, in `saltados`, what was left out before it.
comun::Resultado<int> Copiar(const comun::Contexto& ctx, const almacen::Almacen& viejo, const boveda::Llaves& llavesViejas,
                             const almacen::Almacen& nuevo, const boveda::Llaves& llavesNuevas,
                             const std::string& dispositivo, const std::string& nombre,
                             const comun::tiempo::Instante& hora, const Progreso& progreso,
                             int* saltados = nullptr);

// The vault's move record; a vault without one gives an empty record.
comun::Resultado<Mudanza> LeerMudanza(const comun::Contexto& ctx, const almacen::Almacen& almacen,
                                      const boveda::Llaves& llaves);

}  // namespace sincronizar

#endif  // KOBREL_SINCRONIZAR_MUDANZA_H_
