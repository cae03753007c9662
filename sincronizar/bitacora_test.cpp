// Two devices that add to one growing file between two passes: a log keeps
// every line either side added, where each stands, while an inbox holds a
// note learnt on both devices once.
#include <gtest/gtest.h>

#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/equipo.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

TEST(Crecida, UnaBitacoraGuardaCadaLineaYUnBuzonCadaNotaUnaVez) {
  const struct {
    const char* caso;
    const char* ruta;
    const char* antes;  // what both hold first
    const char* a;      // A's file after its edit
    const char* b;      // B's
    const char* final;  // on both devices at the end
  } casos[] = {
      {"la misma marca bajo dos días", "bitacora/2026-12.md", "## Lunes\n## Martes\n",
       "## Lunes\n- [x] agua\n## Martes\n", "## Lunes\n## Martes\n- [x] agua\n",
       "## Lunes\n- [x] agua\n## Martes\n- [x] agua\n"},
      {"un separador tras dos días distintos", "bitacora/2026-12.md", "## Lunes\n- uno\n## Martes\n- dos\n",
       "## Lunes\n- uno\n---\n## Martes\n- dos\n", "## Lunes\n- uno\n## Martes\n- dos\n---\n",
       "## Lunes\n- uno\n---\n## Martes\n- dos\n---\n"},
      {"la misma nota aprendida en los dos", "aprendizajes.md", "- uno\n- dos\n", "- uno\n- agua\n- dos\n",
       "- uno\n- dos\n- agua\n", "- uno\n- agua\n- dos\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    pruebas::CarpetaTemporal t;
    pruebas::Reloj reloj;
    const boveda::Llaves llaves = pruebas::LlavesDePrueba();
    auto almacen = pruebas::BovedaEnCarpeta(t.ruta() + "/v/" + llaves.ID);
    pruebas::Equipo a{almacen, llaves, "A", reloj, t.ruta()};
    pruebas::Equipo b{almacen, llaves, "B", reloj, t.ruta()};
    const auto pasar = [&](pruebas::Equipo& e) {
      reloj.Avanzar(30);
      auto r = e.Pasar();
      ASSERT_TRUE(r) << r.error().Texto();
      EXPECT_TRUE(r->Conflictos.empty());
    };
    a.Escribir(c.ruta, c.antes);
    pasar(a);
    pasar(b);
    ASSERT_EQ(b.Leer(c.ruta), c.antes);

    a.Escribir(c.ruta, c.a);
    b.Escribir(c.ruta, c.b);
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
      pasar(a);
      pasar(b);
    }
    EXPECT_EQ(a.Leer(c.ruta), c.final);
    EXPECT_EQ(b.Leer(c.ruta), c.final);
    EXPECT_FALSE(a.Existe("conflictos"));
    EXPECT_FALSE(b.Existe("conflictos"));
  }
}

}  // namespace
}  // namespace sincronizar
