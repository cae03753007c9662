// Installing and uninstalling the app from the command line and from Finder:
// the installer's options, the install flow (with the set-up assistant and
// the extension's store page), the uninstall flow and the installed app's
// own dialog. The flows run on the process's main thread.
#ifndef KOBREL_CMD_KOBREL_INSTALAR_H_
#define KOBREL_CMD_KOBREL_INSTALAR_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "comun/error.h"
#include "instalar/instalar.h"

namespace kobrel {

// The extension's id in the browsers' store: only the maker's build has it
// (-DKOBREL_EXTENSION=…); a development build takes KOBREL_EXTENSION from
// the environment, for tests. Empty when there is no published extension.
std::string idDeLaExtension();
// The extension's page in the store; empty without an id.
std::string paginaDeLaTienda();
// What installing says, and the store's operation answers, without one.
inline constexpr std::string_view kSinExtension = "No hay una extensión de Kobrel publicada que añadir a tu navegador.";

// The installer's options for this program: the install folder, the running
// program file, the version, the home folder and the extension's origins.
comun::Resultado<instalar::Opciones> opciones();

// The app window's lock name: "KobrelVentana", or with KOBREL_AJUSTES set
// "KobrelVentana-" and the fingerprint of its value.
std::string claseDeLaVentana();

// How long the uninstall waits for an open app window to close, and how it
// waits; tests give their own.
struct EsperaDeLaVentana {
  std::chrono::milliseconds maximo{3000};
  std::function<void(std::chrono::milliseconds)> dormir;
};
// Asks the app window to close and waits, at most `espera.maximo`, until its
// lock is free, so its close request is seen before the lock folder goes.
void cerrarLaVentana(const EsperaDeLaVentana& espera);

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_INSTALAR_H_
