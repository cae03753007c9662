// kobrel-prueba tus-dispositivos [codigo|unirse]: the devices window over a
// table kept in this process's memory, for the window's own tests: the
// device starts without syncing, with one vault code made at random; the
// storage's default address is the build's. Activating, joining, leaving,
// the code change and the rest change only that memory.
#include <csignal>
#include <mutex>
#include <optional>
#include <random>
#include <ostream>

#include "boveda/codigo.h"
#include "cmd/prueba/ordenes.h"
#include "dispositivos/dispositivos.h"
#include "ventanas/guion.h"
#include "ventanas/ventana_de_dispositivos.h"

namespace prueba {

namespace {

// Each byte takes the low 8 bits of a fresh draw, so a run's code cannot be known beforehand: a
// test has to read the words from the window rather than expect fixed ones.
boveda::Codigo Azar() {
  std::random_device azar;
  boveda::Codigo c;
  for (auto& b : c.bytes) b = static_cast<std::uint8_t>(azar());
  return c;
}

// The device as the table sees it; operations come from the window's thread
// and from its background jobs.
struct Memoria {
  // Guards the four fields that change: activa, almacen, codigo and nuevo. It is not recursive, so
  // nothing may call Activar while holding it.
  std::mutex mu;
  bool activa = false;
  std::string almacen;
  boveda::Codigo codigo = Azar();
  // A code prepared to replace codigo but not yet in force; empty when no change is under way.
  std::optional<boveda::Codigo> nuevo;
  const std::string deSiempre{dispositivos::DireccionDeSiempre()};

  comun::Resultado<std::string> Activar(const std::string& direccion) {
    std::lock_guard<std::mutex> l(mu);
    // Checked before anything is written, so a refused activation leaves activa and almacen as
    // they were.
    if (direccion.empty() && deSiempre.empty()) return comun::Falla("La dirección del almacén empieza por https://.");
    activa = true;
    almacen = direccion.empty() ? deSiempre : direccion;
    return std::string("Activada en la memoria de la prueba.");
  }
};

// Every operation captures its own copy of the shared pointer, so the memory lives as long as any
// of them does, even after the caller has dropped its own.
ventanas::Dispositivos Tabla(std::shared_ptr<Memoria> m, std::string pagina) {
  using Palabras12 = ventanas::Dispositivos::Palabras12;
  ventanas::Dispositivos d;
  d.Pagina = pagina;
  d.Cerrar = !pagina.empty();
  d.Estado = [m] {
    std::lock_guard<std::mutex> l(m->mu);
    ventanas::EstadoDeDispositivos e{.Activa = m->activa, .DeSiempre = m->deSiempre, .Almacen = m->almacen};
    if (m->activa) e.Resumen = "Este dispositivo sincroniza tu carpeta «memoria» con el almacén " + m->almacen + ".";
    // Desactivar leaves nuevo in place, so a prepared change is hidden while the device is
    // inactive and shows again once it is activated.
    e.Cambiando = m->nuevo.has_value() && m->activa;
    return ventanas::LecturaDeEstado{e, std::nullopt};
  };
  d.Palabras = [m]() -> comun::Resultado<Palabras12> {
    std::lock_guard<std::mutex> l(m->mu);
    return m->codigo.Palabras("es");
  };
  d.Enlace = [m]() -> comun::Resultado<std::string> {
    std::lock_guard<std::mutex> l(m->mu);
    // The default address is passed as an empty string; only a different one is handed over to go
    // with the code.
    return m->codigo.Enlace(m->almacen == m->deSiempre ? "" : m->almacen);
  };
  d.Activar = [m](const std::string& a) { return m->Activar(a); };
  d.Unirse = [m](const std::string& palabras, const std::string& a) -> comun::Resultado<std::string> {
    auto c = boveda::DesdePalabras(palabras);
    if (!c) return std::unexpected(c.error());
    {
      // This inner block releases the lock before Activar takes the same mutex; holding it through
      // the call would deadlock.
      std::lock_guard<std::mutex> l(m->mu);
      m->codigo = *c;
    }
    return m->Activar(a);
  };
  d.Desactivar = [m]() -> comun::Resultado<void> {
    std::lock_guard<std::mutex> l(m->mu);
    m->activa = false;
    return {};
  };
  d.Nuevo = [m]() -> comun::Resultado<Palabras12> {
    std::lock_guard<std::mutex> l(m->mu);
    m->codigo = Azar();
    return m->codigo.Palabras("es");
  };
  d.PrepararCambio = [m]() -> comun::Resultado<Palabras12> {
    std::lock_guard<std::mutex> l(m->mu);
    // Asking again gives the same words until the change is cancelled or carried out, so words
    // already written down stay valid.
    if (!m->nuevo) m->nuevo = Azar();
    return m->nuevo->Palabras("es");
  };
  d.CancelarCambio = [m]() -> comun::Resultado<void> {
    std::lock_guard<std::mutex> l(m->mu);
    m->nuevo.reset();
    return {};
  };
  d.CambiarCodigo = [m](const std::function<void(const std::string&)>& progreso) -> comun::Resultado<std::string> {
    // Called before locking, so a callback that reads the state cannot block on this mutex.
    progreso("Cambiando el código en la memoria de la prueba…");
    std::lock_guard<std::mutex> l(m->mu);
    if (!m->nuevo) return comun::Falla("no hay ningún código nuevo preparado");
    m->codigo = *m->nuevo;
    m->nuevo.reset();
    return std::string("Código cambiado en la memoria de la prueba.");
  };
  d.Seguir = [m](const std::string& palabras) -> comun::Resultado<std::string> {
    auto c = boveda::DesdePalabras(palabras);
    if (!c) return std::unexpected(c.error());
    std::lock_guard<std::mutex> l(m->mu);
    m->codigo = *c;
    // Unlike Unirse, this takes no address: almacen keeps whatever the last activation left there.
    m->activa = true;
    return std::string("Seguida en la memoria de la prueba.");
  };
  d.EmpezarConOtro = [m]() -> comun::Resultado<Palabras12> {
    std::lock_guard<std::mutex> l(m->mu);
    m->activa = false;
    m->codigo = Azar();
    return m->codigo.Palabras("es");
  };
  return d;
}

}  // namespace

int tusDispositivos(Argumentos args, std::istream&, std::ostream&, std::ostream& errores) {
  if (args.size() > 1 || (args.size() == 1 && args[0] != "codigo" && args[0] != "unirse")) {
    errores << "Uso: kobrel-prueba tus-dispositivos [codigo|unirse]\n";
    return 2;
  }
  // Writing to a pipe whose reader has gone then fails with EPIPE instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  ventanas::UsarGanchosDePrueba(true);
  auto r = ventanas::AbrirDispositivos(Tabla(std::make_shared<Memoria>(), args.empty() ? "" : args[0]));
  if (!r) {
    errores << r.error().Texto() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace prueba
