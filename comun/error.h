// The error value every fallible operation returns: std::expected<T, comun::Error>.
//
// An error carries the complete Spanish sentence shown to the person, an
// optional kind (a `Clase` compared by identity) for the errors that callers
// react to, the system error number when it comes from the system, and the
// error it wraps. Copying is cheap: the cause is shared.
//
// Thread safety: an Error is immutable once built; copies may be used from
// any thread.
#ifndef KOBREL_COMUN_ERROR_H_
#define KOBREL_COMUN_ERROR_H_

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace comun {

// The kind of an error that callers react to. Each kind is one constant
// object; errors are compared with it by address. A kind may also carry a
// marker, a question it answers yes to ("CodigoPerdido"), which callers look
// for through the chain of causes by its name alone (Error::Marcado), so a
// lower package can recognise an error without knowing the kind that owns it.
struct Clase {
  const char* nombre;
  const char* marca = nullptr;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string texto, const Clase* clase = nullptr)
      : texto_(std::move(texto)), clase_(clase) {}

  // An error from the system: `texto` is the whole sentence, `numero` errno.
  static Error DelSistema(std::string texto, int numero);

  // Wraps `causa`: the text is `texto` as given (callers usually end it with
  // the cause's text), the kind `clase`, and the cause stays reachable.
  static Error Envolver(std::string texto, const Error& causa, const Clase* clase = nullptr);

  const std::string& Texto() const { return texto_; }
  const Clase* Tipo() const { return clase_; }
  const Error* Causa() const { return causa_.get(); }

  // True when this error or any error it wraps is of kind `clase`.
  bool Es(const Clase& clase) const;
  // True when this error or any error it wraps, in order, has a kind that
  // carries the marker `marca`.
  bool Marcado(std::string_view marca) const;
  // The system error number of this error or the first cause that has one; 0 if none.
  int Numero() const;

 private:
  std::string texto_;
  const Clase* clase_ = nullptr;
  int numero_ = 0;
  std::shared_ptr<const Error> causa_;
};

template <typename T>
using Resultado = std::expected<T, Error>;

// An unexpected value holding `Error(texto, clase)`.
inline std::unexpected<Error> Falla(std::string texto, const Clase* clase = nullptr) {
  return std::unexpected<Error>(Error(std::move(texto), clase));
}

// The one table of system causes: an error number in Spanish words, a clause
// in lower case ("no tienes permiso", "no existe", "el disco está lleno").
// The one place where errno becomes text; no system wording reaches a person.
std::string TextoDeErrno(int numero);

// A failed operation on a path: "no he podido <acción> <ruta>: <causa>", the
// action worded from `op` ("open": "abrir"), e.g. "no he podido abrir /x: no existe".
Error ErrorDeRuta(std::string_view op, std::string_view ruta, int numero);

// A failed system call without a path: "no he podido <acción>: <causa>".
Error ErrorDeLlamada(std::string_view op, int numero);

}  // namespace comun

#endif  // KOBREL_COMUN_ERROR_H_
