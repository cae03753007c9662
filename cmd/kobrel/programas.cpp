// The MCP server command (`kobrel mcp`), its providers, and the
// session-start text (`kobrel perfil`).
#include <sys/stat.h>

#include <iostream>
#include <string>

#include "ajustes/ajustes.h"
#include "cmd/kobrel/kobrel.h"
#include "cmd/kobrel/programas.h"
#include "comun/tiempo.h"
#include "mcp/alempezar.h"
#include "mcp/mcp.h"

namespace kobrel {

namespace {

constexpr std::size_t kLimiteAlEmpezar = 9000;

std::string hoy() { return comun::tiempo::Dia(comun::tiempo::Ahora()); }

mcp::Opciones opciones() {
  mcp::Opciones o;
  o.Version = std::string(version);
  o.Carpeta = carpetaDeLaMemoria;
  o.Idioma = idioma;
  o.Hoy = hoy;
  return o;
}

}  // namespace

comun::Resultado<std::string> carpetaDeLaMemoria() {
  auto a = ajustes::Leer();
  if (!a) return std::unexpected(a.error());
  if (a->Carpeta.empty()) {
    return comun::Falla(
        "Kobrel todavía no tiene la carpeta de la memoria: se elige en el panel de Kobrel, en Chrome.");
  }
  struct stat st;
  if (::stat(a->Carpeta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return comun::Falla("No encuentro la carpeta de Kobrel en " + a->Carpeta +
                        ": si se ha movido, elígela otra vez en el panel de Kobrel.");
  }
  return a->Carpeta;
}

std::string idioma() {
  auto a = ajustes::Leer();
  return a && a->Idioma == "en" ? "en" : "es";
}

int servirMCP() {
  mcp::EntradaDeDescriptor entrada(0, "/dev/stdin");
  mcp::SalidaDeDescriptor salida(1, "/dev/stdout");
  if (auto r = mcp::Servir(entrada, salida, opciones()); !r) {
    std::cerr << r.error().Texto() << '\n';
    return 1;
  }
  return 0;
}

int perfilAlEmpezar(std::ostream& salida) {
  salida << mcp::AlEmpezar(opciones(), kLimiteAlEmpezar);
  salida.flush();
  return 0;
}

}  // namespace kobrel
