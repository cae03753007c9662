// A device put back from an older copy of its state meets, under its id,
// the changes it sent since: it goes on under a new id, says so until the
// person has looked at the status, and leaves no second entry of itself in
// the devices list.
#include <gtest/gtest.h>

#include <string>

#include "dispositivos/ayuda_test.h"
#include "dispositivos/estado.h"
#include "pruebas/dispositivos/dos_unidos.h"

namespace {

class NuevoId : public pruebas::DosUnidos {
 protected:
  void SetUp() override {
    d1_.Escribir("notas/a.md", "a\n");
    ASSERT_NO_FATAL_FAILURE(Unir());
  }

  dispositivos::Visible Ultima() {
    d1_.Usar();
    auto e = dispositivos::LeerEstado();
    EXPECT_TRUE(e && e->Ultima);
    return e && e->Ultima ? *e->Ultima : dispositivos::Visible{};
  }
};

TEST_F(NuevoId, LoDiceHastaQueSeMiraYNoDejaSuIdViejoEnLaLista) {
  const std::string copia = d1_.Leer("sincronizacion/estado.json");
  d1_.Escribir("notas/mas.md", "más\n");
  Pasar(d1_);
  // The state put back, and the person edits a note before the next pass.
  t_.Escribir("d1/sincronizacion/estado.json", copia);
  d1_.Escribir("notas/a.md", "a, editada\n");
  Pasar(d1_);
  const std::string aviso =
      "En el almacén había cambios con el nombre de este dispositivo que no salieron de aquí (otro ordenador "
      "sincroniza con una copia de este, o este se volvió a poner desde una copia de seguridad): los he traído como "
      "de otro dispositivo, y este sigue con un nombre nuevo, con lo que habías hecho aquí enviado encima. No ha "
      "hecho falta ninguna copia en conflictos.";
  dispositivos::Visible v = Ultima();
  EXPECT_TRUE(v.Bien) << v.Error;
  EXPECT_EQ(v.Rehecho, aviso);
  EXPECT_EQ(v.Dispositivos.size(), 2u);
  Pasar(d2_);
  EXPECT_EQ(d2_.Leer("memoria/notas/a.md"), "a, editada\n");
  EXPECT_EQ(d2_.Leer("memoria/notas/mas.md"), "más\n");
  // Not looked at yet: the next pass keeps saying it.
  Pasar(d1_);
  EXPECT_EQ(Ultima().Rehecho, aviso);
  d1_.Usar();
  dispositivos::AvisoVisto();
  Pasar(d1_);
  v = Ultima();
  EXPECT_EQ(v.Rehecho, "");
  EXPECT_EQ(v.Dispositivos.size(), 2u);
}

}  // namespace
