// The detached start of `sincronizar` and `dispositivos`; the devices
// operations the pages call, the sync summary, and the bridge's devices
// operations.
#include "cmd/kobrel/dispositivos.h"

#include <cstdlib>
#include <memory>

#include "ajustes/ajustes.h"
#include "almacen/url.h"
#include "carpeta/recorrido.h"
#include "cmd/kobrel/aqui.h"
#include "cmd/kobrel/kobrel.h"
#include "cmd/kobrel/sincronizar.h"
#include "comun/formato.h"
#include "comun/json_escritor.h"
#include "comun/proceso.h"
#include "comun/unicode.h"
#include "dispositivos/dispositivos.h"
#include "instalar/instalar.h"
#include "llavero/llavero.h"
#include "ventanas/anfitrion.h"
#include "ventanas/dialogos.h"
#include "ventanas/ventana_de_dispositivos.h"

namespace kobrel {

namespace {
constexpr std::string_view kSinSincronizar =
    "La sincronización no está activa: actívala en «Tus dispositivos» (kobrel dispositivos).";
}  // namespace

bool aparte(const Argumentos& args) {
  if (args.size() > 1 && args.back() == "--aparte") return false;
  auto programa = comun::proceso::EsteEjecutable();
  if (!programa) return false;
  Argumentos conAparte = args;
  conAparte.push_back("--aparte");
  return instalar::Lanzar(*programa, conAparte).has_value();
}

std::optional<std::string> antesDeApartar(const Argumentos& args) {
  if (args.empty()) return std::nullopt;
  if (args[0] == "dispositivos") {
    if (auto hay = ventanas::HayAnfitrion(); !hay) return ventanas::NoHePodidoAbrir(kVentanaDeDispositivos, hay.error());
    return std::nullopt;
  }
  if (args[0] == "sincronizar") {
    auto e = dispositivos::LeerEstado();
    if (!e) return "No puedo sincronizar: " + e.error().Texto() + (e.error().Texto().ends_with('.') ? "" : ".");
    if (!e->Activa) return std::string(kSinSincronizar);
  }
  return std::nullopt;
}

std::string archivos(long long n) { return n == 1 ? "1 archivo" : comun::Formato("%lld archivos", n); }
std::string cambios(long long n) { return n == 1 ? "1 cambio" : comun::Formato("%lld cambios", n); }

namespace {

bool ConAjustesPropios() {
  const char* v = std::getenv("KOBREL_AJUSTES");
  return v != nullptr && *v != '\0';
}

std::string UltimoElemento(std::string ruta) {
  while (ruta.size() > 1 && ruta.back() == '/') ruta.pop_back();
  const auto barra = ruta.rfind('/');
  return barra == std::string::npos ? ruta : ruta.substr(barra + 1);
}

// The pass's time: "hoy a las HH:MM" when its local date is today's.
std::string Cuando(const comun::tiempo::Instante& hora) {
  const comun::tiempo::Fecha f = comun::tiempo::Partes(comun::tiempo::EnLocal(hora));
  const comun::tiempo::Fecha hoy = comun::tiempo::Partes(comun::tiempo::Ahora());
  if (f.anio == hoy.anio && f.mes == hoy.mes && f.dia == hoy.dia) {
    return comun::Formato("hoy a las %02d:%02d", f.hora, f.minuto);
  }
  return cuandoCambio(hora);
}

std::string UnidasCon(const std::vector<std::string>& v, const std::string& entre) {
  std::string r;
  for (const auto& s : v) r += (r.empty() ? "" : entre) + s;
  return r;
}

std::string Unidas(const std::vector<std::string>& v) { return UnidasCon(v, ", "); }

// The address typed in the window: the window shows the stored address
// with "xxxxx" for its password, and that mask, sent back with the same
// scheme, host and port, stands for the stored password; with another one
// the address is refused, asking for the password.
comun::Resultado<std::string> ConSuClave(const std::string& direccion) {
  auto e = dispositivos::LeerEstado();
  return almacen::ConLaClaveGuardada(direccion, e ? e->Almacen : std::string());
}

void ArrancarSiActiva() {
  auto e = dispositivos::LeerEstado();
  if (e && e->Activa) (void)arrancarSincronizacion();
}

}  // namespace

namespace {

// Where this device syncs to, and whether it stopped because the memory
// moved: said first, whatever else holds.
void lineasDeDonde(const dispositivos::Estado& estado, std::vector<std::string>& lineas) {
  const std::string f = UltimoElemento(estado.Carpeta);
  if (estado.DeSiempre) {
    lineas.push_back("Este dispositivo sincroniza tu carpeta «" + f +
                     "» con el almacén de Torvanek, en la Unión Europea.");
  } else {
    lineas.push_back("Este dispositivo sincroniza tu carpeta «" + f + "» con el almacén " +
                     almacen::SinClave(estado.Almacen) + ".");
  }
  if (estado.OtraCarpeta) {
    lineas.push_back("Está parada: tu memoria está ahora en otra carpeta. Para volver a esta, " +
                     comoSeVuelveALaCarpeta(estado.Carpeta) + "; o deja de sincronizar y actívala otra vez con la nueva.");
  }
}

// How the last pass went; a failure says whether it is tried again by
// itself, and nothing when the moved folder already said why.
void lineaDeLaUltima(const dispositivos::Estado& estado, const dispositivos::Visible& u,
                     std::vector<std::string>& lineas) {
  const std::string w = Cuando(u.Hora);
  std::string e = u.Error;
  if (e.ends_with('.')) e.pop_back();
  if (u.Bien) {
    lineas.push_back("La última vez, " + w + ", fue bien.");
  } else if (estado.OtraCarpeta) {
    // The folder line says it all.
  } else if (u.Arreglar) {
    lineas.push_back("La última vez, " + w + ", no fue bien: " + e + ".");
  } else {
    lineas.push_back("La última vez, " + w + ", no fue bien: " + e + ". Se vuelve a intentar sola.");
  }
}

// What the last pass left here: the devices, conflict copies, and what is
// not synced (too large, too deep).
void lineasDeLoQueQuedo(const dispositivos::Visible& u, std::vector<std::string>& lineas) {
  if (!u.Rehecho.empty()) lineas.push_back(u.Rehecho);
  if (!u.Dispositivos.empty()) lineas.push_back("Tus dispositivos: " + Unidas(u.Dispositivos) + ".");
  if (u.Conflictos > 0) {
    lineas.push_back("En la carpeta conflictos hay " + archivos(u.Conflictos) +
                     ": versiones que cambiaron a la vez en dos dispositivos. Míralas y bórralas cuando quieras.");
  }
  if (!u.Grandes.empty()) lineas.push_back("No se sincronizan, por grandes: " + Unidas(u.Grandes) + ".");
  if (!u.Hondas.empty()) {
    lineas.push_back("No se sincroniza lo que hay dentro de " + Unidas(u.Hondas) + ": " +
                     std::string(carpeta::kDemasiadoHonda) + " y se sincroniza.");
  }
}

// What has not reached this device from others: changes it waits on, and
// devices with no change in the store at all.
void lineasDeLoQueNoLlega(const dispositivos::Visible& u, std::vector<std::string>& lineas) {
  // From the first pass, how many; after a day, which.
  if (u.Esperando > 0 && u.Esperan.empty()) {
    lineas.push_back(u.Esperando == 1
                         ? "Espera 1 cambio de otro dispositivo que todavía no se puede leer entero en el almacén: "
                           "llega solo en cuanto se pueda leer."
                         : "Esperan " + cambios(u.Esperando) +
                               " de otro dispositivo que todavía no se pueden leer enteros en el almacén, o que se "
                               "hicieron sobre uno de ellos: llegan solos en cuanto se puedan leer.");
  }
  if (!u.Esperan.empty()) {
    lineas.push_back("Desde hace más de un día, este dispositivo espera cambios de otro que todavía no se pueden leer "
                     "en el almacén (" +
                     UnidasCon(u.Esperan, "; ") +
                     "): llegan solos en cuanto estén enteros y se puedan leer. Si no llegan, mira que ese "
                     "dispositivo siga sincronizando y que el almacén se pueda leer desde aquí.");
  }
  if (u.Faltan.empty()) return;
  std::vector<std::string> nombres;
  for (const auto& n : u.Faltan) nombres.push_back("«" + n + "»");
  std::string quienes = nombres.back();
  if (nombres.size() > 1) {
    nombres.pop_back();
    quienes = Unidas(nombres) + " y " + quienes;
  }
  const bool uno = u.Faltan.size() == 1;
  lineas.push_back("En el almacén no hay ningún cambio de " + quienes + " (alguien los quitó de allí a mano, o " +
                   (uno ? "nunca envió" : "nunca enviaron") +
                   " ninguno): lo que solo estaba en ellos no ha llegado a este dispositivo, y le llega solo en "
                   "cuanto " +
                   (uno ? quienes + " vuelva" : std::string("esos dispositivos vuelvan")) + " a sincronizar.");
}

// Changes of other devices skipped this week, damaged or with a path that
// is no good here: a note may be missing, and the person is told how to
// bring it back.
void lineasDeLoSaltado(const dispositivos::Visible& u, std::vector<std::string>& lineas) {
  if (u.Saltados > 0) {
    lineas.push_back(u.Saltados == 1
                         ? "Esta semana, 1 cambio que llegaba de otro dispositivo no se ha podido abrir: estaba dañado "
                           "en el almacén, y se ha saltado. Puede que falte una nota de ese dispositivo: si echas algo "
                           "en falta, guárdalo otra vez allí."
                         : "Esta semana, " + cambios(u.Saltados) +
                               " que llegaban de otro dispositivo no se han podido abrir: estaban dañados en el "
                               "almacén, y se han saltado. Puede que falten notas de esos dispositivos: si echas algo "
                               "en falta, guárdalo otra vez allí.");
  }
  if (u.Rechazados > 0) {
    lineas.push_back(u.Rechazados == 1
                         ? "Esta semana, 1 cambio que llegaba de otro dispositivo no se ha podido escribir aquí: su "
                           "ruta no vale en esta carpeta, y se ha saltado. Si es un archivo tuyo, cámbiale el nombre "
                           "en el dispositivo donde está."
                         : "Esta semana, " + cambios(u.Rechazados) +
                               " que llegaban de otro dispositivo no se han podido escribir aquí: sus rutas no valen "
                               "en esta carpeta, y se han saltado. Si son archivos tuyos, cámbiales el nombre en el "
                               "dispositivo donde están.");
  }
}

std::string Juntas(const std::vector<std::string>& lineas) {
  std::string r;
  for (const auto& l : lineas) r += (r.empty() ? "" : "\n") + l;
  return r;
}

}  // namespace

std::string resumen(const dispositivos::Estado& estado) {
  if (!estado.Activa) return "";
  std::vector<std::string> lineas;
  lineasDeDonde(estado, lineas);
  if (estado.Cambiando) {
    lineas.push_back(
        "Este dispositivo está cambiando el código de tu memoria. Si se corta, sigue solo en cuanto puede.");
  } else if (estado.Mudada) {
    lineas.push_back("El código de tu memoria se cambió " + cuandoCambio(*estado.Mudada) +
                     " desde otro dispositivo, y este todavía no tiene el nuevo: ya no sincroniza, ni Kobrel se pone "
                     "en sus chats. Si este dispositivo es tuyo, «Escribir las palabras nuevas». Tu carpeta sigue "
                     "entera aquí.");
    return Juntas(lineas);
  }
  if (!estado.Ultima) {
    lineas.push_back("Todavía no ha hecho ninguna pasada.");
    return Juntas(lineas);
  }
  lineaDeLaUltima(estado, *estado.Ultima, lineas);
  lineasDeLoQueQuedo(*estado.Ultima, lineas);
  lineasDeLoQueNoLlega(*estado.Ultima, lineas);
  lineasDeLoSaltado(*estado.Ultima, lineas);
  return Juntas(lineas);
}

namespace {

// What the devices window shows of this device; the stored address never
// with its password.
ventanas::LecturaDeEstado estadoDeLaVentana() {
  ventanas::LecturaDeEstado r;
  r.estado.DeSiempre = std::string(dispositivos::DireccionDeSiempre());
  auto e = dispositivos::LeerEstado();
  if (!e) {
    r.error = e.error();
    return r;
  }
  r.estado.Activa = e->Activa;
  r.estado.Almacen = almacen::SinClave(e->Almacen);
  r.estado.Cambiando = e->Cambiando;
  r.estado.Resumen = resumen(*e);
  if (e->Ultima && !e->Ultima->Rehecho.empty()) dispositivos::AvisoVisto();
  if (e->Mudada) r.estado.Mudada = cuandoCambio(*e->Mudada);
  return r;
}

// A failure of activating or joining as the window tells it: a missing
// memory folder says where it is chosen on this computer.
comun::Error comoSeDice(const comun::Error& error) {
  if (!error.Es(dispositivos::ErrSinCarpeta)) return error;
  auto a = ajustes::LeerOVacios();
  if (!a || a->Carpeta.empty()) {
    return comun::Error::Envolver("Antes hace falta la carpeta de tu memoria: " + comoSeEligeLaCarpeta() + ".", error);
  }
  return comun::Error::Envolver("Antes hace falta la carpeta de tu memoria, y no está en " + a->Carpeta +
                                    ": si se ha movido, " + comoSeVuelveALaCarpeta() + ".",
                                error);
}

// Activates sync at the typed address; a device left active by a failure
// keeps syncing, and one activated is left starting by itself.
comun::Resultado<std::string> activar(dispositivos::App& app, const comun::Contexto& ctx,
                                      const std::string& direccion) {
  auto conClave = ConSuClave(direccion);
  if (!conClave) return std::unexpected(conClave.error());
  auto p = app.Activar(ctx, *conClave);
  if (!p.resultado) {
    seguirSiQuedoActiva();
    return std::unexpected(comoSeDice(p.resultado.error()));
  }
  if (auto r = arrancarSincronizacion(); !r) {
    return std::unexpected(
        comun::Error::Envolver("está activada, pero no he podido dejarla arrancando sola: " + r.error().Texto(),
                               r.error()));
  }
  return "Activada: se han subido " + archivos(p.informe.Subidos) + ", cifrados.";
}

// Joins the vault of the typed words at the typed address, with the same
// rules as activating; says what came, what went up and what met as a
// conflict.
comun::Resultado<std::string> unirse(dispositivos::App& app, const comun::Contexto& ctx, const std::string& texto,
                                     const std::string& direccion) {
  auto conClave = ConSuClave(direccion);
  if (!conClave) return std::unexpected(conClave.error());
  auto p = app.Unirse(ctx, texto, *conClave);
  if (!p.resultado) {
    seguirSiQuedoActiva();
    return std::unexpected(comoSeDice(p.resultado.error()));
  }
  if (auto r = arrancarSincronizacion(); !r) {
    return std::unexpected(comun::Error::Envolver(
        "este dispositivo ya está en tu memoria, pero no he podido dejar la sincronización arrancando sola: " +
            r.error().Texto(),
        r.error()));
  }
  const sincronizar::Informe& i = p.informe;
  std::string s = i.Subidos > 0 ? "Este dispositivo ya está en tu memoria: han llegado " + archivos(i.Aplicados) +
                                       ", y se han subido " + archivos(i.Subidos) + " de aquí."
                                 : "Este dispositivo ya está en tu memoria: han llegado " + archivos(i.Aplicados) + ".";
  if (!i.Conflictos.empty()) {
    s += " " + archivos(static_cast<long long>(i.Conflictos.size())) +
         " chocaban con lo que ya había, y lo de aquí está en la carpeta conflictos.";
  }
  return s;
}

}  // namespace

int abrirDispositivos(const std::string& pagina) {
  // Opened at a given page, the window closes once that page's work is done.
  if (auto r = ventanas::AbrirDispositivos(dispositivosDeLaApp(pagina, !pagina.empty())); !r) {
    ventanas::AvisarQueNoSeAbrio(ventanas::NoHePodidoAbrir(kVentanaDeDispositivos, r.error()));
    return 1;
  }
  return 0;
}

ventanas::Dispositivos dispositivosDeLaApp(const std::string& pagina, bool cerrar) {
  auto app = std::make_shared<dispositivos::App>();
  app->Llavero = llavero::DelSistema();
  const comun::Contexto ctx;
  const auto palabras = [](const boveda::Codigo& c) { return c.Palabras("es"); };

  ventanas::Dispositivos t;
  t.Pagina = pagina;
  t.Cerrar = cerrar;
  if (auto a = ajustes::LeerOVacios(); a) t.Aspecto = a->Aspecto;

  t.Estado = estadoDeLaVentana;
  t.Palabras = [app, palabras]() -> comun::Resultado<ventanas::Dispositivos::Palabras12> {
    auto c = app->Codigo();
    if (!c) return std::unexpected(c.error());
    return palabras(*c);
  };
  t.Nuevo = [app, palabras]() -> comun::Resultado<ventanas::Dispositivos::Palabras12> {
    auto c = app->EmpezarDeNuevo();
    if (!c) return std::unexpected(c.error());
    return palabras(*c);
  };
  t.Enlace = [app]() -> comun::Resultado<std::string> {
    auto c = app->Codigo();
    if (!c) return std::unexpected(c.error());
    std::string almacen;
    if (auto e = dispositivos::LeerEstado(); e && !e->DeSiempre) almacen = e->Almacen;
    return c->Enlace(almacen);
  };
  t.Activar = [app, ctx](const std::string& direccion) { return activar(*app, ctx, direccion); };
  t.Unirse = [app, ctx](const std::string& texto, const std::string& direccion) {
    return unirse(*app, ctx, texto, direccion);
  };
  t.Desactivar = [app]() -> comun::Resultado<void> {
    if (!ConAjustesPropios()) {
      if (auto r = instalar::NoArrancarConLaSesion(nullptr); !r) return r;
    }
    return app->Desactivar();
  };
  t.PrepararCambio = [app, palabras]() -> comun::Resultado<ventanas::Dispositivos::Palabras12> {
    auto c = app->PrepararCambio();
    if (!c) return std::unexpected(c.error());
    return palabras(*c);
  };
  t.CancelarCambio = [app] { return app->CancelarCambio(); };
  t.CambiarCodigo = [app, ctx](const std::function<void(const std::string&)>& progreso)
      -> comun::Resultado<std::string> {
    auto r = app->CambiarCodigo(ctx, progreso);
    ArrancarSiActiva();
    if (!r) return std::unexpected(r.error());
    return "Hecho: tu memoria tiene código nuevo. Ningún otro dispositivo la sincroniza hasta que escribas en él "
           "estas palabras.";
  };
  t.Seguir = [app, ctx](const std::string& texto) -> comun::Resultado<std::string> {
    auto p = app->SeguirConPalabras(ctx, texto);
    ArrancarSiActiva();
    if (!p.resultado) return std::unexpected(p.resultado.error());
    std::string s = "Este dispositivo vuelve a estar en tu memoria, con su código nuevo.";
    if (p.informe.Subidos > 0) {
      s += " Lo que habías cambiado aquí mientras tanto ya está subido: " + archivos(p.informe.Subidos) + ".";
    }
    return s;
  };
  t.EmpezarConOtro = [app, palabras]() -> comun::Resultado<ventanas::Dispositivos::Palabras12> {
    auto c = app->EmpezarConOtroCodigo();
    if (!c) return std::unexpected(c.error());
    return palabras(*c);
  };
  return t;
}

comun::Resultado<puente::Objeto> dispositivosDelPuente(const std::string& op, const std::string& pagina) {
  if (op == "dispositivos") {
    auto e = dispositivos::LeerEstado();
    if (!e) return std::unexpected(e.error());
    comun::json::Escritor j;
    dispositivos::Escribir(j, *e);
    puente::Objeto r;
    r["sincronizacion"] = j.Resultado();
    r["resumen"] = puente::Texto(resumen(*e));
    if (e->Ultima && !e->Ultima->Rehecho.empty()) dispositivos::AvisoVisto();
    // Only a build with the maker's storage offers it: the panel says so.
    if (!dispositivos::DireccionDeSiempre().empty()) r["almacenDeSiempre"] = puente::Bool(true);
    return r;
  }
  if (op == "abrirDispositivos") {
    // The window opens in a copy of its own that tells no one: a missing
    // host is said here, on the panel's error line.
    if (auto hay = ventanas::HayAnfitrion(); !hay) {
      return comun::Falla(ventanas::NoHePodidoAbrir(kVentanaDeDispositivos, hay.error()));
    }
    auto programa = programaDeLaApp();
    if (!programa) return std::unexpected(programa.error());
    std::vector<std::string> args = {"dispositivos"};
    if (pagina == "codigo" || pagina == "unirse") args.push_back(pagina);
    args.push_back("--aparte");
    if (auto r = instalar::Lanzar(*programa, args); !r) return std::unexpected(r.error());
    return puente::Objeto{};
  }
  return comun::Falla("el puente no sabe hacer «" + op + "»");
}

}  // namespace kobrel
