// A zip archive written in memory, the small part of the format the Cowork
// plugin needs: every entry compressed with Deflate, dated 1980-01-01 00:00
// (a fixed date that every reader takes), a regular file of mode 0644 (made
// on Unix), no extra fields, no folder entries and no archive comment. The
// same entries give the same bytes.
//
// Thread safety: a free function.
#ifndef KOBREL_CONECTAR_ZIP_H_
#define KOBREL_CONECTAR_ZIP_H_

#include <string>
#include <utility>
#include <vector>

#include "comun/error.h"

namespace conectar {

// The archive holding `entradas` (name, content) in that order.
comun::Resultado<std::string> zipEnMemoria(const std::vector<std::pair<std::string, std::string>>& entradas);

}  // namespace conectar

#endif  // KOBREL_CONECTAR_ZIP_H_
