// The Chromium browsers that take the extension: which one is the default
// (from the LaunchServices preferences, read through plutil), which one
// started this process (its parents, through ps), how one is recognised by
// its app folder, chosen, found among the applications, and asked to open a
// page (open -a). The system programs come from mac/herramientas.h.
//
// Thread safety: every function may be called from any thread.
#ifndef KOBREL_INSTALAR_NAVEGADORES_H_
#define KOBREL_INSTALAR_NAVEGADORES_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/error.h"

namespace instalar {

struct Navegador {
  std::string Nombre;    // "Chrome", "Edge", "Brave", "Vivaldi" or "Opera"
  std::string Programa;  // the browser's app folder
  friend bool operator==(const Navegador&, const Navegador&) = default;
};

// The default browser's app folder, or "" when it is not one of the known
// browsers (Safari, Firefox) or cannot be found.
std::string Predeterminado();

// The bundle id, in lower case, of the https handler in the LaunchServices
// preferences given as XML; "com.apple.safari" when there is none.
std::string ManejadorDeHTTPS(std::string_view xml);

// The app folder of the browser that started this process, looking at no
// more than three parents, or "".
std::string NavegadorQueLlama();

// The browser's name when the last element of `ruta` is a known browser's
// app folder (any case, surrounding quotes and trailing separators ignored).
std::string NombreDelNavegador(std::string_view ruta);

// One browser: the default when it is known, else Chrome, else Edge; two
// empty strings when none.
std::pair<std::string, std::string> ElegirNavegador(const std::string& predeterminado, const std::string& chrome,
                                                    const std::string& edge);

// The browsers that can take the extension: the default (when known), then
// Chrome, then Edge, each name once.
std::vector<Navegador> LosDeKobrel(const std::string& predeterminado, const std::string& chrome,
                                   const std::string& edge);

// "Firefox" when `ruta` is not a known browser and names Firefox, else "".
std::string NombreDeOtro(std::string_view ruta);

// The folder `nombre` ("Google Chrome.app") in `sistema`, else in the
// user's own Applications folder, else "".
std::string aplicacion(std::string_view nombre, const std::string& sistema = "/Applications");

// Opens `direccion` in the app `programa` and waits for open to end; a
// non-zero exit is a failure.
comun::Resultado<void> Abrir(const std::string& programa, const std::string& direccion);

}  // namespace instalar

#endif  // KOBREL_INSTALAR_NAVEGADORES_H_
