// kobrel-prueba lienzo <título>: a canvas window with a small echo
// controller. Its page has a box "texto", a check box "marca" and the
// buttons "Repetir" (the box's text comes back in a new page, worked out on
// a thread of its own and handed back through EnHilo) and "Cerrar". Every
// event it is given is printed as a line.
#include <csignal>
#include <ostream>
#include <thread>

#include "cmd/prueba/ordenes.h"
#include "ventanas/guion.h"
#include "ventanas/linea.h"

namespace prueba {

namespace {

class Eco : public ventanas::Controlador {
 public:
  explicit Eco(std::ostream& salida) : salida_(salida) {}
  ~Eco() override {
    for (std::thread& t : trabajos_) t.join();
  }

  void Empezar(std::shared_ptr<ventanas::Lienzo> lienzo) override {
    lienzo_ = std::move(lienzo);
    Pagina("Escribe algo y repítelo.");
  }

  void Atender(const ventanas::Suceso& s) override {
    salida_ << ventanas::LineaJSON(s) << std::flush;
    if (s.Tipo != "boton") return;
    if (s.ID == "cerrar") {
      lienzo_->Cerrar();
      return;
    }
    auto texto = s.Cajas.find("texto");
    auto marca = s.Casillas.find("marca");
    const std::string eco = "Eco: " + (texto == s.Cajas.end() ? std::string() : texto->second) +
                            (marca != s.Casillas.end() && marca->second ? " ✓" : "");
    lienzo_->Enviar({.Tipo = "ocupado", .Texto = "repitiendo"});
    trabajos_.emplace_back([this, l = lienzo_, eco] { l->EnHilo([this, eco] { Pagina(eco); }); });
  }

 private:
  void Pagina(const std::string& texto) {
    lienzo_->Enviar({.Tipo = "pagina",
                     .Elementos = {{.Tipo = "texto", .Texto = texto},
                                   {.Tipo = "caja", .ID = "texto"},
                                   {.Tipo = "casilla", .Texto = "Con marca", .ID = "marca"},
                                   {.Tipo = "botones", .Botones = {{"repetir", "Repetir"}, {"cerrar", "Cerrar"}}}},
                     .Foco = "texto"});
  }

  std::ostream& salida_;
  std::shared_ptr<ventanas::Lienzo> lienzo_;
  std::vector<std::thread> trabajos_;
};

}  // namespace

int lienzo(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.size() != 1) {
    errores << "Uso: kobrel-prueba lienzo <título>\n";
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  ventanas::UsarGanchosDePrueba(true);
  Eco eco(salida);
  auto r = ventanas::AbrirLienzo(args[0], "", eco);
  if (!r) {
    errores << r.error().Texto() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace prueba
