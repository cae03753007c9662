// The command table of the command-line tool.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <ostream>

#include "ajustes/ajustes.h"
#include "cmd/kobrel/kobrel.h"
#include "comun/casa.h"
#include "comun/incrustado.h"
#include "comun/palabras.h"

namespace kobrel {

extern const std::span<const comun::Incrustado> kUso;

std::string_view uso() { return kUso.front().contenido; }

std::optional<comun::Error> sinCasa() {
  auto ruta = ajustes::Ruta();
  if (!ruta) return ruta.error();
  const auto puesta = [](const char* v) { return std::getenv(v) != nullptr && *std::getenv(v) != '\0'; };
  if (puesta("KOBREL_AJUSTES") || puesta("KOBREL_CASA")) return std::nullopt;
  if (auto casa = comun::CasaQueHay(); !casa) return casa.error();
  return std::nullopt;
}

bool esUnaTerminal(const std::ostream& salida) { return &salida == &std::cout && ::isatty(STDOUT_FILENO) == 1; }

int ejecutar(const Argumentos& args, std::ostream& salida, std::ostream& errores) {
  const auto malUso = [&] {
    errores << uso();
    return 2;
  };
  if (args.empty()) return malUso();
  const std::string& orden = args[0];
  const std::size_t resto = args.size() - 1;

  if (orden == "-h" || orden == "/?" || orden == "ayuda" || orden == "--help") {
    salida << uso();
    return 0;
  }
  if (orden == "comprobar") {
    if (resto != 1) return malUso();
    return comprobar(args[1], salida, errores);
  }
  if (orden == "listo") {
    if (resto > 1 || (resto == 1 && args[1] != "--ver")) return malUso();
    return listoDesdeConsola(args, salida, errores);
  }
  if (orden == "cowork") {
    if (resto != 1) return malUso();
    return pluginDeCowork(args[1], salida, errores);
  }
  if (orden == "perfil") {
    if (resto != 0) return malUso();
    // Without a home there is no memory to give: a failure, said as one.
    if (auto falta = sinCasa()) {
      errores << comun::Oracion(falta->Texto()) << '\n';
      return 1;
    }
    return perfilAlEmpezar(salida, esUnaTerminal(salida));
  }
  if (orden == "version") {
    if (resto != 0) return malUso();
    salida << version << '\n';
    return 0;
  }
  if (orden == "instalar") {
    if (resto > 1 || (resto == 1 && args[1] != "--sin-tienda")) return malUso();
    return instalarApp(resto == 1, false, salida, errores);
  }
  if (orden == "programas" || orden == "conectar" || orden == "desconectar") {
    return programasDesdeConsola(args, salida, errores);
  }
  if (orden == "desinstalar") {
    if (resto != 0) return malUso();
    return desinstalarApp(false, salida, errores);
  }
  // The roles the start-up runs reach the table only with arguments they
  // do not take.
  if (orden == "mcp" || orden == "ventana" || orden == "dispositivos" || orden == "sincronizar") return malUso();
  errores << "No conozco «" << orden << "».\n\n" << uso();
  return 2;
}

}  // namespace kobrel
