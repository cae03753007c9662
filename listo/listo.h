// The set-up assistant "Dejarlo todo listo": its survey of the computer.
//
// `Buscar` looks, without changing anything, for an earlier memory folder
// that could be brought into the Kobrel folder, for the AI programs that are
// installed but not connected or not up to date, for an Obsidian whose vault
// list lacks the Kobrel folder, whether Claude Desktop runs, and whether a
// Cowork plugin waits for Claude Desktop's plugin command.
//
// An earlier memory is a folder holding "quien-soy.md" or "aprendizajes.md"
// (any letter case) outside hidden paths. Candidates: the folders of
// Obsidian's vaults, then "Asistente" in the Documents folder, then
// "Asistente" in the home folder; they are searched only while the Kobrel
// folder holds no memory of its own (nothing, hidden entries or untouched
// new-folder templates).
//
// Thread safety: free functions; nothing is kept between calls.
#ifndef KOBREL_LISTO_LISTO_H_
#define KOBREL_LISTO_LISTO_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conectar/conectar.h"
#include "listo/entorno.h"

namespace listo {

// Past this many bytes a folder is too large to be copied (1 GiB).
inline constexpr std::int64_t kLimiteDeBytes = 1073741824;

// One earlier memory folder that was found.
struct Memoria {
  std::string Ruta;          // "ruta": the folder, cleaned
  std::int64_t Archivos = 0; // "archivos": regular files counted
  std::int64_t Bytes = 0;    // "bytes": the sum of their sizes
  bool Git = false;          // "git": a ".git" directory directly inside
  bool Grande = false;       // "grande": Bytes went past kLimiteDeBytes
  friend bool operator==(const Memoria&, const Memoria&) = default;
};

// What the survey found.
struct Encontrado {
  std::vector<Memoria> Memorias;              // "memorias"
  std::vector<conectar::Programa> Programas;  // "programas": installed, not connected and up to date
  bool Obsidian = false;                      // "obsidian": the vault list exists and needs the folder
  std::string ObsidianProblema;               // "obsidianProblema": why the list cannot be used
  bool ClaudeAbierto = false;                 // "claudeAbierto"
  bool Cowork = false;                        // "cowork": waits for Claude Desktop's plugin command

  // Whether the assistant has something to offer: a memory that is not too
  // large, a program without a problem, or an Obsidian step it can take.
  bool Algo() const;
  // Indented JSON, two spaces a level, no final line feed; empty lists as null.
  std::string Json() const;
};

// The survey. It never fails: every failure is folded into the result.
Encontrado Buscar(const Entorno& entorno);

// Connects every program of `claves`, in order, each whatever became of the
// ones before; the outcome of each by its key (no error when it worked).
std::map<std::string, std::optional<comun::Error>> Conectar(const Entorno& entorno,
                                                            const std::vector<std::string>& claves);

// The preview of the marked steps, as plain text: the earlier memory
// (`memoria`, empty when none), the programs of the survey whose keys are
// in `programas` (in the survey's order), the pending Cowork plugin and
// Obsidian. Writes nothing; empty when nothing is marked.
std::string Vista(const Entorno& entorno, const Encontrado& encontrado, const std::string& memoria,
                  const std::vector<std::string>& programas, bool obsidian, bool cowork);

// --- Used by the import and its checks as well ------------------------------

// Whether `carpeta` holds no memory yet: it does not exist, or every entry
// directly in it is hidden or a file still equal to its new-folder template.
bool sinMemoria(const std::string& carpeta);

// Whether `contenido` is the untouched `plantilla`: equal after every CR LF
// in each has become LF; never for an empty template.
bool esPlantilla(std::string_view plantilla, std::string_view contenido);

// The earlier memories among the candidates, in the candidates' order.
std::vector<Memoria> buscarMemorias(const Entorno& entorno);

// Whether `ruta` is `carpeta` or lies inside it, compared cleaned and in
// lower case.
bool dentro(std::string_view ruta, std::string_view carpeta);

// Walks `carpeta` and says whether it looks like a memory, with its counts.
std::pair<Memoria, bool> mirarMemoria(const std::string& carpeta);

// Whether some non-empty part of the "/"-separated path begins with ".".
bool oculto(std::string_view relativa);

}  // namespace listo

#endif  // KOBREL_LISTO_LISTO_H_
