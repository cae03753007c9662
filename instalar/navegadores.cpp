/*
 * Works out which browser to use on a Mac and opens pages in it. The default browser comes from
 * the LaunchServices preferences, turned into XML by plutil and matched from bundle id to app
 * folder; the calling browser comes from walking up the parent processes with ps. Both ways end in
 * an app path, and NombreDelNavegador decides whether such a path counts as a known browser. The
 * lookups answer with an empty string when a tool fails or nothing matches, while Abrir returns an
 * error with the reason.
 */
#include "instalar/navegadores.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>

#include "comun/proceso.h"
#include "comun/rutas.h"
#include "comun/unicode.h"
#include "instalar/interno.h"
#include "instalar/plist.h"
#include "mac/herramientas.h"

namespace instalar {

namespace {

struct Conocido {
  std::string_view carpeta;  // the app folder, in lower case
  std::string_view nombre;
};
// Compared with a path already in lower case, so an entry with a capital letter would never match.
constexpr std::array<Conocido, 5> kConocidos = {{
    {"google chrome.app", "Chrome"},
    {"microsoft edge.app", "Edge"},
    {"brave browser.app", "Brave"},
    {"vivaldi.app", "Vivaldi"},
    {"opera.app", "Opera"},
}};

// Bundle id of the https handler → app folder.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kPredeterminados = {{
    {"com.google.chrome", "Google Chrome.app"},
    {"com.microsoft.edgemac", "Microsoft Edge.app"},
    {"com.brave.browser", "Brave Browser.app"},
    {"com.vivaldi.vivaldi", "Vivaldi.app"},
    {"com.operasoftware.opera", "Opera.app"},
}};

// The answer when the preferences name no usable https handler. It is absent from
// kPredeterminados, so Predeterminado then gives "".
constexpr std::string_view kSafari = "com.apple.safari";
constexpr int kPadresMaximos = 3;
// More than any preferences file or ps line holds.
constexpr std::size_t kSalidaMaxima = std::size_t{16} << 20;

// Runs a system program; its standard output, or nothing when it could not
// start or did not succeed.
std::optional<std::string> Salida(const std::string& programa, std::vector<std::string> argumentos) {
  auto h = comun::proceso::Ejecutar(
      {.programa = programa, .argumentos = std::move(argumentos), .maximoSalida = kSalidaMaxima});
  // Output printed before a failing exit is dropped, so callers never parse a partial answer.
  if (!h || h->codigo != 0) return std::nullopt;
  return std::move(h->salida);
}

bool EsCarpeta(const std::string& ruta) {
  struct stat st;
  return ::stat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The whole text must be a number: "412" passes, while "", "412 " and "412a" give nothing.
std::optional<long long> Pid(std::string_view t) {
  long long n = 0;
  auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || fin != t.data() + t.size()) return std::nullopt;
  return n;
}

}  // namespace

// Only the last path component counts, without quotes, case or trailing separators:
// "/Applications/Google Chrome.app/" becomes "google chrome.app" and gives "Chrome". A path to a
// file inside the bundle gives "", so callers must cut it back to the app folder first.
std::string NombreDelNavegador(std::string_view ruta) {
  while (!ruta.empty() && ruta.front() == '"') ruta.remove_prefix(1);
  while (!ruta.empty() && ruta.back() == '"') ruta.remove_suffix(1);
  std::string t = comun::unicode::Minusculas(ruta);
  while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.pop_back();
  const std::size_t corte = t.find_last_of("/\\");
  if (corte != std::string::npos) t.erase(0, corte + 1);
  for (const Conocido& c : kConocidos) {
    if (t == c.carpeta) return std::string(c.nombre);
  }
  return "";
}

// The first https entry with a non-empty role wins, in file order; an https entry without one is
// skipped and a later one may still answer. The id comes back in lower case, as kPredeterminados
// spells its ids.
std::string ManejadorDeHTTPS(std::string_view xml) {
  auto raiz = leerPlist(xml);
  if (!raiz) return std::string(kSafari);
  const Plist* manejadores = raiz->En("LSHandlers");
  if (!manejadores || manejadores->tipo != Plist::Tipo::Lista) return std::string(kSafari);
  for (const Plist& m : manejadores->lista) {
    const Plist* esquema = m.En("LSHandlerURLScheme");
    const Plist* rol = m.En("LSHandlerRoleAll");
    if (!esquema || esquema->tipo != Plist::Tipo::Texto || !comun::unicode::IgualesSinCaso(esquema->texto, "https")) {
      continue;
    }
    if (!rol || rol->tipo != Plist::Tipo::Texto || rol->texto.empty()) continue;
    return comun::unicode::Minusculas(rol->texto);
  }
  return std::string(kSafari);
}

// The system folder is tried before the user's own, so an app present in both is taken from the
// system. Without a home folder only the first is searched.
std::string aplicacion(std::string_view nombre, const std::string& sistema) {
  std::vector<std::string> carpetas = {sistema};
  if (auto h = casa()) carpetas.push_back(comun::rutas::Unir(*h, "Applications"));
  for (const std::string& c : carpetas) {
    const std::string ruta = comun::rutas::Unir(c, nombre);
    if (EsCarpeta(ruta)) return ruta;
  }
  return "";
}

std::string Predeterminado() {
  auto h = casa();
  if (!h) return "";
  const std::string preferencias = comun::rutas::Unir(*h, "Library", "Preferences", "com.apple.LaunchServices",
                                                      "com.apple.launchservices.secure.plist");
  // "-o -" sends the XML to standard output; without it plutil would rewrite the preferences file
  // in place.
  auto xml = Salida(mac::Actuales().plutil, {"-convert", "xml1", "-o", "-", preferencias});
  if (!xml) return "";
  const std::string id = ManejadorDeHTTPS(*xml);
  for (const auto& [bundle, carpeta] : kPredeterminados) {
    if (id == bundle) return aplicacion(carpeta);
  }
  return "";
}

std::string NavegadorQueLlama() {
  // One "ps" per process looked at: each answer names a process's program
  // and its parent, so asking about a parent gives its path and the next
  // parent's id at once. This process's own parent needs none: a browser
  // that starts its host directly costs one "ps".
  const std::string& ps = mac::Actuales().ps;
  // Only the first space after trimming separates the fields, so a path may contain spaces: "  412
  // /Applications/Google Chrome.app/Contents/MacOS/Google Chrome" gives 412 and the full path.
  const auto preguntar = [&](long long pid) -> std::optional<std::pair<long long, std::string>> {
    auto linea = Salida(ps, {"-o", "ppid=", "-o", "comm=", "-p", std::to_string(pid)});
    if (!linea) return std::nullopt;
    const std::string_view t = comun::unicode::Recortar(*linea);
    const std::size_t espacio = t.find(' ');
    auto padre = Pid(t.substr(0, espacio));
    std::string ruta(espacio == std::string_view::npos ? std::string_view() : comun::unicode::Recortar(t.substr(espacio)));
    // An unreadable parent id becomes 0, which ends the walk on the next turn, though this
    // process's own path is still examined.
    return std::make_pair(padre.value_or(0), std::move(ruta));
  };
  long long padre = ::getppid();
  for (int i = 0; i < kPadresMaximos; ++i) {
    // Process 1 is the system's launchd, which also adopts orphans, so no browser can be found
    // above it.
    if (padre <= 1) return "";
    auto suyo = preguntar(padre);
    if (!suyo) return "";
    std::string ruta = std::move(suyo->second);
    // The outermost app folder, also for a helper that lives inside it.
    if (const std::size_t app = ruta.find(".app/"); app != std::string::npos) ruta.resize(app + 4);
    // The path has been cut to end in ".app", the form the name table expects.
    if (!NombreDelNavegador(ruta).empty()) return ruta;
    padre = suyo->first;
  }
  return "";
}

// A known default browser wins, then Chrome, then Edge. A default that is not in the table, such
// as Safari, is passed over.
std::pair<std::string, std::string> ElegirNavegador(const std::string& predeterminado, const std::string& chrome,
                                                    const std::string& edge) {
  if (std::string n = NombreDelNavegador(predeterminado); !n.empty()) return {n, predeterminado};
  if (!chrome.empty()) return {"Chrome", chrome};
  if (!edge.empty()) return {"Edge", edge};
  return {"", ""};
}

// The default comes first and names are not repeated: with Edge as default and all three paths
// given, the list is Edge, then Chrome. The path kept for Edge is the default's, not `edge`.
std::vector<Navegador> LosDeKobrel(const std::string& predeterminado, const std::string& chrome,
                                   const std::string& edge) {
  std::vector<Navegador> lista;
  const auto falta = [&](std::string_view nombre) {
    for (const Navegador& n : lista) {
      if (n.Nombre == nombre) return false;
    }
    return true;
  };
  if (std::string n = NombreDelNavegador(predeterminado); !n.empty()) lista.push_back({n, predeterminado});
  if (!chrome.empty() && falta("Chrome")) lista.push_back({"Chrome", chrome});
  if (!edge.empty() && falta("Edge")) lista.push_back({"Edge", edge});
  return lista;
}

// Searches the whole path, so "/Applications/Firefox Developer Edition.app" gives "Firefox" too.
// Known browsers are ruled out first.
std::string NombreDeOtro(std::string_view ruta) {
  if (!NombreDelNavegador(ruta).empty()) return "";
  return comun::unicode::Minusculas(ruta).find("firefox") != std::string::npos ? "Firefox" : "";
}

comun::Resultado<void> Abrir(const std::string& programa, const std::string& direccion) {
  auto h = comun::proceso::Ejecutar({.programa = mac::Actuales().open,
                                     .argumentos = {"-a", programa, direccion},
                                     .maximoSalida = kSalidaMaxima,
                                     .juntarErrores = true});
  if (!h) return std::unexpected(h.error());
  if (h->codigo != 0) {
    std::string fin = comun::proceso::TextoDelFin(*h);
    const std::string_view dice = comun::unicode::Recortar(h->salida);
    // What open printed follows its ending in the message, so the user sees the cause and not just
    // an exit code.
    if (!dice.empty()) fin += ": " + std::string(dice);
    return comun::Falla("open no ha podido abrir la página en " + programa + " (" + fin + ")");
  }
  return {};
}

}  // namespace instalar
