// Network failures worded for the person.
//
// An explained error (kind ErrExplicado) carries one finished Spanish
// sentence that names the other side of the exchange and says what to do;
// its text is that sentence alone, never followed by the cause. Underneath it
// lies the failure together with one of two fixed causes that callers test by
// identity (comun::Error::Es): ErrSinConexion (there is no connection) and
// ErrHoraDesviada (this computer's clock is wrong). A sentinel and a failure
// are kept as one joined pair (Par): the sentinel's node first, wrapping the
// failure, so an identity test searches the sentinel, then the failure and
// whatever that one wraps.
//
// The transport failure kinds below are what the HTTP client puts on its
// errors so that SinConexion can tell them apart.
//
// Thread safety: pure functions; the kinds are immutable and shared.
#ifndef KOBREL_RED_EXPLICADO_H_
#define KOBREL_RED_EXPLICADO_H_

#include <optional>
#include <string>
#include <string_view>

#include "comun/error.h"
#include "comun/tiempo.h"

namespace red {

// The two sentinels; their texts are never shown to the person.
extern const comun::Clase ErrSinConexion;   // "sin conexión"
extern const comun::Clase ErrHoraDesviada;  // "la hora de este ordenador está desviada"

// The kind of every explained error.
extern const comun::Clase ErrExplicado;

// Transport failure kinds: a server certificate outside its validity period
// (expired or not yet valid), any other failed certificate verification, a
// request that ran out of its time limit, and a secure connection that could
// not be made at all (a server that answers https in plain http).
extern const comun::Clase ErrCertificadoFueraDePlazo;
extern const comun::Clase ErrCertificado;
extern const comun::Clase ErrTiempoAgotado;
extern const comun::Clase ErrSinSeguridad;

// The error value of a sentinel alone: its name is its text.
comun::Error Centinela(const comun::Clase& centinela);

// The joined pair of a sentinel and a failure; without a failure, the
// sentinel alone.
comun::Error Par(const comun::Clase& centinela, const std::optional<comun::Error>& error);

// An explained error: `texto` is its whole text; `causa` what lies beneath.
comun::Error Explicado(std::string texto, const std::optional<comun::Error>& causa = std::nullopt);

// Explains a failed request to `quien` (the other side's name as it reads
// inside a sentence). Always an explained error, also without a failure.
comun::Error SinConexion(std::string_view quien, const std::optional<comun::Error>& error);

// True when the HTTP date `fecha` (IMF-fixdate only) lies more than 600
// seconds away from `ahora`, either way; false when it does not read.
bool HoraDesviada(std::string_view fecha, const comun::tiempo::Instante& ahora);

}  // namespace red

#endif  // KOBREL_RED_EXPLICADO_H_
