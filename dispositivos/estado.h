// The sync status of this device: the record every window, the bridge and
// the control panel read (Estado), made from the settings and from
// "visible.json", the outcome of the last pass (Visible).
//
// "visible.json" (owned here) in the device folder: one JSON object indented
// two spaces, no final newline, keys in this order:
//   "hora"          RFC 3339 with fraction and offset: when it was recorded
//   "bien"          the pass ended without error
//   "error"         the error's full text (left out when empty)
//   "dispositivos"  the vault's announced devices, oldest first, this one
//                   followed by " (este)" (left out when empty)
//   "conflictos"    conflict copies waiting in the memory folder
//   "pendientes"    files left for a later pass
//   "esperando"     other devices' changes that wait here: those that cannot
//                   be read yet in the store, and those made on top of them
//                   (left out when 0)
//   "grandes"       files too large to sync (left out when empty)
//   "hondas"        folders too deep inside others to sync (left out when empty)
//   "rehecho"       the sentence of a state made again, or of a new id, in
//                   that pass or in one before it that the person has not
//                   looked at since (left out when empty)
//   "arreglar"      true when the person must act (left out when false)
//   "saltados"      other devices' changes skipped because they were damaged,
//                   met within 7 days; entries no device wrote are not among
//                   them (left out when 0)
//   "rechazados"    other devices' versions whose path this folder refuses,
//                   met within 7 days (left out when 0)
//   "esperan"       other devices' changes waited on for more than a day
//                   (left out when empty)
//   "faltan"        on a first copy, the names of the devices whose changes
//                   were taken out of the vault by hand, which this device
//                   does not get (left out when empty)
//   "mudada"        when another device moved the vault (left out when absent)
// It is written to "visible.json.nuevo", forced to disk and renamed over the
// file; every failure is ignored, and a damaged file reads as no record.
//
// Thread safety: no state in memory; two writers may overlap, and the later
// rename wins.
#ifndef KOBREL_DISPOSITIVOS_ESTADO_H_
#define KOBREL_DISPOSITIVOS_ESTADO_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comun/error.h"
#include "comun/json_escritor.h"
#include "comun/tiempo.h"

namespace dispositivos {

struct Visible {
  comun::tiempo::Instante Hora;
  bool Bien = false;
  std::string Error;
  std::vector<std::string> Dispositivos;
  std::int64_t Conflictos = 0;
  std::int64_t Pendientes = 0;
  std::int64_t Esperando = 0;  // "esperando": other devices' changes that wait, left out when 0
  std::vector<std::string> Grandes;
  std::vector<std::string> Hondas;  // "hondas": folders too deep to sync, left out when empty
  std::string Rehecho;              // "rehecho": the state made again, or a new id, said until looked at
  bool Arreglar = false;
  std::int64_t Saltados = 0;
  std::int64_t Rechazados = 0;
  std::optional<comun::tiempo::Instante> Mudada;
  // Other devices' changes waited on for more than a day, by device: «de
  // «A»: el cambio 7».
  std::vector<std::string> Esperan;
  // The devices whose changes were taken out of the vault by hand: what
  // only they held does not reach this device until they sync again.
  std::vector<std::string> Faltan;
};

struct Estado {
  std::string Boveda;       // "boveda": the settings' vault ID
  std::string Almacen;      // "almacen": the storage address in use
  bool HayAlmacen = false;  // "hayAlmacen"
  bool DeSiempre = false;   // "deSiempre": Almacen is the maker's storage
  bool Activa = false;      // "activa": the device syncs
  std::string Carpeta;      // "carpeta": the folder recorded at activation
  bool OtraCarpeta = false; // "otraCarpeta": the memory folder is another one now
  std::optional<Visible> Ultima;                 // "ultima" (left out when absent)
  bool Cambiando = false;                        // "cambiando" (left out when false)
  std::optional<comun::tiempo::Instante> Mudada;  // "mudada" (left out when absent)
};

// The status; fails only when the settings cannot be read.
comun::Resultado<Estado> LeerEstado();

// The person has looked at the status: the sentence of a state made again
// or of a new id ("rehecho"), kept from pass to pass until then, is left out
// of the next pass's record. Never fails for the caller.
void AvisoVisto();

// Writes "visible.json"; never fails for the caller.
void guardarVisible(const Visible& v);

// The JSON of each record, written into `e` (keys as above).
void Escribir(comun::json::Escritor& e, const Visible& v);
void Escribir(comun::json::Escritor& e, const Estado& estado);
// "visible.json"'s bytes, and a record read back from them (nothing when
// they are not a record of the right form).
std::string CodificarVisible(const Visible& v);
std::optional<Visible> LeerVisible(std::string_view texto);

// The conflict copies waiting in "conflictos" of the memory folder: entries
// that are not folders and whose names do not begin with "."; 0 when that
// folder cannot be read.
std::int64_t contarConflictos(const std::string& carpeta);

}  // namespace dispositivos

#endif  // KOBREL_DISPOSITIVOS_ESTADO_H_
