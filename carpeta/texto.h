// The text rules of the folder check: one pure function per kind of file,
// taking the file's bytes and returning a short summary, the errors that make
// the folder unusable and the warnings worth fixing. The rules read nothing,
// keep nothing and never fail: whatever they find is a message. Line numbers
// count from 1 over the text less a leading byte-order mark, every "\n"
// ending a line.
//
// Thread safety: pure functions; any thread.
#ifndef KOBREL_CARPETA_TEXTO_H_
#define KOBREL_CARPETA_TEXTO_H_

#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"

namespace carpeta {

// A rule's result.
struct Revision {
  std::string resumen;
  std::vector<std::string> errores;
  std::vector<std::string> avisos;
};

// The bytes less one leading byte-order mark (EF BB BF), and whether the rest
// is valid UTF-8. The rest is returned either way.
struct EnUTF8 {
  std::string_view texto;
  bool ok = false;
};
EnUTF8 enUTF8(std::string_view datos);

// The profile text as it is sent: every "<!--" through the first "-->" after
// it removed, then trimmed of Unicode white space. An unclosed comment fails
// with "línea <n>: un comentario <!-- que no se cierra con -->. Todo lo que
// va detrás no se enviaría", n the line of its "<!--".
comun::Resultado<std::string> LoQueSeEnvia(std::string_view texto);

// True when no line has content of its own: every line, trimmed, is empty,
// begins with "#", is "-", "*" or "- [ ]", or is a bullet holding only a bold
// label ending in a colon ("- **Rol:**"). An empty text is unfilled.
bool sinRellenar(std::string_view texto);

// The number of lines: the "\n"s, plus one when the text does not end in one.
int lineas(std::string_view texto);

// `s` with its first code point upper-cased.
std::string mayuscula(std::string_view s);

// The number of runs of characters between Unicode white space.
int palabras(std::string_view texto);

// The rules: "perfil.md" and client profiles; "quien-soy.md"; "aprendizajes.md"
// and client inboxes; "instrucciones.md" and inboxes of no client.
Revision revisarPerfil(std::string_view datos);
Revision revisarQuienSoy(std::string_view datos);
Revision revisarAprendizajes(std::string_view datos);
Revision revisarOpcional(std::string_view datos);

}  // namespace carpeta

#endif  // KOBREL_CARPETA_TEXTO_H_
