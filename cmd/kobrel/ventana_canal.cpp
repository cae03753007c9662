// The app window's message channel: requests routed by "op", replies and
// pushes, the bridge worker behind its queue of 64, the later-start call,
// the close question and the 5-second refresh of the devices canvas.
//
// Hand-overs never wait on each other for ever: the window's loop runs the
// functions handed to it before it takes the next request, and the worker
// takes a request off its queue before it hands the reply over, so a full
// bridge queue and a full function queue cannot hold each other. When the
// window has ended, hand-overs return at once and late replies are dropped.
#include <algorithm>
#include <utility>

#include "actualizar/numeros.h"
#include "cmd/kobrel/instalar.h"
#include "cmd/kobrel/kobrel.h"
#include "cmd/kobrel/ventana.h"

namespace kobrel {
namespace {

constexpr char kNoSePuedeCortar[] = "Espera a que acabe: Kobrel está haciendo algo que no se puede cortar.";

bool EsParte(const std::string& parte) {
  const auto& partes = partesDelPanel();
  return parte.empty() || std::find(partes.begin(), partes.end(), parte) != partes.end();
}

bool EsOpDeLaVentana(const std::string& op) {
  const auto& ops = opsDeLaVentana();
  return std::find(ops.begin(), ops.end(), op) != ops.end();
}

// The ticker's wait: a condition with a stop flag.
class RelojDelSistema : public Reloj {
 public:
  bool Esperar(std::chrono::milliseconds d) override {
    std::unique_lock<std::mutex> l(mu_);
    return !cambio_.wait_for(l, d, [&] { return parado_; });
  }
  void Parar() override {
    std::lock_guard<std::mutex> l(mu_);
    parado_ = true;
    cambio_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cambio_;
  bool parado_ = false;
};

}  // namespace

std::shared_ptr<Reloj> relojDelSistema() { return std::make_shared<RelojDelSistema>(); }

ventanaDeKobrel::ventanaDeKobrel(Opciones o)
    : parte_(std::move(o.parte)),
      pagina_(std::move(o.pagina)),
      sesion_(std::move(o.puente)),
      controladores_(o.controladores ? std::move(o.controladores) : Controladores(controladorDelLienzo)),
      reloj_(o.reloj ? std::move(o.reloj) : relojDelSistema()),
      tic_(o.tic) {}

std::shared_ptr<ventanaDeKobrel> ventanaDeKobrel::Nueva(Opciones o) {
  std::shared_ptr<ventanaDeKobrel> v(new ventanaDeKobrel(std::move(o)));
  // The worker holds the state only through `this`: terminar joins it
  // before the state can go.
  v->trabajador_ = std::thread([p = v.get()] { p->trabajar(); });
  return v;
}

ventanaDeKobrel::~ventanaDeKobrel() { terminar(); }

void ventanaDeKobrel::terminar() {
  {
    std::lock_guard<std::mutex> l(mu_);
    cerrada_ = true;
    cambio_.notify_all();
  }
  reloj_->Parar();
  {
    // An operation holds the window until it ends, so when the last
    // reference is its own the count is already zero here.
    std::unique_lock<std::mutex> l(mu_);
    cambio_.wait(l, [&] { return operaciones_ == 0; });
  }
  if (trabajador_.joinable() && trabajador_.get_id() != std::this_thread::get_id()) trabajador_.join();
  if (ticker_.joinable() && ticker_.get_id() != std::this_thread::get_id()) ticker_.join();
}

std::uintptr_t ventanaDeKobrel::ventana() const { return ventana_.load(); }

// --- Sending -------------------------------------------------------------

void ventanaDeKobrel::enviar(const std::string& texto) {
  if (c_.Enviar) c_.Enviar(texto);
}

void ventanaDeKobrel::responder(const std::optional<std::string>& id, const comun::Resultado<puente::Objeto>& r) {
  puente::Objeto o = r ? *r : puente::Objeto{{"error", puente::Texto(r.error().Texto())}};
  o["id"] = id ? puente::Crudo(*id) : "null";
  enviar(puente::Codificar(o));
}

void ventanaDeKobrel::empujar(const puente::Objeto& o) { enviar(puente::Codificar(o)); }

// --- Requests --------------------------------------------------------------

void ventanaDeKobrel::recibir(const std::string& texto) {
  // The page speaks only once it is ready; before, there is no one to answer.
  if (!empezada_) return;
  auto leida = leerPeticion(texto);
  if (!leida) return;
  const peticionDeLaVentana& p = *leida;
  if (p.Op == "lienzo") {
    lienzo(p);
    responder(p.ID, puente::Objeto{});
  } else if (p.Op == "delante") {
    if (c_.Delante) c_.Delante();
    responder(p.ID, puente::Objeto{});
  } else if (p.Op == "copiar") {
    // The page's «Copiar»: through the host, as the canvases copy, since a
    // web view may keep its clipboard from a page of the window's scheme.
    comun::Resultado<void> r = c_.Copiar ? c_.Copiar(p.Texto) : comun::Falla("esta ventana no puede copiar");
    responder(p.ID, r ? comun::Resultado<puente::Objeto>(puente::Objeto{})
                      : comun::Resultado<puente::Objeto>(std::unexpected(r.error())));
  } else if (p.Op == "cerrar") {
    responder(p.ID, puente::Objeto{});
    if (c_.Cerrar) c_.Cerrar();
  } else if (p.Op == "ventana") {
    responder(p.ID, puente::Objeto{{"parte", puente::Texto(parte_)},
                                   {"pagina", puente::Texto(pagina_)},
                                   {"version", puente::Texto(version)},
                                   {"sistema", puente::Texto("darwin")},
                                   {"desarrollo", puente::Bool(!actualizar::numeros(version).publicada)},
                                   {"tienda", puente::Bool(!paginaDeLaTienda().empty())}});
  } else if (EsOpDeLaVentana(p.Op)) {
    {
      std::lock_guard<std::mutex> l(mu_);
      ++operaciones_;
    }
    std::thread([yo = shared_from_this(), c = c_, p] {
      auto r = yo->hacer(p);
      if (c.EnHilo) c.EnHilo([yo, id = p.ID, r = std::move(r)] { yo->responder(id, r); });
      std::lock_guard<std::mutex> l(yo->mu_);
      --yo->operaciones_;
      yo->cambio_.notify_all();
    }).detach();
  } else {
    (void)poner(texto);
  }
}

// --- The bridge worker -------------------------------------------------------

bool ventanaDeKobrel::poner(std::string texto) {
  std::unique_lock<std::mutex> l(mu_);
  cambio_.wait(l, [&] { return cerrada_ || cola_.size() < kCola; });
  if (cerrada_) return false;
  cola_.push_back(std::move(texto));
  cambio_.notify_all();
  return true;
}

std::optional<std::string> ventanaDeKobrel::tomar() {
  std::unique_lock<std::mutex> l(mu_);
  cambio_.wait(l, [&] { return cerrada_ || !cola_.empty(); });
  if (cerrada_) return std::nullopt;
  std::string t = std::move(cola_.front());
  cola_.pop_front();
  cambio_.notify_all();
  return t;
}

void ventanaDeKobrel::trabajar() {
  while (auto texto = tomar()) {
    std::string respuesta = sesion_.Atender(*texto);
    // Requests come only after `empezar`, which set the control: the queue's
    // lock orders that write before this read.
    if (c_.EnHilo) {
      c_.EnHilo([yo = weak_from_this(), r = std::move(respuesta)] {
        if (auto v = yo.lock()) v->enviar(r);
      });
    }
  }
}

// --- The window's other callbacks ------------------------------------------

void ventanaDeKobrel::empezar(ventanas::ControlWeb c) {
  if (empezada_) return;
  empezada_ = true;
  c_ = std::move(c);
  ventana_ = c_.Ventana;
  ticker_ = std::thread([yo = weak_from_this(), reloj = reloj_, tic = tic_, enHilo = c_.EnHilo] {
    while (reloj->Esperar(tic)) {
      if (!enHilo) continue;
      enHilo([yo] {
        if (auto v = yo.lock()) v->refrescar();
      });
    }
  });
}

void ventanaDeKobrel::refrescar() {
  auto it = lienzos_.find("dispositivos");
  if (it == lienzos_.end()) return;
  if (auto* d = dynamic_cast<ventanas::Refrescable*>(it->second->ctl.get())) d->Refrescar();
}

void ventanaDeKobrel::llamada(const std::string& texto) {
  const auto espacio = texto.find(' ');
  const std::string parte = texto.substr(0, espacio);
  const std::string pagina = espacio == std::string::npos ? "" : texto.substr(espacio + 1);
  if (!EsParte(parte)) return;
  empujar({{"empuje", puente::Texto("ir")}, {"parte", puente::Texto(parte)}, {"pagina", puente::Texto(pagina)}});
}

bool ventanaDeKobrel::sePuedeCerrar() {
  for (const auto& [nombre, l] : lienzos_) {
    if (l->ocupado) {
      empujar({{"empuje", puente::Texto("aviso")}, {"texto", puente::Texto(kNoSePuedeCortar)}});
      return false;
    }
  }
  return true;
}

}  // namespace kobrel
