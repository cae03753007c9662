// The texts written into other programs and offered for copying, composed
// from the prompt texts.
#include <cstdio>
#include <cstdlib>
#include <map>

#include "carpeta/perfiles.h"
#include "conectar/conectar.h"
#include "conectar/textos.h"
#include "protocolo/textos.h"

namespace conectar {

namespace {

// The prompt texts are fixed and fill every placeholder they hold, so a
// failure here is a fault of the program itself.
std::string componer(std::string_view nombre, std::string_view idioma,
                     const std::map<std::string, std::string>& valores = {}) {
  auto r = carpeta::Componer(protocolo::Texto(nombre, idioma), valores);
  if (!r) {
    std::fprintf(stderr, "el texto %.*s no se compone: %s\n", static_cast<int>(nombre.size()), nombre.data(),
                 r.error().Texto().c_str());
    std::abort();
  }
  return *r;
}

// A TOML basic string: backslash, quotation mark and every control character
// escaped, so that no path can break the file.
std::string cadenaToml(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': r += "\\\\"; break;
      case '"': r += "\\\""; break;
      case '\b': r += "\\b"; break;
      case '\t': r += "\\t"; break;
      case '\n': r += "\\n"; break;
      case '\f': r += "\\f"; break;
      case '\r': r += "\\r"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          r += "\\u00";
          r += hex[u >> 4];
          r += hex[u & 0xF];
        } else {
          r += c;
        }
    }
  }
  return r + "\"";
}

}  // namespace

std::string instrucciones(std::string_view idioma) { return componer("mcp", idioma); }

std::string habilidad(std::string_view idioma) {
  return componer("habilidad", idioma, {{"instrucciones", instrucciones(idioma)}}) + "\n\n" +
         std::string(marcaPropia) + "\n";
}

std::string agentesDeCodex(std::string_view idioma) { return "## Kobrel\n\n" + instrucciones(idioma); }

std::string tomlDeCodex(const Entorno& e) {
  std::string t = "[mcp_servers.kobrel]\ncommand = " + cadenaToml(e.Programa) + "\nargs = [\"mcp\"]\n";
  const std::pair<const char*, const char*> herramientas[] = {
      {"perfil", "approve"}, {"recordar", "approve"}, {"buscar", "prompt"}, {"deshacer", "prompt"}};
  for (const auto& [nombre, modo] : herramientas) {
    t += "\n[mcp_servers.kobrel.tools.";
    t += nombre;
    t += "]\napproval_mode = \"";
    t += modo;
    t += "\"\n";
  }
  t.pop_back();
  return t;
}

std::string Cowork(std::string_view idioma) { return componer("cowork", idioma); }

std::string Preferencias(std::string_view idioma) { return componer("preferencias", idioma); }

}  // namespace conectar
