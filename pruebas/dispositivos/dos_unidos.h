// Tests of two devices syncing over a folder store: d1 turns sync on with
// what its memory folder holds by then, and d2 joins with its twelve words
// from a memory folder of its own that has no profile yet.
#ifndef KOBREL_PRUEBAS_DISPOSITIVOS_DOS_UNIDOS_H_
#define KOBREL_PRUEBAS_DISPOSITIVOS_DOS_UNIDOS_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "comun/contexto.h"
#include "dispositivos/ayuda_test.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace pruebas {

class DosUnidos : public ::testing::Test {
 protected:
  // d1 turns sync on over the store in the folder "boveda" and d2 joins it.
  // Whatever d1 must hold first is written before; call it through
  // ASSERT_NO_FATAL_FAILURE.
  void Unir() {
    ::unsetenv("KOBREL_LLAVERO");
    d1_.ConMemoria();
    auto p = d1_.Usar().Activar(ctx_, "carpeta:" + t_.ruta() + "/boveda");
    ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
    auto codigo = d1_.Usar().Codigo();
    ASSERT_TRUE(codigo);
    d2_.ConMemoria();
    std::filesystem::remove(d2_.Memoria() + "/perfil.md");
    p = d2_.Usar().Unirse(ctx_, Palabras(*codigo), "carpeta:" + t_.ruta() + "/boveda");
    ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();
  }

  // One pass of `d`, which must go well.
  void Pasar(Dispositivo& d) {
    auto p = d.Usar().Pasar(ctx_);
    ASSERT_TRUE(p.resultado) << d.Dir() << ": " << p.resultado.error().Texto();
  }

  CarpetaTemporal t_;
  const comun::Contexto ctx_;
  Dispositivo d1_{t_, "d1"};
  Dispositivo d2_{t_, "d2"};
};

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_DISPOSITIVOS_DOS_UNIDOS_H_
