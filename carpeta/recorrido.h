// The one walk of a folder tree that every reader of the memory folder goes
// through: the inventory (so the check, the search and the session-start
// text), and the sync pass's scan.
//
// Depth first, the entries of each folder in byte order of their names, a
// folder before what it holds; without recursion, one open folder per level,
// so a chain of folders far deeper than any person makes costs neither stack
// nor more than kProfundidadMaxima open folders, on any thread. Links are
// never followed: a folder is entered through its parent's descriptor with
// O_NOFOLLOW.
//
// Thread safety: free functions; each walk belongs to its caller's thread.
#ifndef KOBREL_CARPETA_RECORRIDO_H_
#define KOBREL_CARPETA_RECORRIDO_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "comun/error.h"

namespace carpeta {

// Folders inside folders that a walk enters at most: a deeper folder (a
// chain no person makes by hand) is not read, and its walker says so.
inline constexpr std::size_t kProfundidadMaxima = 64;
// Why such a folder is left out, and what to do, for the sentences that
// name it: "<what is not done> lo que hay dentro de <folders>: " + this +
// " y <it is done>.".
inline constexpr std::string_view kDemasiadoHonda =
    "está dentro de demasiadas carpetas. Sácalo a una carpeta menos honda";

enum class Clase { kCarpeta, kArchivo, kOtra };  // kOtra: links, devices, pipes, sockets

// One entry met by the walk.
struct Hallada {
  int dir;                     // the open folder that holds it, for the *at calls
  std::string_view nombre;
  std::string_view relativa;   // from the root, "/" between parts
  Clase clase;                 // as listed, a link never followed
  std::size_t profundidad;     // 1 for an entry of the root
};

struct Visitante {
  // Every entry but "." and "..", hidden ones too; true to enter it as a
  // folder.
  std::function<bool(const Hallada&)> ver;
  // A folder `ver` asked to enter that lies deeper than kProfundidadMaxima:
  // it is not entered. May be empty.
  std::function<void(const Hallada&)> honda;
  // A folder `ver` asked to enter that cannot be opened or listed (the error
  // names its path): an error ends the walk with it, nothing goes on with
  // its next sibling. Nothing of the folder was given to `ver`.
  std::function<comun::Resultado<void>(const Hallada&, const comun::Error&)> ilegible;
};

// Reads the folder `ruta`, without following a link at `ruta` itself, and
// gives `ver` the name and kind of every entry but "." and "..", in the
// folder's own order, keeping nothing; an entry gone since the listing is
// left out. Any failure, even after some entries were read, is the folder's
// error ("no he podido abrir <ruta>: ...").
comun::Resultado<void> Leer(const std::string& ruta, const std::function<void(std::string_view, Clase)>& ver);

// Walks the folder open at `raiz` (taken over; closed when the walk ends),
// whose path `ruta` names it in errors. The error is that of listing the
// root, or the one `ilegible` returned.
comun::Resultado<void> Recorrer(int raiz, const std::string& ruta, const Visitante& visitante);

}  // namespace carpeta

#endif  // KOBREL_CARPETA_RECORRIDO_H_
