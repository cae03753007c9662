// The MCP server command (`kobrel mcp`), its providers, and the
// session-start text (`kobrel perfil`); the AI-program commands
// (`kobrel programas`, `kobrel conectar`, `kobrel desconectar`) and the
// program path they write into other programs' files.
#include <sys/stat.h>

#include <iostream>
#include <string>

#include "ajustes/ajustes.h"
#include "cmd/kobrel/aqui.h"
#include "cmd/kobrel/kobrel.h"
#include "cmd/kobrel/listo.h"
#include "cmd/kobrel/programas.h"
#include "comun/palabras.h"
#include "comun/proceso.h"
#include "comun/rutas.h"
#include "comun/tiempo.h"
#include "comun/unicode.h"
#include "conectar/conectar.h"
#include "instalar/instalar.h"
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
  o.DondeEntrevista = dondeEntrevista();
  return o;
}

}  // namespace

comun::Resultado<std::string> carpetaDeLaMemoria() {
  auto a = ajustes::Leer();
  // The AI program shows the text as it comes: a sentence like the others.
  if (!a) {
    return std::unexpected(comun::Error::Envolver(ajustesQueNoSeLeen(a.error()), a.error()));
  }
  if (a->Carpeta.empty()) {
    return comun::Falla("Kobrel todavía no tiene la carpeta de la memoria: " + comoSeEligeLaCarpeta() + ".");
  }
  struct stat st;
  if (::stat(a->Carpeta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return comun::Falla("No encuentro la carpeta de Kobrel en " + a->Carpeta +
                        ": si se ha movido, " + comoSeVuelveALaCarpeta() + ".");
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

int perfilAlEmpezar(std::ostream& salida, bool aUnaPersona) {
  salida << mcp::AlEmpezar(opciones(), kLimiteAlEmpezar);
  // The hooks take the text byte for byte; a person at a terminal gets the
  // prompt back on a line of its own.
  if (aUnaPersona) salida << '\n';
  salida.flush();
  return 0;
}

// --- AI programs --------------------------------------------------------------

namespace {

// `texto` padded with spaces to `ancho` characters (code points).
std::string relleno(const std::string& texto, std::size_t ancho) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < texto.size();) {
    comun::unicode::Decodificar(texto, i);
    ++n;
  }
  return n >= ancho ? texto : texto + std::string(ancho - n, ' ');
}

std::string estadoDe(const conectar::Programa& p) {
  if (!p.Problema.empty()) return "no se puede conectar";  // the sentence goes below the line
  if (p.Conectado && p.AlDia) return "conectado";
  if (p.Conectado) {
    return "conectado, con lo de una versión anterior: «kobrel conectar " + p.Clave + "» lo pone al día";
  }
  if (p.Instalado) return "sin conectar";
  return "no lo veo instalado";
}

}  // namespace

comun::Resultado<std::string> programaParaConectar() {
  auto propio = comun::proceso::EsteEjecutable();
  if (!propio) return std::unexpected(propio.error());
  const char* casa = std::getenv("KOBREL_CASA");
  if (instalar::Instalada(*propio) || (casa && *casa)) return comun::rutas::Abs(*propio);
  if (auto carpeta = instalar::Dir()) {
    const std::string instalada = comun::rutas::Unir(*carpeta, "kobrel");
    struct stat st;
    if (::stat(instalada.c_str(), &st) == 0) return instalada;
  }
  return *propio;
}

comun::Resultado<conectar::Entorno> entornoReal() {
  auto programa = programaParaConectar();
  if (!programa) return std::unexpected(programa.error());
  auto copias = ajustes::Copias();
  if (!copias) return std::unexpected(copias.error());
  return conectar::EntornoReal(*programa, *copias);
}

void imprimirCambios(std::ostream& salida, const std::vector<conectar::Cambio>& cambios) {
  for (const auto& c : cambios) {
    salida << "\n" << c.Archivo << " (" << c.Que << (c.Donde.empty() ? "" : ", " + c.Donde) << ")\n";
    if (c.Texto.empty()) continue;
    salida << "    ";
    for (char ch : c.Texto) {
      salida << ch;
      if (ch == '\n') salida << "    ";
    }
    salida << '\n';
  }
}

// What was done and the backups made; the restart hint only when all went
// well, since after a failure the program is not as it should be.
void imprimirHecho(std::ostream& salida, const conectar::Hecho& hecho, bool bien) {
  if (hecho.Cambios.empty()) return;
  imprimirCambios(salida, hecho.Cambios);
  if (!hecho.Copias.empty()) {
    salida << "\nCopias de cómo estaban:\n";
    for (const auto& c : hecho.Copias) salida << "    " << c << '\n';
  }
  if (bien) salida << '\n' << hecho.Reiniciar << '\n';
}

namespace {

// A failure as the person reads it: each of its lines one sentence.
void imprimirFallo(std::ostream& errores, const comun::Error& e) {
  const std::string& t = e.Texto();
  for (std::size_t i = 0; i <= t.size();) {
    std::size_t fin = t.find('\n', i);
    if (fin == std::string::npos) fin = t.size();
    if (fin > i) errores << comun::Oracion(std::string_view(t).substr(i, fin - i)) << '\n';
    i = fin + 1;
  }
}

// The display name of `clave`, for the sentences about it.
std::string nombreDe(const std::string& clave) {
  auto d = conectar::buscarDefinicion(clave);
  return d ? (*d)->nombre : clave;
}

}  // namespace

int programasDesdeConsola(const Argumentos& args, std::ostream& salida, std::ostream& errores) {
  auto e = entornoReal();
  if (!e) {
    imprimirFallo(errores, e.error());
    return 1;
  }
  const auto malUso = [&] {
    errores << uso();
    return 2;
  };
  if (args.empty()) return malUso();
  const std::string lengua = idioma();
  const std::string& orden = args[0];
  if (orden == "programas") {
    if (args.size() != 1) return malUso();
    for (const auto& p : conectar::Programas(*e, lengua)) {
      salida << "  " << relleno(p.Nombre, 15) << ' ' << relleno(p.Clave, 14) << ' ' << estadoDe(p) << '\n';
      if (!p.Problema.empty()) salida << std::string(33, ' ') << comun::Oracion(p.Problema) << '\n';
    }
    return 0;
  }
  const std::string nadaQueCambiar = " ya está conectado y al día: no hay nada que cambiar.";
  if (orden == "conectar" && args.size() == 3) {
    if (args[2] != "--ver") return malUso();
    auto cambios = conectar::Vista(*e, args[1], lengua);
    if (!cambios) {
      imprimirFallo(errores, cambios.error());
      return 1;
    }
    if (cambios->empty()) {
      salida << nombreDe(args[1]) << nadaQueCambiar << '\n';
      return 0;
    }
    salida << "Esto es lo que escribiría, sin escribir nada:\n";
    imprimirCambios(salida, *cambios);
    return 0;
  }
  if ((orden == "conectar" || orden == "desconectar") && args.size() == 2) {
    conectar::Hecho hecho;
    comun::Resultado<void> r;
    if (orden == "conectar") {
      r = conectarYEnseñar(*e, args[1], lengua, hecho, nullptr);
    } else {
      r = conectar::Desconectar(*e, args[1], hecho);
    }
    imprimirHecho(salida, hecho, r.has_value());
    if (!r) {
      salida.flush();
      imprimirFallo(errores, r.error());
      return 1;
    }
    if (hecho.Cambios.empty()) {
      salida << hecho.Programa
             << (orden == "conectar" ? nadaQueCambiar : " no estaba conectado: no hay nada que quitar.") << '\n';
    }
    return 0;
  }
  return malUso();
}

}  // namespace kobrel
