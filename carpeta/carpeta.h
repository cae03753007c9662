// The folder inventory and the folder check.
//
// The inventory is the one walk of the memory folder that every part uses:
// depth first, the entries of each folder in byte order of their names, a
// folder before what it holds. Hidden entries (a name starting with ".") are
// left out and hidden folders not entered; links, devices, pipes and sockets
// are no part of the memory and are never followed. A root that is itself a
// link to a folder is resolved once, so a memory folder kept behind a link is
// walked like any other; below the root no link is followed.
//
// The check (`Comprobar`) tells whether a folder can serve as the memory and
// what to fix, as one Pieza per thing it knows: the three required files,
// each client's profile and inbox, inboxes of no client, "bitacora/",
// "instrucciones.md", "rutinas/" and "el resto". It only reads.
//
// Thread safety: free functions; any thread. Nothing here writes or locks.
#ifndef KOBREL_CARPETA_CARPETA_H_
#define KOBREL_CARPETA_CARPETA_H_

#include <string>
#include <string_view>
#include <vector>

#include "carpeta/recorrido.h"
#include "comun/error.h"

namespace carpeta {

// The walk's result, every path relative to the walked folder with "/"
// between parts, each list in walk order.
struct inventario {
  std::vector<std::string> archivos;   // regular files
  std::vector<std::string> carpetas;   // folders below the root
  std::vector<std::string> ilegibles;  // folders below the root whose listing failed
  std::vector<std::string> hondas;     // folders deeper than kProfundidadMaxima, not read
};

// Walks `raiz` (through Recorrer, so down to kProfundidadMaxima folders
// deep: a deeper folder stands in `carpetas` and `hondas`, and nothing in it
// is listed). The error is that of examining or listing the root itself
// (then the inventory is empty); problems below it only fill `ilegibles`. A
// root that is a regular file gives an empty inventory.
comun::Resultado<inventario> inventariar(const std::string& raiz);

// The regular files directly in `raiz` as inventariar lists them there
// (hidden entries, links and special files left out), in byte order, found
// by listing the root alone. Its error and a root that is no folder are
// inventariar's.
comun::Resultado<std::vector<std::string>> archivosDeLaRaiz(const std::string& raiz);

// Whether inventariar would list the file `ruta` (relative, "/" between
// parts, compared byte for byte), found by looking up each part in the
// folder before it, without keeping or sorting the folders' entries. The
// error is that of the root, as inventariar's.
comun::Resultado<bool> estaEnLaLista(const std::string& raiz, std::string_view ruta);

// One line of the report.
struct Pieza {
  std::string Nombre;              // as printed: "perfil.md", "bitacora/", "el resto", ...
  bool Obligatoria = false;        // one of the three required files
  std::string Ruta;                // chosen file or folder, relative; "" when none; "." for "el resto"
  std::string Resumen;             // "12 entradas", "en viejo/ · 340 palabras", "falta", ...
  std::vector<std::string> Errores;
  std::vector<std::string> Avisos;

  bool Esta() const { return !Ruta.empty(); }
};

// The result of one check.
struct Informe {
  std::string Ruta;            // the examined folder's absolute path
  std::vector<Pieza> Piezas;

  int Errores() const;
  int Avisos() const;
  bool Vale() const { return Errores() == 0; }
};

// Checks the folder `carpeta` (relative to the working folder or absolute;
// "" is the working folder). Fails, with no report, when the folder does not
// exist ("<ruta> no existe"), is no folder ("<ruta> no es una carpeta") or
// cannot be examined or listed (the system's error).
comun::Resultado<Informe> Comprobar(const std::string& carpeta);

}  // namespace carpeta

#endif  // KOBREL_CARPETA_CARPETA_H_
