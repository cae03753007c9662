// Object stores: where a vault's sealed objects live.
//
// A vault is a set of named objects that never change once written. One
// interface, Almacen, hides where they are: an S3-compatible storage (S3,
// almacen/s3.h) or a local folder (Carpeta, almacen/carpeta.h). Stores that
// can also freeze and move a vault during a code change offer Mudable,
// found with dynamic_cast.
//
// Object names (NombreValido): 1 to 512 bytes; split at "/", every segment
// non-empty and not beginning with "."; only ASCII letters, digits, "-", "_"
// and "." besides the "/" between segments. Names are case-sensitive and
// compared as bytes.
//
// The errors that callers react to are the kinds below, tested with
// comun::Error::Es through the whole chain of causes. A moved vault is an
// error of kind ErrMudada made by Mudada(); MudadaDe takes its time back out.
#ifndef KOBREL_ALMACEN_ALMACEN_H_
#define KOBREL_ALMACEN_ALMACEN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/contexto.h"
#include "comun/error.h"
#include "comun/tiempo.h"

namespace almacen {

// The sentinels; each kind's name is the error's text.
extern const comun::Clase ErrNoEsta;      // "ese objeto no está en el almacén"
extern const comun::Clase ErrYaHay;       // "ya hay un objeto con ese nombre en el almacén"
extern const comun::Clase ErrCongelada;   // a code change from another device is under way
extern const comun::Clase ErrMudada;      // "la bóveda se ha mudado a otra"
extern const comun::Clase ErrNoAdmite;    // "el almacén no admite bóvedas nuevas"
extern const comun::Clase ErrLlena;       // "la bóveda está llena"
extern const comun::Clase ErrSinBoveda;   // "el almacén no tiene esta bóveda"
extern const comun::Clase ErrNoContesta;  // "el almacén no contesta bien"
extern const comun::Clase ErrNoReconoce;  // "el almacén no reconoce a este dispositivo"
// A reply that says it went well but is not what a store answers (a web
// page, an error document, another document, a write it does not confirm):
// something else answers for the store, and what was asked may or may not
// have been done.
extern const comun::Clase ErrNoEsUnAlmacen;  // "el almacén no contesta como un almacén"
// A fault of one object, not of the store: the entry is not a plain object
// (a special file, a link, a folder), is larger than any object a store
// delivers (kMaximoObjeto), or cannot be read for a reason of its own. The
// error wraps the cause; the store as a whole still works, so callers skip
// that object and go on.
extern const comun::Clase ErrDelObjeto;

// The largest object a store delivers.
inline constexpr std::int64_t kMaximoObjeto = std::int64_t{64} << 20;

// The error value of a sentinel.
comun::Error Error(const comun::Clase& centinela);

struct Objeto {
  std::string Nombre;
  std::int64_t Tamano = 0;
  comun::tiempo::Instante Fecha;
};

// The store of one vault.
//
// Thread safety: implementations hold no mutable state besides a mark of
// what Asentar has still to do; any number of threads may use one store at
// once.
class Almacen {
 public:
  virtual ~Almacen() = default;

  // The sub-folders directly below `prefijo`, each as prefix + segment + "/",
  // in ascending byte order. Nothing below the prefix: an empty list. On a
  // failure, `carpetas` keeps what was gathered before it.
  virtual comun::Resultado<void> Carpetas(const comun::Contexto& ctx, std::string_view prefijo,
                                          std::vector<std::string>& carpetas) const = 0;

  // Every object at any depth whose name begins with `prefijo` and sorts
  // strictly after `despues` (empty: all), ascending by name. Names that
  // no device writes may come too (the folder store lists entries no deeper
  // than an object name goes); callers check each name. On a failure,
  // `objetos` keeps what was gathered before it.
  virtual comun::Resultado<void> Listar(const comun::Contexto& ctx, std::string_view prefijo,
                                        std::string_view despues, std::vector<Objeto>& objetos) const = 0;

  // Creates the object once; a name already present gives ErrYaHay and
  // leaves the object as it was.
  virtual comun::Resultado<void> Poner(const comun::Contexto& ctx, std::string_view nombre,
                                       std::string_view datos) const = 0;

  // The object's content; a missing object gives ErrNoEsta; a name that
  // NombreValido refuses, or an entry the store will not deliver (see
  // ErrDelObjeto), gives ErrDelObjeto.
  virtual comun::Resultado<std::string> Traer(const comun::Contexto& ctx, std::string_view nombre) const = 0;

  // Makes every object this store has placed so far survive a crash of the
  // computer. Callers ask for it once per batch of Poner, before they
  // record those objects anywhere (the engine before it saves its state).
  // A store whose objects are safe as soon as Poner succeeds has nothing
  // to do.
  virtual comun::Resultado<void> Asentar(const comun::Contexto&) const { return {}; }

  // Removes what writes of this store cut short (a process killed while it
  // placed an object) left in the folder `carpeta` (an object name's folder,
  // ending in "/"): each leftover last written before `antes`, so that none
  // a writer may still be writing goes. A store whose writes leave nothing
  // behind has nothing to do. Best effort: what cannot be removed stays.
  virtual void QuitarRestos(const comun::Contexto&, std::string_view /*carpeta*/,
                            const comun::tiempo::Instante& /*antes*/) const {}

  // Whether a listing costs no request: the store is a folder of this
  // computer's (which a file-sync program may keep in step with another
  // computer's), so a caller may list as often as it needs to.
  virtual bool ListarSinCoste() const { return false; }

  // What the store met and passed over that the person may want to know
  // of (a damaged note of its own read as none), each said once and then
  // forgotten; empty when there is nothing.
  virtual std::string Avisos() const { return {}; }
};

// The vault-move operations of a code change, both given the new vault's ID.
class Mudable {
 public:
  virtual ~Mudable() = default;
  virtual comun::Resultado<void> Congelar(const comun::Contexto& ctx, std::string_view a) const = 0;
  virtual comun::Resultado<void> Mudar(const comun::Contexto& ctx, std::string_view a) const = 0;
};

bool NombreValido(std::string_view nombre);

// "nombre de objeto que no vale: <nombre>".
comun::Error NombreQueNoVale(std::string_view nombre);

// The error of a vault moved to a new code by another device, recorded at
// `hora` (absent when the source gives none). It matches ErrMudada.
comun::Error Mudada(std::optional<comun::tiempo::Instante> hora);

// Whether `error` holds a moved vault in its chain, and then its time.
struct DatosDeMudada {
  std::optional<comun::tiempo::Instante> hora;
};
std::optional<DatosDeMudada> MudadaDe(const comun::Error& error);

}  // namespace almacen

#endif  // KOBREL_ALMACEN_ALMACEN_H_
