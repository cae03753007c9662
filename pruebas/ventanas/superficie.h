// A drawing surface for tests of page controllers (the devices pages, the
// set-up assistant): it records every message the controller sends, keeps
// the functions handed to `EnHilo` (up to 64, as the canvas window) for the
// test to run on its own "window thread", and after `Cerrar` runs nothing
// more. `Pulsar` presses a button as the page script does.
//
// Thread safety: `EnHilo` from any thread; everything else on the test's
// window thread.
#ifndef KOBREL_PRUEBAS_VENTANAS_SUPERFICIE_H_
#define KOBREL_PRUEBAS_VENTANAS_SUPERFICIE_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "ventanas/buzon.h"
#include "ventanas/lienzo.h"

namespace pruebas {

class Superficie : public ventanas::Lienzo {
 public:
  static constexpr std::size_t kSitio = 64;

  void Enviar(const ventanas::Mensaje& m) override {
    std::lock_guard<std::mutex> l(mu_);
    enviados_.push_back(m);
    if (m.Tipo == "pagina") {
      pagina_ = m;
      ocupada_ = m.Ocupado;
    } else if (m.Tipo == "ocupado") {
      ocupada_ = true;
    }
  }

  void EnHilo(std::function<void()> f) override { cola_.Poner(std::move(f)); }

  void Cerrar() override {
    {
      std::lock_guard<std::mutex> l(mu_);
      cerrada_ = true;
    }
    cola_.Cerrar();
  }

  // Runs every function queued now, in order; returns how many ran.
  int CorrerPendientes() {
    int n = 0;
    while (cola_.Pendientes() > 0 && CorrerUna()) ++n;
    return n;
  }

  // Waits for the next handed-over function and runs it; false when the
  // surface was closed instead.
  bool CorrerUna() {
    auto cosa = cola_.Siguiente();
    auto* f = std::get_if<std::function<void()>>(&cosa);
    if (f == nullptr) return false;
    (*f)();
    return true;
  }

  std::vector<ventanas::Mensaje> Enviados() const {
    std::lock_guard<std::mutex> l(mu_);
    return enviados_;
  }
  // The last "pagina" message (its kind empty before any).
  ventanas::Mensaje Pagina() const {
    std::lock_guard<std::mutex> l(mu_);
    return pagina_;
  }
  bool Ocupada() const {
    std::lock_guard<std::mutex> l(mu_);
    return ocupada_;
  }
  bool Cerrada() const {
    std::lock_guard<std::mutex> l(mu_);
    return cerrada_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<ventanas::Mensaje> enviados_;
  ventanas::Mensaje pagina_;
  bool ocupada_ = false;
  bool cerrada_ = false;
  ventanas::Buzon<std::monostate> cola_{kSitio};
};

// The "boton" event the page script writes for a press of button `id` on the
// last page: every box with its text and every check box with its state, the
// page's values changed by `escrito` and `marcadas`. Nothing is pressed (and
// false is returned) when the button is not on the page or the page is busy.
inline bool Pulsar(Superficie& superficie, ventanas::Controlador& controlador, const std::string& id,
                   const std::map<std::string, std::string>& escrito = {},
                   const std::map<std::string, bool>& marcadas = {}) {
  const ventanas::Mensaje pagina = superficie.Pagina();
  if (superficie.Ocupada() || superficie.Cerrada()) return false;
  ventanas::Suceso s{.Tipo = "boton", .ID = id};
  bool esta = false;
  for (const ventanas::Elemento& e : pagina.Elementos) {
    if (e.Tipo == "caja") s.Cajas[e.ID] = e.Texto;
    if (e.Tipo == "casilla") s.Casillas[e.ID] = e.Marcado;
    if (e.Tipo == "botones") {
      for (const ventanas::Boton& b : e.Botones) esta = esta || b.ID == id;
    }
  }
  if (!esta) return false;
  for (const auto& [caja, texto] : escrito) {
    if (s.Cajas.contains(caja)) s.Cajas[caja] = texto;
  }
  for (const auto& [casilla, marcada] : marcadas) {
    if (s.Casillas.contains(casilla)) s.Casillas[casilla] = marcada;
  }
  controlador.Atender(s);
  return true;
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_VENTANAS_SUPERFICIE_H_
