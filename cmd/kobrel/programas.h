// The providers that `kobrel mcp` and `kobrel perfil` share: the memory
// folder and the language, both read from the settings at every call; and
// the program path and connection environment of the AI-program commands.
#ifndef KOBREL_CMD_KOBREL_PROGRAMAS_H_
#define KOBREL_CMD_KOBREL_PROGRAMAS_H_

#include <ostream>
#include <string>
#include <vector>

#include "comun/error.h"
#include "conectar/conectar.h"
#include "conectar/entorno.h"

namespace kobrel {

// The memory folder named by the settings, or the sentence that tells the AI
// program why there is none.
comun::Resultado<std::string> carpetaDeLaMemoria();

// "en" when the settings read and say exactly "en"; "es" otherwise.
std::string idioma();

// The program file that AI programs are told to start: this one when it is
// the installed copy or under the sandbox home KOBREL_CASA; else the
// installed copy when it exists; else this one.
comun::Resultado<std::string> programaParaConectar();

// The connection environment for real use: that program and the backups
// folder beside the settings.
comun::Resultado<conectar::Entorno> entornoReal();

// The printed forms of changes and of a connection's result.
void imprimirCambios(std::ostream& salida, const std::vector<conectar::Cambio>& cambios);
void imprimirHecho(std::ostream& salida, const conectar::Hecho& hecho);

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_PROGRAMAS_H_
