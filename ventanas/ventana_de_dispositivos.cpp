#include "ventanas/ventana_de_dispositivos.h"

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "ventanas/guion.h"
#include "ventanas/paginas_de_dispositivos.h"

namespace ventanas {

comun::Resultado<void> AbrirDispositivos(const Dispositivos& d) {
  auto p = std::make_shared<paginas>();
  p->d = d;
  Guion g{.nombre = "ventana",
          .archivo = "ventana.js",
          .paleta = d.Aspecto,
          .sitio = 4,
          .cada = std::chrono::seconds(5)};
  // The hooks exist once the script is ready; nothing reaches the pages before.
  g.alEstarLista = [p](std::shared_ptr<Ventana> v) {
    p->enviar = [v](const Mensaje& m) { v->Enviar(m); };
    p->enFondo = [v](paginas::Trabajo trabajo, paginas::Final final) {
      std::thread([v, trabajo = std::move(trabajo), final = std::move(final)]() mutable {
        auto r = trabajo();
        // Waits for room; returns at once once the window has ended.
        (void)v->Poner([final = std::move(final), r = std::move(r)] { final(r); });
      }).detach();
    };
    p->cerrar = [v] { v->Cerrar(); };
    p->adelanto = [v](std::function<void()> f) { (void)v->PonerSiCabe(std::move(f)); };
    p->irA(p->d.Pagina);
  };
  g.alSuceso = [p](const Suceso& s) {
    if (p->enviar) p->atender(s);
  };
  g.alPasar = [p] {
    if (p->enviar) p->refrescar();
  };
  return correrVentana(g);
}

}  // namespace ventanas
