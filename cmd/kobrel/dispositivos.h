// The devices operations: the table the "Tus dispositivos" pages call, the
// sync summary the window and the browser extension show, and the bridge's
// devices operations.
//
// Thread safety: the table holds one devices front end with fixed settings;
// its operations may run on different threads, one job at a time per window.
#ifndef KOBREL_CMD_KOBREL_DISPOSITIVOS_H_
#define KOBREL_CMD_KOBREL_DISPOSITIVOS_H_

#include <string>

#include "comun/error.h"
#include "comun/tiempo.h"
#include "dispositivos/estado.h"
#include "puente/respuesta.h"
#include "ventanas/dispositivos.h"

namespace kobrel {

// The table for the pages, starting at `pagina` ("", "codigo" or "unirse").
ventanas::Dispositivos dispositivosDeLaApp(const std::string& pagina, bool cerrar);

// The summary of a status, lines joined by a line feed; empty when the
// device does not sync.
std::string resumen(const dispositivos::Estado& estado);

// "el DD/MM a las HH:MM" in local time.
std::string cuandoCambio(const comun::tiempo::Instante& hora);

// The bridge's "dispositivos" and "abrirDispositivos".
comun::Resultado<puente::Objeto> dispositivosDelPuente(const std::string& op, const std::string& pagina);

// "1 archivo" / "%d archivos", and the same for changes.
std::string archivos(long long n);
std::string cambios(long long n);

}  // namespace kobrel

#endif  // KOBREL_CMD_KOBREL_DISPOSITIVOS_H_
