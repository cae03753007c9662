// kobrel-prueba <orden> [argumentos...]: the test tool's entry.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cmd/prueba/argumentos.h"
#include "cmd/prueba/ordenes.h"
#include "comun/proceso.h"
#include "mac/herramientas.h"

namespace {

// Runs one subcommand of the test tool, chosen by the first word of the command line. main
// compares that word with the names in this table and calls the matching row's function with the
// remaining words and the standard streams; what the function returns becomes the exit code. The
// same rows feed the usage text in Uso and the lookup in UsoDe, so a new subcommand needs a row
// here and a declaration in ordenes.h. Searches stop at the first match, so two rows must not
// share a name.
const prueba::Orden kOrdenes[] = {
    {"palabras", "<32 cifras hex> [es|en]", prueba::palabras},
    {"codigo", "<texto escrito>", prueba::codigo},
    {"enlace", "<32 cifras hex> <dirección del almacén o \"\">", prueba::enlace},
    {"huella", "<texto>", prueba::huella},
    {"sellar", "<32 cifras hex> <nombre del objeto>  (entrada → salida)", prueba::sellar},
    {"abrir", "<32 cifras hex> <nombre del objeto>  (entrada → salida) | abrir <dirección web>", prueba::abrir},
    {"fundir", "<base> <a> <b>  (la fusión por líneas → salida)", prueba::fundir},
    {"almacen", "<dirección> [--clave K --secreto S] crear | poner <nombre> <texto> | traer <nombre> | listar <prefijo> | "
                "congelar <bóveda> | mudar <bóveda>", prueba::almacen},
    {"unico", "<nombre> <espera>  (true o false)", prueba::unico},
    {"enmarcha", "<nombre>  (true o false)", prueba::enmarcha},
    {"agente", "<programa> | --quitar", prueba::agente},
    {"lanzar", "<programa> [argumentos...]  (tras tomar el cerrojo «prueba»)", prueba::lanzar},
    {"programa", "[--renombrarse | --borrarse]  (la ruta de este programa)", prueba::programa},
    {"navegador", "  (nombre y app del navegador en que se abriría una página)", prueba::navegador},
    {"ventanas", "linea  (mensajes JSON → líneas) | sucesos [--max N]  (líneas → sucesos, \"fin: \" y por qué)",
     prueba::ventanas},
    {"lienzo", "<título>  (una ventana de lienzo con un controlador que repite)", prueba::lienzo},
    {"tus-dispositivos", "[codigo|unirse]  (la ventana «Tus dispositivos» con una tabla en memoria)",
     prueba::tusDispositivos},
    {"web", "<carpeta> <página> [--no-cerrar]  (la ventana de la app con un anfitrión que repite)", prueba::web},
    {"cerrar", "<nombre>  (pide cerrar la ventana de la app de ese nombre)", prueba::cerrar},
    {"estado", "preparar <estado.json> <32 cifras hex> <carpeta> | ver <estado.json>", prueba::estado},
    {"escanear", "<estado.json> <carpeta>", prueba::escanear},
    {"pasada", "<32 cifras hex> <dirección> <estado.json> <carpeta> <nombre>", prueba::pasada},
    {"dispositivos", "activar <dirección> | unirse \"<palabras>\" <dirección> | desactivar | palabras | nuevo | "
                     "pasar [--espera MS] [--anotar ARCHIVO] | estado | preparar-cambio | cancelar-cambio | cambiar-codigo | "
                     "seguir \"<palabras>\" | empezar-con-otro",
     prueba::dispositivos},
    {"css", "", prueba::css},
    {"paletas", "", prueba::paletas},
    {"svg", "", prueba::svg},
    {"aspecto-ventana", "<carpeta> <paleta>", prueba::aspectoVentana},
    {"qr", "<texto> [--nivel L|M|Q|H] [--version N] [--mascara N] (--png <archivo> | --matriz)", prueba::qr},
    {"pagina", "<carpeta>  (la carpeta de páginas de la ventana)", prueba::pagina},
    {"copiar", "<dirección> <código viejo> <código nuevo> [<dispositivo> <nombre>]", prueba::copiar},
    {"simular", "--semilla N --dispositivos K --rondas R [--fallos] <dirección>", prueba::simular},
    {"tabla", "<Operación> [argumentos]  (una operación de la tabla de «Tus dispositivos»)", prueba::tabla},
    {"sincronizar", "[--aparte]  (el proceso de fondo, como «kobrel sincronizar»)", prueba::sincronizar},
};

// Returns the wrong-usage code itself, so main can end with it directly. The list goes to the
// error stream, which leaves standard output empty for a caller that reads it.
int Uso() {
  std::cerr << "Uso: kobrel-prueba <orden> [argumentos]\n";
  for (const prueba::Orden& o : kOrdenes) std::cerr << "  kobrel-prueba " << o.nombre << " " << o.uso << "\n";
  return 2;
}

}  // namespace

// Gives the argument text of one row. The view points at a string literal, so it stays valid for
// the whole run. An unknown name gives an empty view, and so does "css", whose row has no
// arguments: an empty result does not tell the two apart.
std::string_view prueba::UsoDe(std::string_view orden) {
  for (const prueba::Orden& o : kOrdenes) {
    if (orden == o.nombre) return o.uso;
  }
  return "";
}

int main(int argc, char** argv) {
  // As the program does at start-up: its own path read once, and the system
  // programs taken from the stand-ins' folder when one is named.
  (void)comun::proceso::EsteEjecutable();
  // An empty variable counts as an unset one. This has to come before the dispatch, so that the
  // subcommand already runs with the chosen tools.
  if (const char* h = std::getenv("KOBREL_HERRAMIENTAS"); h && *h) mac::Usar(mac::Herramientas::En(h));
  // Must stay ahead of the next line: with argc 1, argv + 2 would lie beyond argv + argc and the
  // range would be invalid.
  if (argc < 2) return Uso();
  // For "kobrel-prueba qr hola --matriz" argc is 4 and this holds "hola" and "--matriz", so a
  // subcommand's args[0] is the word after its name.
  std::vector<std::string> argumentos(argv + 2, argv + argc);
  std::string nombre = argv[1];
  for (const prueba::Orden& o : kOrdenes) {
    if (nombre == o.nombre) {
      // One argument to "abrir" is a web address, two a vault object.
      if (nombre == "abrir" && argumentos.size() == 1) {
        // abrirPagina reads args[0] without looking at the count, which the test above has fixed
        // at one. Other counts, zero included, go on to the row's own function.
        return prueba::abrirPagina(argumentos, std::cin, std::cout, std::cerr);
      }
      return o.hacer(argumentos, std::cin, std::cout, std::cerr);
    }
  }
  return Uso();
}
