// The ASCII-only JSON line in which records cross to a window script: the
// record as compact JSON with <, >, &, U+2028 and U+2029 escaped, then every
// character from 128 up as its UTF-16 code units in lower-case \uXXXX escapes
// (a character above U+FFFF as a surrogate pair), then one line feed. Invalid
// UTF-8 travels as \ufffd. The line holds no byte above 127, so a script that
// decodes each chunk of input as it arrives never finds a character cut in
// two; since JSON puts such characters only inside strings, the line is the
// same JSON value.
//
// Thread safety: pure functions.
#ifndef KOBREL_VENTANAS_LINEA_H_
#define KOBREL_VENTANAS_LINEA_H_

#include <string>
#include <string_view>

#include "ventanas/registros.h"

namespace ventanas {

// `json` is one valid JSON value (as the program's writer makes it, compact);
// the result is that value as one ASCII line. Writing a record cannot fail,
// so there is no error to return.
std::string LineaJSON(std::string_view json);
std::string LineaJSON(const Mensaje& m);
std::string LineaJSON(const Suceso& s);

}  // namespace ventanas

#endif  // KOBREL_VENTANAS_LINEA_H_
