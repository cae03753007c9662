/*
 * Turns the updater's stored record of text fields into JSON and back. Writing leaves out empty
 * values and reading leaves a field alone when its key is absent, so the two agree on what a
 * missing key means. Reading reports no error: text that does not parse gives a record as freshly
 * made.
 */
#include "actualizar/actualizar.h"
#include "comun/json_escritor.h"
#include "comun/json_lector.h"

namespace actualizar {

std::string Codificar(const Estado& e, bool sangrado) {
  comun::json::Escritor w(comun::json::Formato{.sangria = sangrado ? "  " : ""});
  w.Objeto();
  const auto poner = [&](std::string_view clave, const std::string& valor) {
    if (!valor.empty()) w.Clave(clave).Texto(valor);
  };
  poner("buscada", e.buscada);
  poner("publicada", e.publicada);
  poner("lista", e.lista);
  poner("error", e.error);
  poner("registrada", e.registrada);
  w.FinObjeto();
  std::string texto = w.Tomar();
  if (sangrado) texto += "\n";
  return texto;
}

Estado Decodificar(std::string_view texto) {
  Estado e;
  auto v = comun::json::Leer(texto);
  if (!v) return e;
  const auto tomar = [&](std::string_view clave, std::string& destino) {
    // A value of another type is skipped like a missing key, so one bad field does not cost the
    // others.
    const comun::json::Valor* c = comun::json::Campo(*v, clave);
    if (c != nullptr && c->is_string()) destino = c->get<std::string>();
  };
  tomar("buscada", e.buscada);
  tomar("publicada", e.publicada);
  tomar("lista", e.lista);
  tomar("error", e.error);
  tomar("registrada", e.registrada);
  return e;
}

}  // namespace actualizar
