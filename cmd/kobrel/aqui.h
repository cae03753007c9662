// What a command's text points the person to, by what works on the computer
// it runs on: the app window where the scripting host can draw it; where it
// cannot, this program's own commands, the settings file and the way the
// README gives to start the memory folder; the extension's «K» button only
// in a build that carries the extension's store id.
//
// Thread safety: reads the tool table (fixed at start-up), the environment
// and the settings; no state of its own.
#ifndef KOBREL_CMD_KOBREL_AQUI_H_
#define KOBREL_CMD_KOBREL_AQUI_H_

#include <string>

#include "comun/error.h"
#include "mcp/mcp.h"

namespace kobrel {

// Whether the app window can open on this computer (its scripting host is there).
bool hayVentana();

// Where the person gets the interview that writes the profile.
mcp::Entrevista dondeEntrevista();

// How the memory folder comes to be chosen when the settings name none, as
// the end of a sentence: "se elige en …".
std::string comoSeEligeLaCarpeta();

// How the folder `carpeta`, no longer where the settings name it, is given
// again, as the end of a sentence: "elígela …".
std::string comoSeVuelveALaCarpeta();

// How the empty folder `carpeta` is started, as the end of a sentence: "la
// empieza …".
std::string comoSeEmpieza(const std::string& carpeta);

// The damaged-settings error of ajustes::Leer (`danados`) as one sentence
// that says how they are mended here: by choosing the folder again in the
// window, or by hand in the settings file.
std::string ajustesDanados(const comun::Error& danados);

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_AQUI_H_
