// Obsidian's vault list, "obsidian.json", which belongs to Obsidian: the
// assistant registers the Kobrel folder there as the vault Obsidian opens
// next, takes an earlier memory folder out of it after the Trash, and tells
// the bridge whether the folder is registered.
//
// Format as far as it is relied on: one JSON object; "vaults", when present,
// is an object from vault id to vault object; each vault has "path", a
// non-empty string (the vault's folder), and may have "ts" (milliseconds
// since 1970-01-01 UTC when it was added) and "open" (true on the vault that
// opens next). Every other member, at the top level and inside vaults, is
// kept as its raw JSON and written back as the same value.
//
// Written form: compact (no blanks or line breaks between tokens), no final
// line feed, member names of the top level, of "vaults" and of each vault
// in byte order; "<", ">", "&", U+2028 and U+2029 inside strings as \u
// escapes. A copy of the file goes to the backups folder before any change.
//
// Thread safety: free functions on the file; nothing is kept between calls.
// There is no lock on Obsidian's file: each change reads, changes and
// replaces it whole.
#ifndef KOBREL_LISTO_OBSIDIAN_H_
#define KOBREL_LISTO_OBSIDIAN_H_

#include <map>
#include <string>
#include <string_view>

#include "comun/error.h"
#include "listo/entorno.h"

namespace listo {

// Kinds of the two errors callers tell apart, with their texts.
extern const comun::Clase ErrFormaDeObsidian;
extern const comun::Clase ErrObsidianAbierto;
inline constexpr char kTextoFormaDeObsidian[] = "el archivo de Obsidian no tiene la forma que espero, y no lo toco";
inline constexpr char kTextoObsidianAbierto[] = "Obsidian está abierto: ciérralo y vuelve a intentarlo";

// One vault's members, each as raw JSON.
using Miembros = std::map<std::string, std::string>;

// The vault list as held in memory.
struct obsidian {
  Miembros resto;                          // top-level members other than "vaults"
  std::map<std::string, Miembros> vaults;  // vaults by id

  // The vault's "path" text; empty when missing or not a string.
  static std::string ruta(const Miembros& vault);
  // Whether some vault's path is `carpeta` (mismaCarpeta).
  bool tiene(std::string_view carpeta) const;
  // Replaces the file at `archivo` with this list.
  comun::Resultado<void> escribir(const std::string& archivo) const;
};

// Reads the list. A read failure comes back as the system words it; any
// other shape than the one above gives ErrFormaDeObsidian.
comun::Resultado<obsidian> leerObsidian(const std::string& archivo);

// True when the two paths, cleaned, are equal without regard to letter case.
bool mismaCarpeta(std::string_view a, std::string_view b);

// A new vault id: 16 lower-case hexadecimal digits from the system's random
// source, drawn again while `o` already has it.
std::string idDeBoveda(const obsidian& o);

// Copies the file into a new folder "obsidian-YYYY-MM-DD-HHMMSS" (local time
// of the assistant's clock) under the backups folder. Backups are private
// (folders 0700, files 0600) and never replaced: a second copy in the same
// second goes into the same name followed by "-2", "-3", ...
comun::Resultado<void> copiaDe(const Entorno& entorno, const std::string& archivo);

// Registers the Kobrel folder as the vault Obsidian opens next. Refuses
// while Obsidian runs (ErrObsidianAbierto), writing nothing.
comun::Resultado<void> Obsidian(const Entorno& entorno);

// Takes every vault of `carpeta` out of the list, after a backup. Writes
// nothing when no vault holds it; no failure is reported.
void quitarDeObsidian(const Entorno& entorno, const std::string& carpeta);

// What the bridge is told about Obsidian.
struct EstadoObsidian {
  bool instalado = false;  // the vault list exists
  bool apuntada = false;   // some vault holds the Kobrel folder
  std::string problema;    // why the list cannot be used; empty when it can

  // The JSON object: "apuntada", "instalado" and, when set, "problema".
  std::string Json() const;
};
EstadoObsidian EstadoDeObsidian(const Entorno& entorno);

}  // namespace listo

#endif  // KOBREL_LISTO_OBSIDIAN_H_
