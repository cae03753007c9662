// The bridge's file operations on the memory folder: list a folder, read a
// file in chunks, write a whole file (merging a file that only grows when it
// changed since it was read), create an empty file, test for a file and
// delete one.
//
// Paths ("ruta") are relative to the memory folder (root below), parts
// separated by "/"; the empty path is the folder itself. A part that is
// empty, ".", ".." or holds a NUL byte is refused. The path is then walked
// part by part from the folder without ever following a symbolic link, so a
// path through a link, wherever it points, is refused as a path outside the
// folder; the folder itself may be a link and is followed once. A link as the
// last part is not a file: reading, writing, testing or deleting it fails as
// for any other non-file.
//
// Thread safety: free functions. "escribir" and "borrar" take the folder lock
// while they change the folder; the others take no lock.
#ifndef KOBREL_PUENTE_ARCHIVOS_H_
#define KOBREL_PUENTE_ARCHIVOS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"

namespace puente {

// The largest chunk one "leer" returns.
inline constexpr std::int64_t kTrozoDeLectura = 524288;

// One entry of a listing.
struct Entrada {
  std::string nombre;
  bool carpeta = false;
};

// One state of a file, as its open descriptor showed it: a file replaced by
// a rename, or written in place, shows another.
struct Sello {
  std::uint64_t dispositivo = 0;
  std::uint64_t nodo = 0;
  std::int64_t tamano = -1;
  std::int64_t modificado = 0;  // ns
  std::int64_t cambiado = 0;    // ns
  bool operator==(const Sello&) const = default;
};

// What a client read of a file before the chunk it asks for: the bytes from
// offset 0 and the file's state when the last of them was read.
struct Previo {
  std::string_view datos;
  Sello sello;
};

// What one "leer" returns: the chunk, the file's size and its state.
struct Leido {
  std::string datos;
  std::int64_t total = 0;
  Sello sello;
  // The file still starts with the bytes a client read before (see leer).
  bool empiezaIgual = false;
};

// root joined with ruta, or "RutaMala" for a path that leaves the folder.
comun::Resultado<std::string> dentro(const std::string& raiz, const std::string& ruta);

// "NotFoundError" for an error that means the path does not exist; any other
// error unchanged.
comun::Error noEsta(const std::string& ruta, const comun::Error& error);

// The plain files and folders in the folder ruta, sorted by name in byte
// order; links, the temporary files of replaces (carpeta::EsTemporal) and
// other entries are left out.
comun::Resultado<std::vector<Entrada>> listar(const std::string& raiz, const std::string& ruta);

// Up to kTrozoDeLectura bytes of the file from `desde`, and its size. When
// `previo` holds exactly the `desde` bytes before this chunk, the chunk must
// continue them: a file whose state changed since is checked, on the same
// open descriptor, to still start with them (empiezaIgual); when it does not
// (it was rewritten before `desde`, or shrank below it) the read fails with
// "ArchivoCambiado" and returns nothing, since the chunk would be a piece of
// another file.
comun::Resultado<Leido> leer(const std::string& raiz, const std::string& ruta, std::int64_t desde,
                             const Previo* previo = nullptr);

// Replaces the file whole under the folder lock. When the file only grows
// (carpeta::Crece) and it changed since the base, the new content is the line
// merge of the base, the file now and `datos`; with no base, the merge is
// against an empty base, so that every line of the file now and of `datos`
// stays (a note appended by another process is never lost to a client that
// did not read the whole file). The merged lines are put in the order of
// arrival (ahoraPrimero): the file's lines, then the client's new ones, so a
// merge never changes the file before its end by adding. Returns the content
// written. On failure the
// file is as it was. The temporary file is made in the file's folder
// (carpeta::ReemplazarDentro), which also removes those a killed write left.
comun::Resultado<std::string> escribir(const std::string& raiz, const std::string& ruta, std::string datos,
                                       const std::optional<std::string>& base);

// Creates an empty file (no lock). True when it was created; false when a
// plain file was already there.
comun::Resultado<bool> crear(const std::string& raiz, const std::string& ruta);

// Succeeds when ruta names a plain file.
comun::Resultado<void> existe(const std::string& raiz, const std::string& ruta);

// Deletes the plain file ruta under the folder lock.
comun::Resultado<void> borrar(const std::string& raiz, const std::string& ruta);

}  // namespace puente

#endif  // KOBREL_PUENTE_ARCHIVOS_H_
