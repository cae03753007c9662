// The app window's own operations: what only the program on this computer
// can do for the page and the bridge does not offer (open an address, a chat
// site or the extension's store page in the person's browser, leave an
// errand for the extension, tell whether the set-up assistant has work, and
// what the extension last reported).
//
// Thread safety: each operation runs on a thread of its own and touches no
// window state: only the settings (read), the extension's side files and
// outside programs. Of two errands written at once, the last wins.
#include "ajustes/ajustes.h"
#include "cmd/kobrel/instalar.h"
#include "cmd/kobrel/lado.h"
#include "cmd/kobrel/listo.h"
#include "cmd/kobrel/ventana.h"
#include "comun/formato.h"
#include "comun/tiempo.h"
#include "instalar/navegadores.h"
#include "listo/listo.h"

namespace kobrel {
namespace {

// The reply of an opened page: the browser's name, or the failure.
comun::Resultado<puente::Objeto> Abrir(const std::string& direccion) {
  const Abierta a = abrirEnElNavegador(direccion);
  if (a.fallo) return std::unexpected(*a.fallo);
  return puente::Objeto{{"navegador", puente::Texto(a.navegador)}};
}

puente::Objeto ListoHay() {
  auto a = ajustes::Leer();
  if (!a || a->Carpeta.empty()) return {{"algo", puente::Bool(false)}};
  auto e = entornoDeListo(a->Carpeta);
  if (!e) return {{"algo", puente::Bool(false)}};
  return {{"algo", puente::Bool(listo::Buscar(*e).Algo())}};
}

comun::Resultado<puente::Objeto> AbrirChat(const peticionDeLaVentana& p) {
  const auto& chats = chatsDeLasWebs();
  const auto it = chats.find(p.Web);
  if (it == chats.end()) return comun::Falla(comun::Formato("Kobrel no conoce la web «%s»", p.Web.c_str()));
  if (p.ConMemoria) {
    if (auto r = encargar({.Web = p.Web, .Tipo = "entrevista", .ConMemoria = *p.ConMemoria}); !r) {
      return std::unexpected(r.error());
    }
  }
  return Abrir(it->second);
}

comun::Resultado<puente::Objeto> Extension() {
  auto d = leerDeLaExtension();
  if (!d) return std::unexpected(d.error());
  puente::Objeto o;
  if (d->Contacto) {
    puente::Objeto c{{"version", puente::Texto(d->Contacto->Version)},
                     {"cuando", puente::Texto(comun::tiempo::RFC3339Nano(d->Contacto->Cuando))}};
    if (!d->Contacto->Navegador.empty()) c["navegador"] = puente::Texto(d->Contacto->Navegador);
    o["contacto"] = puente::Codificar(c);
  } else {
    o["contacto"] = "null";
  }
  if (d->Informe) {
    o["informe"] = puente::Crudo(*d->Informe);
    o["informeCuando"] = d->InformeCuando == comun::tiempo::Instante{}
                             ? "null"
                             : puente::Texto(comun::tiempo::RFC3339Nano(d->InformeCuando));
  }
  return o;
}

comun::Resultado<puente::Objeto> PonerPreferencias() {
  if (auto r = encargar({.Web = "claude-ajustes", .Tipo = "preferencias", .ConMemoria = false}); !r) {
    return std::unexpected(r.error());
  }
  return Abrir(std::string(kAjustesDeClaude));
}

}  // namespace

const std::vector<std::string>& websConocidas() {
  static const std::vector<std::string> webs = {"chatgpt", "claude", "gemini", "grok", "deepseek"};
  return webs;
}

const std::map<std::string, std::string>& chatsDeLasWebs() {
  static const std::map<std::string, std::string> chats = {
      {"chatgpt", "https://chatgpt.com/"},       {"claude", "https://claude.ai/new"},
      {"gemini", "https://gemini.google.com/app"}, {"grok", "https://grok.com/"},
      {"deepseek", "https://chat.deepseek.com/"},
  };
  return chats;
}

const std::vector<std::string>& opsDeLaVentana() {
  static const std::vector<std::string> ops = {"abrir", "abrirChat", "extension", "listoHay", "ponerPreferencias",
                                               "tienda"};
  return ops;
}

comun::Resultado<puente::Objeto> abrirLaTienda(const std::string& navegador) {
  return abrirLaTiendaEn(navegador, paginaDeLaTienda());
}

comun::Resultado<puente::Objeto> abrirLaTiendaEn(const std::string& navegador, const std::string& tienda) {
  if (tienda.empty()) return comun::Falla(std::string(kSinExtension));
  const std::string predeterminado = instalar::Predeterminado();
  const std::string chrome = instalar::aplicacion("Google Chrome.app");
  const std::string edge = instalar::aplicacion("Microsoft Edge.app");
  auto [nombre, programa] = instalar::ElegirNavegador(predeterminado, chrome, edge);
  std::vector<std::string> nombres;
  for (const instalar::Navegador& n : instalar::LosDeKobrel(predeterminado, chrome, edge)) {
    nombres.push_back(puente::Texto(n.Nombre));
    if (n.Nombre == navegador) {
      nombre = n.Nombre;
      programa = n.Programa;
    }
  }
  std::string lista = "[";
  for (std::size_t i = 0; i < nombres.size(); ++i) lista += (i ? "," : "") + nombres[i];
  lista += "]";
  puente::Objeto o{{"navegador", puente::Texto(nombre)},
                   {"tienda", puente::Texto(tienda)},
                   {"navegadores", lista}};
  if (const std::string otro = instalar::NombreDeOtro(predeterminado); !otro.empty()) o["otro"] = puente::Texto(otro);
  if (!navegadorDePrueba().empty()) {
    const Abierta a = abrirEnElNavegador(tienda);
    if (a.fallo) return std::unexpected(*a.fallo);
    return o;
  }
  if (programa.empty()) {
    return comun::Falla(comun::Formato("no encuentro Chrome ni Edge: abre %s en tu navegador", tienda.c_str()));
  }
  if (auto r = instalar::Abrir(programa, tienda); !r) return std::unexpected(r.error());
  return o;
}

comun::Resultado<puente::Objeto> hacerEnLaVentana(const peticionDeLaVentana& p) {
  if (p.Op == "abrir") return Abrir(p.Direccion);
  if (p.Op == "tienda") return abrirLaTienda(p.Navegador);
  if (p.Op == "listoHay") return ListoHay();
  if (p.Op == "abrirChat") return AbrirChat(p);
  if (p.Op == "extension") return Extension();
  if (p.Op == "ponerPreferencias") return PonerPreferencias();
  return comun::Falla(comun::Formato("la ventana no sabe hacer «%s»", p.Op.c_str()));
}

}  // namespace kobrel
