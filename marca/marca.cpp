/*
 * Turns the look held in the executable into an `Aspecto` and finds palettes, fonts and the icon
 * drawing in the held data. `Leer` looks up the JSON text and hands it to `Decodificar`, which
 * walks it with one `Lector` that remembers the first mismatch and is asked about it at the end.
 * Faults in the held look end the process through `Parar`, while a bad text given to `Decodificar`
 * or an unknown font name comes back as an error.
 */
#include "marca/marca.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "comun/incrustado.h"
#include "comun/json_lector.h"

namespace marca {

// Held by the build (marca/CMakeLists.txt).
extern const std::span<const comun::Incrustado> kAspecto;
extern const std::span<const comun::Incrustado> kLetras;
extern const std::span<const comun::Incrustado> kIcono;

namespace {

namespace json = comun::json;

// `abort` need not flush open streams, so the message is flushed first. Being `noreturn`, it lets
// callers such as `Aspecto::Paleta` end without a return value.
[[noreturn]] void Parar(const std::string& mensaje) {
  std::fprintf(stderr, "%s\n", mensaje.c_str());
  std::fflush(stderr);
  std::abort();
}

// Null is the kind left over at the end, hence "nada".
std::string_view ComoSeLlama(const json::Valor& v) {
  if (v.is_string()) return "un texto";
  if (v.is_number()) return "un número";
  if (v.is_boolean()) return "un sí o no";
  if (v.is_array()) return "una lista";
  if (v.is_object()) return "un objeto";
  return "nada";
}

// Reads the members of one object into a record: unknown keys are skipped,
// null leaves a field as it is, and the first value of the wrong kind is the
// error ("\"paletas\" tiene un texto y debería tener una lista").
class Lector {
 public:
  // The empty text is the sign for "no error".
  bool Bien() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  void Texto(const json::Valor& objeto, const char* clave, std::string& destino) {
    const json::Valor* v = json::Campo(objeto, clave);
    if (v == nullptr || v->is_null()) return;
    if (!v->is_string()) return Desajuste(clave, *v, "un texto");
    destino = v->get<std::string>();
  }

  void Entero(const json::Valor& objeto, const char* clave, int& destino) {
    const json::Valor* v = json::Campo(objeto, clave);
    if (v == nullptr || v->is_null()) return;
    // The kind is tested first, since `get<long long>` on a text would throw. The bounds are those
    // of a 32-bit int, so 2147483648 is refused before the cast could change it.
    if (!v->is_number_integer() || v->get<long long>() < -2147483648LL || v->get<long long>() > 2147483647LL) {
      return Desajuste(clave, *v, "un número entero");
    }
    destino = static_cast<int>(v->get<long long>());
  }

  // The list under `clave`, or null when it is absent, null or of another kind.
  const json::Valor* Lista(const json::Valor& objeto, const char* clave) { return De(objeto, clave, true); }
  const json::Valor* Objeto(const json::Valor& objeto, const char* clave) { return De(objeto, clave, false); }

  void Desajuste(std::string_view clave, const json::Valor& v, std::string_view esperado) {
    // Later mismatches are dropped; reading goes on, but the result is already lost.
    if (!error_.empty()) return;
    error_ = "\"" + std::string(clave) + "\" tiene " + std::string(ComoSeLlama(v)) + " y debería tener " +
             std::string(esperado);
  }

 private:
  // Null comes back in three cases: absent, null and wrong kind. Only the last one records an
  // error, so callers can skip the member without asking why.
  const json::Valor* De(const json::Valor& objeto, const char* clave, bool lista) {
    const json::Valor* v = json::Campo(objeto, clave);
    if (v == nullptr || v->is_null()) return nullptr;
    if (lista ? !v->is_array() : !v->is_object()) {
      Desajuste(clave, *v, lista ? "una lista" : "un objeto");
      return nullptr;
    }
    return v;
  }

  std::string error_;
};

}  // namespace

comun::Resultado<Aspecto> Decodificar(std::string_view texto) {
  auto raiz = json::Leer(texto);
  if (!raiz) return std::unexpected(raiz.error());
  if (!raiz->is_object()) {
    // Worded here because the root has no key for `Desajuste` to name.
    return comun::Falla("el aspecto tiene " + std::string(ComoSeLlama(*raiz)) + " y debería tener un objeto");
  }
  Lector l;
  Aspecto a;
  l.Texto(*raiz, "de_serie", a.DeSerie);
  l.Texto(*raiz, "icono", a.Icono);
  if (const json::Valor* paletas = l.Lista(*raiz, "paletas")) {
    for (const json::Valor& p : *paletas) {
      if (!p.is_object()) {
        l.Desajuste("paletas", p, "un objeto por paleta");
        // Going on is harmless: the recorded error makes the whole decode fail below.
        continue;
      }
      Paleta paleta;
      l.Texto(p, "id", paleta.ID);
      l.Texto(p, "nombre", paleta.Nombre);
      if (const json::Valor* colores = l.Objeto(p, "colores")) {
        for (const auto& [nombre, color] : colores->items()) {
          if (!color.is_string()) {
            // Names the colour and not "colores", so {"tinta": 1} is reported as "tinta".
            l.Desajuste(nombre, color, "un texto");
            continue;
          }
          paleta.Colores[nombre] = color.get<std::string>();
        }
      }
      a.Paletas.push_back(std::move(paleta));
    }
  }
  if (const json::Valor* letras = l.Lista(*raiz, "letras")) {
    for (const json::Valor& v : *letras) {
      if (!v.is_object()) {
        l.Desajuste("letras", v, "un objeto por letra");
        continue;
      }
      Letra letra;
      l.Texto(v, "archivo", letra.Archivo);
      l.Texto(v, "familia", letra.Familia);
      l.Entero(v, "grosor", letra.Grosor);
      l.Texto(v, "nombre", letra.Nombre);
      l.Texto(v, "postscript", letra.PostScript);
      l.Texto(v, "licencia", letra.Licencia);
      a.Letras.push_back(std::move(letra));
    }
  }
  // One check covers all the reads above. The first error follows the order of those reads, not of
  // the text: if "paletas" and "letras" are both wrong, the message names "paletas".
  if (!l.Bien()) return comun::Falla(l.Error());
  return a;
}

Aspecto Leer() {
  auto texto = comun::BuscarIncrustado(kAspecto, "aspecto.json");
  if (!texto) Parar("marca: aspecto.json no se lee: no está dentro del programa");
  auto aspecto = Decodificar(*texto);
  if (!aspecto) Parar("marca: aspecto.json no se lee: " + aspecto.error().Texto());
  // The move is explicit because the value sits inside the result object and would otherwise be
  // copied.
  return std::move(*aspecto);
}

// Ids are compared exactly, and the first match wins. The reference points into `Paletas`, so it
// is good only while this object lives and that list is unchanged. The type is written
// `marca::Paleta` because inside the class the bare name is this method.
const Paleta& Aspecto::Paleta(std::string_view id) const {
  for (const marca::Paleta& p : Paletas) {
    if (p.ID == id) return p;
  }
  // Reached when no palette has the id asked for; "LATON" ends here when the list has "laton".
  for (const marca::Paleta& p : Paletas) {
    if (p.ID == DeSerie) return p;
  }
  Parar("marca: no está la paleta de serie, " + DeSerie);
}

comun::Resultado<std::string_view> ArchivoDeLetras(std::string_view nombre) {
  if (auto bytes = comun::BuscarIncrustado(kLetras, nombre)) return *bytes;
  // Worded like a failed open of a real file, though the lookup is in memory.
  return std::unexpected(comun::ErrorDeRuta("open", "letras/" + std::string(nombre), ENOENT));
}

std::string_view Icono() {
  auto texto = comun::BuscarIncrustado(kIcono, "kobrel.svg");
  // A missing drawing gives an empty view and does not stop the program, unlike a missing look.
  return texto ? *texto : std::string_view();
}

}  // namespace marca
