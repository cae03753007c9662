// The operation table (hacer), the handshake, the folder picker and how the
// memory folder is found.
#include <sys/stat.h>

#include <string_view>

#include "ajustes/ajustes.h"
#include "carpeta/buzon.h"
#include "carpeta/tu_carpeta.h"
#include "comun/base64.h"
#include "comun/palabras.h"
#include "comun/rutas.h"
#include "puente/archivos.h"
#include "puente/fallo.h"
#include "puente/sesion.h"

namespace puente {
namespace {

using comun::Error;
using comun::Resultado;

// The error is made without a kind, so a refusal reaches the client as text and not as a named
// failure.
std::unexpected<Error> Rechazo(std::string texto) { return std::unexpected(Error(std::move(texto))); }

// Also answers preferencias, informe, encargo and ventana when their callback is empty, so a
// client cannot tell those from an unknown operation.
std::unexpected<Error> NoSabe(const std::string& op) { return Rechazo("el puente no sabe hacer «" + op + "»"); }

// stat follows symbolic links, so a link to a folder counts as one. A path that cannot be
// examined, for whatever reason, counts as no folder.
bool EsCarpeta(const std::string& ruta) {
  struct stat st;
  return ::stat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Answers even when no folder is chosen or the chosen one is gone: that shows as an empty
// "carpeta" or a false "existe", not as a failure. Settings that cannot be read do fail it, before
// Contacto is told anything.
Resultado<Objeto> Hola(const Opciones& o, const peticion& p) {
  auto a = ajustes::Leer();
  if (!a) return std::unexpected(a.error());
  Objeto r{{"version", Texto(o.Version)},
           {"carpeta", Texto(a->Carpeta)},
           {"existe", Bool(false)},
           {"elegir", Bool(static_cast<bool>(o.Elegir))}};
  if (!a->Carpeta.empty()) {
    r["nombre"] = Texto(comun::rutas::Base(a->Carpeta));
    r["existe"] = Bool(EsCarpeta(a->Carpeta));
  }
  if (o.Estado) r["actualizacion"] = Crudo(o.Estado());
  // What this app does for the extension beyond the folder, so that the
  // panel offers only that: fetching the sites' configuration, sending
  // health notices to the maker, the maker's storage and phone app.
  if (o.Webs) r["bajaWebs"] = Bool(true);
  if (o.Avisar) r["mandaAvisos"] = Bool(true);
  if (o.AlmacenDeSiempre) r["almacenDeSiempre"] = Bool(true);
  if (o.Contacto) o.Contacto(p.Extension);
  if (o.Preferencias) {
    // A failure here only leaves the key out, so preferences cannot block the handshake. The
    // nullopt asks for them without changing any.
    if (auto pref = o.Preferencias(std::nullopt)) r["preferencias"] = Codificar(*pref);
  }
  return r;
}

Resultado<Objeto> Elegir(const Opciones& o) {
  if (!o.Elegir) return Rechazo("esta app no puede abrir el selector de carpetas");
  auto a = ajustes::LeerOVacios();
  if (!a) return std::unexpected(a.error());
  auto e = o.Elegir(a->Carpeta);
  if (!e) return std::unexpected(e.error());
  // Cancelling is a successful reply, and the settings stay as they were.
  if (!e->elegida) return Objeto{{"cancelado", Bool(true)}};
  // The change is made on the settings Cambiar hands over, not on the copy in a, which may be old
  // by the time the person has chosen.
  auto g = ajustes::Cambiar(
      [&](ajustes::Ajustes& n) -> comun::Resultado<void> {
        n.Carpeta = e->carpeta;
        return {};
      },
      ajustes::SiDanados::Vaciar);
  if (!g) return std::unexpected(g.error());
  return Objeto{{"carpeta", Texto(e->carpeta)}, {"nombre", Texto(comun::rutas::Base(e->carpeta))}};
}

// The operations that need no memory folder; nothing when `op` is not one.
std::optional<Resultado<Objeto>> SinCarpetaHace(const Opciones& o, const peticion& p) {
  // The optional tells whether the operation belongs here, the result inside it how it went. A
  // refusal is therefore still an answer, and hacer goes no further.
  const std::string& op = p.Op;
  if (op == "hola") return Hola(o, p);
  if (op == "webs") {
    if (!o.Webs) return Rechazo("esta app no baja la configuración de las webs");
    return Objeto{{"webs", Crudo(o.Webs(p.Prisa, p.Ya))}};
  }
  if (op == "aviso") {
    // The callback is tested before the request, so an app without notices says so even when the
    // notice is missing too.
    if (!o.Avisar) return Rechazo("esta app no manda avisos de salud");
    if (!p.Aviso) return Rechazo("falta el aviso");
    if (auto r = o.Avisar(*p.Aviso); !r) return std::unexpected(r.error());
    return Objeto{};
  }
  if (op == "actualizar") {
    if (!o.Actualizar) return Rechazo("esta app no se actualiza sola");
    return Objeto{{"actualizacion", Crudo(o.Actualizar())}};
  }
  if (op == "elegir") return Elegir(o);
  if (op == "listo" || op == "cowork" || op == "papelera") {
    if (!o.Listo) return Rechazo("esta app no deja las cosas listas al instalarse");
    return o.Listo(op);
  }
  if (op == "programas" || op == "conectar" || op == "desconectar" || op == "vista") {
    if (!o.Programas) return Rechazo("esta app no conecta programas");
    return o.Programas(op, p.Programa, p.Idioma);
  }
  if (op == "dispositivos" || op == "abrirDispositivos") {
    if (!o.Dispositivos) return Rechazo("esta app todavía no sincroniza");
    return o.Dispositivos(op, p.Pagina);
  }
  if (op == "aspecto") {
    if (!o.Aspecto) return Rechazo("esta app no guarda el aspecto");
    if (auto r = o.Aspecto(p.Aspecto); !r) return std::unexpected(r.error());
    return Objeto{};
  }
  if (op == "preferencias") {
    if (!o.Preferencias) return NoSabe(op);
    return o.Preferencias(p.Preferencias);
  }
  if (op == "informe") {
    if (!o.Informe) return NoSabe(op);
    if (auto r = o.Informe(p.Informe); !r) return std::unexpected(r.error());
    return Objeto{};
  }
  if (op == "encargo") {
    if (!o.Encargo) return NoSabe(op);
    return o.Encargo(p.Web);
  }
  if (op == "ventana") {
    if (!o.Ventana) return NoSabe(op);
    if (auto r = o.Ventana(p.Parte, p.Pagina); !r) return std::unexpected(r.error());
    return Objeto{};
  }
  // An empty optional sends hacer on to find the folder and try ConCarpeta.
  return std::nullopt;
}

// Writes a file against a base: the one in the request if present, even an empty one, otherwise
// the session's remembered reading, otherwise none. A failed write leaves the remembered reading
// in place.
Resultado<Objeto> Escribir(const std::string& carpeta, Leidos& leidos, const peticion& p) {
  auto datos = comun::base64::Decodificar(p.Datos);
  if (!datos) return Rechazo("«datos» no va en base64: " + datos.error().Texto());
  std::optional<std::string> base;
  // A reading that is not entero is passed over: a file known only in part is no base for a whole
  // write.
  if (auto it = leidos.find(p.Ruta); it != leidos.end() && it->second.entero()) base = it->second.datos;
  if (p.Base) {
    auto b = comun::base64::Decodificar(*p.Base);
    if (!b) return Rechazo("«base» no va en base64: " + b.error().Texto());
    base = std::move(*b);
  }
  auto escrito = escribir(carpeta, p.Ruta, std::move(*datos), base);
  if (!escrito) return std::unexpected(escrito.error());
  // Taken before the move below, after which the string's content is unspecified.
  const auto total = static_cast<std::int64_t>(escrito->size());
  // Remembers what escribir returned rather than the client's datos, so the next write to this
  // path starts from that result.
  leidos[p.Ruta] = leido{std::move(*escrito), total};
  return Objeto{};
}

// Runs the operations on the folder's files and keeps leidos in step: leer and escribir store a
// reading under the path, while a failed leer, a crear that made something and borrar forget it.
Resultado<Objeto> ConCarpeta(const std::string& carpeta, Leidos& leidos, const peticion& p) {
  const std::string& op = p.Op;
  if (op == "listar") {
    auto entradas = listar(carpeta, p.Ruta);
    if (!entradas) return std::unexpected(entradas.error());
    std::string lista = "[";
    for (const Entrada& e : *entradas) {
      // The text starts as "[", so a length over 1 means an entry is already there; an empty
      // folder gives [].
      if (lista.size() > 1) lista += ',';
      lista += Codificar(Objeto{{"nombre", Texto(e.nombre)}, {"carpeta", Bool(e.carpeta)}});
    }
    lista += ']';
    return Objeto{{"entradas", lista}};
  }
  if (op == "leer") {
    // What was read before: the chunk must continue it.
    std::optional<Previo> previo;
    // A read from 0 starts over, so whatever was remembered is not compared with it.
    if (auto it = leidos.find(p.Ruta); it != leidos.end() && p.Desde > 0) {
      previo = Previo{it->second.datos, it->second.sello};
    }
    auto l = leer(carpeta, p.Ruta, p.Desde, previo ? &*previo : nullptr);
    if (!l) {
      // Forgetting the reading keeps a later escribir without its own base from using one that
      // this failure has put in doubt.
      leidos.erase(p.Ruta);
      return std::unexpected(l.error());
    }
    // base64 needs no JSON escape: its text is the value between quotes,
    // written once. The bytes then go to the session's memory.
    std::string datos;
    // Base64 turns each 3 bytes, rounded up, into 4 characters, and the quotes add 2: 4 bytes need
    // 6 / 3 * 4 + 2 = 10.
    datos.reserve((l->datos.size() + 2) / 3 * 4 + 2);
    datos += '"';
    comun::base64::Anadir(datos, l->datos);
    datos += '"';
    const std::int64_t total = l->total;
    // Must come after the encoding above, since the move gives the chunk's bytes away.
    recordar(leidos, p.Ruta, p.Desde, std::move(l->datos), total, l->empiezaIgual, l->sello);
    Objeto o;  // not from a list, whose members would be copied
    o.emplace("datos", std::move(datos));
    o.emplace("total", Entero(total));
    return o;
  }
  if (op == "escribir") return Escribir(carpeta, leidos, p);
  if (op == "crear") {
    auto creado = crear(carpeta, p.Ruta);
    if (!creado) return std::unexpected(creado.error());
    // When nothing was created the remembered reading stays valid for later writes.
    if (*creado) leidos.erase(p.Ruta);
    return Objeto{{"creado", Bool(*creado)}};
  }
  if (op == "existe") {
    if (auto r = existe(carpeta, p.Ruta); !r) return std::unexpected(r.error());
    return Objeto{};
  }
  if (op == "borrar") {
    // Forgotten before the attempt, so the reading is gone even when borrar fails.
    leidos.erase(p.Ruta);
    if (auto r = borrar(carpeta, p.Ruta); !r) return std::unexpected(r.error());
    return Objeto{};
  }
  if (op == "apuntar") {
    // Neither this nor deshacerApunte touches leidos, so a reading remembered earlier can still be
    // the base of the next write.
    auto a = carpeta::Apuntar(carpeta, p.Linea, p.Cliente);
    if (!a) return std::unexpected(a.error());
    return Objeto{{"ruta", Texto(a->Ruta)}, {"linea", Texto(a->Linea)}, {"repetida", Bool(a->Repetida)}};
  }
  if (op == "deshacerApunte") {
    if (auto r = carpeta::DeshacerApunte(carpeta, p.Ruta, p.Linea); !r) return std::unexpected(r.error());
    return Objeto{};
  }
  // Reached only once a folder was found: without one, an unknown operation fails with SinCarpeta
  // instead.
  return NoSabe(op);
}

}  // namespace

// Reads the settings on every call, so a newly chosen folder counts from the next operation. No
// choice and a folder that is gone share the kind SinCarpeta and differ in text.
Resultado<std::string> raiz() {
  auto a = ajustes::Leer();
  if (!a) return std::unexpected(a.error());
  if (a->Carpeta.empty()) return std::unexpected(fallo(SinCarpeta, "Todavía no has elegido la carpeta de tu memoria."));
  if (!EsCarpeta(a->Carpeta)) return std::unexpected(fallo(SinCarpeta, "No encuentro tu carpeta en " + a->Carpeta + "."));
  return a->Carpeta;
}

Resultado<Objeto> hacer(const Opciones& o, Leidos& leidos, const peticion& p) {
  // These go first so that hola and elegir work before there is a folder.
  if (auto r = SinCarpetaHace(o, p)) return std::move(*r);
  auto carpeta = raiz();
  if (!carpeta) return std::unexpected(carpeta.error());
  auto r = ConCarpeta(*carpeta, leidos, p);
  if (!r) {
    // The folder's files named relative to it; a failure straight from the
    // system in the form of a sentence, every other text with its words.
    comun::Error e = carpeta::EnTuCarpeta(r.error(), *carpeta);
    // Wrapping the first error, instead of replacing it, lets nombreDelFallo still find its kind
    // beneath the new sentence.
    if (comun::DelSistema(r.error())) e = comun::Error::Envolver(comun::Oracion(e.Texto()), r.error());
    return std::unexpected(e);
  }
  return r;
}

}  // namespace puente
