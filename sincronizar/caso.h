// One incoming version of one path, and what its outcome is decided on: the
// local file, the path's record, whether the file is still what the record
// agreed and whether the incoming version was made on top of it, the
// record's new bases, and what the rules looked at missed. Shared by the
// rules of aplicar (aplicar.cpp) and of a conflict (conflicto.cpp); not
// part of the engine's interface.
//
// Thread safety: a caso lives within one call of aplicar, on its thread.
#ifndef KOBREL_SINCRONIZAR_CASO_H_
#define KOBREL_SINCRONIZAR_CASO_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "carpeta/fundir.h"
#include "sincronizar/motor.h"

namespace sincronizar {

struct Motor::caso {
  const std::string& ruta;
  const entrante& e;
  local l;                             // the local file, read with its content
  const Registro* registro = nullptr;  // the record; none when absent
  std::string entra;                   // the incoming fingerprint
  bool sinCambio = false;              // the file is still what the record agreed
  bool desciende = false;              // the incoming version was made on top of it
  // The versions the incoming one was made on top of that this device has
  // not read yet: what it agrees includes them, so that when they arrive
  // they are known as taken in, never applied over a later version.
  std::vector<std::string> previas;
  std::vector<std::string> nuevas;  // the new bases
  // The versions the record names that the incoming one (a change) was not
  // made on top of.
  std::vector<std::string> otras;
  // A note a device held when it joined, met where this device holds no file.
  bool traida = false;
  // Other devices' changes not read yet (listed by the conflict's step that
  // prepares its rules, pendientes).
  std::vector<std::string> pendientes;
  // What the steps and rules looked at so far missed a change that cannot
  // be read yet: every answer in doubt the history gave a step, or a rule
  // that passed (seguirEtapas, OyendoDudas), whatever it made of it.
  bool duda = false;
};

// What one rule made of the incoming version: whether it settled it. What
// it looked at in doubt the runner hears from the history itself.
struct Motor::paso {
  bool hecho = false;
};

// Where conflict copies go in the memory folder.
inline constexpr char kCarpetaDeConflictos[] = "conflictos/";

// Where the incoming version's line starts: the snapshot's version itself,
// or the versions a change was made on top of.
inline std::vector<std::string> DesdeDonde(const entrante& e) {
  return e.deFoto ? std::vector<std::string>{e.objeto} : e.bases;
}

// Where the incoming version's line starts (DesdeDonde), followed by the
// versions the record names (none with no record) that it does not hold:
// both lines a content met here may come from.
inline std::vector<std::string> DeAmbasLineas(const entrante& e, const Registro* registro) {
  std::vector<std::string> lineas = DesdeDonde(e);
  if (registro != nullptr) {
    for (const std::string& b : registro->Bases) {
      if (!Contiene(lineas, b)) lineas.push_back(b);
    }
  }
  return lineas;
}

// Whether a snapshot that covers `cubre` was written by a device that had
// seen the change `nombre`.
bool Cubierta(const std::map<std::string, std::int64_t>& cubre, const std::string& nombre);

// Whether the version `v` is one its own device left behind on a line whose
// highest number of each device is `ultimos` (Motor::ultimosDeLaLinea): that
// device sent a later change there.
bool DejadaAtras(const std::map<std::string, std::int64_t>& ultimos, const std::string& v);

// The versions a snapshot's writer named beside the version taken, named
// here too, before it: the file holds what the writer's did.
void ConLasDeLaFoto(std::vector<std::string>& bases, const entrante& e);

// The versions of `bases` a snapshot's writer had read (its coverage holds
// them) and its record did not name beside the version taken: the writer
// went past them (beneath that version, or ended by a deletion the coverage
// jumps over, a note a device joining sent among them). Named here, they
// would stand beside what comes next as they stand on no device that read
// those changes. None when the writer's list may have been cut short.
std::vector<std::string> LoQueLaFotoDejo(const std::vector<std::string>& bases, const entrante& e);

// The time a content must carry at `ruta` to be taken for an earlier version
// of the path that holds it: that version's own time. A pass writes each
// version it applies dated so, and a device that sends a file it holds
// again (kept against a conflict or a deletion, or left by a pass that
// stopped) sends that time with it. A person who puts a note back to an
// earlier content (an undo, a note written again after a deletion) dates it
// when they write it: that is their edit, kept and sent on top of what the
// record names, never a version met again. A growing file counts by its
// content alone (none): merges of the same lines made on two devices hold
// one content at two times.
inline const comun::tiempo::Instante* FechaDeVersion(const std::string& ruta, const comun::tiempo::Instante& hora) {
  return carpeta::Crece(ruta) ? nullptr : &hora;
}

// The error of a decision that waits for a change that cannot be read yet:
// of the kind of a file changing under the engine, so the reading of that
// device stops here for this pass and goes on at the next.
comun::Error Espera(const std::string& ruta);

}  // namespace sincronizar

#endif  // KOBREL_SINCRONIZAR_CASO_H_
