// The canvases of the app window: pages of the program's own ("listo", the
// set-up assistant, and "dispositivos", «Tus dispositivos») drawn inside the
// panel. A canvas lives from its "lista" event until its controller ends it,
// the panel stops showing it while it is not busy, or a new "lista" of the
// same name replaces it. Everything here runs on the window's thread.
#include "ajustes/ajustes.h"
#include "cmd/kobrel/dispositivos.h"
#include "cmd/kobrel/listo.h"
#include "cmd/kobrel/ventana.h"
#include "listo/ventana.h"
#include "ventanas/paginas_de_dispositivos.h"

namespace kobrel {

// The handle a canvas controller draws through. It keeps the window only
// weakly: a controller's background work may outlive the window.
class lienzoDeLaVentana : public ventanas::Lienzo {
 public:
  lienzoDeLaVentana(std::weak_ptr<ventanaDeKobrel> v, std::shared_ptr<lienzo> l,
                    std::function<void(std::function<void()>)> enHilo)
      : v_(std::move(v)), l_(std::move(l)), enHilo_(std::move(enHilo)) {}

  void Enviar(const ventanas::Mensaje& m) override {
    if (auto v = v_.lock()) v->delLienzo(l_, m);
  }
  void EnHilo(std::function<void()> f) override {
    if (enHilo_) enHilo_(std::move(f));
  }
  void Cerrar() override {
    if (auto v = v_.lock()) v->finDelLienzo(l_);
  }

 private:
  std::weak_ptr<ventanaDeKobrel> v_;
  std::shared_ptr<lienzo> l_;
  std::function<void(std::function<void()>)> enHilo_;
};

namespace {

puente::Objeto Empuje(const std::string& nombre, const ventanas::Mensaje& m) {
  return {{"empuje", puente::Texto("lienzo")}, {"lienzo", puente::Texto(nombre)}, {"mensaje", ventanas::JSON(m)}};
}

}  // namespace

std::shared_ptr<ventanas::Controlador> controladorDelLienzo(const std::string& nombre, const std::string& pagina,
                                                            bool cerrar) {
  if (nombre == "listo") {
    auto a = ajustes::Leer();
    if (!a || a->Carpeta.empty()) return nullptr;
    auto e = entornoDeListo(a->Carpeta);
    if (!e) return nullptr;
    listo::Encontrado f = listo::Buscar(*e);
    return listo::NuevaVentana(*e, std::move(f));
  }
  if (nombre == "dispositivos") {
    const std::string primera = pagina == "codigo" || pagina == "unirse" ? pagina : "";
    return std::make_shared<ventanas::ControlDeDispositivos>(dispositivosDeLaApp(primera, cerrar));
  }
  return nullptr;
}

void ventanaDeKobrel::lienzo(const peticionDeLaVentana& p) {
  ventanas::Suceso s;
  if (p.Suceso) s = ventanas::LeerSuceso(*p.Suceso).value_or(ventanas::Suceso{});
  if (s.Tipo == "lista") {
    nuevoLienzo(p.Lienzo, p.Pagina, p.Cerrar);
    return;
  }
  auto it = lienzos_.find(p.Lienzo);
  if (it == lienzos_.end()) return;
  if (s.Tipo == "cerrada") {
    // A busy canvas stays, and its controller goes on.
    if (!it->second->ocupado) lienzos_.erase(it);
    return;
  }
  const std::shared_ptr<ventanas::Controlador> ctl = it->second->ctl;
  ctl->Atender(s);
}

void ventanaDeKobrel::nuevoLienzo(const std::string& nombre, const std::string& pagina, bool cerrar) {
  if (nombre != "listo" && nombre != "dispositivos") return;
  std::shared_ptr<ventanas::Controlador> ctl = controladores_(nombre, pagina, cerrar);
  if (!ctl) {
    if (nombre == "listo") empujar(Empuje(nombre, ventanas::Mensaje{.Tipo = "cerrar"}));
    return;
  }
  // The canvas it replaces, if any, is not told.
  auto l = std::make_shared<kobrel::lienzo>(kobrel::lienzo{.nombre = nombre, .ctl = ctl, .ocupado = false});
  lienzos_[nombre] = l;
  ctl->Empezar(std::make_shared<lienzoDeLaVentana>(weak_from_this(), l, c_.EnHilo));
}

void ventanaDeKobrel::delLienzo(const std::shared_ptr<kobrel::lienzo>& l, const ventanas::Mensaje& m) {
  if (m.Tipo == "copiar") {
    ventanas::Suceso s{.Tipo = "copiado"};
    if (c_.Copiar) {
      if (auto r = c_.Copiar(m.Texto); !r) s.Error = r.error().Texto();
    }
    l->ctl->Atender(s);
    return;
  }
  if (m.Tipo == "delante") {
    if (c_.Delante) c_.Delante();
    return;
  }
  if (m.Tipo == "pagina") l->ocupado = m.Ocupado;
  if (m.Tipo == "ocupado") l->ocupado = true;
  empujar(Empuje(l->nombre, m));
}

void ventanaDeKobrel::finDelLienzo(const std::shared_ptr<kobrel::lienzo>& l) {
  l->ocupado = false;
  if (auto it = lienzos_.find(l->nombre); it != lienzos_.end() && it->second == l) lienzos_.erase(it);
  empujar(Empuje(l->nombre, ventanas::Mensaje{.Tipo = "cerrar"}));
}

}  // namespace kobrel
