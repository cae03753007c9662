// The native-messaging host: a Chromium browser starts the program with the
// extension's origin as the first argument and speaks the framed protocol on
// its standard input and output. Which extensions may start the host is the
// browser's decision, from the allowed origins of the host's manifest, so
// the origin is not examined here.
#include "cmd/kobrel/extension.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <limits>
#include <string_view>

#include "actualizar/aviso.h"
#include "ajustes/ajustes.h"
#include "cmd/kobrel/actualizacion.h"
#include "cmd/kobrel/dispositivos.h"
#include "cmd/kobrel/lado.h"
#include "cmd/kobrel/listo.h"
#include "cmd/kobrel/preferencias.h"
#include "cmd/kobrel/programas.h"
#include "cmd/kobrel/sincronizar.h"
#include "comun/proceso.h"
#include "dispositivos/dispositivos.h"
#include "instalar/instalar.h"
#include "puente/mensaje.h"
#include "puente/sesion.h"
#include "ventanas/dialogos.h"

namespace kobrel {
namespace {

constexpr std::string_view kVentanaPadre = "--parent-window=";

// An unsigned decimal 64-bit number, digits only, as the start reads it:
// anything else gives 0, a number too large for 64 bits the largest value.
std::uint64_t NumeroSinSigno(std::string_view s) {
  if (s.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::numeric_limits<std::uint64_t>::max();
    n = n * 10 + d;
  }
  return n;
}

// The protocol's streams, moved off descriptors 0 and 1: a child process
// started by anything in this process inherits /dev/null there instead, and
// nothing written to standard output by mistake can break a frame.
struct Flujos {
  int entrada = 0;
  int salida = 1;
};

Flujos ApartarFlujos() {
  Flujos f;
  const int entrada = fcntl(0, F_DUPFD_CLOEXEC, 3);
  const int salida = fcntl(1, F_DUPFD_CLOEXEC, 3);
  const int nulo = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (entrada < 0 || salida < 0 || nulo < 0) {
    if (entrada >= 0) close(entrada);
    if (salida >= 0) close(salida);
    if (nulo >= 0) close(nulo);
    return f;
  }
  dup2(nulo, 0);
  dup2(nulo, 1);
  close(nulo);
  f.entrada = entrada;
  f.salida = salida;
  return f;
}

constexpr char kPreguntaDeLaCarpeta[] = "Elige la carpeta de tu memoria";

// Sends a health notice, unless the person turned them off in the chat
// preferences (read at every notice, as they may change while the bridge runs).
comun::Resultado<void> avisar(const std::string& direccion, const puente::AvisoDeSalud& a) {
  auto ajustes = ajustes::Leer();
  if (!ajustes) return std::unexpected(ajustes.error());
  if (ajustes->Chats && ajustes->Chats->AvisarSalud == false) {
    return comun::Falla("esta app no manda avisos de salud");
  }
  return actualizar::Avisar({}, direccion,
                            {.web = a.Web, .que = a.Que, .configuracion = a.Configuracion,
                             .app = std::string(version), .extension = a.Extension, .huella = a.Huella});
}

}  // namespace

std::uint64_t ventanaPadre(const Argumentos& args) {
  std::uint64_t ventana = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a.starts_with(kVentanaPadre)) ventana = NumeroSinSigno(a.substr(kVentanaPadre.size()));
  }
  return ventana;
}

Puente opcionesDelPuente(std::function<std::uint64_t()> ventana) {
  Puente p;
  p.opciones.Version = std::string(version);
  p.opciones.Elegir = [ventana](const std::string& actual) -> comun::Resultado<puente::Eleccion> {
    // The number only travels as far as the picker, which has no use for it here.
    const auto padre = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(ventana()));
    auto c = ventanas::ElegirCarpeta(padre, kPreguntaDeLaCarpeta, actual);
    if (!c) return std::unexpected(c.error());
    return puente::Eleccion{.carpeta = c->ruta, .elegida = c->elegida};
  };
  p.opciones.Programas = programasDelPuente;
  p.opciones.Aspecto = guardarAspecto;
  p.opciones.Preferencias = preferencias;
  if (std::string avisos = actualizar::DireccionDeAvisos(version); !avisos.empty()) {
    p.opciones.Avisar = [avisos](const puente::AvisoDeSalud& a) { return avisar(avisos, a); };
  }
  p.opciones.Listo = listoDelPuente;
  p.opciones.Contacto = apuntarContacto;
  p.opciones.Informe = apuntarInforme;
  p.opciones.Encargo = tomarEncargo;
  p.opciones.Dispositivos = dispositivosDelPuente;
  p.opciones.AlmacenDeSiempre = !dispositivos::DireccionDeSiempre().empty();
  // The closing waits while a check saves its state and while a new program
  // is being put in place; a download still running ends with the process.
  const std::shared_ptr<actualizar::Actualizador> actualizador = actualizadorDelPuente(p.opciones);
  // The installed program gives the device its code and a syncing device
  // its background process.
  if (auto programa = comun::proceso::EsteEjecutable(); programa && instalar::Instalada(*programa)) {
    alArrancarElPuente();
  }
  const std::shared_ptr<actualizar::Webs> webs = configuracionDeLasWebs(p.opciones);
  // ...and a site-configuration fetch, also one started aside, whole.
  p.cerrar = [actualizador, webs] {
    if (actualizador) {
      (void)actualizador->Ver();
      actualizador->EsperarCambio();
    }
    if (webs) webs->Esperar();
  };
  return p;
}

int puenteDeChrome(const Argumentos& args) {
  const std::uint64_t ventana = ventanaPadre(args);
  Puente p = opcionesDelPuente([ventana] { return ventana; });
  const Flujos flujos = ApartarFlujos();
  puente::EntradaDeDescriptor entrada(flujos.entrada);
  puente::SalidaDeDescriptor salida(flujos.salida);
  auto r = puente::Servir(entrada, salida, p.opciones);
  p.cerrar();
  if (!r) {
    std::cerr << r.error().Texto() << "\n" << std::flush;
    return 1;
  }
  return 0;
}

}  // namespace kobrel
