// A depth-first walk of a folder tree that never follows symbolic links, the
// entries of each folder in byte order of their names, a folder before what
// it holds. The assistant's survey, its import of an earlier memory
// and the later change check all walk with it.
//
// It goes through the memory folder's own walk (carpeta::Recorrer): no
// recursion, so a chain of folders far deeper than any person makes ends on
// a small stack, and a folder deeper than carpeta::kProfundidadMaxima is not
// entered.
//
// For each entry the visitor gets the entry and the failure met in reaching
// or reading it, if any. The root comes first (it is visited once more, with
// the failure, when it cannot be listed; so is every folder, and nothing of
// such a folder is visited). A folder that lies too deep to be entered is
// visited once, with a failure of kind ErrDemasiadoHonda in place of none.
// The visitor answers go on, do not enter this folder, stop, or a failure
// that ends the walk and is returned by it.
//
// Thread safety: free functions; each walk belongs to its caller's thread.
#ifndef KOBREL_LISTO_RECORRER_H_
#define KOBREL_LISTO_RECORRER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "comun/error.h"

namespace listo {

// A folder the walk does not enter: it lies inside too many folders. Its
// text is "no leo lo que hay dentro de <ruta>: " and the walk's own advice
// (carpeta::kDemasiadoHonda).
extern const comun::Clase ErrDemasiadoHonda;

enum class Tipo { Carpeta, Archivo, Otro };  // Otro: links, devices, pipes, sockets

struct Entrada {
  std::string ruta;      // the root joined with the relative path
  std::string relativa;  // relative to the root, "/"-separated; "." for the root
  std::string nombre;    // the last element
  Tipo tipo = Tipo::Otro;
  int profundidad = 0;   // 0 for the root, 1 for what lies directly in it

  bool EsRaiz() const { return profundidad == 0; }
  // The entry's size from its own status (links not followed); nothing
  // when it cannot be read.
  std::optional<std::int64_t> Tamano() const;
};

enum class Paso { Seguir, NoEntrar, Parar };

using Visita = std::function<comun::Resultado<Paso>(const Entrada& entrada, const comun::Error* fallo)>;

// Walks the tree under `raiz`. Ends with the visitor's failure, or with no
// error when the visitor stopped or the walk ran out.
comun::Resultado<void> Recorrer(const std::string& raiz, const Visita& visita);

}  // namespace listo

#endif  // KOBREL_LISTO_RECORRER_H_
