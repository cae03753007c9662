// Tests that run a table of rows of sync engine devices: each row in a
// folder of its own, with the vault on a folder store inside it, every
// device on one clock that moves only when told, and local times in UTC.
#ifndef KOBREL_PRUEBAS_SINCRONIZAR_FILAS_H_
#define KOBREL_PRUEBAS_SINCRONIZAR_FILAS_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "boveda/llaves.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/equipo.h"

namespace pruebas {

class Filas : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  // The folder of the next row, where its devices keep their folders.
  std::string Fila() { return t_.ruta() + "/" + std::to_string(++filas_); }
  // The vault's folder in the store of the row whose folder is `raiz`.
  std::string BovedaDe(const std::string& raiz) const { return raiz + "/v/" + llaves_.ID; }
  // A pass of `e` a minute later, which must end well.
  void Pasar(Equipo& e) {
    reloj_.Avanzar(60);
    auto r = e.Pasar();
    ASSERT_TRUE(r) << e.motor.Nombre << ": " << r.error().Texto();
  }

  // `linea` appended to `e`'s inbox a minute later.
  void Anadir(Equipo& e, const std::string& linea) {
    reloj_.Avanzar(60);
    e.Escribir("aprendizajes.md", e.Leer("aprendizajes.md") + linea + "\n");
  }

  CarpetaTemporal t_;
  Reloj reloj_;
  boveda::Llaves llaves_ = LlavesDePrueba();

 private:
  int filas_ = 0;
};

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_SINCRONIZAR_FILAS_H_
