/*
 * Defines the error kinds that stores report, the check on object names, and the pair of functions
 * that carry a vault move's time inside an error. Mudada stores the time as text in a cause
 * beneath the error, and MudadaDe walks the chain of causes to read it back, so a change to that
 * node's form must be made in both. MudadaDe tells kinds apart by the address of their constants,
 * not by their text.
 */
#include "almacen/almacen.h"

#include <cstdio>

namespace almacen {

const comun::Clase ErrNoEsta{"ese objeto no está en el almacén"};
const comun::Clase ErrYaHay{"ya hay un objeto con ese nombre en el almacén"};
const comun::Clase ErrCongelada{
    "se está cambiando el código de tu memoria desde otro dispositivo: lo de aquí espera en tu carpeta, y en "
    "cuanto acabe, este dispositivo te pedirá las palabras nuevas"};
const comun::Clase ErrMudada{"la bóveda se ha mudado a otra"};
const comun::Clase ErrNoAdmite{"el almacén no admite bóvedas nuevas"};
const comun::Clase ErrLlena{"la bóveda está llena"};
const comun::Clase ErrSinBoveda{"el almacén no tiene esta bóveda"};
const comun::Clase ErrNoContesta{"el almacén no contesta bien"};
const comun::Clase ErrNoReconoce{"el almacén no reconoce a este dispositivo"};
const comun::Clase ErrNoEsUnAlmacen{"el almacén no contesta como un almacén"};
const comun::Clase ErrDelObjeto{"ese objeto del almacén no se puede leer"};

namespace {

// The node beneath a moved vault's error that keeps its time (RFC 3339, or
// empty when there is none).
const comun::Clase kHoraDeMudada{"hora de la mudanza"};

bool CaracterValido(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

}  // namespace

comun::Error Error(const comun::Clase& centinela) { return comun::Error(centinela.nombre, &centinela); }

bool NombreValido(std::string_view nombre) {
  if (nombre.empty() || nombre.size() > 512) return false;
  std::size_t inicio = 0;
  while (true) {
    // With no "/" left, find gives npos and min turns it into the end of the name. For "a/", the
    // second pass starts at 2, the name's size, and gets an empty segment, so a trailing "/" is
    // refused.
    const std::size_t fin = std::min(nombre.find('/', inicio), nombre.size());
    const std::string_view segmento = nombre.substr(inicio, fin - inicio);
    // The dot rule shuts out "." and "..", and also the folder store's own notes and temporary
    // files, such as ".mudada".
    if (segmento.empty() || segmento.front() == '.') return false;
    for (char c : segmento) {
      if (!CaracterValido(c)) return false;
    }
    if (fin == nombre.size()) return true;
    inicio = fin + 1;
  }
}

comun::Error NombreQueNoVale(std::string_view nombre) {
  return comun::Error("nombre de objeto que no vale: " + std::string(nombre));
}

comun::Error Mudada(std::optional<comun::tiempo::Instante> hora) {
  std::string texto = "el código de tu memoria se cambió";
  if (hora) {
    const comun::tiempo::Fecha f = comun::tiempo::Partes(comun::tiempo::EnLocal(*hora));
    char dia[16];
    // Day before month, in local time: 5 March gives " el 05/03".
    std::snprintf(dia, sizeof dia, " el %02d/%02d", f.dia, f.mes);
    texto += dia;
  }
  texto +=
      " desde otro dispositivo, y este todavía no tiene el nuevo: si es tuyo, escribe las palabras nuevas en «Tus "
      "dispositivos». Tu carpeta sigue entera aquí";
  // The sentence above shows only day and month, so the full time travels here; an absent one
  // becomes empty text.
  const comun::Error cuando(hora ? comun::tiempo::RFC3339Nano(*hora) : "", &kHoraDeMudada);
  return comun::Error::Envolver(std::move(texto), cuando, &ErrMudada);
}

std::optional<DatosDeMudada> MudadaDe(const comun::Error& error) {
  for (const comun::Error* e = &error; e != nullptr; e = e->Causa()) {
    if (e->Tipo() != &ErrMudada) continue;
    DatosDeMudada datos;
    const comun::Error* cuando = e->Causa();
    // A missing or unreadable time still counts as a move: the result then holds no hora, unlike
    // the nullopt of an unrelated error.
    if (cuando != nullptr && cuando->Tipo() == &kHoraDeMudada && !cuando->Texto().empty()) {
      if (auto hora = comun::tiempo::LeerRFC3339(cuando->Texto())) datos.hora = *hora;
    }
    return datos;
  }
  return std::nullopt;
}

}  // namespace almacen
