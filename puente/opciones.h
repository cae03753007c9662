// The bridge's table of callbacks: how it reaches the program's features
// without knowing who provides them. The command part fills it; every field
// may be empty, and an operation whose callback is empty answers with its
// fixed refusal, so the same bridge serves the browser's native host and the
// app window, each with the features it has.
#ifndef KOBREL_PUENTE_OPCIONES_H_
#define KOBREL_PUENTE_OPCIONES_H_

#include <functional>
#include <optional>
#include <string>

#include "comun/error.h"
#include "puente/peticion.h"
#include "puente/respuesta.h"

namespace puente {

// What the folder picker gives back.
struct Eleccion {
  std::string carpeta;   // the chosen folder's path
  bool elegida = false;  // false when the person cancelled
};

struct Opciones {
  // The program's version ("hola").
  std::string Version;
  // The folder picker, given the current folder (may be empty) ("elegir").
  std::function<comun::Resultado<Eleccion>(const std::string& actual)> Elegir;
  // The update state after checking now, as a JSON value ("actualizar").
  std::function<std::string()> Actualizar;
  // The update state without checking, as a JSON value ("hola").
  std::function<std::string()> Estado;
  // AI programs: op, programa, idioma ("programas", "conectar", "desconectar", "vista").
  std::function<comun::Resultado<Objeto>(const std::string& op, const std::string& programa,
                                         const std::string& idioma)>
      Programas;
  // The site configuration, as a JSON value ("webs").
  std::function<std::string(bool prisa, bool ya)> Webs;
  // Devices: op, pagina ("dispositivos", "abrirDispositivos").
  std::function<comun::Resultado<Objeto>(const std::string& op, const std::string& pagina)> Dispositivos;
  // Sends a health notice ("aviso").
  std::function<comun::Resultado<void>(const AvisoDeSalud& aviso)> Avisar;
  // Saves the palette ("aspecto").
  std::function<comun::Resultado<void>(const std::string& aspecto)> Aspecto;
  // The set-up assistant: op ("listo", "cowork", "papelera").
  std::function<comun::Resultado<Objeto>(const std::string& op)> Listo;
  // Records the extension's contact, given its version ("hola").
  std::function<void(const std::string& extension)> Contacto;
  // Preferences: the changes as raw JSON, absent when none ("preferencias", "hola").
  std::function<comun::Resultado<Objeto>(const std::optional<std::string>& cambios)> Preferencias;
  // Records the extension's report, raw JSON ("informe").
  std::function<comun::Resultado<void>(const std::optional<std::string>& informe)> Informe;
  // Takes the errand for a chat site ("encargo").
  std::function<comun::Resultado<Objeto>(const std::string& web)> Encargo;
  // Opens the app window ("ventana").
  std::function<comun::Resultado<void>(const std::string& parte, const std::string& pagina)> Ventana;
  // Whether this build has the maker's storage, and with it the maker's phone
  // app ("hola").
  bool AlmacenDeSiempre = false;
};

}  // namespace puente

#endif  // KOBREL_PUENTE_OPCIONES_H_
