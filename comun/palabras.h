// The wording of failures for a person, beside the errors of error.h: a
// failed move, the cause alone for a sentence that already names the file,
// and the form of a sentence (capital letter, final period).
//
// Thread safety: free functions; any thread.
#ifndef KOBREL_COMUN_PALABRAS_H_
#define KOBREL_COMUN_PALABRAS_H_

#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"

namespace comun {

// A failed move of `de` to `a`: "no he podido mover <de> a <a>: <causa>".
Error ErrorAlMover(std::string_view de, std::string_view a, int numero);

// The cause of a failure as it reads after a sentence that already names the
// file and what was being done: the system's cause in words when the error
// comes from the system ("no tienes permiso"), else the error's own text.
std::string Causa(const Error& error);

// The form of an error sentence that a person reads: the first letter in
// upper case (unless the sentence starts with a name: a word holding a dot,
// a slash, an underscore or a digit), and a final period unless it already
// ends a sentence. For the texts whose words no one else fixes.
std::string Oracion(std::string_view texto);

// The items of a list as a sentence says them: "a", "a y b", "a, b y c".
std::string Enumerar(const std::vector<std::string>& v);

// True when `error` comes straight from the system, with no sentence of the
// program around it (comun::ErrorDeRuta and the like).
bool DelSistema(const Error& error);

}  // namespace comun

#endif  // KOBREL_COMUN_PALABRAS_H_
