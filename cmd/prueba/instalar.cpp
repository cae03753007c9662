// Subcommands over install paths, single-instance locks, detached starts,
// the launch agent and the program's own path.
#include <unistd.h>

#include <cstdio>
#include <ostream>

#include "cmd/prueba/argumentos.h"
#include "cmd/prueba/ordenes.h"
#include "comun/proceso.h"
#include "instalar/instalar.h"

namespace prueba {

namespace {

// "0", or a whole number followed by "ms", "s", "m" or "h".
std::optional<std::chrono::milliseconds> Espera(const std::string& t) {
  std::size_t i = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  // Text without leading digits leaves i at 0. The nine-digit limit keeps the value at 999999999
  // or less, which a 32-bit long holds, so std::stol cannot throw for range.
  if (i == 0 || i > 9) return std::nullopt;
  const long n = std::stol(t.substr(0, i));
  // The unit is the whole rest of the text and must match exactly. "500ms" stops at i = 3, giving
  // n = 500 and "ms"; "10sx" matches no unit.
  const std::string unidad = t.substr(i);
  // A bare number is accepted only when it is zero; "10" has an empty unit and falls through to
  // nullopt.
  if (unidad.empty() && n == 0) return std::chrono::milliseconds(0);
  if (unidad == "ms") return std::chrono::milliseconds(n);
  if (unidad == "s") return std::chrono::seconds(n);
  if (unidad == "m") return std::chrono::minutes(n);
  // Even 999999999 hours, about 3.6e15 milliseconds, fits the 64-bit count of the result.
  if (unidad == "h") return std::chrono::hours(n);
  return std::nullopt;
}

const char* SiONo(bool b) { return b ? "true\n" : "false\n"; }

}  // namespace

int unico(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.size() != 2) return MalUso(errores, "unico", "<nombre> <espera>");
  auto espera = Espera(args[1]);
  if (!espera) return MalUso(errores, "unico", "<nombre> <espera: 0, 500ms, 10s...>");
  // Not getting the lock is an answer, not a failure: it prints false and still exits 0, so
  // callers must read the output.
  salida << SiONo(instalar::Unico(args[0], *espera));
  return 0;
}

int enmarcha(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.size() != 1) return MalUso(errores, "enmarcha", "<nombre>");
  salida << SiONo(instalar::EnMarcha(args[0]));
  return 0;
}

int agente(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.size() != 1) return MalUso(errores, "agente", "<programa> | --quitar");
  instalar::HKCU registro;
  auto r = args[0] == "--quitar" ? instalar::NoArrancarConLaSesion(&registro)
                                 : instalar::ArrancarConLaSesion(&registro, args[0]);
  if (!r) {
    errores << r.error().Texto() << "\n";
    return 1;
  }
  if (args[0] != "--quitar") salida << *instalar::rutaDelAgente() << "\n";
  return 0;
}

int lanzar(Argumentos args, std::istream&, std::ostream&, std::ostream& errores) {
  if (args.empty()) return MalUso(errores, "lanzar", "<programa> [argumentos...]");
  // The lock is taken without waiting and before the launch, so this process holds it when the
  // child starts; that is what lets a test see whether the child inherited it.
  if (!instalar::Unico("prueba", std::chrono::milliseconds(0))) {
    errores << "otro kobrel-prueba tiene el cerrojo «prueba»\n";
    return 1;
  }
  // The first argument is the program and the rest go to it unchanged; with one argument the list
  // is empty.
  auto r = instalar::Lanzar(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  if (!r) {
    errores << r.error().Texto() << "\n";
    return 1;
  }
  return 0;
}

int programa(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.size() > 1 || (args.size() == 1 && args[0] != "--renombrarse" && args[0] != "--borrarse")) {
    return MalUso(errores, "programa", "[--renombrarse | --borrarse]");
  }
  // main() has already read the path; moving the file must not change it.
  auto antes = comun::proceso::EsteEjecutable();
  if (!antes) {
    errores << antes.error().Texto() << "\n";
    return 1;
  }
  if (args.size() == 1) {
    // The new name stays in the same folder. On POSIX systems a running program survives the
    // renaming or unlinking of its file, so the process can go on to report its path.
    const bool fuera = args[0] == "--renombrarse" ? std::rename(antes->c_str(), (*antes + ".viejo").c_str()) == 0
                                                   : ::unlink(antes->c_str()) == 0;
    if (!fuera) {
      errores << "no he podido mover " << *antes << "\n";
      return 1;
    }
  }
  // Asked again after the move instead of reusing the earlier answer: only a second call shows
  // whether the move changed it.
  salida << *comun::proceso::EsteEjecutable() << "\n";
  return 0;
}

}  // namespace prueba
