#include "dispositivos/estado.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ajustes/ajustes.h"
#include "almacen/almacen.h"
#include "almacen/url.h"
#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "comun/json_lector.h"
#include "comun/rutas.h"
#include "comun/temporal.h"
#include "dispositivos/dispositivos.h"
#include "red/explicado.h"
#include "sincronizar/estado.h"
#include "sincronizar/motor.h"

namespace dispositivos {

namespace {

// "visible.json" holds a short record; anything far larger is not ours.
constexpr std::size_t kMaximoVisible = 1 << 20;

namespace json = comun::json;

void Textos(json::Escritor& e, const char* clave, const std::vector<std::string>& textos) {
  if (textos.empty()) return;
  e.Clave(clave).Lista();
  for (const std::string& t : textos) e.Texto(t);
  e.FinLista();
}

// «de «A»: el cambio 7», «de «A»: los cambios 7, 8 y 9» (at most the first
// ten numbers).
std::string QueEspera(const std::string& nombre, const std::vector<std::int64_t>& numeros) {
  std::string lista;
  const std::size_t n = std::min<std::size_t>(numeros.size(), 10);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) lista += i + 1 == numeros.size() ? " y " : ", ";
    lista += std::to_string(numeros[i]);
  }
  if (numeros.size() > n) lista += " y otros";
  return "de «" + nombre + "»: " + (numeros.size() == 1 ? "el cambio " : "los cambios ") + lista;
}

bool LeerTexto(const json::Valor& v, std::string& destino) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  destino = v.get<std::string>();
  return true;
}

bool LeerBool(const json::Valor& v, bool& destino) {
  if (v.is_null()) return true;
  if (!v.is_boolean()) return false;
  destino = v.get<bool>();
  return true;
}

bool LeerEntero(const json::Valor& v, std::int64_t& destino) {
  if (v.is_null()) return true;
  const std::optional<std::int64_t> n = json::Entero64(v);
  if (n) destino = *n;
  return n.has_value();
}

bool LeerTextos(const json::Valor& v, std::vector<std::string>& destino) {
  if (v.is_null()) return true;
  if (!v.is_array()) return false;
  destino.clear();
  for (const json::Valor& t : v) {
    if (!t.is_string()) return false;
    destino.push_back(t.get<std::string>());
  }
  return true;
}

bool LeerHora(const json::Valor& v, comun::tiempo::Instante& destino) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  auto hora = comun::tiempo::LeerRFC3339(v.get<std::string>());
  if (!hora) return false;
  destino = *hora;
  return true;
}

}  // namespace

void Escribir(json::Escritor& e, const Visible& v) {
  e.Objeto();
  e.Clave("hora").Texto(comun::tiempo::RFC3339Nano(v.Hora));
  e.Clave("bien").Bool(v.Bien);
  if (!v.Error.empty()) e.Clave("error").Texto(v.Error);
  Textos(e, "dispositivos", v.Dispositivos);
  e.Clave("conflictos").Entero(v.Conflictos);
  e.Clave("pendientes").Entero(v.Pendientes);
  if (v.Esperando != 0) e.Clave("esperando").Entero(v.Esperando);
  Textos(e, "grandes", v.Grandes);
  Textos(e, "hondas", v.Hondas);
  if (!v.Rehecho.empty()) e.Clave("rehecho").Texto(v.Rehecho);
  if (v.Arreglar) e.Clave("arreglar").Bool(true);
  if (v.Saltados != 0) e.Clave("saltados").Entero(v.Saltados);
  if (v.Rechazados != 0) e.Clave("rechazados").Entero(v.Rechazados);
  if (!v.Esperan.empty()) Textos(e, "esperan", v.Esperan);
  Textos(e, "faltan", v.Faltan);
  if (v.Mudada) e.Clave("mudada").Texto(comun::tiempo::RFC3339Nano(*v.Mudada));
  e.FinObjeto();
}

void Escribir(json::Escritor& e, const Estado& estado) {
  e.Objeto();
  e.Clave("boveda").Texto(estado.Boveda);
  // Shown to the person and sent to the panel: never with its password.
  e.Clave("almacen").Texto(almacen::SinClave(estado.Almacen));
  e.Clave("hayAlmacen").Bool(estado.HayAlmacen);
  e.Clave("deSiempre").Bool(estado.DeSiempre);
  e.Clave("activa").Bool(estado.Activa);
  e.Clave("carpeta").Texto(estado.Carpeta);
  e.Clave("otraCarpeta").Bool(estado.OtraCarpeta);
  if (estado.Ultima) {
    e.Clave("ultima");
    Escribir(e, *estado.Ultima);
  }
  if (estado.Cambiando) e.Clave("cambiando").Bool(true);
  if (estado.Mudada) e.Clave("mudada").Texto(comun::tiempo::RFC3339Nano(*estado.Mudada));
  e.FinObjeto();
}

std::string CodificarVisible(const Visible& v) {
  json::Escritor e(json::Formato{.sangria = "  "});
  Escribir(e, v);
  return e.Tomar();
}

std::optional<Visible> LeerVisible(std::string_view texto) {
  auto valor = json::Leer(texto);
  if (!valor || !valor->is_object()) return std::nullopt;
  Visible v;
  bool bien = true;
  auto campo = [&](const char* nombre) -> const json::Valor& {
    static const json::Valor kNulo;
    const json::Valor* c = json::Campo(*valor, nombre);
    return c != nullptr ? *c : kNulo;
  };
  bien = bien && LeerHora(campo("hora"), v.Hora);
  bien = bien && LeerBool(campo("bien"), v.Bien);
  bien = bien && LeerTexto(campo("error"), v.Error);
  bien = bien && LeerTextos(campo("dispositivos"), v.Dispositivos);
  bien = bien && LeerEntero(campo("conflictos"), v.Conflictos);
  bien = bien && LeerEntero(campo("pendientes"), v.Pendientes);
  bien = bien && LeerEntero(campo("esperando"), v.Esperando);
  bien = bien && LeerTextos(campo("grandes"), v.Grandes);
  bien = bien && LeerTextos(campo("hondas"), v.Hondas);
  bien = bien && LeerTexto(campo("rehecho"), v.Rehecho);
  bien = bien && LeerBool(campo("arreglar"), v.Arreglar);
  bien = bien && LeerEntero(campo("saltados"), v.Saltados);
  bien = bien && LeerEntero(campo("rechazados"), v.Rechazados);
  bien = bien && LeerTextos(campo("esperan"), v.Esperan);
  bien = bien && LeerTextos(campo("faltan"), v.Faltan);
  const json::Valor& mudada = campo("mudada");
  if (bien && !mudada.is_null()) {
    comun::tiempo::Instante hora;
    bien = LeerHora(mudada, hora);
    v.Mudada = hora;
  }
  if (!bien) return std::nullopt;
  return v;
}

comun::Resultado<Estado> LeerEstado() {
  auto a = ajustes::Leer();
  if (!a) return std::unexpected(a.error());
  Estado e;
  e.Boveda = a->Boveda;
  e.Almacen = a->Almacen.empty() ? std::string(DireccionDeSiempre()) : a->Almacen;
  if (a->Sincronizacion) {
    e.Activa = true;
    e.Carpeta = a->Sincronizacion->Carpeta;
    e.Almacen = a->Sincronizacion->Almacen;
    e.OtraCarpeta = !sincronizar::mismaCarpeta(a->Carpeta, a->Sincronizacion->Carpeta);
    e.Cambiando = !a->Sincronizacion->Mudanza.empty();
  }
  e.HayAlmacen = !e.Almacen.empty();
  // A build without the maker's storage has no default to match.
  e.DeSiempre = e.HayAlmacen && e.Almacen == DireccionDeSiempre();
  if (auto ruta = rutaEn("visible.json")) {
    if (auto texto = comun::archivos::Leer(*ruta, kMaximoVisible, O_NOFOLLOW)) {
      e.Ultima = LeerVisible(*texto);
      if (e.Ultima && e.Activa && !e.Cambiando) e.Mudada = e.Ultima->Mudada;
    }
  }
  return e;
}

void guardarVisible(const Visible& v) {
  const std::string texto = CodificarVisible(v);
  auto ruta = rutaEn("visible.json");
  if (!ruta) return;
  (void)comun::archivos::CrearCarpetas(comun::rutas::Dir(*ruta), 0755);
  const std::string nuevo = *ruta + ".nuevo";
  // Only the person reads it: it holds the last error's text. A file left
  // by an earlier version readable by others is made private too. Never
  // written through a link, a pipe or a device left at the temporary name:
  // such a thing is taken away (it is only ever this program's temporary
  // file) and the file made anew.
  auto abierto = comun::archivos::AbrirParaEscribir(nuevo, 0600, false);
  if (!abierto && abierto.error().Es(comun::archivos::ErrNoEsArchivo) && ::unlink(nuevo.c_str()) == 0) {
    abierto = comun::archivos::AbrirParaEscribir(nuevo, 0600, false);
  }
  comun::Descriptor fd = abierto ? std::move(*abierto) : comun::Descriptor();
  if (fd.valido()) {
    (void)::fchmod(fd.get(), 0600);
    (void)comun::archivos::EscribirTodo(fd.get(), texto, nuevo);
    (void)comun::temporal::AlDisco(fd.get(), nuevo);
  }
  fd.Cerrar();
  (void)::rename(nuevo.c_str(), ruta->c_str());
}

std::int64_t contarConflictos(const std::string& carpeta) {
  const std::string dir = comun::rutas::Unir(carpeta, "conflictos");
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  std::int64_t n = 0;
  while (const dirent* entrada = ::readdir(d)) {
    const std::string_view nombre = entrada->d_name;
    if (nombre.starts_with('.')) continue;
    unsigned char tipo = entrada->d_type;
    if (tipo == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(d), entrada->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      tipo = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (tipo != DT_DIR) ++n;
  }
  ::closedir(d);
  return n;
}

ParaElResumen paraElResumen(const comun::Error& error) {
  const bool arreglar = CodigoPerdido(error) || error.Es(almacen::ErrMudada) ||
                        error.Es(sincronizar::ErrSinCarpeta) || error.Es(sincronizar::ErrOtraCarpeta) ||
                        error.Es(almacen::ErrSinBoveda) || error.Es(almacen::ErrLlena) ||
                        error.Es(red::ErrHoraDesviada) || error.Es(sincronizar::ErrEstadoDanado) ||
                        error.Es(sincronizar::ErrNoEsArchivo);
  return {error.Texto(), arreglar};
}

std::optional<comun::tiempo::Instante> App::cuandoMudada(const comun::Error& error) const {
  auto mudada = almacen::MudadaDe(error);
  if (!mudada) return std::nullopt;
  return mudada->hora ? *mudada->hora : ahora();
}

namespace {

// Beside "visible.json": the person has looked at the status since the
// sentence of a state made again (or of a new id) was recorded.
constexpr char kAvisoVisto[] = "rehecho.visto";

// The sentence the record keeps: this pass's own, else the last one until
// the person has looked at the status.
std::string AvisoQueQueda(const std::string& nuevo) {
  auto visto = rutaEn(kAvisoVisto);
  if (!nuevo.empty()) {
    if (visto) ::unlink(visto->c_str());
    return nuevo;
  }
  auto previo = LeerEstado();
  if (!previo || !previo->Ultima || previo->Ultima->Rehecho.empty()) return {};
  if (visto && ::unlink(visto->c_str()) == 0) return {};
  return previo->Ultima->Rehecho;
}

}  // namespace

void AvisoVisto() {
  auto ruta = rutaEn(kAvisoVisto);
  if (!ruta) return;
  (void)comun::archivos::EscribirNormal(*ruta, "", 0600);
}

void App::contar(const comun::Contexto& ctx, sincronizar::Motor& motor, const sincronizar::Informe& informe,
                 const comun::Resultado<void>& resultado, bool completa) const {
  Visible v;
  v.Hora = ahora();
  v.Bien = resultado.has_value();
  v.Pendientes = informe.Pendientes;
  v.Esperando = informe.Esperando;
  v.Grandes = informe.Grandes;
  v.Hondas = informe.Hondas;
  v.Rehecho = AvisoQueQueda(informe.Rehecho);
  v.Saltados = informe.Saltados;
  v.Rechazados = informe.Rechazados;
  for (const auto& [nombre, numeros] : informe.Esperan) v.Esperan.push_back(QueEspera(nombre, numeros));
  v.Faltan = informe.Faltan;
  if (!resultado) {
    const ParaElResumen r = paraElResumen(resultado.error());
    v.Error = r.texto;
    v.Arreglar = r.arreglar;
    v.Mudada = cuandoMudada(resultado.error());
  }
  if (!completa) {
    if (auto previo = LeerEstado(); previo && previo->Ultima) v.Dispositivos = previo->Ultima->Dispositivos;
  }
  if (v.Dispositivos.empty() && resultado) {
    if (auto lista = motor.Dispositivos(ctx)) {
      for (const sincronizar::Dispositivo& d : *lista) {
        v.Dispositivos.push_back(d.Este ? d.Nombre + " (este)" : d.Nombre);
      }
    }
  }
  v.Conflictos = contarConflictos(motor.Carpeta);
  guardarVisible(v);
}

void App::contarFallo(const comun::Error& error) const {
  Visible v;
  v.Hora = ahora();
  const ParaElResumen r = paraElResumen(error);
  v.Error = r.texto;
  v.Arreglar = r.arreglar;
  v.Mudada = cuandoMudada(error);
  v.Rehecho = AvisoQueQueda("");
  if (auto previo = LeerEstado(); previo && previo->Ultima) {
    v.Dispositivos = previo->Ultima->Dispositivos;
    v.Conflictos = previo->Ultima->Conflictos;
  }
  guardarVisible(v);
}

}  // namespace dispositivos
