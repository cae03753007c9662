// The bridge session: one connection of the browser extension (or of the app
// window), answering one request after another, and the loop that serves a
// session on a pair of framed streams.
//
// The session remembers what it has read of each file ("leer"), keyed by the
// request's "ruta" exactly as sent: the bytes read so far from offset 0 and
// the file's size then. A client that reads a file in consecutive chunks
// from 0 leaves the whole file in memory, which a later "escribir" of that
// file uses as the base of its merge. Any gap, overlap, failure or change of
// size forgets it, except that a file that only grows (carpeta::Crece) may
// grow between two chunks: when the file still starts with the bytes read so
// far, they are kept and the chunk is added, so the memory holds the whole
// file as it was at the last chunk. A chunk that would continue the memory
// from a file that no longer starts with it is refused ("ArchivoCambiado",
// puente::leer) and the memory forgotten: the client reads again from 0.
//
// Thread safety: a Sesion is used by one thread at a time.
#ifndef KOBREL_PUENTE_SESION_H_
#define KOBREL_PUENTE_SESION_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "comun/error.h"
#include "puente/archivos.h"
#include "puente/mensaje.h"
#include "puente/opciones.h"
#include "puente/peticion.h"
#include "puente/respuesta.h"

namespace puente {

// What the session has read of one file.
struct leido {
  std::string datos;       // the bytes read so far, from offset 0
  std::int64_t total = 0;  // the file's size when they were read
  Sello sello;             // the file's state at the last chunk, when known
  // The session holds the whole file as it was when read.
  bool entero() const { return total == static_cast<std::int64_t>(datos.size()); }
};

using Leidos = std::map<std::string, leido>;

// Records a successful read of `ruta` from `desde`; `empiezaIgual` says
// that the file still starts with what was read before, and `sello` is the
// file's state at this read (puente::leer).
void recordar(Leidos& leidos, const std::string& ruta, std::int64_t desde, std::string datos,
              std::int64_t total, bool empiezaIgual = false, Sello sello = {});

class Sesion {
 public:
  explicit Sesion(Opciones o) : o_(std::move(o)) {}

  // Decodes one request body, runs it and returns the reply's bytes: always
  // one complete JSON object of at most kMaximoRespuesta bytes.
  std::string Atender(std::string_view cuerpo);

  // The memory of reads (for tests).
  const Leidos& leidos() const { return leidos_; }

 private:
  Objeto atenderPeticion(const peticion& p);

  Opciones o_;
  Leidos leidos_;
};

Sesion NuevaSesion(Opciones o);

// Runs the operation of one request: its reply object (empty for none) or
// its error.
comun::Resultado<Objeto> hacer(const Opciones& o, Leidos& leidos, const peticion& p);

// The memory folder from the settings: "SinCarpeta" when none is chosen or
// it is not a folder.
comun::Resultado<std::string> raiz();

// Serves one session on the pair of streams until the end of input. The
// clean end is no error; a request over the size limit, a cut body, or a
// read or write error ends it with that error.
comun::Resultado<void> Servir(FlujoDeEntrada& entrada, FlujoDeSalida& salida, const Opciones& o);

}  // namespace puente

#endif  // KOBREL_PUENTE_SESION_H_
