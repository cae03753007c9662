// The folder's file list and choosing a file by name in it.
//
// The file list holds every regular file of the memory folder at any depth,
// as paths relative to it with "/" between parts and the letter case as on
// disk, sorted by bytes; hidden entries, links and special files are left out
// (the walk is carpeta::inventariar). A name that the person writes by hand
// is matched without regard to letter case, and a copy at the root of the
// folder wins over copies below it.
//
// Thread safety: free functions; any thread. Nothing here writes.
#ifndef KOBREL_CARPETA_LISTA_H_
#define KOBREL_CARPETA_LISTA_H_

#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"

namespace carpeta {

// The folder's file list, sorted by bytes. The error is the walk's, when the
// folder itself cannot be read.
comun::Resultado<std::vector<std::string>> archivosOrdenados(const std::string& carpeta);

// Chooses the file called `nombre` (letter case ignored) in `lista`, in list
// order: the last copy at the root; else the only copy; else "" when there is
// none; several copies and none at the root fail with "Hay <n> <nombre>
// (<paths joined by ", ">) y ninguno en la raíz: no sé cuál es el bueno.".
comun::Resultado<std::string> entre(const std::vector<std::string>& lista, std::string_view nombre);

// The copy of `nombre` (letter case ignored) that entre would choose at the
// root, found by listing the root alone: the last one in byte order; "" when
// the root has none or cannot be listed.
std::string enLaRaiz(const std::string& carpeta, std::string_view nombre);

// archivosOrdenados followed by entre, with the same result; a copy at the
// root is found without walking the folder.
comun::Resultado<std::string> encontrar(const std::string& carpeta, std::string_view nombre);

// The part of a path after its last "/".
std::string_view nombreDe(std::string_view ruta);

}  // namespace carpeta

#endif  // KOBREL_CARPETA_LISTA_H_
