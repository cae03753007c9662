/*
 * Turns the state file into an Estado and back. Reading goes from LeerEstado through
 * DecodificarEstado to DecodificarTraida, where small typed readers check one member each and the
 * first that fails ends the decoding with its key path. Writing goes from guardarEstado through
 * CodificarEstado to one replacement of the file. ApuntarCoworkPendiente joins both halves, and
 * depends on a file that cannot be read or decoded being an error, not an empty state.
 */
#include "listo/estado.h"

#include <cerrno>

#include "carpeta/archivo.h"
#include "comun/archivos.h"
#include "comun/json_escritor.h"
#include "comun/json_lector.h"
#include "comun/rutas.h"

namespace listo {

namespace {

// The state holds one fingerprint per file of an earlier memory; far past
// anything real, and still bounded.
constexpr std::size_t kMaximoDelEstado = std::size_t{256} << 20;

// The zero time, "0001-01-01T00:00:00Z", which the state's writers put for a
// date never set and which counts as no time.
constexpr std::int64_t kInstanteCero = -62135596800;

using comun::json::Valor;

// A value of the wrong type at the key path `campo`.
comun::Error Tipo(const Valor& v, const std::string& campo, const std::string& tipo) {
  return comun::Error(comun::json::TipoEquivocado(campo, comun::json::TipoDe(v), tipo));
}

// Absent and null both give the empty string; a value of another type is an error that names
// `campo`.
comun::Resultado<std::string> Texto(const Valor* v, const std::string& campo) {
  if (v == nullptr || v->is_null()) return std::string();
  if (!v->is_string()) return std::unexpected(Tipo(*v, campo, "string"));
  return v->get<std::string>();
}

comun::Resultado<bool> Logico(const Valor* v, const std::string& campo) {
  if (v == nullptr || v->is_null()) return false;
  if (!v->is_boolean()) return std::unexpected(Tipo(*v, campo, "bool"));
  return v->get<bool>();
}

// A time member; nothing when absent, null or the zero time.
comun::Resultado<std::optional<comun::tiempo::Instante>> Momento(const Valor* v, const std::string& campo) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) return std::unexpected(Tipo(*v, campo, "string"));
  const std::string s = v->get<std::string>();
  auto i = comun::tiempo::LeerRFC3339(s);
  if (!i) {
    return std::unexpected(comun::Error::Envolver(campo + ": " + i.error().Texto(), i.error()));
  }
  // Both parts must match: half a second after the zero time is already a time.
  if (i->segundos == kInstanteCero && i->nanos == 0) return std::nullopt;
  return *i;
}

// The caller has checked that `v` is an object. Each member is read on its own, so a record may
// lack some or all of them.
comun::Resultado<Traida> DecodificarTraida(const Valor& v) {
  Traida t;
  auto origen = Texto(comun::json::Campo(v, "origen"), "memoria.origen");
  if (!origen) return std::unexpected(origen.error());
  t.Origen = *origen;
  auto destino = Texto(comun::json::Campo(v, "destino"), "memoria.destino");
  if (!destino) return std::unexpected(destino.error());
  t.Destino = *destino;
  auto cuando = Momento(comun::json::Campo(v, "cuando"), "memoria.cuando");
  if (!cuando) return std::unexpected(cuando.error());
  // Cuando is not optional, so a missing date becomes the zero time. CodificarEstado writes that
  // as "0001-01-01T00:00:00Z", which Momento reads as no time again, and the record survives
  // repeated reading and writing.
  t.Cuando = cuando->value_or(comun::tiempo::Instante{.segundos = kInstanteCero});
  if (const Valor* a = comun::json::Campo(v, "archivos"); a != nullptr && !a->is_null()) {
    if (!a->is_object()) return std::unexpected(Tipo(*a, "memoria.archivos", "map[string]string"));
    for (const auto& [clave, huella] : a->items()) {
      // The file's path ends the key path, so a number under "a.md" is reported at
      // "memoria.archivos.a.md". A null fingerprint is read as an empty one.
      auto h = Texto(&huella, "memoria.archivos." + clave);
      if (!h) return std::unexpected(h.error());
      t.Archivos[clave] = *h;
    }
  }
  if (const Valor* n = comun::json::Campo(v, "noCopiados"); n != nullptr && !n->is_null()) {
    if (!n->is_array()) return std::unexpected(Tipo(*n, "memoria.noCopiados", "[]string"));
    for (const Valor& x : *n) {
      // An error here names the list without the position of the entry.
      auto s = Texto(&x, "memoria.noCopiados");
      if (!s) return std::unexpected(s.error());
      t.NoCopiados.push_back(*s);
    }
  }
  auto git = Logico(comun::json::Campo(v, "git"), "memoria.git");
  if (!git) return std::unexpected(git.error());
  t.Git = *git;
  auto papelera = Momento(comun::json::Campo(v, "papelera"), "memoria.papelera");
  if (!papelera) return std::unexpected(papelera.error());
  t.Papelera = *papelera;
  return t;
}

}  // namespace

comun::Resultado<Estado> DecodificarEstado(std::string_view texto) {
  auto v = comun::json::Leer(texto);
  if (!v) return std::unexpected(v.error());
  Estado e;
  // The file is always written whole: null, like a list, is no state.
  if (!v->is_object()) {
    return std::unexpected(Tipo(*v, "", "object"));
  }
  // A null "memoria" counts as absent, while a null document was refused above.
  if (const Valor* m = comun::json::Campo(*v, "memoria"); m != nullptr && !m->is_null()) {
    if (!m->is_object()) return std::unexpected(Tipo(*m, "memoria", "object"));
    auto t = DecodificarTraida(*m);
    if (!t) return std::unexpected(t.error());
    e.Memoria = std::move(*t);
  }
  auto pendiente = Logico(comun::json::Campo(*v, "coworkPendiente"), "coworkPendiente");
  if (!pendiente) return std::unexpected(pendiente.error());
  e.CoworkPendiente = *pendiente;
  return e;
}

comun::Resultado<Estado> LeerEstado(const std::string& ruta) {
  auto datos = comun::archivos::Leer(ruta, kMaximoDelEstado);
  if (!datos) {
    // Only a missing file is an empty state. Were other failures taken the same way, a caller that
    // reads, changes and saves would replace a record it had not been able to read.
    if (datos.error().Numero() == ENOENT) return Estado{};
    return std::unexpected(datos.error());
  }
  auto e = DecodificarEstado(*datos);
  if (!e) {
    return std::unexpected(
        comun::Error::Envolver(comun::rutas::Base(ruta) + " no se entiende: " + e.error().Texto(), e.error()));
  }
  return e;
}

// "cuando" and "archivos" are written for every record, even with no files; the later members
// appear only when they hold something. The map supplies the byte order of the paths, but
// NoCopiados is written in the order it has, so whoever fills it must sort it. Hondas is not
// written and is lost on saving.
std::string CodificarEstado(const Estado& e) {
  comun::json::Escritor w(comun::json::Formato{.sangria = "  "});
  w.Objeto();
  if (e.Memoria) {
    const Traida& t = *e.Memoria;
    w.Clave("memoria").Objeto();
    w.Clave("origen").Texto(t.Origen);
    w.Clave("destino").Texto(t.Destino);
    w.Clave("cuando").Texto(comun::tiempo::RFC3339Nano(t.Cuando));
    w.Clave("archivos").Objeto();
    for (const auto& [ruta, huella] : t.Archivos) w.Clave(ruta).Texto(huella);
    w.FinObjeto();
    if (!t.NoCopiados.empty()) {
      w.Clave("noCopiados").Lista();
      for (const std::string& n : t.NoCopiados) w.Texto(n);
      w.FinLista();
    }
    if (t.Git) w.Clave("git").Bool(true);
    if (t.Papelera) w.Clave("papelera").Texto(comun::tiempo::RFC3339Nano(*t.Papelera));
    w.FinObjeto();
  }
  if (e.CoworkPendiente) w.Clave("coworkPendiente").Bool(true);
  w.FinObjeto();
  return w.Tomar() + "\n";
}

comun::Resultado<void> guardarEstado(const std::string& ruta, const Estado& e) {
  // The folder comes first, since the file is written inside it.
  if (auto r = comun::archivos::CrearCarpetas(comun::rutas::Dir(ruta), 0755); !r) return r;
  return carpeta::EscribirDeUnaVez(ruta, CodificarEstado(e));
}

comun::Resultado<void> ApuntarCoworkPendiente(const Entorno& entorno) {
  auto e = LeerEstado(entorno.Estado);
  // Returning here leaves a file that does not decode as it was, instead of replacing it with a
  // state that holds the mark alone.
  if (!e) return std::unexpected(e.error());
  e->CoworkPendiente = true;
  return guardarEstado(entorno.Estado, *e);
}

}  // namespace listo
