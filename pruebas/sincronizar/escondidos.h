// Tests of sync engine devices on a folder store whose change objects a row
// hides and shows by hand, so that each device sees what the row needs when
// it passes (Filas: each row in a folder of its own, one clock, UTC).
#ifndef KOBREL_PRUEBAS_SINCRONIZAR_ESCONDIDOS_H_
#define KOBREL_PRUEBAS_SINCRONIZAR_ESCONDIDOS_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "almacen/carpeta.h"
#include "pruebas/sincronizar/equipo.h"
#include "pruebas/sincronizar/filas.h"
#include "sincronizar/objetos.h"

namespace pruebas {

class Escondidos : public Filas {
 protected:
  // One pass of `e`, a minute after the last, which must end well.
  void Pasar(Equipo& e) {
    reloj_.Avanzar(60);
    auto r = e.Pasar();
    ASSERT_TRUE(r) << e.motor.Nombre << ": " << r.error().Texto();
  }

  // The row's store, a folder whose objects the row hides and shows by hand.
  std::shared_ptr<almacen::Carpeta> Almacen(const std::string& raiz) {
    boveda_ = BovedaDe(raiz);
    return BovedaEnCarpeta(boveda_);
  }

  // Device `e`'s changes in the store from number `desde` on.
  std::vector<std::string> Cambios(const Equipo& e, int desde = 1) const {
    std::vector<std::string> nombres;
    for (int n = desde; std::filesystem::exists(boveda_ + "/" + sincronizar::nombreDeCambio(e.id, n)); ++n) {
      nombres.push_back(sincronizar::nombreDeCambio(e.id, n));
    }
    return nombres;
  }

  // Hides the changes named from every device until shown again.
  void Esconder(const std::vector<std::string>& nombres) const {
    for (const std::string& n : nombres) std::filesystem::rename(boveda_ + "/" + n, boveda_ + "/" + n + ".fuera");
  }
  void Mostrar(const std::vector<std::string>& nombres) const {
    for (const std::string& n : nombres) std::filesystem::rename(boveda_ + "/" + n + ".fuera", boveda_ + "/" + n);
  }

  // What the conflict copies of a folder hold, in the order of their names.
  static std::vector<std::string> Copias(const Equipo& e) {
    std::vector<std::string> copias;
    for (const auto& [ruta, datos] : Contenido(e.carpeta)) {
      if (ruta.starts_with("conflictos/")) copias.push_back(datos);
    }
    return copias;
  }

  // Every device, every pass, until nothing moves (bounded).
  void Todos(std::initializer_list<Equipo*> equipos) {
    for (int vuelta = 0; vuelta < 8; ++vuelta) {
      bool quieto = true;
      for (Equipo* e : equipos) {
        Pasar(*e);
        const auto& i = e->ultimo;
        if (i.Subidos + i.Aplicados + i.Pendientes + static_cast<int>(i.Conflictos.size()) > 0) quieto = false;
      }
      if (quieto) return;
    }
    ADD_FAILURE() << "los dispositivos no se quedan quietos";
  }

  // Every device holds `nota` in nota.md ("<no existe>": none) and `copias`
  // as its conflict copies.
  static void TodosTerminanEn(std::initializer_list<Equipo*> equipos, const std::string& nota,
                              const std::vector<std::string>& copias = {}) {
    for (Equipo* e : equipos) {
      SCOPED_TRACE(e->motor.Nombre);
      EXPECT_EQ(e->Leer("nota.md"), nota);
      EXPECT_EQ(Copias(*e), copias);
    }
  }

 private:
  std::string boveda_;
};

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_SINCRONIZAR_ESCONDIDOS_H_
