// Two services the script windows and the devices pages rely on: the look
// line that starts a window's script, and the picture of a QR code.
//
// The look line is "var ASPECTO = " and one compact JSON object, ";" and a
// line feed:
//   {"colores":{name:"#RRGGBB",...},"letras":[{"ruta","familia","grosor","postscript"},...]}
// with the colours of one palette in the byte order of their names, one font
// object per font of the look in its order, "<", ">", "&", U+2028 and U+2029
// escaped and every other character as UTF-8. A script registers each font
// from its "ruta" for its own process and opens it by its PostScript name.
//
// Thread safety: both functions may be called from any thread; two windows
// writing their fonts into one folder at once each replace a file whole.
#ifndef KOBREL_VENTANAS_PAGINAS_H_
#define KOBREL_VENTANAS_PAGINAS_H_

#include <string>
#include <string_view>

#include "comun/error.h"
#include "qr/qr.h"

namespace ventanas {

// Writes the look's fonts into `dir`, the folder of the window's script, and
// returns the look line for palette `paleta` (an empty id, or one that names
// no palette, gives the default palette). A font file is rewritten only when
// it is missing or its bytes differ from the held ones (an unchanged file
// keeps its modification time), by a new file renamed into place with mode
// 0644, so that a symbolic link standing there is replaced, never followed.
// The first font that cannot be written ends it with that error; fonts
// already written stay.
comun::Resultado<std::string> AspectoDeLaVentana(const std::string& dir, std::string_view paleta);

// The QR code of `texto` (its UTF-8 bytes, level M, version and mask chosen)
// as a PNG picture in standard padded base64, without a "data:" prefix: 8-bit
// grey, black modules on white, 10 pixels per module and a light margin of 4
// modules, so (N + 8) × 10 pixels square for a symbol of N modules. The
// encoder's error comes back unchanged; a failure of the PNG encoder as
// "el QR: ...".
comun::Resultado<std::string> PNGDelQR(std::string_view texto);

// The PNG file (bytes, not base64) of the picture of symbol `codigo`.
comun::Resultado<std::string> pngDelCodigo(const qr::Codigo& codigo);

}  // namespace ventanas

#endif  // KOBREL_VENTANAS_PAGINAS_H_
