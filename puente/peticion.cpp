#include "puente/peticion.h"

#include <charconv>
#include <functional>
#include <vector>

#include "comun/json_crudo.h"
#include "comun/json_lector.h"

namespace puente {
namespace {

namespace json = comun::json;

// The decoder's type error: the key, what it holds and what it should hold.
comun::Error ErrorDeTipo(std::string_view valor, std::string_view campo, std::string_view tipo) {
  return comun::Error(json::TipoEquivocado(campo, valor, tipo));
}

// One field of a record: its key and how a raw value is stored into it. The
// store returns the kind of value refused (for the type error), or nothing.
struct Campo {
  std::string_view clave;
  std::string_view tipo;  // the expected type's name, for the error
  std::function<std::optional<std::string>(std::string_view crudo)> guardar;
};

std::optional<std::string> GuardarTexto(std::string_view crudo, std::string& destino) {
  std::string_view tipo = json::TipoCrudo(crudo);
  if (tipo == "null") return std::nullopt;
  if (tipo != "string") return std::string(tipo);
  destino = json::CadenaCruda(crudo).value_or("");
  return std::nullopt;
}

std::optional<std::string> GuardarTextoOpcional(std::string_view crudo, std::optional<std::string>& destino) {
  std::string_view tipo = json::TipoCrudo(crudo);
  if (tipo == "null") {
    destino.reset();
    return std::nullopt;
  }
  if (tipo != "string") return std::string(tipo);
  destino = json::CadenaCruda(crudo).value_or("");
  return std::nullopt;
}

std::optional<std::string> GuardarEntero(std::string_view crudo, std::int64_t& destino) {
  std::string_view tipo = json::TipoCrudo(crudo);
  if (tipo == "null") return std::nullopt;
  if (tipo != "number") return std::string(tipo);
  std::int64_t v = 0;
  auto [fin, ec] = std::from_chars(crudo.data(), crudo.data() + crudo.size(), v);
  if (ec != std::errc() || fin != crudo.data() + crudo.size()) return "number " + std::string(crudo);
  destino = v;
  return std::nullopt;
}

std::optional<std::string> GuardarBool(std::string_view crudo, bool& destino) {
  std::string_view tipo = json::TipoCrudo(crudo);
  if (tipo == "null") return std::nullopt;
  if (tipo != "bool") return std::string(tipo);
  destino = crudo == "true";
  return std::nullopt;
}

// Two keys of one object that differ only in letter case: the extension
// reads them as two members and this decoder as one field, so no reading of
// such a request is safe to act on.
std::optional<comun::Error> ClavesParecidas(const std::vector<json::MiembroCrudo>& miembros) {
  if (auto dos = json::ClavesQueSoloDifierenEnMayusculas(miembros)) {
    return comun::Error("la petición lleva " + *dos + ", y no sé cuál vale");
  }
  return std::nullopt;
}

// Stores the members of a raw object into `campos`, in document order, so
// the last member for a field wins; the first type error is kept. Two keys
// that differ only in letter case make the request undecodable.
void Decodificar(std::string_view objeto, const std::vector<Campo>& campos, std::string_view ruta, std::optional<comun::Error>& error) {
  const std::vector<json::MiembroCrudo> miembros = json::Miembros(objeto);
  if (auto doble = ClavesParecidas(miembros); doble && !error) error = std::move(doble);
  for (const json::MiembroCrudo& m : miembros) {
    const Campo* campo = json::CampoPara(m.clave, campos);
    if (campo == nullptr) continue;
    if (auto malo = campo->guardar(m.valor); malo && !error) {
      std::string camino = ruta.empty() ? std::string(campo->clave) : std::string(ruta) + "." + std::string(campo->clave);
      error = ErrorDeTipo(*malo, camino, campo->tipo);
    }
  }
}

}  // namespace

Decodificada decodificar(std::string_view cuerpo) {
  Decodificada d;
  if (auto v = json::Validar(cuerpo); !v) {
    d.error = v.error();
    return d;
  }
  std::string_view valor = json::SinEspacios(cuerpo);
  std::string_view tipo = json::TipoCrudo(valor);
  if (tipo == "null") return d;
  if (tipo != "object") {
    d.error = comun::Error(json::TipoEquivocado("", tipo, "object"));
    return d;
  }
  peticion& p = d.p;
  auto texto = [](std::string& destino) {
    return [&destino](std::string_view c) { return GuardarTexto(c, destino); };
  };
  const std::vector<Campo> campos = {
      {"id", "json.RawMessage", [&p](std::string_view c) -> std::optional<std::string> {
         p.ID = std::string(c);
         return std::nullopt;
       }},
      {"op", "string", texto(p.Op)},
      {"ruta", "string", texto(p.Ruta)},
      {"desde", "int64", [&p](std::string_view c) { return GuardarEntero(c, p.Desde); }},
      {"datos", "string", texto(p.Datos)},
      {"programa", "string", texto(p.Programa)},
      {"idioma", "string", texto(p.Idioma)},
      {"prisa", "bool", [&p](std::string_view c) { return GuardarBool(c, p.Prisa); }},
      {"ya", "bool", [&p](std::string_view c) { return GuardarBool(c, p.Ya); }},
      {"aviso", "puente.AvisoDeSalud",
       [&p, &d](std::string_view c) -> std::optional<std::string> {
         std::string_view t = json::TipoCrudo(c);
         if (t == "null") {
           p.Aviso.reset();
           return std::nullopt;
         }
         if (t != "object") return std::string(t);
         if (!p.Aviso) p.Aviso.emplace();
         AvisoDeSalud& a = *p.Aviso;
         const std::vector<Campo> suyos = {
             {"web", "string", [&a](std::string_view v) { return GuardarTexto(v, a.Web); }},
             {"que", "string", [&a](std::string_view v) { return GuardarTexto(v, a.Que); }},
             {"configuracion", "int64", [&a](std::string_view v) { return GuardarEntero(v, a.Configuracion); }},
             {"extension", "string", [&a](std::string_view v) { return GuardarTexto(v, a.Extension); }},
             {"huella", "string", [&a](std::string_view v) { return GuardarTexto(v, a.Huella); }},
         };
         Decodificar(c, suyos, "aviso", d.error);
         return std::nullopt;
       }},
      {"pagina", "string", texto(p.Pagina)},
      {"linea", "string", texto(p.Linea)},
      {"cliente", "string", texto(p.Cliente)},
      {"aspecto", "string", texto(p.Aspecto)},
      {"base", "string", [&p](std::string_view c) { return GuardarTextoOpcional(c, p.Base); }},
      {"extension", "string", texto(p.Extension)},
      {"preferencias", "json.RawMessage", [&p](std::string_view c) -> std::optional<std::string> {
         p.Preferencias = std::string(c);
         return std::nullopt;
       }},
      {"informe", "json.RawMessage", [&p](std::string_view c) -> std::optional<std::string> {
         p.Informe = std::string(c);
         return std::nullopt;
       }},
      {"web", "string", texto(p.Web)},
      {"parte", "string", texto(p.Parte)},
  };
  Decodificar(valor, campos, "", d.error);
  return d;
}

}  // namespace puente
