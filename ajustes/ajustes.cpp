/*
 * Turns the settings file into a record and back, and changes it under a lock. A read goes from
 * path to bytes to JSON tree to record; bad syntax or a wrong type comes out as an error wrapping
 * ErrDanados, while trouble with the path or the disk keeps its own error, so callers can forgive
 * the first without hiding the second. A save goes from record to text to a replaced file. Cambiar
 * puts a read, the caller's edit and a save inside one lock, which Guardar alone does not take.
 * The path is worked out again from the environment on each call that touches the file.
 */
#include "ajustes/ajustes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "comun/archivos.h"
#include "comun/casa.h"
#include "comun/descriptor.h"
#include "comun/json_escritor.h"
#include "comun/json_lector.h"
#include "comun/rutas.h"
#include "comun/temporal.h"

namespace ajustes {

// The address of this object is what identifies the kind: PorQueDanados compares pointers, not the
// name inside.
const comun::Clase ErrDanados{"ajustes.ErrDanados"};
// PorQueDanados finds the description by the length of this text, so the inner error built in
// DecodificarDe must begin with it, followed by " (".
const char kTextoDanados[] = "los ajustes de Kobrel están dañados";

namespace {

namespace json = comun::json;

// A settings file is a few hundred bytes; anything past this is not one.
constexpr std::size_t kTamanoMaximo = 16u << 20;
constexpr int kIntentosDeRenombrar = 21;
constexpr std::chrono::milliseconds kPausaDeRenombrar{50};

// An empty variable counts as unset, so KOBREL_AJUSTES="" falls back to the home folder. The
// pointer belongs to the environment and a later setenv may invalidate it, so use it at once.
const char* Entorno(const char* nombre) {
  const char* v = std::getenv(nombre);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

comun::Resultado<std::string> CarpetaDeConfiguracion() {
  auto casa = comun::Casa();
  if (!casa) return std::unexpected(casa.error());
  return comun::rutas::Unir(*casa, "Library/Application Support");
}

// Decodes a JSON value into the record: keys are matched exactly or without
// regard to letter case, unknown keys are ignored, null leaves a field as it
// is, and a value of the wrong type is skipped while the first such mismatch
// is kept as the error.
class Decodificador {
 public:
  // `clave` is looked up inside the given block, while `campo` is the full dotted name used for
  // the error, as in "desde" and "sincronizacion.desde".
  void Texto(const json::Valor& objeto, const char* clave, const char* campo, std::string& destino) {
    const json::Valor* v = json::Campo(objeto, clave);
    if (v == nullptr || v->is_null()) return;
    if (!v->is_string()) return Desajuste(*v, campo, "string");
    destino = v->get<std::string>();
  }
  // An absent or null flag stays unset, which is not the same as false: Codificar leaves out the
  // one and writes the other.
  void Bandera(const json::Valor& objeto, const char* clave, const char* campo, std::optional<bool>& destino) {
    const json::Valor* v = json::Campo(objeto, clave);
    if (v == nullptr || v->is_null()) return;
    if (!v->is_boolean()) return Desajuste(*v, campo, "bool");
    destino = v->get<bool>();
  }
  // The object at `clave`, or null when absent, null or of another type
  // (which is recorded as the error).
  const json::Valor* Bloque(const json::Valor& objeto, const char* clave, const char* campo, const char* tipo) {
    const json::Valor* v = json::Campo(objeto, clave);
    if (v == nullptr || v->is_null()) return nullptr;
    if (!v->is_object()) {
      Desajuste(*v, campo, tipo);
      return nullptr;
    }
    return v;
  }
  void Desajuste(const json::Valor& v, const std::string& campo, const std::string& tipo) {
    // First means first in the order DelValor asks, not in the file: {"idioma": true, "carpeta":
    // 5} reports "carpeta".
    if (error_.empty()) {
      error_ = json::TipoEquivocado(campo, json::TipoDe(v), tipo);
    }
  }
  void Raiz(const json::Valor& v) {
    error_ = json::TipoEquivocado("", json::TipoDe(v), "object");
  }
  const std::string& Error() const { return error_; }

 private:
  std::string error_;
};

// Gives back whatever could be read even when something was wrong; the caller has to ask
// `d.Error()` to know whether the record is whole.
Ajustes DelValor(const json::Valor& raiz, Decodificador& d) {
  Ajustes a;
  // The file always holds the whole record: null, like a list, is no record.
  if (!raiz.is_object()) {
    d.Raiz(raiz);
    return a;
  }
  d.Texto(raiz, "carpeta", "carpeta", a.Carpeta);
  d.Texto(raiz, "idioma", "idioma", a.Idioma);
  d.Texto(raiz, "boveda", "boveda", a.Boveda);
  d.Texto(raiz, "almacen", "almacen", a.Almacen);
  if (const json::Valor* s = d.Bloque(raiz, "sincronizacion", "sincronizacion", "ajustes.Sincronizacion")) {
    // The block is created before its keys are read, so "sincronizacion": {} counts as present
    // with empty texts.
    Sincronizacion& sin = a.Sincronizacion.emplace();
    d.Texto(*s, "carpeta", "sincronizacion.carpeta", sin.Carpeta);
    d.Texto(*s, "almacen", "sincronizacion.almacen", sin.Almacen);
    d.Texto(*s, "desde", "sincronizacion.desde", sin.Desde);
    d.Texto(*s, "mudanza", "sincronizacion.mudanza", sin.Mudanza);
    d.Texto(*s, "dispositivo", "sincronizacion.dispositivo", sin.Dispositivo);
  }
  d.Texto(raiz, "aspecto", "aspecto", a.Aspecto);
  if (const json::Valor* c = d.Bloque(raiz, "chats", "chats", "ajustes.Chats")) {
    Chats& chats = a.Chats.emplace();
    d.Bandera(*c, "perfilSolo", "chats.perfilSolo", chats.PerfilSolo);
    d.Bandera(*c, "conBuzon", "chats.conBuzon", chats.ConBuzon);
    d.Bandera(*c, "avisarSalud", "chats.avisarSalud", chats.AvisarSalud);
    if (const json::Valor* m = d.Bloque(*c, "modos", "chats.modos", "map[string]string")) {
      // These keys are data, so they are kept as spelt, with no matching across letter case. A bad
      // entry is skipped and its neighbours are still read.
      for (const auto& [clave, valor] : m->items()) {
        if (valor.is_null()) {
          // Indexing alone creates the entry, so {"claude": null} keeps the key "claude" with an
          // empty text.
          chats.Modos[clave];
        } else if (!valor.is_string()) {
          d.Desajuste(valor, "chats.modos." + clave, "string");
        } else {
          chats.Modos[clave] = valor.get<std::string>();
        }
      }
    }
  }
  return a;
}

void TextoSiHay(json::Escritor& e, const char* clave, const std::string& valor) {
  if (!valor.empty()) e.Clave(clave).Texto(valor);
}

void BanderaSiHay(json::Escritor& e, const char* clave, const std::optional<bool>& valor) {
  if (valor) e.Clave(clave).Bool(*valor);
}

// `ruta` only shapes the message; when empty, the sentence names no file. `leidos` is filled only
// on failure: after a success it is empty and the record is in the result.
comun::Resultado<Ajustes> DecodificarDe(std::string_view texto, Ajustes* leidos, const std::string& ruta) {
  if (leidos != nullptr) *leidos = Ajustes{};
  if (texto.starts_with("\xEF\xBB\xBF")) texto.remove_prefix(3);
  std::string descripcion;
  Ajustes a;
  // Bad syntax yields no partial record: "{" leaves `leidos` empty, whereas {"carpeta": "/m",
  // "idioma": true} parses and still hands over "/m".
  if (auto valor = comun::json::Leer(texto); !valor) {
    descripcion = valor.error().Texto();
  } else {
    Decodificador d;
    a = DelValor(*valor, d);
    descripcion = d.Error();
  }
  if (descripcion.empty()) return a;
  if (leidos != nullptr) *leidos = std::move(a);
  // How they are mended holds on every computer: the file by hand, or
  // made again by the installer.
  const std::string cuales = ruta.empty() ? "los ajustes de Kobrel" : "los ajustes de Kobrel, " + ruta + ",";
  // Two layers: the outer text tells a person what to do, the inner one carries the kind and the
  // bare description that PorQueDanados cuts out.
  return std::unexpected(comun::Error::Envolver(
      cuales + " están dañados (" + descripcion +
          "): escribe en ellos la ruta de tu memoria como «carpeta», o bórralos y «kobrel instalar» los hace de nuevo",
      comun::Error(std::string(kTextoDanados) + " (" + descripcion + ")", &ErrDanados)));
}

}  // namespace

comun::Resultado<std::string> Ruta() {
  if (const char* propia = Entorno("KOBREL_AJUSTES")) return std::string(propia);
  auto base = CarpetaDeConfiguracion();
  if (!base) return std::unexpected(base.error());
  return comun::rutas::Unir(*base, "Kobrel", "ajustes.json");
}

// Must agree with the folder of Ruta under the same variable: "otra/a.json" gives "otra", and
// "a.json" gives ".".
comun::Resultado<std::string> DirLocal() {
  if (const char* propia = Entorno("KOBREL_AJUSTES")) return comun::rutas::Dir(propia);
  auto base = CarpetaDeConfiguracion();
  if (!base) return std::unexpected(base.error());
  return comun::rutas::Unir(*base, "Kobrel");
}

comun::Resultado<std::string> Copias() {
  auto ruta = Ruta();
  if (!ruta) return std::unexpected(ruta.error());
  return comun::rutas::Unir(comun::rutas::Dir(*ruta), "copias");
}

comun::Resultado<Ajustes> Leer(Ajustes* leidos) {
  // Cleared here too, because the returns before DecodificarDe would otherwise leave the caller's
  // old contents in place.
  if (leidos != nullptr) *leidos = Ajustes{};
  auto ruta = Ruta();
  if (!ruta) return std::unexpected(ruta.error());
  auto datos = comun::archivos::Leer(*ruta, kTamanoMaximo);
  if (!datos) {
    // Only a missing file means no settings yet. Taking other read failures as empty would let a
    // later save replace settings that were merely unreadable.
    if (datos.error().Numero() == ENOENT) return Ajustes{};
    return std::unexpected(datos.error());
  }
  return DecodificarDe(*datos, leidos, *ruta);
}

comun::Resultado<Ajustes> Decodificar(std::string_view texto, Ajustes* leidos) {
  return DecodificarDe(texto, leidos, "");
}

std::string PorQueDanados(const comun::Error& danados) {
  for (const comun::Error* e = &danados; e != nullptr; e = e->Causa()) {
    if (e->Tipo() != &ErrDanados) continue;
    const std::string_view t = e->Texto();
    // Both lengths count bytes, so accented letters do not shift the cut. For the description
    // "abc" the text is abre + 4 bytes long, and 4 - 1 = 3 bytes are taken, dropping the closing
    // bracket.
    const std::size_t abre = std::strlen(kTextoDanados) + 2;  // past " ("
    if (t.size() > abre && t.ends_with(')')) return std::string(t.substr(abre, t.size() - abre - 1));
  }
  return {};
}

comun::Resultado<Ajustes> LeerOVacios() {
  auto a = Leer();
  if (!a && a.error().Es(ErrDanados)) return Ajustes{};
  return a;
}

std::string Codificar(const Ajustes& a) {
  json::Escritor e(json::Formato{.escaparHTML = true, .sangria = "  "});
  e.Objeto();
  TextoSiHay(e, "carpeta", a.Carpeta);
  TextoSiHay(e, "idioma", a.Idioma);
  TextoSiHay(e, "boveda", a.Boveda);
  TextoSiHay(e, "almacen", a.Almacen);
  if (a.Sincronizacion) {
    const Sincronizacion& s = *a.Sincronizacion;
    e.Clave("sincronizacion").Objeto();
    e.Clave("carpeta").Texto(s.Carpeta);
    e.Clave("almacen").Texto(s.Almacen);
    e.Clave("desde").Texto(s.Desde);
    TextoSiHay(e, "mudanza", s.Mudanza);
    TextoSiHay(e, "dispositivo", s.Dispositivo);
    e.FinObjeto();
  }
  TextoSiHay(e, "aspecto", a.Aspecto);
  if (a.Chats) {
    const Chats& c = *a.Chats;
    e.Clave("chats").Objeto();
    BanderaSiHay(e, "perfilSolo", c.PerfilSolo);
    BanderaSiHay(e, "conBuzon", c.ConBuzon);
    BanderaSiHay(e, "avisarSalud", c.AvisarSalud);
    // An empty map is left out, but the surrounding "chats": {} is still written, so a present
    // block stays present after a round trip.
    if (!c.Modos.empty()) {
      e.Clave("modos").Objeto();
      for (const auto& [clave, valor] : c.Modos) e.Clave(clave).Texto(valor);
      e.FinObjeto();
    }
    e.FinObjeto();
  }
  e.FinObjeto();
  std::string salida = e.Tomar();
  salida += '\n';
  return salida;
}

comun::Resultado<void> Guardar(const Ajustes& a) {
  auto ruta = Ruta();
  if (!ruta) return std::unexpected(ruta.error());
  const std::string carpeta = comun::rutas::Dir(*ruta);
  // Needed on later saves as well as the first, since Borrar may have removed the folder.
  if (auto r = comun::archivos::CrearCarpetas(carpeta, 0755); !r) return r;
  const std::string datos = Codificar(a);

  return comun::temporal::Reemplazar(*ruta, comun::rutas::Base(*ruta) + ".nuevo-*", datos, kIntentosDeRenombrar,
                                     kPausaDeRenombrar);
}

// `cambio` must not call Cambiar again: the inner call would open the folder anew and wait for a
// lock its own caller holds.
comun::Resultado<Ajustes> Cambiar(const Cambio& cambio, SiDanados danados) {
  auto ruta = Ruta();
  if (!ruta) return std::unexpected(ruta.error());
  const std::string carpeta = comun::rutas::Dir(*ruta);
  if (auto r = comun::archivos::CrearCarpetas(carpeta, 0755); !r) return std::unexpected(r.error());
  // The folder, not the file, is locked: the file is replaced by a rename,
  // and the lock would stay on the inode a writer has just put aside.
  comun::Descriptor dir(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valido()) return std::unexpected(comun::ErrorDeRuta("open", carpeta, errno));
  // The lock lasts while `dir` is open, so `dir` has to outlive the save below. A signal can
  // interrupt the wait, and then it is simply taken up again.
  while (::flock(dir.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(comun::ErrorDeRuta("flock", carpeta, errno));
  }
  // The read has to follow the lock; a record read earlier could lack another writer's keys and
  // the save would undo them.
  auto a = danados == SiDanados::Vaciar ? LeerOVacios() : Leer();
  if (!a) return a;
  const Ajustes antes = *a;
  if (auto r = cambio(*a); !r) return std::unexpected(r.error());
  // Records are compared, not bytes, so unknown keys or different spacing in the file do not by
  // themselves cause a save.
  if (*a == antes) return a;
  if (auto r = Guardar(*a); !r) return std::unexpected(r.error());
  return a;
}

comun::Resultado<void> Borrar() {
  auto ruta = Ruta();
  if (!ruta) return std::unexpected(ruta.error());
  // A missing file goes on to the rmdir, which refuses a folder that still holds something; that
  // refusal is ignored, so neighbouring files stay.
  if (::unlink(ruta->c_str()) != 0 && errno != ENOENT) return std::unexpected(comun::ErrorDeRuta("remove", *ruta, errno));
  ::rmdir(comun::rutas::Dir(*ruta).c_str());
  return {};
}

}  // namespace ajustes
