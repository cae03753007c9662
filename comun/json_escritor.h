// The program's JSON writer, with the conventions of Go's encoding/json that
// the files and peers rely on:
//   - strings: `"` and `\` escaped, \n \r \t \b \f short, other controls as
//     \u00xx (lower-case hex), U+2028 and U+2029 always escaped, invalid UTF-8
//     as \ufffd, U+007F raw; <, > and & as \u003c \u003e \u0026 when
//     `escaparHTML` is on;
//   - indented form as MarshalIndent: `"clave": valor`, one member or element
//     per line, an empty object or list stays `{}` / `[]`; no final line feed;
//   - numbers: integers as written, floats in the shortest form that reads
//     back as the same double (see Real).
// Member order is the caller's: records write their fields in declaration
// order, tables sort their keys before writing.
//
// Thread safety: an Escritor is used by one thread at a time.
#ifndef KOBREL_COMUN_JSON_ESCRITOR_H_
#define KOBREL_COMUN_JSON_ESCRITOR_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace comun::json {

struct Formato {
  bool escaparHTML = true;
  std::string prefijo;  // put before every line after the first
  std::string sangria;  // one indentation unit; empty means compact
};

class Escritor {
 public:
  explicit Escritor(Formato formato = {});

  Escritor& Objeto();
  Escritor& FinObjeto();
  Escritor& Lista();
  Escritor& FinLista();
  // The key of the next member of the open object.
  Escritor& Clave(std::string_view clave);

  Escritor& Texto(std::string_view valor);
  // `bytes` as a string of their standard base64 (comun::base64), which
  // needs no escape: encoded straight into the output, with no copy.
  Escritor& Base64(std::string_view bytes);
  Escritor& Entero(std::int64_t valor);
  Escritor& Natural(std::uint64_t valor);
  Escritor& Real(double valor);
  Escritor& Bool(bool valor);
  Escritor& Nulo();
  // A value already in JSON form (valid, e.g. a request id kept as sent); it
  // is written compact (escaped as the format says, see Compactar), or
  // re-indented in the indented form.
  Escritor& Crudo(std::string_view json);

  const std::string& Resultado() const { return salida_; }
  std::string Tomar() { return std::move(salida_); }
  // Room for about `bytes` of output at once: a large document is not copied
  // as it grows.
  void Reservar(std::size_t bytes) { salida_.reserve(bytes); }

 private:
  void AntesDeValor();
  void NuevaLinea(std::size_t nivel);

  Formato formato_;
  std::string salida_;
  // A line's start: "\n", the prefix, then indentation units up to the
  // deepest level met so far (NuevaLinea writes as much of it as it needs).
  std::string salto_;
  struct Nivel {
    bool vacio = true;
  };
  std::vector<Nivel> niveles_;
  bool tras_clave_ = false;
};

// `s` as a quoted JSON string.
std::string Citar(std::string_view s, bool escaparHTML = true);
void AnadirCitado(std::string& destino, std::string_view s, bool escaparHTML);

// A float in the shortest digits that read back as the same double: plain
// decimals from 1e-6 up to below 1e21, exponent form outside ("1.5",
// "1e+21", "1e-7").
std::string Real(double valor);

// Valid JSON text with insignificant white space removed, as a raw value is
// written: with `escaparHTML`, "<", ">", "&", U+2028 and
// U+2029 (which valid JSON holds only inside strings) also become \u escapes.
// Bytes inside strings that are not UTF-8 become \ufffd, so what is written
// is always UTF-8.
std::string Compactar(std::string_view json, bool escaparHTML = false);

}  // namespace comun::json

#endif  // KOBREL_COMUN_JSON_ESCRITOR_H_
