// The program's one HTTP(S) client, on libcurl.
//
// What goes on the wire is what the caller gives: the method, the URL as
// written (never re-encoded), the headers in the given order ("Host" replaces
// the one taken from the URL), and the body with its length (never chunked).
// libcurl's own additions are taken out: no "Expect: 100-continue", no
// implicit Content-Type, no Accept, no User-Agent, no Accept-Encoding.
// Redirects are never followed: a 3xx is an ordinary reply. Only http and
// https are spoken, over HTTP/1.1.
//
// A failure's text starts with the URL as UrlParaErrores shows it.
//
// Failures carry the kinds of red/explicado.h so that red::SinConexion can
// word them: every certificate verification error of the peer's chain is
// collected, and one of them being "expired" or "not yet valid" marks the
// failure ErrCertificadoFueraDePlazo even when OpenSSL reports a chain or
// host-name problem first; any other verification failure is ErrCertificado;
// a time limit that ran out is ErrTiempoAgotado (or the context's
// ErrPlazoVencido when its deadline was the nearer one).
//
// Reply bodies are bounded: at most `maximoCuerpo` bytes are kept; when more
// come, `excede` is set and the rest is not read.
//
// Thread safety: a Cliente is immutable; any number of threads may send
// through one at once. Each thread keeps one libcurl handle of its own, so
// connections are reused between that thread's requests.
#ifndef KOBREL_RED_CLIENTE_H_
#define KOBREL_RED_CLIENTE_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/contexto.h"
#include "comun/error.h"

namespace red {

using Cabeceras = std::vector<std::pair<std::string, std::string>>;

struct Peticion {
  std::string metodo = "GET";
  std::string url;
  Cabeceras cabeceras;
  // Sent with its length whenever present, also when empty; absent: no body.
  std::optional<std::string> cuerpo;
  // Bytes of the reply body kept.
  std::size_t maximoCuerpo = std::size_t{1} << 20;
};

struct Respuesta {
  int estado = 0;
  std::string razon;  // the status line's reason ("Not Found"), or the standard one
  Cabeceras cabeceras;
  std::string cuerpo;
  // More than maximoCuerpo bytes came; the rest was not read.
  bool excede = false;
  // The body's reading failed after the status and headers had come.
  std::optional<comun::Error> corte;

  // The first value of a header, its name compared without regard to case;
  // "" when absent.
  std::string Cabecera(std::string_view nombre) const;
  // "404 Not Found".
  std::string LineaDeEstado() const;
};

struct Opciones {
  // Time limit of the whole exchange (connecting, sending, reading the reply
  // and its body); zero: none beyond the context's.
  std::chrono::milliseconds limite{0};
  // A file of trusted certificate authorities (PEM) in place of the
  // system's; empty: the system's.
  std::string autoridades;
};

class Cliente {
 public:
  explicit Cliente(Opciones opciones = {});

  // Sends one request and reads its reply. An error means no reply came (or
  // its headers were cut); a failure while reading the body comes back in
  // Respuesta::corte.
  comun::Resultado<Respuesta> Enviar(const comun::Contexto& ctx, const Peticion& peticion) const;

  const Opciones& opciones() const { return opciones_; }

 private:
  Opciones opciones_;
};

// A URL as the client's errors show it: its scheme, host and path, without
// the user and password of its authority and without its query or fragment,
// which can hold tokens ("https://id:clave@host/x?token=t" gives
// "https://host/x"). A password may hold a raw "/", "?" or "#": everything
// up to the last "@" goes (the queries sent are percent-encoded, so an "@"
// is never theirs).
std::string UrlParaErrores(std::string_view url);

// The standard reason phrase of a status code ("Not Found"), "" when unknown.
std::string_view TextoDeEstado(int estado);

// Ignores SIGPIPE when it is not handled already; call once before starting
// threads. Later calls do nothing. The client calls it too; libcurl itself
// is loaded by the first request (red/libcurl.h).
void Iniciar();

}  // namespace red

#endif  // KOBREL_RED_CLIENTE_H_
