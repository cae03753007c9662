// Helpers shared by the package's files.
#ifndef KOBREL_INSTALAR_INTERNO_H_
#define KOBREL_INSTALAR_INTERNO_H_

#include <string>

#include "comun/error.h"

namespace instalar {

// The opening of every property list the package writes, up to the dict.
inline constexpr char kAperturaDePlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n";

// $HOME; an empty one is an error.
comun::Resultado<std::string> casa();
// $TMPDIR, or "/tmp" when it is empty.
std::string temporal();

}  // namespace instalar

#endif  // KOBREL_INSTALAR_INTERNO_H_
