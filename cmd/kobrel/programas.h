// The providers that `kobrel mcp` and `kobrel perfil` share: the memory
// folder and the language, both read from the settings at every call; and
// the program path and connection environment of the AI-program commands.
#ifndef KOBREL_CMD_KOBREL_PROGRAMAS_H_
#define KOBREL_CMD_KOBREL_PROGRAMAS_H_

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "comun/error.h"
#include "conectar/conectar.h"
#include "conectar/entorno.h"
#include "puente/respuesta.h"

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

// The language of texts for AI programs: a requested "en" or "es" as it is,
// anything else the settings' language.
std::string idiomaDe(const std::string& pedido);

// Remembers the language in the settings (a settings file holding only the
// language when there is none); a language other than "en" and "es" is
// ignored.
comun::Resultado<void> guardarIdioma(const std::string& lengua);

// Whether Cowork waits for Claude Desktop to be able to install plugins:
// its problem is exactly conectar::SinOrdenDePlugins and it is not connected.
bool sinOrdenDeClaude(const conectar::Entorno& e, const std::string& lengua);

// With `apuntar`, marks the Cowork plugin as pending in the set-up
// assistant's state file; without, asks whether it is pending.
comun::Resultado<bool> coworkApuntado(bool apuntar);

// Connects program `clave`; when it was Cowork's first connection and
// everything succeeded, the set-up assistant's explanation (Claude Desktop
// restarted, its plugin page shown) replaces the restart hint. `trasConectar`
// (may be empty) runs after a successful connection; its failure is the
// result's, although the program stays connected.
comun::Resultado<void> conectarYEnseñar(const conectar::Entorno& e, const std::string& clave,
                                       const std::string& lengua, conectar::Hecho& hecho,
                                       const std::function<comun::Resultado<void>()>& trasConectar);

// The bridge's AI-program operations "programas", "conectar", "desconectar"
// and "vista", for the extension's panel and the app window.
comun::Resultado<puente::Objeto> programasDelPuente(const std::string& op, const std::string& programa,
                                                    const std::string& pedido);

// The printed forms of changes and of a connection's result; the restart
// hint only when `bien` (the operation did not fail).
void imprimirCambios(std::ostream& salida, const std::vector<conectar::Cambio>& cambios);
void imprimirHecho(std::ostream& salida, const conectar::Hecho& hecho, bool bien);

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_PROGRAMAS_H_
