// kobrel-prueba tabla <Operacion> [argumentos]: one operation of the devices
// table, as the pages call it; prints its text, its 12 words on one line,
// the status (as JSON) or its progress texts one a line followed by its
// text. kobrel-prueba sincronizar [--aparte]: the background process, as
// `kobrel sincronizar` runs it (the table's operations start this program).
#include <cstdlib>
#include <ostream>
#include <string>

#include "cmd/kobrel/dispositivos.h"
#include "cmd/kobrel/kobrel.h"
#include "cmd/prueba/argumentos.h"
#include "cmd/prueba/ordenes.h"
#include "comun/json_escritor.h"

namespace prueba {

namespace {

// Calls one operation of the devices table and turns its result into text and an exit code. tabla
// builds the table, picks the operation by name and number of arguments, and passes the result to
// Texto, Palabras or Nada, which print it or hand the error to Fallo. sincronizar is the separate
// entry for the background process and doesn't go through the table.
constexpr char kUso[] =
    "Estado | Palabras | Enlace | Activar <dirección> | Unirse \"<palabras>\" <dirección> | Desactivar | Nuevo | "
    "PrepararCambio | CancelarCambio | CambiarCodigo | Seguir \"<palabras>\" | EmpezarConOtro";

// On an error nothing goes to standard output, so a caller that reads it never takes a message for
// a result.
int Texto(std::ostream& salida, std::ostream& errores, const comun::Resultado<std::string>& r) {
  if (!r) return Fallo(errores, r.error());
  salida << *r << "\n";
  return 0;
}

int Palabras(std::ostream& salida, std::ostream& errores,
             const comun::Resultado<ventanas::Dispositivos::Palabras12>& r) {
  if (!r) return Fallo(errores, r.error());
  std::string s;
  // The separator goes before each word but the first, so the line has no space at its end and can
  // be passed back as one argument.
  for (const auto& p : *r) s += (s.empty() ? "" : " ") + p;
  salida << s << "\n";
  return 0;
}

// For operations with no text of their own: success shows only in the exit code.
int Nada(std::ostream& errores, const comun::Resultado<void>& r) {
  if (!r) return Fallo(errores, r.error());
  return 0;
}

}  // namespace

int tabla(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.empty()) {
    errores << "Uso: kobrel-prueba tabla " << kUso << "\n";
    return 2;
  }
  const std::string& op = args[0];
  // args is not empty at this point, which subspan(1) relies on; with the name alone, resto is
  // empty.
  const auto resto = args.subspan(1);
  ventanas::Dispositivos t = kobrel::dispositivosDeLaApp("", false);
  if (op == "Estado" && resto.empty()) {
    const ventanas::LecturaDeEstado l = t.Estado();
    comun::json::Escritor j(comun::json::Formato{.sangria = "  "});
    j.Objeto()
        .Clave("Activa").Bool(l.estado.Activa)
        .Clave("DeSiempre").Texto(l.estado.DeSiempre)
        .Clave("Almacen").Texto(l.estado.Almacen)
        .Clave("Resumen").Texto(l.estado.Resumen)
        .Clave("Cambiando").Bool(l.estado.Cambiando)
        .Clave("Mudada").Texto(l.estado.Mudada)
        .FinObjeto();
    salida << j.Resultado() << "\n";
    // The error is looked at after printing: the state read so far comes out as JSON even when the
    // command then fails.
    if (l.error) return Fallo(errores, *l.error);
    return 0;
  }
  if (op == "Palabras" && resto.empty()) return Palabras(salida, errores, t.Palabras());
  if (op == "Enlace" && resto.empty()) return Texto(salida, errores, t.Enlace());
  // Each operation matches only with its own number of arguments, so "Activar" with two falls
  // through to the usage at the end. A left-out address is passed on as an empty string.
  if (op == "Activar" && resto.size() <= 1) return Texto(salida, errores, t.Activar(resto.empty() ? "" : resto[0]));
  if (op == "Unirse" && (resto.size() == 1 || resto.size() == 2)) {
    return Texto(salida, errores, t.Unirse(resto[0], resto.size() == 2 ? resto[1] : ""));
  }
  if (op == "Desactivar" && resto.empty()) return Nada(errores, t.Desactivar());
  if (op == "Nuevo" && resto.empty()) return Palabras(salida, errores, t.Nuevo());
  if (op == "PrepararCambio" && resto.empty()) return Palabras(salida, errores, t.PrepararCambio());
  if (op == "CancelarCambio" && resto.empty()) return Nada(errores, t.CancelarCambio());
  if (op == "CambiarCodigo" && resto.empty()) {
    // Each progress text is flushed at once, so it can be followed while the change is still going
    // on; the final text comes after them.
    return Texto(salida, errores, t.CambiarCodigo([&](const std::string& p) { salida << p << "\n" << std::flush; }));
  }
  if (op == "Seguir" && resto.size() == 1) return Texto(salida, errores, t.Seguir(resto[0]));
  if (op == "EmpezarConOtro" && resto.empty()) return Palabras(salida, errores, t.EmpezarConOtro());
  errores << "Uso: kobrel-prueba tabla " << kUso << "\n";
  return 2;
}

int sincronizar(Argumentos args, std::istream&, std::ostream&, std::ostream&) {
  // The subcommand's name is no longer in args, so it is put back in front, where kobrel::aparte
  // gets the command as kobrel itself would.
  kobrel::Argumentos todos = {"sincronizar"};
  todos.insert(todos.end(), args.begin(), args.end());
  // When aparte returns true this process is done and ends with 0; otherwise it stays and runs the
  // sync itself.
  if (kobrel::aparte(todos)) return 0;
  return kobrel::sincronizarSiempre();
}

}  // namespace prueba
