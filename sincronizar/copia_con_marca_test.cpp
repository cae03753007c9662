// A device put back from a backup saved while the mark of an unsaved upload
// stood beside its state: what it did after the backup went up under its
// id, past the number the mark names. The pass after the restore takes
// those changes in as versions of another writer, never as its own agreed
// ones, so the older files the backup put back never go up on top of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "comun/archivos.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/equipo.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Contenido;
using pruebas::Equipo;

TEST(CopiaConMarca, LoQueHizoTrasLaCopiaLlegaATodos) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const struct {
    const char* nombre;
    // What D1 does after its backup was saved, sent before it is put back.
    std::function<void(Equipo&)> despues;
    std::map<std::string, std::string> queda;  // the notes every device ends with
  } casos[] = {
      {"una nota editada", [](Equipo& d) { d.Escribir("b.md", "b de después\n", 5); },
       {{"b.md", "b de después\n"}, {"c.md", "c\n"}}},
      {"una nota borrada", [](Equipo& d) { d.Borrar("c.md"); }, {{"b.md", "b\n"}}},
      {"una nota movida a otra carpeta",
       [](Equipo& d) {
         d.Escribir("otra/b.md", "b\n", 5);
         d.Borrar("b.md");
       },
       {{"otra/b.md", "b\n"}, {"c.md", "c\n"}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    pruebas::CarpetaTemporal t;
    pruebas::Reloj reloj;
    const boveda::Llaves llaves = pruebas::LlavesDePrueba();
    auto almacen = pruebas::BovedaEnCarpeta(t.ruta() + "/almacen/boveda");
    Equipo d1(almacen, llaves, "D1", reloj, t.ruta());
    Equipo d2(almacen, llaves, "D2", reloj, t.ruta());
    int nuevosIds = 0;
    const auto pasar = [&](Equipo& e) {
      reloj.Avanzar(60);
      auto r = e.Pasar();
      ASSERT_TRUE(r) << e.motor.Nombre << ": " << r.error().Texto();
      if (r->NuevoId) ++nuevosIds;
    };
    d1.Escribir("b.md", "b\n");
    d1.Escribir("c.md", "c\n");
    ASSERT_NO_FATAL_FAILURE(pasar(d1));
    ASSERT_NO_FATAL_FAILURE(pasar(d2));
    // The mark a pass leaves when the store's reply to an upload was lost:
    // from D1's next number on, changes may be in the store unsaved.
    ASSERT_TRUE(comun::archivos::EscribirNormal(d1.estado + ".subiendo",
                                                std::to_string(d1.Estado().SiguienteCambio), 0644));
    const std::string copia = t.ruta() + "/copia";
    pruebas::CopiarConFechas(t.ruta() + "/D1", copia);
    c.despues(d1);
    ASSERT_NO_FATAL_FAILURE(pasar(d1));
    ASSERT_NO_FATAL_FAILURE(pasar(d2));
    ASSERT_EQ(Contenido(d2.carpeta), c.queda);
    fs::remove_all(t.ruta() + "/D1");
    pruebas::CopiarConFechas(copia, t.ruta() + "/D1");
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
      ASSERT_NO_FATAL_FAILURE(pasar(d1));
      ASSERT_NO_FATAL_FAILURE(pasar(d2));
    }
    EXPECT_EQ(Contenido(d1.carpeta), c.queda);
    EXPECT_EQ(Contenido(d2.carpeta), c.queda);
    EXPECT_EQ(nuevosIds, 1);
  }
}

}  // namespace
}  // namespace sincronizar
