/*
 * Runs a web window as a child script and drives it from the calling thread. AbrirWeb writes
 * web.js with its configuration in front, starts it, and has a reader thread turn its output lines
 * into events in a mailbox. The loop takes those events, functions posted through EnHilo, and a
 * tick about once a second on which MirarPeticiones looks for request files. Commands go the other
 * way as JSON lines through the connection. Mailbox, connection and the hecho flag are shared
 * through WebEnMarcha, and the loop ends once hecho is set.
 */
#include "ventanas/web.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <variant>

#include "comun/archivos.h"
#include "comun/json_escritor.h"
#include "comun/rutas.h"
#include "comun/temporal.h"
#include "ventanas/buzon.h"
#include "ventanas/guion.h"
#include "ventanas/lector.h"
#include "ventanas/linea.h"
#include "ventanas/registros.h"

namespace ventanas {

namespace {

constexpr std::size_t kSitioWeb = 64;

// One line down: "tipo" and at most one other key, written in alphabetical
// order so "json" and "texto" come before "tipo".
std::string LineaAbajo(std::string_view tipo, std::string_view clave = {}, std::string_view valor = {}) {
  // LineaAbajo("enviar", "json", "{}") builds {"json":"{}","tipo":"enviar"}: the JSON travels as a
  // string, not as a nested object.
  comun::json::Escritor e;
  e.Objeto();
  if (!clave.empty()) e.Clave(clave).Texto(valor);
  e.Clave("tipo").Texto(tipo);
  e.FinObjeto();
  return LineaJSON(e.Resultado());
}

// The functions of ControlWeb capture this by shared_ptr, so a control kept after AbrirWeb returns
// still refers to a live object.
struct WebEnMarcha {
  explicit WebEnMarcha(int entrada) : buzon(kSitioWeb), conexion(entrada) {}
  void Cerrar() {
    // Setting the flag does not wake the mailbox; the loop sees it when Siguiente next returns. It
    // is atomic because a control may be used from another thread.
    hecho = true;
    conexion.Escribir(LineaAbajo("cerrar"));
  }

  Buzon<suceso> buzon;
  Conexion conexion;
  std::atomic<bool> hecho{false};
};

ControlWeb ControlDe(const std::shared_ptr<WebEnMarcha>& w) {
  ControlWeb c;
  c.Enviar = [w](const std::string& json) { w->conexion.Escribir(LineaAbajo("enviar", "json", json)); };
  c.EnHilo = [w](std::function<void()> f) { (void)w->buzon.Poner(std::move(f)); };
  c.Cerrar = [w] { w->Cerrar(); };
  c.Delante = [w] { w->conexion.Escribir(LineaAbajo("delante")); };
  c.Copiar = [w](const std::string& texto) -> comun::Resultado<void> {
    // Success here means that the line was handed to the connection; no answer from the script is
    // awaited.
    w->conexion.Escribir(LineaAbajo("copiar", "texto", texto));
    return {};
  };
  c.Ventana = 0;
  return c;
}

std::string Peticion(const std::string& carpeta, std::string_view nombre, std::string_view que) {
  return comun::rutas::Unir(carpeta, std::string(nombre) + std::string(que));
}

// The three request files, in their order.
void MirarPeticiones(const OpcionesWeb& o, const std::string& carpeta, const ControlWeb& control) {
  // unlink both tests for the file and consumes it, so one request acts once.
  if (::unlink(Peticion(carpeta, o.Nombre, "-delante").c_str()) == 0) control.Delante();
  const std::string llamada = Peticion(carpeta, o.Nombre, "-llamada");
  if (auto texto = comun::archivos::Leer(llamada, kLineaDeLaApp)) {
    ::unlink(llamada.c_str());
    // The file is already gone, so a call written while AlLlamar runs stays for the next look.
    if (o.AlLlamar) o.AlLlamar(*texto);
    control.Delante();
  } else {
    // There but unreadable (too big to be a call, say): it would be looked
    // at every second for ever.
    struct stat st {};
    // lstat judges a link itself, not its target. A directory is left alone.
    if (::lstat(llamada.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(llamada.c_str());
  }
  // Comes last, so a call found in the same look is delivered before closing.
  if (::unlink(Peticion(carpeta, o.Nombre, "-cerrar").c_str()) == 0) control.Cerrar();
}

}  // namespace

// Builds the JavaScript line that AbrirWeb puts before the script's own text; any Depuracion above
// 0 becomes true.
comun::Resultado<std::string> configuracionWeb(const OpcionesWeb& o) {
  comun::json::Escritor e;
  e.Objeto();
  e.Clave("alto").Entero(o.Alto);
  e.Clave("ancho").Entero(o.Ancho);
  e.Clave("carpeta").Texto(o.Carpeta);
  e.Clave("depurar").Bool(o.Depuracion > 0);
  e.Clave("fondo").Texto(o.Fondo);
  e.Clave("pagina").Texto(o.Pagina);
  e.Clave("titulo").Texto(o.Titulo);
  e.FinObjeto();
  return "var CONFIG = " + e.Tomar() + ";\n";
}

comun::Resultado<void> AbrirWeb(OpcionesWeb o) {
  Cerrojo cerrojo = cerrojoDe(o.Nombre);
  // Without the lock, the file at cerrojo.delante asks the window already open to come to the
  // front, and this call reports success.
  if (!cerrojo.seguir) {
    (void)comun::archivos::Escribir(cerrojo.delante, "", 0644);
    return {};
  }
  // Call and close requests left from earlier would otherwise be acted on at the first tick.
  const std::string carpeta = carpetaDeCache();
  ::unlink(Peticion(carpeta, o.Nombre, "-llamada").c_str());
  ::unlink(Peticion(carpeta, o.Nombre, "-cerrar").c_str());

  auto config = configuracionWeb(o);
  if (!config) return std::unexpected(config.error());
  if (auto r = prepararCache(carpeta); !r) return r;
  const std::string ruta = comun::rutas::Unir(carpeta, "web.js");
  if (auto r = comun::temporal::Reemplazar(ruta, ".web.js.kobrel-*", *config + std::string(guionIncrustado("web.js")),
                                           1, std::chrono::milliseconds(0));
      !r) {
    return std::unexpected(r.error());
  }
  (void)::chmod(ruta.c_str(), 0644);

  auto hijo = empezarGuion(ruta);
  if (!hijo) return std::unexpected(hijo.error());
  auto web = std::make_shared<WebEnMarcha>((*hijo)->Entrada());
  const ControlWeb control = ControlDe(web);

  // The thread uses web by reference, which holds because it is joined before web goes. No return
  // may be added between here and the join: destroying a joinable std::thread ends the program.
  // Lines that LeerSucesoWeb refuses are dropped.
  std::thread lector([&web, fd = (*hijo)->Salida()] {
    leerHastaElFin(fd, kLineaDeLaApp, [&](std::string_view linea) {
      if (auto s = LeerSucesoWeb(linea)) (void)web->buzon.Dar(std::move(*s));
    }, [&] { web->buzon.TerminarLectura(); });
  });

  using Reloj = std::chrono::steady_clock;
  auto proximoSegundo = Reloj::now() + std::chrono::seconds(1);
  bool empezada = false;
  while (!web->hecho) {
    auto cosa = web->buzon.Siguiente(proximoSegundo);
    if (std::holds_alternative<Hora>(cosa)) {
      // Counted from now, not from the old deadline, so a long callback is not followed by a burst
      // of late looks. Other items leave the deadline alone, so steady events do not push it back.
      proximoSegundo = Reloj::now() + std::chrono::seconds(1);
      MirarPeticiones(o, carpeta, control);
    } else if (auto* f = std::get_if<std::function<void()>>(&cosa)) {
      (*f)();
    } else if (auto* s = std::get_if<suceso>(&cosa)) {
      if (s->Tipo == "lista") {
        empezada = true;
        if (o.Empezar) o.Empezar(control);
      } else if (s->Tipo == "mensaje") {
        if (o.AlMensaje) o.AlMensaje(s->Texto);
      } else if (s->Tipo == "cerrarPedido") {
        // Without a SePuedeCerrar callback the request to close is granted.
        if (!o.SePuedeCerrar || o.SePuedeCerrar()) control.Cerrar();
      } else if (s->Tipo == "cerrada") {
        web->hecho = true;
      }
    } else {
      web->hecho = true;
    }
  }

  // Nothing more runs or waits on this window; the script, its input
  // closed, ends, and its output is drained to its end.
  web->buzon.Cerrar();
  web->conexion.Cerrar(**hijo);
  lector.join();
  const comun::proceso::Hecho fin = (*hijo)->Esperar();
  // Without a "lista" event the call fails, with an error built from how the process ended; once
  // one has come, it returns success however the script ended.
  if (!empezada) return std::unexpected(noSeAbrio(fin));
  return {};
}

}  // namespace ventanas
