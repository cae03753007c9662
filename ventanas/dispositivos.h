// The devices window's table: its first page, whether to close when a job
// reaches the page "activa", its palette, and the operations the pages call,
// filled by the command part from the sync's devices front end. The pages
// know nothing of vaults, keychains or stores; they show the texts and the
// errors these operations return.
//
// Thread safety: the table is fixed once built. The quick operations are
// called on the window's thread, Activar, Unirse, CambiarCodigo and Seguir on
// a background job's thread, one job at a time per window.
#ifndef KOBREL_VENTANAS_DISPOSITIVOS_H_
#define KOBREL_VENTANAS_DISPOSITIVOS_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comun/error.h"

namespace ventanas {

// The sync status as the pages read it.
struct EstadoDeDispositivos {
  bool Activa = false;    // this device syncs the memory
  std::string DeSiempre;  // the default store's address
  std::string Almacen;    // the store in use
  std::string Resumen;    // the summary text
  bool Cambiando = false; // a code change started here is under way
  std::string Mudada;     // empty, or when another device moved the memory to a new code
};

// The status together with the error of reading it: the pages use the record
// even when the error is set (it is then built from an empty status).
struct LecturaDeEstado {
  EstadoDeDispositivos estado;
  std::optional<comun::Error> error;
};

struct Dispositivos {
  using Palabras12 = std::vector<std::string>;

  std::string Pagina;  // "", "codigo" or "unirse"
  bool Cerrar = false;
  std::string Aspecto;  // the palette id

  std::function<LecturaDeEstado()> Estado;
  std::function<comun::Resultado<Palabras12>()> Palabras;
  std::function<comun::Resultado<std::string>()> Enlace;
  std::function<comun::Resultado<std::string>(const std::string& almacen)> Activar;
  std::function<comun::Resultado<std::string>(const std::string& palabras, const std::string& almacen)> Unirse;
  std::function<comun::Resultado<void>()> Desactivar;
  std::function<comun::Resultado<Palabras12>()> Nuevo;
  std::function<comun::Resultado<Palabras12>()> PrepararCambio;
  std::function<comun::Resultado<void>()> CancelarCambio;
  std::function<comun::Resultado<std::string>(const std::function<void(const std::string&)>& progreso)>
      CambiarCodigo;
  std::function<comun::Resultado<std::string>(const std::string& palabras)> Seguir;
  std::function<comun::Resultado<Palabras12>()> EmpezarConOtro;
};

// Whether `error` says that this computer lost its vault code: the answer of
// the first error in its chain of causes whose kind carries the marker
// "CodigoPerdido" (the devices front end's lost code), false when none does.
bool codigoPerdido(const comun::Error& error);

}  // namespace ventanas

#endif  // KOBREL_VENTANAS_DISPOSITIVOS_H_
