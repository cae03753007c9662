// Reading one request of the app window's page. The page's requests are
// read into a record: keys matched without regard to letter
// case (an exact match first), the last of a repeated key winning, unknown
// keys ignored, null leaving a field as it is; one value of the wrong type
// anywhere (a text in "cerrar", a list as the errand) makes the request
// unreadable, and it gets no reply. "id" and "suceso" are kept as sent.
#include <functional>
#include <string_view>
#include <vector>

#include "cmd/kobrel/ventana.h"
#include "comun/json_crudo.h"
#include "comun/json_lector.h"
#include "comun/tiempo.h"

namespace kobrel {
namespace {

namespace json = comun::json;

// One field: its key and how a raw value is stored; false for a wrong type.
struct Campo {
  std::string_view clave;
  std::function<bool(std::string_view crudo)> guardar;
};

bool Texto(std::string_view crudo, std::string& destino) {
  const std::string_view tipo = json::TipoCrudo(crudo);
  if (tipo == "null") return true;
  if (tipo != "string") return false;
  destino = json::CadenaCruda(crudo).value_or("");
  return true;
}

bool Bool(std::string_view crudo, bool& destino) {
  const std::string_view tipo = json::TipoCrudo(crudo);
  if (tipo == "null") return true;
  if (tipo != "bool") return false;
  destino = crudo == "true";
  return true;
}

// Every member in document order; false at the first of a wrong type.
bool Llenar(std::string_view objeto, const std::vector<Campo>& campos) {
  bool bien = true;
  for (const json::MiembroCrudo& m : json::Miembros(objeto)) {
    const Campo* campo = json::CampoPara(m.clave, campos);
    if (campo != nullptr && !campo->guardar(m.valor)) bien = false;
  }
  return bien;
}

// The errand {"web", "tipo", "conMemoria", "cuando"}, of which only
// "conMemoria" is kept; its other fields still have to have their types.
bool Encargo(std::string_view crudo, std::optional<bool>& conMemoria) {
  const std::string_view tipo = json::TipoCrudo(crudo);
  if (tipo == "null") {
    conMemoria.reset();
    return true;
  }
  if (tipo != "object") return false;
  bool con = conMemoria.value_or(false);
  std::string web, tipoDeEncargo;
  const std::vector<Campo> campos = {
      {"web", [&](std::string_view v) { return Texto(v, web); }},
      {"tipo", [&](std::string_view v) { return Texto(v, tipoDeEncargo); }},
      {"conMemoria", [&](std::string_view v) { return Bool(v, con); }},
      {"cuando", [](std::string_view v) {
         const std::string_view t = json::TipoCrudo(v);
         if (t == "null") return true;
         if (t != "string") return false;
         return comun::tiempo::LeerRFC3339(json::CadenaCruda(v).value_or("")).has_value();
       }},
  };
  if (!Llenar(crudo, campos)) return false;
  conMemoria = con;
  return true;
}

}  // namespace

std::optional<peticionDeLaVentana> leerPeticion(std::string_view texto) {
  if (!json::Validar(texto)) return std::nullopt;
  const std::string_view valor = json::SinEspacios(texto);
  const std::string_view tipo = json::TipoCrudo(valor);
  peticionDeLaVentana p;
  if (tipo == "null") return p;
  if (tipo != "object") return std::nullopt;
  auto texto_ = [](std::string& destino) { return [&destino](std::string_view c) { return Texto(c, destino); }; };
  auto crudo = [](std::optional<std::string>& destino) {
    return [&destino](std::string_view c) {
      destino = std::string(c);
      return true;
    };
  };
  const std::vector<Campo> campos = {
      {"id", crudo(p.ID)},
      {"op", texto_(p.Op)},
      {"lienzo", texto_(p.Lienzo)},
      {"pagina", texto_(p.Pagina)},
      {"cerrar", [&p](std::string_view c) { return Bool(c, p.Cerrar); }},
      {"suceso", crudo(p.Suceso)},
      {"direccion", texto_(p.Direccion)},
      {"web", texto_(p.Web)},
      {"encargo", [&p](std::string_view c) { return Encargo(c, p.ConMemoria); }},
      {"navegador", texto_(p.Navegador)},
      {"texto", texto_(p.Texto)},
  };
  if (!Llenar(valor, campos)) return std::nullopt;
  return p;
}

}  // namespace kobrel
