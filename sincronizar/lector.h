// Decoding the engine's JSON records with the rules of the files they read:
// unknown keys ignored, keys matched exactly or else without regard to
// letter case, null leaving a field as it was, and
// a value of the wrong type skipped while the first such mismatch is kept as
// the error, worded for the person («"mod" tiene un texto y debería tener un
// número»).
//
// Thread safety: a Lector is used by one thread at a time.
#ifndef KOBREL_SINCRONIZAR_LECTOR_H_
#define KOBREL_SINCRONIZAR_LECTOR_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"
#include "comun/json_lector.h"
#include "comun/tiempo.h"

namespace sincronizar {

struct leido;

class Lector {
 public:
  using Valor = nlohmann::json;

  // The object's member `clave`, or null when absent or null.
  static const Valor* Miembro(const Valor& objeto, std::string_view clave);

  void Texto(const Valor& objeto, std::string_view clave, std::string& destino);
  void Entero(const Valor& objeto, std::string_view clave, std::int64_t& destino);
  void Bool(const Valor& objeto, std::string_view clave, bool& destino);
  void Instante(const Valor& objeto, std::string_view clave, comun::tiempo::Instante& destino);
  void Bytes(const Valor& objeto, std::string_view clave, std::string& destino);
  void Textos(const Valor& objeto, std::string_view clave, std::vector<std::string>& destino);
  void Enteros(const Valor& objeto, std::string_view clave, std::map<std::string, std::int64_t>& destino);
  // The object at `clave` (null when absent, null, or of another type,
  // which is recorded).
  const Valor* Objeto(const Valor& objeto, std::string_view clave);
  const Valor* Lista(const Valor& objeto, std::string_view clave);

  // The root must be an object; anything else is recorded.
  bool Raiz(const Valor& raiz);

  // Values read elsewhere with the same rules.
  bool TextoDe(const Valor& v, std::string_view clave, std::string& destino);
  bool EnteroDe(const Valor& v, std::string_view clave, std::int64_t& destino);
  bool InstanteDe(const Valor& v, std::string_view clave, comun::tiempo::Instante& destino);

  // Records the first mismatch: «"<clave>" tiene <lo que hay> y debería
  // tener <lo que toca>».
  void Desajuste(std::string_view clave, const Valor& v, std::string_view debe);
  void Fallo(std::string texto);

  bool Bien() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  std::string error_;
};

// Changes read, as escribirLeidos (estado.h) writes them under `clave`.
void leerLeidos(Lector& l, const Lector::Valor& v, std::string_view clave, std::map<std::string, leido>& leidos);

// Validates and decodes `texto`, then fills a record with `llenar`; the
// error is the decoder's sentence.
template <typename F>
comun::Resultado<void> Decodificar(std::string_view texto, F&& llenar) {
  auto valor = comun::json::LeerSinOrden(texto);
  if (!valor) return std::unexpected(valor.error());
  Lector l;
  if (l.Raiz(*valor)) llenar(l, *valor);
  if (!l.Bien()) return comun::Falla(l.Error());
  return {};
}

}  // namespace sincronizar

#endif  // KOBREL_SINCRONIZAR_LECTOR_H_
