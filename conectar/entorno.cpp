/*
 * Finds out where Claude and Codex keep their files and how to run Claude's command, and gathers
 * it in an Entorno for the rest of the program. EntornoReal() is the entry point: it returns a
 * sandbox if KOBREL_CASA is set, and otherwise fills in the paths and searches for the commands.
 * The searches rest on coincidencias(), which expands "*" in folder names, and the commands found
 * run through ejecutarConSalida(). A command that is not found leaves its function unset, and
 * callers have to test for that.
 */
#include "conectar/entorno.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cctype>
#include <cstring>
#include <cstdlib>

#include "comun/casa.h"
#include "comun/proceso.h"
#include "comun/rutas.h"
#include "comun/unicode.h"

namespace conectar {

using comun::rutas::Unir;


comun::tiempo::Instante Entorno::ahora() const { return Ahora ? Ahora() : comun::tiempo::Ahora(); }

namespace {

// An unset variable and an empty one both give "", so the callers treat them alike.
std::string variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v ? std::string(v) : std::string();
}

bool esCarpeta(const std::string& ruta) {
  struct stat st;
  return stat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether `nombre` matches `patron`, whose only special character is "*",
// standing for any run of characters.
bool encaja(std::string_view patron, std::string_view nombre) {
  // Remembers the last star and, on a mismatch, lets it take one more character and tries again
  // from there. With "a*b" and "axbb" the star first takes "x"; "b" then fits too early, so the
  // star takes "xb" and the last "b" ends both.
  std::size_t p = 0, n = 0, estrella = std::string_view::npos, desde = 0;
  while (n < nombre.size()) {
    if (p < patron.size() && patron[p] == '*') {
      estrella = p++;
      desde = n;
    } else if (p < patron.size() && patron[p] == nombre[n]) {
      ++p;
      ++n;
    } else if (estrella != std::string_view::npos) {
      p = estrella + 1;
      n = ++desde;
    } else {
      return false;
    }
  }
  while (p < patron.size() && patron[p] == '*') ++p;
  // Stars left over may stand for nothing, so "Claude_*" also fits "Claude_".
  return p == patron.size();
}

std::vector<std::string> nombresDe(const std::string& carpeta) {
  std::vector<std::string> nombres;
  DIR* d = opendir(carpeta.c_str());
  if (!d) return nombres;
  while (const dirent* e = readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") nombres.emplace_back(n);
  }
  closedir(d);
  // readdir promises no order; sorting makes the first match the same on each run. A folder that
  // cannot be opened counts as empty.
  std::sort(nombres.begin(), nombres.end());
  return nombres;
}

// Goes one path part deeper per call and adds the path once the parts are used up. A part without
// a star is only checked for existence, without listing the folder; a part with one branches into
// each fitting name.
void buscarEn(const std::string& ruta, const std::vector<std::string>& partes, std::size_t i,
              std::vector<std::string>& halladas) {
  if (i == partes.size()) {
    halladas.push_back(ruta);
    return;
  }
  const std::string& parte = partes[i];
  if (parte.find('*') == std::string::npos) {
    const std::string siguiente = Unir(ruta, parte);
    struct stat st;
    // lstat does not follow links, so a link to nothing also counts as found. Callers that need a
    // real file check again with stat.
    if (lstat(siguiente.c_str(), &st) == 0) buscarEn(siguiente, partes, i + 1, halladas);
    return;
  }
  for (const std::string& nombre : nombresDe(ruta)) {
    if (encaja(parte, nombre)) buscarEn(Unir(ruta, nombre), partes, i + 1, halladas);
  }
}

// The sandbox of KOBREL_CASA.
Entorno deLaCaja(const std::string& h, const std::string& programa, const std::string& copias) {
  // The functions that run Claude are not set here and EnElPath says no to each name, so in the
  // sandbox no command is found or run.
  Entorno e;
  e.Casa = h;
  e.AppData = Unir(h, "AppData", "Roaming");
  e.LocalAppData = Unir(h, "AppData", "Local");
  e.ClaudeDir = Unir(h, ".claude");
  e.ClaudeJSON = Unir(h, ".claude.json");
  e.CodexDir = Unir(h, ".codex");
  e.Programa = programa;
  e.Copias = copias;
  e.EnElPath = [](std::string_view) { return false; };
  // The plugin folder lies beside the backup folder: for "/x/ajustes/copias" it is
  // "/x/ajustes/plugin-de-claude".
  e.DirDelPlugin = Unir(comun::rutas::Dir(copias), "plugin-de-claude");
  return e;
}

}  // namespace

bool existe(const std::string& ruta) {
  struct stat st;
  return stat(ruta.c_str(), &st) == 0;
}

std::vector<std::string> coincidencias(const std::string& base, const std::vector<std::string>& partes) {
  std::vector<std::string> halladas;
  buscarEn(base, partes, 0, halladas);
  return halladas;
}

// The order is one of preference, both when looking for a command and in the search path given to
// a child.
std::vector<std::string> carpetasDeOrdenes(const std::string& casa) {
  return {Unir(casa, ".local", "bin"),       Unir(casa, ".claude", "local"), "/opt/homebrew/bin",
          "/usr/local/bin",                  Unir(casa, ".npm-global", "bin"), Unir(casa, ".bun", "bin")};
}

// Looks through PATH first, then the usual folders, then the bin folder of each Node version under
// .nvm. These come in text order, so v18 is tried before v20. Returns "" if nothing is found.
std::string buscarOrden(const std::string& casa, const std::string& nombre) {
  if (auto r = comun::proceso::Buscar(nombre, variable("PATH"))) return *r;
  std::vector<std::string> carpetas = carpetasDeOrdenes(casa);
  for (auto& c : coincidencias(Unir(casa, ".nvm", "versions", "node"), {"*", "bin"})) {
    carpetas.push_back(std::move(c));
  }
  for (const auto& carpeta : carpetas) {
    for (const std::string& candidato : {Unir(carpeta, nombre + ".exe"), Unir(carpeta, nombre)}) {
      // A folder can bear the command's name, so existing is not enough.
      if (existe(candidato) && !esCarpeta(candidato)) return candidato;
    }
  }
  return "";
}

// Prefers the command found by the normal search. Failing that, it takes the most recently
// modified copy two folder levels below "claude-code" in Claude Desktop's folder, or "" if there
// is none.
std::string ordenDePlugins(const Entorno& e) {
  std::string orden = buscarOrden(e.Casa, "claude");
  if (!orden.empty()) return orden;
  const std::string s = ajustesDeClaudeDesktop(e);
  std::string elegida;
  struct timespec mejor {};
  for (const char* nombre : {"claude.exe", "claude"}) {
    for (const auto& ruta : coincidencias(s, {"claude-code", "*", "*", nombre})) {
      struct stat st;
      if (stat(ruta.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      // Seconds decide and nanoseconds break a tie. A full tie keeps the earlier find, and
      // "claude.exe" is looked for first.
      const bool masTarde = elegida.empty() || st.st_mtim.tv_sec > mejor.tv_sec ||
                            (st.st_mtim.tv_sec == mejor.tv_sec && st.st_mtim.tv_nsec > mejor.tv_nsec);
      if (masTarde) {
        elegida = ruta;
        mejor = st.st_mtim;
      }
    }
  }
  return elegida;
}

Corrida ejecutarConSalida(const std::string& orden, const Argumentos& args, std::chrono::milliseconds limite,
                          const comun::Contexto* contexto) {
  // This joined text serves the error message; the child gets the arguments as a list, so spaces
  // in a path do no harm.
  std::string unidos;
  for (const auto& a : args) {
    if (!unidos.empty()) unidos += ' ';
    unidos += a;
  }
  const auto fallo = [&](const std::string& causa, const std::string& salida) {
    return Corrida{salida, std::unexpected(comun::Error("la orden «claude " + unidos + "» ha fallado: " + causa +
                                                        " " + std::string(comun::unicode::Recortar(salida))))};
  };
  // The child's search path: the command's own folder and the fallback
  // folders first, then ours. It replaces the inherited entry.
  std::string path = comun::rutas::Dir(orden);
  // Lets the child find programs that it calls by name even when our own PATH is short.
  for (const auto& c : carpetasDeOrdenes(variable("HOME"))) path += ":" + c;
  path += ":" + variable("PATH");
  std::vector<std::string> entorno;
  for (char** v = environ; *v; ++v) {
    // Two PATH entries would leave it open which one the child uses.
    if (std::string_view(*v).starts_with("PATH=")) continue;
    entorno.emplace_back(*v);
  }
  entorno.push_back("PATH=" + path);
  comun::proceso::Orden o{.programa = orden, .argumentos = args, .entorno = std::move(entorno),
                          .limite = limite, .juntarErrores = true, .contexto = contexto};
  auto r = comun::proceso::Ejecutar(o);
  if (!r) return fallo(r.error().Texto(), "");
  // Comes before the general check because a stopped command also ends by a signal, and this
  // message says more. The output so far is kept in both cases.
  if (r->agotado || r->senal == SIGKILL) return fallo("lo he parado", r->salida);
  if (r->senal != 0 || r->codigo != 0) return fallo(comun::proceso::TextoDelFin(*r), r->salida);
  return Corrida{r->salida, {}};
}

// Takes the first "Claude_*" package by name and builds its settings path without checking that
// the path exists.
std::string claudeDesktopDeLaTienda(const Entorno& e) {
  if (e.LocalAppData.empty()) return "";
  const auto halladas = coincidencias(Unir(e.LocalAppData, "Packages"), {"Claude_*"});
  if (halladas.empty()) return "";
  return Unir(halladas.front(), "LocalCache", "Roaming", "Claude");
}

// The store edition's folder wins when there is one; otherwise the usual path comes back whether
// it exists or not.
std::string ajustesDeClaudeDesktop(const Entorno& e) {
  std::string tienda = claudeDesktopDeLaTienda(e);
  if (!tienda.empty()) return tienda;
  return Unir(e.AppData, "Claude");
}

bool claudeDesktopInstalado(const Entorno& e) {
  if (!claudeDesktopDeLaTienda(e).empty()) return true;
  if (existe(Unir(e.AppData, "Claude"))) return true;
  if (!e.LocalAppData.empty() && existe(Unir(e.LocalAppData, "AnthropicClaude"))) return true;
  return !e.Aplicaciones.empty() && existe(Unir(e.Aplicaciones, "Claude.app"));
}

comun::Resultado<Entorno> EntornoReal(const std::string& programa, const std::string& copias) {
  const std::string h = variable("KOBREL_CASA");
  // With the variable set, the real home is not even looked up.
  if (!h.empty()) return deLaCaja(h, programa, copias);
  // Connecting writes inside the home, and never makes a home that is not there.
  auto casa = comun::CasaQueHay();
  if (!casa) return std::unexpected(casa.error());
  // The application-support folder: the home folder's "Library/Application
  // Support", known as long as the home folder is.
  Entorno e;
  e.Casa = *casa;
  e.AppData = Unir(*casa, "Library", "Application Support");
  e.LocalAppData = variable("LOCALAPPDATA");
  e.Aplicaciones = "/Applications";
  e.ClaudeDir = Unir(*casa, ".claude");
  e.ClaudeJSON = Unir(*casa, ".claude.json");
  e.CodexDir = Unir(*casa, ".codex");
  e.Programa = programa;
  e.Copias = copias;
  // Keeps its own copy of the home path and searches at each call, so a command installed later is
  // noticed. The functions for Claude below keep the path found now.
  e.EnElPath = [casa = *casa](std::string_view nombre) { return !buscarOrden(casa, std::string(nombre)).empty(); };
  e.DirDelPlugin = Unir(comun::rutas::Dir(copias), "plugin-de-claude");
  if (const std::string d = variable("CLAUDE_CONFIG_DIR"); !d.empty()) {
    // Moves both: .claude.json normally lies beside the .claude folder, but with this variable it
    // lies inside the chosen one.
    e.ClaudeDir = d;
    e.ClaudeJSON = Unir(d, ".claude.json");
  }
  if (const std::string c = variable("CODEX_HOME"); !c.empty()) e.CodexDir = c;
  if (const std::string claude = buscarOrden(*casa, "claude"); !claude.empty()) {
    e.Claude = [claude](const Argumentos& args) { return ejecutarConSalida(claude, args).resultado; };
  }
  // Has to come after AppData and LocalAppData are filled in, because ordenDePlugins() may search
  // below them.
  if (const std::string plugins = ordenDePlugins(e); !plugins.empty()) {
    e.ClaudeDePlugins = [plugins](const Argumentos& args) { return ejecutarConSalida(plugins, args); };
  }
  return e;
}

}  // namespace conectar
