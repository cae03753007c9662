// Search of the memory by words, without regard to accents (the tilde of ñ
// counts) or letter case. There is no index: every search lists the folder
// and reads the searched files afresh. Results are ranked (more words first,
// then newer dates, then discovery order), cut at 20 lines and grouped by file.
//
// Buscar reads the files on several threads of its own, each keeping only
// its best lines; the answer is the same as one reader's in list order.
//
// Thread safety: free functions without shared state; any thread. Nothing
// here writes or takes a lock.
#ifndef KOBREL_CARPETA_BUSCAR_H_
#define KOBREL_CARPETA_BUSCAR_H_

#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"

namespace carpeta {

// The results of one file: its path and its matching lines in ranked order.
struct Hallados {
  std::string Archivo;              // JSON "archivo"
  std::vector<std::string> Lineas;  // JSON "lineas"
};

// One matching line.
struct hallada {
  std::string archivo;  // the file's path in the folder's list
  std::string linea;    // the line as written, trimmed
  std::string fecha;    // its own first YYYY-MM-DD, else its heading's, else ""
  int cuantas = 0;      // how many search words it holds
  int orden = 0;        // position in discovery order, from 0
};

// Canonical decomposition, combining marks U+0300–U+036F dropped except the
// tilde U+0303, canonical composition, then simple lower case.
std::string Normalizar(std::string_view texto);

// The search words of a query: split at Unicode white space and commas,
// normalised, empty pieces and repeats dropped, in order of first appearance.
std::vector<std::string> PalabrasDe(std::string_view consulta);

// Whether the file `ruta` of the folder's list is searched, given the client's
// slug (empty for none): Markdown outside "rutinas" folders, except profiles,
// "instrucciones.md" and the inboxes of other clients.
bool seBusca(std::string_view ruta, std::string_view slug);

// Searches the folder for the words of `consulta`, in the general memory and,
// when `cliente` is given, that client's inbox.
comun::Resultado<std::vector<Hallados>> Buscar(const std::string& carpeta, std::string_view consulta,
                                               std::string_view cliente);

// The text shown to the AI program: per file with lines, "<archivo>:\n" and
// the lines joined by LF; files separated by an empty line; no final LF.
std::string JuntarResultados(const std::vector<Hallados>& grupos);

}  // namespace carpeta

#endif  // KOBREL_CARPETA_BUSCAR_H_
