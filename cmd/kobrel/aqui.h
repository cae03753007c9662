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
#include <string_view>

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

// How the memory folder, no longer where the settings name it, is given
// again, as the end of a sentence: "elígela …". With `ruta`, the folder to
// go back to is that one; without, the folder's new place.
std::string comoSeVuelveALaCarpeta(const std::string& ruta = "");

// The part `parte` of the app window, as a place: "en «Tus IAs», en la
// ventana de Kobrel, en Aplicaciones".
std::string enLaVentana(std::string_view parte);

// How the empty folder `carpeta` is started, as the end of a sentence: "la
// empieza …".
std::string comoSeEmpieza(const std::string& carpeta);

// The damaged-settings error of ajustes::Leer (`danados`) as one sentence
// that says how they are mended here: by choosing the folder again in the
// window, or by hand in the settings file.
std::string ajustesDanados(const comun::Error& danados);

// Any error of ajustes::Leer as one sentence: damaged settings as above.
std::string ajustesQueNoSeLeen(const comun::Error& error);

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_AQUI_H_
