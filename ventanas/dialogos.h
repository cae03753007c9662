// The system's standard dialogs, each a one-shot script of the scripting
// host whose texts travel only as the script's arguments: a notice, a choice
// among one to three buttons, the folder chooser, and the person's Downloads
// folder. Every call waits for the person, without a time limit.
//
// Thread safety: calls from different threads each run their own dialog.
#ifndef KOBREL_VENTANAS_DIALOGOS_H_
#define KOBREL_VENTANAS_DIALOGOS_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comun/error.h"

namespace ventanas {

// Shows a notice with the button "Aceptar" ("critical" style when `grave`).
// When no dialog can be shown, "titulo: mensaje" goes to standard error.
void Aviso(const std::string& titulo, const std::string& mensaje, bool grave);

// The label pressed among one to three (the last is the default); the
// empty text when the person cancelled.
comun::Resultado<std::string> Elegir(const std::string& titulo, const std::string& mensaje,
                                     const std::vector<std::string>& botones);

struct Carpeta {
  std::string ruta;
  bool elegida = false;
};

// The folder the person chose, or none when they cancelled. With
// KOBREL_SELECTOR_PRUEBA set, the answer is taken from that file instead.
// `ventana` (a parent window) is not used here.
comun::Resultado<Carpeta> ElegirCarpeta(const void* ventana, const std::string& pregunta,
                                        const std::string& desde);

// The test answer: up to 40 tries, `pausa` apart, to read the file; when it
// reads, it is removed and its trimmed text is the folder, or, when that text
// is empty, the person cancelled (as the real selector answers nothing).
struct Pausa {
  std::function<void(std::chrono::milliseconds)> dormir;
  static Pausa DelSistema();
};
Carpeta elegidaEnLaPrueba(const std::string& ruta, const Pausa& pausa = Pausa::DelSistema());

// The person's Downloads folder, with the error of finding the home folder;
// the joined path comes even then ("Downloads" from an empty home).
std::pair<std::string, std::optional<comun::Error>> Descargas();

}  // namespace ventanas

#endif  // KOBREL_VENTANAS_DIALOGOS_H_
