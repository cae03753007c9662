// The Cowork plugin: a small folder with a plugin manifest, an MCP server file
// that starts the program with "mcp", and the skill text. It is made as a zip
// archive for uploading by hand (`PluginDeCowork`) and as a local plugin
// marketplace, installed through Claude's command (`pluginConOrden`, the
// piece of the program "cowork").
//
// Plugin files are JSON indented by two spaces, members of every object in
// the byte order of their keys, one final line feed.
//
// Thread safety: free functions and a stateless piece; one thread at a time.
#ifndef KOBREL_CONECTAR_COWORK_H_
#define KOBREL_CONECTAR_COWORK_H_

#include <map>
#include <string>
#include <string_view>

#include "comun/error.h"
#include "conectar/entorno.h"
#include "conectar/piezas.h"

namespace conectar {

// The maker's download page, used as the plugin's author and owner address;
// set when the program is built ("" otherwise).
extern const std::string_view kWebDelFabricante;

// The MCP server value of the plugin.
struct servidorDelPlugin {
  std::string command;
  std::vector<std::string> args;
};

// The plugin's three files by relative path.
comun::Resultado<std::map<std::string, std::string>> archivosDelPlugin(std::string_view nombre,
                                                                       const servidorDelPlugin& servidor,
                                                                       std::string_view idioma,
                                                                       std::string_view version);

// The zip archive for uploading the plugin by hand.
comun::Resultado<std::string> PluginDeCowork(const Entorno& e, std::string_view idioma, std::string_view version);

// Both paths cleaned and compared without regard to letter case.
bool mismaRuta(std::string_view a, std::string_view b);

// The plugin installed from a local marketplace in `DirDelPlugin`.
class pluginConOrden : public pieza {
 public:
  explicit pluginConOrden(Entorno e) : e_(std::move(e)) {}
  bool alDia(std::string_view idioma) const override;
  std::string archivo() const override;
  bool hay() const override;
  comun::Resultado<void> poner(std::string_view idioma) const override;
  comun::Resultado<bool> puesta() const override;
  comun::Resultado<Cambio> quitar() const override;
  Cambio vista(std::string_view idioma) const override;

  // The four files of the marketplace folder by absolute path.
  comun::Resultado<std::map<std::string, std::string>> archivos(std::string_view idioma) const;
  comun::Resultado<nodo> ajustes() const;
  comun::Resultado<bool> instalado() const;
  bool marketplaceSuyo(const nodo& raiz) const;

 private:
  Entorno e_;
};

}  // namespace conectar

#endif  // KOBREL_CONECTAR_COWORK_H_
