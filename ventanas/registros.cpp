/*
 * Writes records as JSON and reads event lines back into records. For writing, JSON hands one
 * Escritor down through the Escribir overloads, and each overload closes the object it opened, so
 * they nest. For reading, MiembrosDeLinea checks the line and splits it into raw members, and
 * LeerSuceso or LeerSucesoWeb passes each value to the reader for its field. Those readers answer
 * false on a misfit, and the caller then drops the record, half filled or not.
 */
#include "ventanas/registros.h"

#include "comun/json_crudo.h"
#include "comun/json_lector.h"
#include "comun/unicode.h"

namespace ventanas {

using comun::json::Escritor;

namespace {

// Leaving out an empty text loses nothing in a `Suceso`: LeerSuceso starts from empty fields, so
// the missing key reads back as the same value.
void TextoSiHay(Escritor& e, std::string_view clave, const std::string& v) {
  if (!v.empty()) e.Clave(clave).Texto(v);
}

void SiEsCierto(Escritor& e, std::string_view clave, bool v) {
  if (v) e.Clave(clave).Bool(true);
}

// A key fills a field when it matches its name exactly or without regard to
// case.
bool EsClave(const std::string& clave, std::string_view campo) {
  return clave == campo || comun::unicode::IgualesSinCaso(clave, campo);
}

}  // namespace

void Escribir(Escritor& e, const Boton& b) {
  e.Objeto().Clave("id").Texto(b.ID).Clave("texto").Texto(b.Texto).FinObjeto();
}

void Escribir(Escritor& e, const Elemento& el) {
  e.Objeto().Clave("tipo").Texto(el.Tipo);
  TextoSiHay(e, "texto", el.Texto);
  TextoSiHay(e, "id", el.ID);
  if (el.Lineas != 0) e.Clave("lineas").Entero(el.Lineas);
  SiEsCierto(e, "grande", el.Grande);
  SiEsCierto(e, "resumen", el.Resumen);
  if (!el.Palabras.empty()) {
    e.Clave("palabras").Lista();
    for (const std::string& p : el.Palabras) e.Texto(p);
    e.FinLista();
  }
  TextoSiHay(e, "png", el.PNG);
  if (!el.Botones.empty()) {
    e.Clave("botones").Lista();
    for (const Boton& b : el.Botones) Escribir(e, b);
    e.FinLista();
  }
  SiEsCierto(e, "marcado", el.Marcado);
  SiEsCierto(e, "soloLeer", el.SoloLeer);
  TextoSiHay(e, "estado", el.Estado);
  e.FinObjeto();
}

void Escribir(Escritor& e, const Mensaje& m) {
  e.Objeto().Clave("tipo").Texto(m.Tipo);
  if (!m.Elementos.empty()) {
    e.Clave("elementos").Lista();
    for (const Elemento& el : m.Elementos) Escribir(e, el);
    e.FinLista();
  }
  TextoSiHay(e, "foco", m.Foco);
  TextoSiHay(e, "texto", m.Texto);
  TextoSiHay(e, "titulo", m.Titulo);
  SiEsCierto(e, "ocupado", m.Ocupado);
  e.FinObjeto();
}

void Escribir(Escritor& e, const Suceso& s) {
  e.Objeto().Clave("tipo").Texto(s.Tipo);
  TextoSiHay(e, "id", s.ID);
  if (!s.Cajas.empty()) {
    e.Clave("cajas").Objeto();
    // std::map yields its ids sorted, so equal records give equal text whatever order the boxes
    // were added in.
    for (const auto& [id, texto] : s.Cajas) e.Clave(id).Texto(texto);
    e.FinObjeto();
  }
  if (!s.Casillas.empty()) {
    e.Clave("casillas").Objeto();
    // An unmarked box is written as false, unlike the single flags elsewhere: without its entry
    // the id itself would be lost.
    for (const auto& [id, marcada] : s.Casillas) e.Clave(id).Bool(marcada);
    e.FinObjeto();
  }
  TextoSiHay(e, "error", s.Error);
  e.FinObjeto();
}

std::string JSON(const Mensaje& m) {
  Escritor e;
  Escribir(e, m);
  return e.Tomar();
}

std::string JSON(const Suceso& s) {
  Escritor e;
  Escribir(e, s);
  return e.Tomar();
}

namespace {

// A member's raw value into a text field: a string sets it, null leaves it,
// any other kind is a misfit.
bool LeerTexto(std::string_view crudo, std::string& destino) {
  const std::string_view tipo = comun::json::TipoCrudo(crudo);
  if (tipo == "null") return true;
  if (tipo != "string") return false;
  auto texto = comun::json::CadenaCruda(crudo);
  if (!texto) return false;
  // Set only once the text has been decoded, so a failure leaves the field as it was.
  destino = std::move(*texto);
  return true;
}

// The members of an event line's object; nullopt when the line is not JSON
// or holds another kind of value. A line that is null fills nothing.
std::optional<std::vector<comun::json::MiembroCrudo>> MiembrosDeLinea(std::string_view linea) {
  if (!comun::json::Validar(linea)) return std::nullopt;
  const std::string_view valor = comun::json::SinEspacios(linea);
  const std::string_view tipo = comun::json::TipoCrudo(valor);
  if (tipo == "null") return std::vector<comun::json::MiembroCrudo>{};
  if (tipo != "object") return std::nullopt;
  return comun::json::Miembros(valor);
}

// A map field: an object adds to it (keeping what it held), null
// empties it; each value goes through `valor`.
template <typename Mapa, typename LeerValor>
bool LeerMapa(std::string_view crudo, Mapa& destino, LeerValor valor) {
  const std::string_view tipo = comun::json::TipoCrudo(crudo);
  if (tipo == "null") {
    destino.clear();
    return true;
  }
  if (tipo != "object") return false;
  for (const comun::json::MiembroCrudo& m : comun::json::Miembros(crudo)) {
    // The index creates the entry before its value is read, so {"a":null} adds "a" with an empty
    // text or false. If "a" was already there, null keeps what it held.
    if (!valor(m.valor, destino[m.clave])) return false;
  }
  return true;
}

bool LeerMarca(std::string_view crudo, bool& destino) {
  const std::string_view tipo = comun::json::TipoCrudo(crudo);
  if (tipo == "null") return true;
  if (tipo != "bool") return false;
  destino = crudo == "true";
  return true;
}

}  // namespace

std::optional<Suceso> LeerSuceso(std::string_view linea) {
  auto miembros = MiembrosDeLinea(linea);
  // No members is not a failure: both null and {} go on to give a record with its defaults.
  if (!miembros) return std::nullopt;
  Suceso s;
  // Members are applied in turn, so when "id" and "ID" both come, the later text replaces the
  // earlier one, while two "cajas" objects are merged.
  for (const comun::json::MiembroCrudo& m : *miembros) {
    // Starts true so that a key that matches no field passes, whatever its value.
    bool cabe = true;
    if (EsClave(m.clave, "tipo")) {
      cabe = LeerTexto(m.valor, s.Tipo);
    } else if (EsClave(m.clave, "id")) {
      cabe = LeerTexto(m.valor, s.ID);
    } else if (EsClave(m.clave, "cajas")) {
      cabe = LeerMapa(m.valor, s.Cajas, LeerTexto);
    } else if (EsClave(m.clave, "casillas")) {
      cabe = LeerMapa(m.valor, s.Casillas, LeerMarca);
    } else if (EsClave(m.clave, "error")) {
      cabe = LeerTexto(m.valor, s.Error);
    }
    if (!cabe) return std::nullopt;
  }
  return s;
}

// Only two keys count here. {"tipo":"x","id":5} is read, since "id" is ignored, while LeerSuceso
// refuses the same line because its `ID` must be a text.
std::optional<suceso> LeerSucesoWeb(std::string_view linea) {
  auto miembros = MiembrosDeLinea(linea);
  if (!miembros) return std::nullopt;
  suceso s;
  for (const comun::json::MiembroCrudo& m : *miembros) {
    bool cabe = true;
    if (EsClave(m.clave, "tipo")) {
      cabe = LeerTexto(m.valor, s.Tipo);
    } else if (EsClave(m.clave, "texto")) {
      cabe = LeerTexto(m.valor, s.Texto);
    }
    if (!cabe) return std::nullopt;
  }
  return s;
}

}  // namespace ventanas
