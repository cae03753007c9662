// The records that travel between a page controller and a drawing surface:
// pages and small orders down (`Mensaje`), events up (`Suceso`), and the app
// window's own event line (`suceso`). Each record is written with the
// program's JSON writer in field order, fields marked "omitted when empty"
// left out; `Boton` always writes both keys, and an `Elemento` with only its
// kind is {"tipo":"x"}.
//
// Events are read into records: keys matched without regard
// to letter case, unknown keys ignored, null leaves a field as it is; any
// value of the wrong type makes the whole line unreadable.
//
// Thread safety: plain values; the functions keep no state.
#ifndef KOBREL_VENTANAS_REGISTROS_H_
#define KOBREL_VENTANAS_REGISTROS_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/json_escritor.h"

namespace ventanas {

struct Boton {
  std::string ID;     // "id", always written: what a "boton" event reports
  std::string Texto;  // "texto", always written: the label
};

// One piece of a page: "titulo", "texto", "palabras", "qr", "caja",
// "casilla", "paso" or "botones".
struct Elemento {
  std::string Tipo;
  std::string Texto;
  std::string ID;
  long long Lineas = 0;
  bool Grande = false;
  bool Resumen = false;
  std::vector<std::string> Palabras;
  std::string PNG;  // standard base64
  std::vector<Boton> Botones;
  bool Marcado = false;
  bool SoloLeer = false;
  std::string Estado;
};

// One message to a surface: "pagina", "resumen", "ocupado", "copiar",
// "delante" or "cerrar".
struct Mensaje {
  std::string Tipo;
  std::vector<Elemento> Elementos;
  std::string Foco;
  std::string Texto;
  std::string Titulo;
  bool Ocupado = false;
};

// One event from a surface: "lista", "boton", "copiado" or "cerrada".
struct Suceso {
  std::string Tipo;
  std::string ID;
  std::map<std::string, std::string> Cajas;
  std::map<std::string, bool> Casillas;
  std::string Error;

  bool operator==(const Suceso&) const = default;
};

// One event line of the app window's script: its kind and its text.
struct suceso {
  std::string Tipo;
  std::string Texto;

  bool operator==(const suceso&) const = default;
};

void Escribir(comun::json::Escritor& e, const Boton& b);
void Escribir(comun::json::Escritor& e, const Elemento& el);
void Escribir(comun::json::Escritor& e, const Mensaje& m);
void Escribir(comun::json::Escritor& e, const Suceso& s);

// The record as compact JSON (HTML characters escaped, UTF-8 kept).
std::string JSON(const Mensaje& m);
std::string JSON(const Suceso& s);

// One event line decoded, or nothing when it is not JSON or a value does not
// fit the record's types.
std::optional<Suceso> LeerSuceso(std::string_view linea);
std::optional<suceso> LeerSucesoWeb(std::string_view linea);

}  // namespace ventanas

#endif  // KOBREL_VENTANAS_REGISTROS_H_
