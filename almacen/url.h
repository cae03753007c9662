// The parts of an absolute http(s) URL that the storage clients need, read
// leniently: each part is kept as written (the path also decoded), and only
// what cannot be read at all fails, with its reason.
#ifndef KOBREL_ALMACEN_URL_H_
#define KOBREL_ALMACEN_URL_H_

#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"
#include "comun/formato.h"

namespace almacen {

struct Url {
  std::string esquema;    // as written
  std::string anfitrion;  // host and port, as written
  std::string ruta;       // the path, decoded
  std::string rutaCruda;  // the path as written
  std::string consulta;   // after "?", before "#", as written

  // The host without its port (and without the brackets of an IPv6 address).
  std::string Nombre() const;
};

// The URL, or "la dirección \"x\" no se entiende: " and the reason, with any
// key in the address left out; an address whose secret ComprobarClave
// refuses gets that sentence.
comun::Resultado<Url> LeerUrl(std::string_view texto);

// Percent-decoding; `mas` turns "+" into a space (query form). A bad escape
// gives an error.
comun::Resultado<std::string> Decodificar(std::string_view s, bool mas);

// `s` between double quotes, with its special characters escaped
// (comun/formato.h).
using comun::Citar;

// `s` without its trailing "/" characters.
std::string SinBarrasFinales(std::string_view s);

// The secret of an address: the password of "https://id:clave@host", or the
// whole user part of "https://token@host". After "://" the user part runs to
// the address's last "@", so a password with a raw "/", "?" or "#" (which
// ComprobarClave refuses) is still found whole.

// An address as it may be shown: its secret becomes "xxxxx", also in an
// address that does not parse.
std::string SinClave(std::string_view direccion);

// The secret of an address as written, or the empty text.
std::string ClaveDe(std::string_view direccion);

// The secret of an address in each form a server can send it back: as
// written in the address and, when it differs, percent-decoded (the form a
// server checks). Empty when the address has none.
std::vector<std::string> ClavesDe(std::string_view direccion);

// An address typed where SinClave's form of `guardada` was shown: when its
// secret is the mask "xxxxx", it stands for the secret of `guardada` while
// the scheme (in any letter case), host and port are those of `guardada`
// (its path and user name may change). With another scheme, host or port,
// or with no secret stored, the mask is refused with a sentence asking for
// the password: a store's password never goes to another host.
comun::Resultado<std::string> ConLaClaveGuardada(std::string_view escrita, std::string_view guardada);

// Refuses, with a sentence that does not repeat it, a secret that cannot be
// read as one: with a raw "/", "?", "#" or "@" (the address would be read
// with another host or port), with a "%" that starts no escape, or of fewer
// than `minimo` characters once decoded.
comun::Resultado<void> ComprobarClave(std::string_view direccion, std::size_t minimo = 0);

}  // namespace almacen

#endif  // KOBREL_ALMACEN_URL_H_
