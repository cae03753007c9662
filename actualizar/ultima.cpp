// The latest-version document "ultima.json" as the updater reads it.
//
// Thread safety: a pure function.
#include <cstdint>

#include "actualizar/actualizar.h"
#include "comun/json_lector.h"

namespace actualizar {

// No key is required: "{}" succeeds with the fields at their defaults, so a caller must check that
// the ones it needs are filled. A key that is present with the wrong type fails the whole
// document.
comun::Resultado<Ultima> LeerUltima(std::string_view texto) {
  const auto mal = [](const std::string& porque) { return comun::Falla("ultima.json no se entiende: " + porque); };
  auto v = comun::json::Leer(texto);
  if (!v) return mal(v.error().Texto());
  // A JSON null counts as an empty document; an array, text or number is an error.
  if (v->is_null()) return Ultima{};
  if (!v->is_object()) return mal(comun::json::TipoEquivocado("", comun::json::TipoDe(*v), "Ultima"));
  Ultima u;
  // Copies an optional string. A missing or null key leaves `destino` untouched and succeeds.
  // `ruta` is separate from `clave` because the error names a nested field with its parent, as in
  // "darwin-universal.sha256".
  const auto texto_ = [&](const comun::json::Valor& o, std::string_view clave, std::string_view ruta,
                          std::string& destino) -> comun::Resultado<void> {
    const comun::json::Valor* c = comun::json::Campo(o, clave);
    if (c == nullptr || c->is_null()) return {};
    if (!c->is_string()) return mal(comun::json::TipoEquivocado(ruta, comun::json::TipoDe(*c), "string"));
    destino = c->get<std::string>();
    return {};
  };
  if (auto r = texto_(*v, "version", "version", u.version); !r) return std::unexpected(r.error());
  const comun::json::Valor* mac = comun::json::Campo(*v, "darwin-universal");
  if (mac != nullptr && !mac->is_null()) {
    if (!mac->is_object()) {
      return mal(comun::json::TipoEquivocado("darwin-universal", comun::json::TipoDe(*mac), "Binario"));
    }
    Binario b;
    if (auto r = texto_(*mac, "archivo", "darwin-universal.archivo", b.archivo); !r) return std::unexpected(r.error());
    if (auto r = texto_(*mac, "sha256", "darwin-universal.sha256", b.sha256); !r) return std::unexpected(r.error());
    const comun::json::Valor* t = comun::json::Campo(*mac, "tamano");
    if (t != nullptr && !t->is_null()) {
      // A fraction or a number past 64 bits is an error here, not rounded or cut.
      const std::optional<std::int64_t> n = comun::json::Entero64(*t);
      if (!n) return mal(comun::json::TipoEquivocado("darwin-universal.tamano", comun::json::NoEsEntero64(*t), "int64"));
      b.tamano = *n;
    }
    u.mac = std::move(b);
  }
  return u;
}

}  // namespace actualizar
