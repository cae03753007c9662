/*
 * Runs windows whose interface is a script in the system's scripting host, speaking JSON lines
 * over pipes. `correrVentana` takes the window's lock, checks the cache folder, writes the script
 * there, starts the host and loops until the window ends. A reader thread turns output lines into
 * events and puts them in the `Buzon`, where functions from other threads arrive too, so callbacks
 * all run on the loop's thread. The shutdown order matters: mailbox, script input, reader,
 * process. `osascript` is the separate path for scripts that run once and return their output.
 */
#include "ventanas/guion.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <span>
#include <thread>

#include "comun/archivos.h"
#include "comun/incrustado.h"
#include "comun/json_escritor.h"
#include "comun/proceso.h"
#include "comun/rutas.h"
#include "comun/temporal.h"
#include "comun/unicode.h"
#include "instalar/instalar.h"
#include "mac/herramientas.h"
#include "ventanas/anfitrion.h"
#include "ventanas/buzon.h"
#include "ventanas/lector.h"
#include "ventanas/linea.h"
#include "ventanas/paginas.h"

extern char** environ;

namespace ventanas {

extern const std::span<const comun::Incrustado> kGuiones;

const std::string kCopiadas =
    "Copiadas. No van al portapapeles de tus otros dispositivos de Apple, y los gestores de portapapeles las ven "
    "como una contraseña.";

namespace {

std::atomic<bool> ganchos{false};

constexpr const char* kEspejo = "KOBREL_VENTANA_ESPEJO";
constexpr const char* kOrdenes = "KOBREL_VENTANA_ORDENES";

// The environment the script gets: this process's, less the test hooks when
// they are off.
std::vector<std::string> EntornoDelGuion() {
  std::vector<std::string> e;
  for (char** v = environ; v != nullptr && *v != nullptr; ++v) {
    const std::string_view par(*v);
    // The "=" is part of the comparison, so only these exact names are dropped; a longer name such
    // as KOBREL_VENTANA_ESPEJO2 would pass.
    if (!ganchos && (par.starts_with(std::string(kEspejo) + "=") || par.starts_with(std::string(kOrdenes) + "="))) {
      continue;
    }
    e.emplace_back(par);
  }
  return e;
}

// Shared between the loop and the handles given to controllers, so it can outlive `correrVentana`.
// By then the mailbox is closed and the connection has no descriptor, which makes late calls
// harmless no-ops.
class VentanaEnMarcha : public Ventana {
 public:
  VentanaEnMarcha(std::size_t sitio, int entrada) : buzon(sitio), conexion(entrada) {}
  void Enviar(const Mensaje& m) override { conexion.Escribir(LineaJSON(m)); }
  bool Poner(std::function<void()> f) override { return buzon.Poner(std::move(f)); }
  bool PonerSiCabe(std::function<void()> f) override { return buzon.PonerSiCabe(std::move(f)); }
  // The loop tests `hecho` before taking each item, so what is still queued does not run. A call
  // from another thread is noticed at the latest when the loop wakes for its one-second timer,
  // unless a callback is running.
  void Cerrar() override {
    hecho = true;
    Enviar({.Tipo = "cerrar"});
  }

  Buzon<Suceso> buzon;
  Conexion conexion;
  std::atomic<bool> hecho{false};
};

// Removes the mirror file on return, when this process took the lock.
class QuitarEspejo {
 public:
  QuitarEspejo() {
    const char* e = std::getenv(kEspejo);
    if (ganchos && e != nullptr && *e != '\0') ruta_ = e;
  }
  ~QuitarEspejo() {
    if (!ruta_.empty()) ::unlink(ruta_.c_str());
  }

 private:
  std::string ruta_;
};

}  // namespace

void UsarGanchosDePrueba(bool si) { ganchos = si; }

std::string_view guionIncrustado(std::string_view nombre) {
  return comun::BuscarIncrustado(kGuiones, nombre).value_or("");
}

std::string carpetaDeCache() { return instalar::CarpetaDeCerrojos(); }

comun::Resultado<void> prepararCache(const std::string& carpeta) {
  (void)comun::archivos::CrearCarpetas(carpeta, 0700);
  struct stat st {};
  // `lstat` looks at the link itself, so a symbolic link fails the folder test below even when its
  // target is a good folder.
  if (::lstat(carpeta.c_str(), &st) != 0) return std::unexpected(comun::ErrorDeRuta("lstat", carpeta, errno));
  // The mask 022 covers writing by group and others: 0700 and 0755 pass, 0775 and 0777 do not.
  // Reading by others is allowed.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    return comun::Falla("la carpeta " + carpeta +
                        " no es segura para los guiones de las ventanas: tiene que ser una carpeta tuya en la que "
                        "nadie más pueda escribir");
  }
  return {};
}

int intentarCerrojo(int fd) {
  // A signal may interrupt the call without deciding anything, so only EINTR is retried.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Three outcomes: lock taken (`archivo` valid, `seguir` true), held by another (`seguir` false),
// or locking impossible (`seguir` true without a file). The last lets the window open, at the
// price of not being single.
Cerrojo cerrojoDe(std::string_view nombre) {
  const std::string carpeta = carpetaDeCache();
  (void)comun::archivos::CrearCarpetas(carpeta, 0700);
  Cerrojo c;
  c.delante = comun::rutas::Unir(carpeta, std::string(nombre) + "-delante");
  const std::string ruta = comun::rutas::Unir(carpeta, std::string(nombre) + ".cerrojo");
  comun::Descriptor fd(::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valido()) return c;
  int fallo = intentarCerrojo(fd.get());
  if (fallo == EWOULDBLOCK) {
    // Another process looking whether this window is open (`abierta`) holds
    // the lock for an instant: try once more before taking it as open.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fallo = intentarCerrojo(fd.get());
  }
  // With the lock in hand no other window of this name is running, so a request still lying there
  // is a leftover. Kept, it would bring the new window to the front for no reason.
  if (fallo == 0) {
    ::unlink(c.delante.c_str());
    // Moving the descriptor out keeps the lock for as long as the returned `Cerrojo` lives. On the
    // other paths `fd` closes here.
    c.archivo = std::move(fd);
    return c;
  }
  // Only EWOULDBLOCK means that the window is open elsewhere; a file system without lock support,
  // for instance, must not keep it from opening.
  c.seguir = fallo != EWOULDBLOCK;
  return c;
}

Cerrojo unaSola() { return cerrojoDe("ventana"); }

std::string cadenaJS(std::string_view texto) { return comun::json::Citar(texto, /*escaparHTML=*/true); }

comun::Resultado<std::string> osascript(const std::string& guion, const std::vector<std::string>& argumentos) {
  comun::proceso::Orden orden;
  orden.programa = mac::Actuales().osascript;
  // The values in `argumentos` follow the script as separate arguments and are never pasted into
  // its text, so quotes or line feeds in them cannot become code.
  orden.argumentos = {"-l", "JavaScript", "-e", guion};
  orden.argumentos.insert(orden.argumentos.end(), argumentos.begin(), argumentos.end());
  auto hecho = comun::proceso::Ejecutar(orden);
  // The host that cannot start at all has no standard error to add.
  if (!hecho) return std::unexpected(hecho.error());
  if (hecho->codigo != 0) {
    const std::string_view errores = comun::unicode::Recortar(hecho->errores);
    std::string texto = "el programa de ventanas del sistema " + comun::proceso::TextoDelFin(*hecho);
    if (!errores.empty()) texto.append(": ").append(errores);
    return comun::Falla(std::move(texto));
  }
  // Only line feeds are cut, not blanks: the output may be a path, and a folder name can end in a
  // space.
  std::string salida = std::move(hecho->salida);
  while (!salida.empty() && salida.back() == '\n') salida.pop_back();
  return salida;
}

void Conexion::Escribir(const std::string& linea) {
  std::lock_guard<std::mutex> l(mu_);
  // The check and the write share the lock with `Cerrar`. Once the input is closed, the system may
  // give its number to another file, and a late line must not land there.
  if (fd_ >= 0) (void)comun::archivos::EscribirTodo(fd_, linea, "la ventana");
}

void Conexion::Cerrar(comun::proceso::Hijo& hijo) {
  std::lock_guard<std::mutex> l(mu_);
  hijo.CerrarEntrada();
  fd_ = -1;
}

// How a pipe that cannot be made starts its error (comun::ErrorDeLlamada).
const std::string kSinTuberia = "no he podido comunicarme";

comun::Resultado<std::unique_ptr<comun::proceso::Hijo>> empezarGuion(const std::string& ruta) {
  if (auto hay = HayAnfitrion(); !hay) {
    return std::unexpected(comun::Error::Envolver("no se puede abrir la ventana: " + hay.error().Texto(), hay.error()));
  }
  comun::proceso::Orden orden;
  orden.programa = mac::Actuales().osascript;
  orden.argumentos = {"-l", "JavaScript", ruta};
  orden.entorno = EntornoDelGuion();
  auto hijo = comun::proceso::Hijo::Empezar(orden);
  if (!hijo) {
    if (hijo.error().Texto().starts_with(kSinTuberia)) return std::unexpected(hijo.error());
    return std::unexpected(comun::Error::Envolver("no se puede abrir la ventana: " + hijo.error().Texto(),
                                                  hijo.error()));
  }
  return hijo;
}

void leerHastaElFin(int fd, std::size_t maximo, const std::function<void(std::string_view)>& linea,
                    const std::function<void()>& alTerminar) {
  EntradaDeDescriptor entrada(fd);
  (void)LeerLineas(entrada, maximo, linea);
  // Called before the draining, so the loop learns at once that no more events come, even if the
  // script keeps its output open.
  alTerminar();
  // After an over-long line or a read error the rest is read and dropped,
  // so a script still writing never blocks on a full pipe.
  char resto[1 << 16];
  for (;;) {
    auto r = entrada.Leer(resto, sizeof resto);
    if (!r || *r == 0) break;
  }
}

comun::Error noSeAbrio(const comun::proceso::Hecho& fin) {
  // A clean exit counts as a failure here too, because the window never got ready. It has no
  // ending worth describing, so only standard error is added.
  const bool bien = fin.codigo == 0 && fin.senal == 0;
  return comun::Error("no se puede abrir la ventana: " + (bien ? std::string() : comun::proceso::TextoDelFin(fin)) +
                      " " + std::string(comun::unicode::Recortar(fin.errores)));
}

// Blocks until the window ends. The lock is a local declared first, so it is released last, after
// the script has ended.
comun::Resultado<void> correrVentana(const Guion& g) {
  Cerrojo cerrojo = cerrojoDe(g.nombre);
  if (!cerrojo.seguir) {
    (void)comun::archivos::Escribir(cerrojo.delante, "", 0644);
    return {};
  }
  // Built only after the lock check, so a second process that merely asks for the front leaves the
  // running window's mirror alone. It is destroyed before the lock is.
  QuitarEspejo espejo;

  // The script: the look line, the title, the page script.
  const std::string carpeta = carpetaDeCache();
  if (auto r = prepararCache(carpeta); !r) return r;
  auto aspecto = AspectoDeLaVentana(carpeta, g.paleta);
  if (!aspecto) return std::unexpected(aspecto.error());
  std::string texto = std::move(*aspecto);
  // The title becomes a quoted literal, so its characters cannot end the statement. It precedes
  // the page script, which can then read it from its first line.
  if (g.conTitulo) texto += "var TITULO = " + cadenaJS(g.titulo) + ";\n";
  texto += guionIncrustado("pagina.js");
  const std::string ruta = comun::rutas::Unir(carpeta, g.archivo);
  if (auto r = comun::temporal::Reemplazar(ruta, "." + g.archivo + ".kobrel-*", texto, 1,
                                           std::chrono::milliseconds(0));
      !r) {
    return std::unexpected(r.error());
  }

  auto hijo = empezarGuion(ruta);
  if (!hijo) return std::unexpected(hijo.error());
  auto ventana = std::make_shared<VentanaEnMarcha>(g.sitio, (*hijo)->Entrada());

  // The reader: event lines handed to the loop one at a time; after the
  // loop has ended they are read and dropped to the end of the output.
  std::thread lector([&ventana, fd = (*hijo)->Salida()] {
    leerHastaElFin(fd, kLineaDePagina, [&](std::string_view linea) {
      // Lines that are not valid events are skipped. The result of `Dar` is ignored because a
      // refused event belongs to a window that has ended.
      if (auto s = LeerSuceso(linea)) (void)ventana->buzon.Dar(std::move(*s));
    }, [&] { ventana->buzon.TerminarLectura(); });
  });

  using Reloj = std::chrono::steady_clock;
  const auto segundo = std::chrono::seconds(1);
  auto proximoSegundo = Reloj::now() + segundo;
  const bool conPaso = g.cada.count() > 0;
  auto proximoPaso = Reloj::now() + g.cada;
  bool empezada = false;
  while (!ventana->hecho) {
    auto hasta = proximoSegundo;
    // Sleeps until the nearer deadline: with `cada` at 300 ms the loop wakes for that timer first
    // and for the one-second check when it is due.
    if (conPaso && proximoPaso < hasta) hasta = proximoPaso;
    auto cosa = ventana->buzon.Siguiente(hasta);
    if (std::holds_alternative<Hora>(cosa)) {
      const auto ahora = Reloj::now();
      if (ahora >= proximoSegundo) {
        // Counted from now, not from the missed deadline: after a callback that took three seconds
        // the check runs once, not three times.
        proximoSegundo = ahora + segundo;
        // Removing the file both tests for the request and consumes it, so several requests within
        // one second bring the window forward once.
        if (::unlink(cerrojo.delante.c_str()) == 0) ventana->Enviar({.Tipo = "delante"});
      }
      if (conPaso && ahora >= proximoPaso) {
        proximoPaso = ahora + g.cada;
        if (g.alPasar) g.alPasar();
      }
    } else if (auto* f = std::get_if<std::function<void()>>(&cosa)) {
      (*f)();
    } else if (auto* s = std::get_if<Suceso>(&cosa)) {
      if (s->Tipo == "cerrada") {
        ventana->hecho = true;
      } else if (s->Tipo == "lista") {
        if (g.alEstarLista) g.alEstarLista(ventana);
        // Set even without a callback: from here on the end of the script is a normal close, no
        // longer a failure to open.
        empezada = true;
      } else if (g.alSuceso) {
        g.alSuceso(*s);
      }
    } else {
      // The output ended without "cerrada", as when the script dies or sends an over-long line.
      ventana->hecho = true;
    }
  }

  // Nothing more runs or waits on this window; the script, its input
  // closed, ends, and its output is drained so it never blocks on a full
  // pipe.
  ventana->buzon.Cerrar();
  ventana->conexion.Cerrar(**hijo);
  lector.join();
  const comun::proceso::Hecho fin = (*hijo)->Esperar();
  if (!empezada) return std::unexpected(noSeAbrio(fin));
  return {};
}

namespace {

// The canvas window's drawing handle.
class LienzoDeVentana : public Lienzo {
 public:
  explicit LienzoDeVentana(std::shared_ptr<Ventana> v) : v_(std::move(v)) {}
  void Enviar(const Mensaje& m) override { v_->Enviar(m); }
  // A refused function is dropped silently, so a controller's worker may finish after the window
  // has gone.
  void EnHilo(std::function<void()> f) override { (void)v_->Poner(std::move(f)); }
  void Cerrar() override { v_->Cerrar(); }

 private:
  std::shared_ptr<Ventana> v_;
};

}  // namespace

comun::Resultado<void> AbrirLienzo(const std::string& titulo, const std::string& paleta,
                                   Controlador& controlador) {
  Guion g{.nombre = "lienzo", .archivo = "lienzo.js", .conTitulo = true, .titulo = titulo, .paleta = paleta,
          .sitio = 64};
  // Capturing `controlador` by reference is sound because `correrVentana` returns only after its
  // last callback.
  g.alEstarLista = [&](std::shared_ptr<Ventana> v) {
    controlador.Empezar(std::make_shared<LienzoDeVentana>(std::move(v)));
  };
  g.alSuceso = [&](const Suceso& s) { controlador.Atender(s); };
  return correrVentana(g);
}

}  // namespace ventanas
