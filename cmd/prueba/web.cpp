// kobrel-prueba web <carpeta> <pagina> [--no-cerrar]: an app window named
// "prueba-web" serving <carpeta>, with a test host that hands every message
// of the page back to it through Enviar; with --no-cerrar it refuses every
// close the person asks for. Each thing the host is told is printed as one
// JSON line: {"empezar":true}, {"mensaje":text}, {"llamada":text},
// {"cerrarPedido":answer}.
// kobrel-prueba cerrar <nombre>: asks the open window of that name to close.
#include <csignal>
#include <mutex>
#include <ostream>

#include "cmd/prueba/ordenes.h"
#include "comun/json_escritor.h"
#include "ventanas/guion.h"
#include "ventanas/web.h"

namespace prueba {

namespace {

void Decir(std::ostream& salida, std::string_view clave, std::string_view texto) {
  comun::json::Escritor e;
  e.Objeto().Clave(clave).Texto(texto).FinObjeto();
  salida << e.Resultado() << "\n" << std::flush;
}

void Decir(std::ostream& salida, std::string_view clave, bool si) {
  comun::json::Escritor e;
  e.Objeto().Clave(clave).Bool(si).FinObjeto();
  salida << e.Resultado() << "\n" << std::flush;
}

}  // namespace

int web(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  const bool noCerrar = args.size() == 3 && args[2] == "--no-cerrar";
  if (args.size() != 2 && !noCerrar) {
    errores << "Uso: kobrel-prueba web <carpeta> <pagina> [--no-cerrar]\n";
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  ventanas::ControlWeb control;
  ventanas::OpcionesWeb o{.Nombre = "prueba-web",
                          .Titulo = "Kobrel",
                          .Carpeta = args[0],
                          .Pagina = args[1],
                          .Ancho = 1000,
                          .Alto = 700,
                          .Fondo = "#101418"};
  o.Empezar = [&](ventanas::ControlWeb c) {
    control = std::move(c);
    Decir(salida, "empezar", true);
  };
  o.AlMensaje = [&](const std::string& t) {
    Decir(salida, "mensaje", t);
    if (control.Enviar) control.Enviar(t);
  };
  o.AlLlamar = [&](const std::string& t) { Decir(salida, "llamada", t); };
  o.SePuedeCerrar = [&] {
    Decir(salida, "cerrarPedido", !noCerrar);
    return !noCerrar;
  };
  auto r = ventanas::AbrirWeb(std::move(o));
  if (!r) {
    errores << r.error().Texto() << "\n";
    return 1;
  }
  return 0;
}

int cerrar(Argumentos args, std::istream&, std::ostream&, std::ostream& errores) {
  if (args.size() != 1) {
    errores << "Uso: kobrel-prueba cerrar <nombre>\n";
    return 2;
  }
  ventanas::CerrarAbierta(args[0]);
  return 0;
}

}  // namespace prueba
