// The read side of the memory folder: reading its texts, removing the notes
// for the person ("<!-- ... -->"), composing prompt texts, the general and a
// client's profile, and resolving a client's name.
//
// A client is a file "perfil-<slug>.md" anywhere in the folder; its inbox is
// "aprendizajes-<slug>.md". Every operation lists and reads the folder afresh
// and caches nothing; none takes the folder lock.
//
// Thread safety: free functions without shared state; any thread.
#ifndef KOBREL_CARPETA_PERFILES_H_
#define KOBREL_CARPETA_PERFILES_H_

#include <map>
#include <string>
#include <string_view>

#include "carpeta/clientes.h"
#include "comun/error.h"

namespace carpeta {

// The kind of the error for a client name that matches no client. Its text:
// "No hay ningún cliente «<pedido>» en tu carpeta: un cliente es un archivo
// perfil-<nombre>.md.", with the name as asked (not its slug).
extern const comun::Clase NoEsCliente;
comun::Error ErrorNoEsCliente(std::string_view pedido);

// A profile as read.
struct Perfil {
  bool Falta = false;       // no profile file was found (general profile only)
  std::string Cliente;      // the client's slug; empty for the general profile
  std::string Ruta;         // path of the file in the folder's file list
  std::string Texto;        // the text without comments
  int Palabras = 0;         // runs of characters between Unicode white space
  bool SinRellenar = false; // the text is still the unfilled template
};

// The file at `relativa` inside `carpeta` as text. A content that, less a
// leading byte-order mark, is not UTF-8 gives "<relativa> no está en UTF-8:
// ábrelo y guárdalo como UTF-8."; the mark itself is kept.
comun::Resultado<std::string> leerTexto(const std::string& carpeta, const std::string& relativa);

// The text without its HTML comments: CR LF and lone CR become LF, every
// "<!--" up to the first "-->" after it goes (an unclosed one is the error
// "un comentario <!-- que no se cierra con -->"), runs of blank lines become
// one empty line, and the ends are trimmed of Unicode white space.
comun::Resultado<std::string> QuitarComentarios(std::string_view texto);

// The template cleaned by QuitarComentarios with every "{{nombre}}" (a to z
// and "-") replaced by its value in one left-to-right pass. A name missing
// from `valores` fails with "falta el valor de {{<nombre>}}" (the first one
// in text order).
comun::Resultado<std::string> Componer(std::string_view plantilla,
                                       const std::map<std::string, std::string>& valores);

// The general profile "perfil.md", found anywhere in the folder (a copy at
// the root wins). No such file: Falta set and no error.
comun::Resultado<Perfil> LeerPerfil(const std::string& carpeta);

// The client named `nombre` by a person or an AI program: the client whose
// slug equals the slug of `nombre`; otherwise an error of kind NoEsCliente.
comun::Resultado<Cliente> ElCliente(const std::string& carpeta, std::string_view nombre);

// The profile of the client named `nombre` (any form whose slug is the
// client's). A comment error is prefixed with the profile's path.
comun::Resultado<Perfil> LeerPerfilDe(const std::string& carpeta, std::string_view nombre);

}  // namespace carpeta

#endif  // KOBREL_CARPETA_PERFILES_H_
