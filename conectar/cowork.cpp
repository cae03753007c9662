/*
 * Builds the plugin's files as strings in memory and delivers them in two ways: packed into a zip,
 * or written as a marketplace folder that Claude's command then installs. The piece keeps no
 * record of its own: whether it is installed is read from Claude's settings.json again each time
 * it is asked. Installing writes the files, runs the commands and then looks at the settings once
 * more. Removing goes the other way round, command first and folder last.
 */
#include "conectar/cowork.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "comun/json_escritor.h"
#include "comun/rutas.h"
#include "comun/unicode.h"
#include "conectar/conectar.h"
#include "conectar/textos.h"
#include "conectar/zip.h"

namespace conectar {

// Set by the build (KOBREL_PAGINA_DE_DESCARGAS), which refuses anything but
// an https address.
const std::string_view kWebDelFabricante = KOBREL_PAGINA_DE_DESCARGAS;

namespace {

using comun::Falla;
using comun::rutas::Unir;

// These names depend on each other: the identifier is the plugin name, "@" and the marketplace
// name, and marketplaceSuyo() spells "torvanek" again in its own list. Change them together, or an
// installation is no longer recognised.
constexpr std::string_view kMarketplace = "torvanek";
constexpr std::string_view kPluginDelMarketplace = "kobrel-torvanek";
constexpr std::string_view kIdentificador = "kobrel-torvanek@torvanek";
constexpr std::string_view kAutor = "Torvanek";
// Goes into marketplace.json and the installed plugin's manifest. It does not follow the program's
// version, so a new program version does not by itself make alDia() false.
constexpr std::string_view kVersionDelMarketplace = "1.0.0";

comun::json::Escritor escritor() { return comun::json::Escritor(comun::json::Formato{.sangria = "  "}); }

void autor(comun::json::Escritor& w) {
  w.Objeto();
  w.Clave("name").Texto(kAutor);
  w.Clave("url").Texto(kWebDelFabricante);
  w.FinObjeto();
}

// The skill text without its own marker line.
std::string habilidadDelPlugin(std::string_view idioma) {
  std::string t = habilidad(idioma);
  const std::string cola = "\n" + std::string(marcaPropia) + "\n";
  // Cuts line feed, marker and line feed, and the return puts one line feed back: "abc\n\nMARK\n"
  // becomes "abc\n\n". A text without that ending stays whole and gains a line feed.
  if (t.ends_with(cola)) t.resize(t.size() - cola.size());
  return t + "\n";
}

}  // namespace

bool mismaRuta(std::string_view a, std::string_view b) {
  return comun::unicode::IgualesSinCaso(comun::rutas::Limpiar(a), comun::rutas::Limpiar(b));
}

comun::Resultado<std::map<std::string, std::string>> archivosDelPlugin(std::string_view nombre,
                                                                       const servidorDelPlugin& servidor,
                                                                       std::string_view idioma,
                                                                       std::string_view version) {
  std::map<std::string, std::string> archivos;
  auto w = escritor();
  // The keys are in byte order because the calls are, so a new member has to be inserted at its
  // place: "description" precedes "displayName" because "e" sorts before "i".
  w.Objeto();
  w.Clave("author");
  autor(w);
  w.Clave("description").Texto(kDescripcionDelPlugin);
  w.Clave("displayName").Texto("Kobrel");
  w.Clave("name").Texto(nombre);
  w.Clave("version").Texto(version);
  w.FinObjeto();
  archivos[".claude-plugin/plugin.json"] = w.Tomar() + "\n";

  auto m = escritor();
  m.Objeto();
  m.Clave("mcpServers").Objeto();
  m.Clave("kobrel").Objeto();
  m.Clave("args").Lista();
  for (const auto& a : servidor.args) m.Texto(a);
  m.FinLista();
  m.Clave("command").Texto(servidor.command);
  m.FinObjeto();
  m.FinObjeto();
  m.FinObjeto();
  archivos[".mcp.json"] = m.Tomar() + "\n";

  archivos["skills/kobrel/SKILL.md"] = habilidadDelPlugin(idioma);
  return archivos;
}

comun::Resultado<std::string> PluginDeCowork(const Entorno& e, std::string_view idioma, std::string_view version) {
  auto archivos = archivosDelPlugin("kobrel", servidorDelPlugin{e.Programa, {"mcp"}}, idioma, version);
  if (!archivos) return std::unexpected(archivos.error());
  std::vector<std::pair<std::string, std::string>> entradas;
  // These names have to match the keys of archivosDelPlugin(), since operator[] would quietly
  // supply empty contents for an unknown one. The list also fixes the order of the archive's
  // entries.
  for (const char* rel : {".claude-plugin/plugin.json", ".mcp.json", "skills/kobrel/SKILL.md"}) {
    entradas.emplace_back(std::string("kobrel/") + rel, (*archivos)[rel]);
  }
  return zipEnMemoria(entradas);
}

// --- The piece ---------------------------------------------------------------------

std::string pluginConOrden::archivo() const { return Unir(e_.DirDelPlugin, ".claude-plugin", "marketplace.json"); }

comun::Resultado<std::map<std::string, std::string>> pluginConOrden::archivos(std::string_view idioma) const {
  std::map<std::string, std::string> todos;
  auto w = escritor();
  w.Objeto();
  w.Clave("name").Texto(kMarketplace);
  w.Clave("owner");
  autor(w);
  w.Clave("plugins").Lista();
  w.Objeto();
  w.Clave("description").Texto(kDescripcionDelPlugin);
  w.Clave("name").Texto(kPluginDelMarketplace);
  // Relative to the marketplace folder; it has to name the same place where the loop below puts
  // the plugin's files.
  w.Clave("source").Texto("./plugins/" + std::string(kPluginDelMarketplace));
  w.Clave("version").Texto(kVersionDelMarketplace);
  w.FinObjeto();
  w.FinLista();
  w.FinObjeto();
  todos[archivo()] = w.Tomar() + "\n";
  auto plugin = archivosDelPlugin(kPluginDelMarketplace, servidorDelPlugin{e_.Programa, {"mcp"}}, idioma,
                                  kVersionDelMarketplace);
  if (!plugin) return std::unexpected(plugin.error());
  for (auto& [rel, datos] : *plugin) {
    todos[Unir(e_.DirDelPlugin, "plugins", kPluginDelMarketplace, rel)] = std::move(datos);
  }
  return todos;
}

comun::Resultado<nodo> pluginConOrden::ajustes() const {
  auto l = leerConfiguracion(Unir(e_.ClaudeDir, "settings.json"), kNoEntiendoCowork);
  if (!l) return std::unexpected(l.error());
  return std::move(l->raiz);
}

// Follows the settings down to the marketplace's path and answers false at the first step that is
// absent or of another kind. An entry with our name but another folder is not ours.
bool pluginConOrden::marketplaceSuyo(const nodo& raiz) const {
  const nodo* n = &raiz;
  for (const char* nombre : {"extraKnownMarketplaces", "torvanek", "source"}) {
    n = n->en(nombre);
    if (!n || n->tipo != 'o') return false;
  }
  const nodo* ruta = n->en("path");
  // The raw text has to open with a quote, which keeps out values that are not strings, such as
  // true or 7.
  if (!ruta || ruta->tipo != 'v' || !ruta->crudo().starts_with('"')) return false;
  const std::string t = ruta->texto();
  return !t.empty() && mismaRuta(t, e_.DirDelPlugin);
}

// The presence of the identifier counts, not its value: a plugin switched off with false is still
// installed, so poner() does not install it again.
comun::Resultado<bool> pluginConOrden::instalado() const {
  auto raiz = ajustes();
  if (!raiz) return std::unexpected(raiz.error());
  const nodo* activos = raiz->en("enabledPlugins");
  if (!activos || activos->tipo != 'o' || !activos->en(kIdentificador)) return false;
  return marketplaceSuyo(*raiz);
}

// The settings are asked first, so an existing installation is reported even without a command.
// Lacking both, it is an error if Claude Desktop is there and a plain false if it is not.
comun::Resultado<bool> pluginConOrden::puesta() const {
  auto i = instalado();
  if (!i) return std::unexpected(i.error());
  if (*i) return true;
  if (e_.ClaudeDePlugins) return false;
  if (claudeDesktopInstalado(e_)) return Falla(std::string(SinOrdenDePlugins));
  return false;
}

// Compares each file byte for byte with what would be written now. Another language changes the
// skill text and a moved program changes .mcp.json, so either one gives false.
bool pluginConOrden::alDia(std::string_view idioma) const {
  auto i = instalado();
  if (!i || !*i) return false;
  auto todos = archivos(idioma);
  if (!todos) return false;
  for (const auto& [ruta, datos] : *todos) {
    auto hay = leerArchivo(ruta);
    if (!hay || *hay != datos || !existe(ruta)) return false;
  }
  return true;
}

// Also true for a folder left behind by an installation that failed halfway, so that there is
// still something to remove.
bool pluginConOrden::hay() const {
  auto i = instalado();
  return (i && *i) || existe(archivo());
}

comun::Resultado<void> pluginConOrden::poner(std::string_view idioma) const {
  if (!e_.ClaudeDePlugins) return Falla(std::string(SinOrdenDePlugins));
  auto todos = archivos(idioma);
  if (!todos) return std::unexpected(todos.error());
  // The files go first because "marketplace add" is pointed at this folder. A failed write returns
  // at once and leaves the earlier files in place.
  for (const auto& [ruta, datos] : *todos) {
    if (auto r = escribir(ruta, datos); !r) return r;
  }
  // Already installed from this folder: renewing the files was enough, and no command runs.
  if (auto i = instalado(); i && *i) return {};
  if (auto raiz = ajustes(); raiz) {
    const nodo* otros = raiz->en("extraKnownMarketplaces");
    if (otros && otros->tipo == 'o' && otros->en(kMarketplace) && !marketplaceSuyo(*raiz)) {
      // Frees the name when it belongs to another folder. The result is not looked at; the "add"
      // that follows decides.
      e_.ClaudeDePlugins({"plugin", "marketplace", "remove", std::string(kMarketplace)});
    }
  }
  if (auto r = e_.ClaudeDePlugins({"plugin", "marketplace", "add", e_.DirDelPlugin}).resultado; !r) return r;
  if (auto r = e_.ClaudeDePlugins({"plugin", "install", std::string(kIdentificador)}).resultado; !r) return r;
  // A command that ends well is not proof enough, so the settings are read again.
  if (auto i = instalado(); !i || !*i) return Falla(std::string(kNoLoHaDejadoInstalado));
  return {};
}

Cambio pluginConOrden::vista(std::string_view idioma) const {
  std::vector<std::string> rutas;
  std::string mcp;
  if (auto todos = archivos(idioma)) {
    for (const auto& [ruta, datos] : *todos) {
      rutas.push_back(ruta);
      if (ruta.ends_with("/.mcp.json")) mcp = datos;
    }
  }
  std::sort(rutas.begin(), rutas.end());
  std::string t = std::string(kVistaDelPlugin) + "\n";
  for (std::size_t i = 0; i < rutas.size(); ++i) {
    if (i > 0) t += "\n";
    t += rutas[i];
  }
  t += "\n\n" + std::string(kVistaDelServidor) + "\n";
  t += comun::unicode::Recortar(mcp);
  t += "\n\n" + std::string(kVistaDeLaOrden) + "\n";
  t += "claude plugin marketplace add \"" + e_.DirDelPlugin + "\"\n";
  t += "claude plugin install " + std::string(kIdentificador);
  Cambio c{e_.DirDelPlugin, "Se pone al día", "", t};
  // Settings that cannot be read count here as not installed.
  if (auto i = instalado(); !i || !*i) {
    c.Que = kSeCreaYSeInstala;
    c.Texto += "\n\n" + std::string(kDespuesReinicia);
  }
  return c;
}

comun::Resultado<Cambio> pluginConOrden::quitar() const {
  Cambio c{e_.DirDelPlugin, std::string(kSeQuitaElPlugin), "", ""};
  if (auto i = instalado(); i && *i) {
    if (!e_.ClaudeDePlugins) return Falla(std::string(kSinOrdenParaQuitar));
    // Runs while the folder still exists; if the command fails, the folder stays and quitar() can
    // be tried again.
    auto r = e_.ClaudeDePlugins({"plugin", "marketplace", "remove", std::string(kMarketplace)}).resultado;
    if (!r) return std::unexpected(r.error());
  }
  std::error_code ec;
  // A folder that is already gone is no error for remove_all.
  std::filesystem::remove_all(e_.DirDelPlugin, ec);
  if (ec) return std::unexpected(comun::ErrorDeRuta("unlinkat", e_.DirDelPlugin, ec.value()));
  return c;
}

}  // namespace conectar
