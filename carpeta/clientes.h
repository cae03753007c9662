// The clients of the memory. A client is a file "perfil-<slug>.md" anywhere
// in the folder (name matched in lower case); its inbox is
// "aprendizajes-<slug>.md".
//
// The client slug of a name: simple lower case, canonical decomposition (NFD)
// with the combining marks U+0300 to U+036F dropped, only a-z and 0-9 kept,
// every run of other characters between kept ones one "-", no "-" at either
// end ("Peluquería Ñandú" -> "peluqueria-nandu", "ß" -> "").
//
// Thread safety: free functions; any thread. Nothing here writes.
#ifndef KOBREL_CARPETA_CLIENTES_H_
#define KOBREL_CARPETA_CLIENTES_H_

#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"

namespace re2 {
class RE2;
}

namespace carpeta {

struct Cliente {
  std::string Nombre;  // JSON "nombre": the slug
  std::string Ruta;    // JSON "ruta": its profile's path in the folder's file list
  friend bool operator==(const Cliente&, const Cliente&) = default;
};

// The slug of any name; possibly empty. Never fails.
std::string NombreDeCliente(std::string_view nombre);

// "^perfil-([a-z0-9][a-z0-9-]*)\.md$": a client profile's name in lower case;
// the captured part is the slug.
const re2::RE2& rePerfilDeCliente();

// The clients found in a file list, in slug order. A client whose profile
// lies in several places, none at the root, is left out.
std::vector<Cliente> clientesEntre(const std::vector<std::string>& lista);

// The clients of the folder; the error is the walk's.
comun::Resultado<std::vector<Cliente>> Clientes(const std::string& carpeta);

}  // namespace carpeta

#endif  // KOBREL_CARPETA_CLIENTES_H_
