// kobrel-prueba dispositivos <operación>: one operation of the devices front
// end, on the settings of KOBREL_AJUSTES and the keychain of
// llavero::DelSistema (KOBREL_LLAVERO, or the keychain tool of the system
// programs' table, which KOBREL_HERRAMIENTAS points at stand-ins).
//
// Output: activar, unirse and pasar print the pass's summary line; palabras,
// nuevo, preparar-cambio and empezar-con-otro the 12 words; estado the
// status as JSON; cambiar-codigo its progress texts, one a line; seguir the
// summary of the first pass with the new vault. A failure prints its
// sentence on standard error and, on standard output, whether the windows
// would ask the person to act on it: {"arreglar": ...}; exit 1.
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "cmd/prueba/argumentos.h"
#include "cmd/prueba/ordenes.h"
#include "comun/json_escritor.h"
#include "comun/palabras.h"
#include "dispositivos/dispositivos.h"
#include "dispositivos/estado.h"
#include "pruebas/almacen/anotado.h"

namespace prueba {

namespace {

int Fallo(std::ostream& salida, std::ostream& errores, const comun::Error& e) {
  // The sentence once, on the error stream; what the windows would add to
  // it, on the output.
  const dispositivos::ParaElResumen r = dispositivos::paraElResumen(e);
  errores << comun::Oracion(r.texto) << "\n";
  comun::json::Escritor j(comun::json::Formato{.sangria = "  "});
  j.Objeto().Clave("arreglar").Bool(r.arreglar).FinObjeto();
  salida << j.Resultado() << "\n";
  return 1;
}

int Resumen(std::ostream& salida, std::ostream& errores, const dispositivos::Pasada& p) {
  if (!p.resultado) return Fallo(salida, errores, p.resultado.error());
  const sincronizar::Informe& i = p.informe;
  salida << dispositivos::LoQueMovio(i) << "\n";
  for (const std::string& c : i.Conflictos) salida << c << "\n";
  return 0;
}

int Palabras(std::ostream& salida, std::ostream& errores, const comun::Resultado<boveda::Codigo>& c) {
  if (!c) return Fallo(salida, errores, c.error());
  std::string linea;
  for (const std::string& p : c->Palabras("es")) linea += (linea.empty() ? "" : " ") + p;
  salida << linea << "\n";
  return 0;
}

}  // namespace

int dispositivos(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.empty()) return MalUso(errores, "dispositivos");
  const std::string orden = args[0];
  const Argumentos resto = args.subspan(1);
  ::dispositivos::App app{.Llavero = llavero::DelSistema()};
  const comun::Contexto ctx;
  if (orden == "activar" && resto.size() == 1) return Resumen(salida, errores, app.Activar(ctx, resto[0]));
  if (orden == "unirse" && resto.size() == 2) return Resumen(salida, errores, app.Unirse(ctx, resto[0], resto[1]));
  if (orden == "pasar") {
    auto espera = ::dispositivos::kEsperaDePasar;
    for (std::size_t i = 0; i < resto.size(); i += 2) {
      if (i + 1 >= resto.size()) return MalUso(errores, "dispositivos");
      if (resto[i] == "--espera") {
        espera = std::chrono::milliseconds(std::atoll(resto[i + 1].c_str()));
      } else if (resto[i] == "--anotar") {
        // Every store call of the pass goes into the file, under this
        // process's id (pruebas/almacen/anotado.h).
        const std::string archivo = resto[i + 1];
        app.Almacenes = [archivo](std::string_view direccion, const boveda::Llaves& llaves)
            -> comun::Resultado<std::shared_ptr<almacen::Almacen>> {
          auto a = ::dispositivos::almacenDe(direccion, llaves);
          if (!a) return a;
          return std::make_shared<pruebas::Anotado>(*a, archivo, "prueba-" + std::to_string(::getpid()));
        };
      } else {
        return MalUso(errores, "dispositivos");
      }
    }
    return Resumen(salida, errores, app.Pasar(ctx, espera));
  }
  if (orden == "seguir" && resto.size() == 1) return Resumen(salida, errores, app.SeguirConPalabras(ctx, resto[0]));
  if (orden == "cambiar-codigo" && resto.empty()) {
    auto r = app.CambiarCodigo(ctx, [&](const std::string& texto) { salida << texto << "\n" << std::flush; });
    if (!r) return Fallo(salida, errores, r.error());
    return 0;
  }
  if (!resto.empty()) return MalUso(errores, "dispositivos");
  if (orden == "desactivar") {
    if (auto r = app.Desactivar(); !r) return Fallo(salida, errores, r.error());
    salida << "ok\n";
    return 0;
  }
  if (orden == "palabras") return Palabras(salida, errores, app.Codigo());
  if (orden == "nuevo") return Palabras(salida, errores, app.EmpezarDeNuevo());
  if (orden == "preparar-cambio") return Palabras(salida, errores, app.PrepararCambio());
  if (orden == "empezar-con-otro") return Palabras(salida, errores, app.EmpezarConOtroCodigo());
  if (orden == "cancelar-cambio") {
    if (auto r = app.CancelarCambio(); !r) return Fallo(salida, errores, r.error());
    salida << "ok\n";
    return 0;
  }
  if (orden == "estado") {
    auto e = ::dispositivos::LeerEstado();
    if (!e) return Fallo(salida, errores, e.error());
    comun::json::Escritor j(comun::json::Formato{.sangria = "  "});
    ::dispositivos::Escribir(j, *e);
    salida << j.Resultado() << "\n";
    return 0;
  }
  return MalUso(errores, "dispositivos");
}

}  // namespace prueba
