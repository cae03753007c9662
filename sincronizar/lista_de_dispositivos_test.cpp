// «Tus dispositivos» as the engine lists them from the vault: an id another
// device went on from stays listed only while a computer still uses it,
// sending past what every device that went on from it read there, or
// answering the mark they left beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/equipo.h"
#include "sincronizar/motor.h"
#include "sincronizar/objetos.h"

namespace sincronizar {
namespace {

constexpr char kViejo[] = "ooooooooooooo";

struct Relevo {
  const char* nuevo;   // the id a device went on under
  std::int64_t hasta;  // the last change of the old id it read then
  bool respondido;     // a computer still using the old id answered its mark
};

TEST(ListaDeDispositivos, UnIdDejadoSoloMientrasAlguienLoUsa) {
  const struct {
    const char* nombre;
    std::vector<Relevo> relevos;
    std::int64_t cambios;  // the old id's changes in the vault, from 1
    bool listado;          // the old id is listed
  } casos[] = {
      {"nadie siguió desde él", {}, 3, true},
      {"uno siguió desde él, y nada más llegó bajo él", {{"bbbbbbbbbbbbb", 3, false}}, 3, false},
      {"uno siguió desde él sin haber leído nada, y nada llegó", {{"bbbbbbbbbbbbb", 0, false}}, 0, false},
      {"uno siguió desde él, y llega otro cambio bajo él", {{"bbbbbbbbbbbbb", 3, false}}, 4, true},
      {"el otro ordenador, que lo sigue usando, respondió a la marca", {{"bbbbbbbbbbbbb", 4, true}}, 4, true},
      {"los dos ordenadores que lo usaban siguieron con ids nuevos",
       {{"bbbbbbbbbbbbb", 3, false}, {"ccccccccccccc", 4, false}}, 4, false},
      {"el que respondió a la marca siguió luego él también",
       {{"bbbbbbbbbbbbb", 2, true}, {"ccccccccccccc", 4, false}}, 4, false},
      {"los dos siguieron, y un tercero sigue enviando bajo él",
       {{"bbbbbbbbbbbbb", 3, false}, {"ccccccccccccc", 4, false}}, 5, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    pruebas::CarpetaTemporal t;
    pruebas::Reloj reloj;
    const boveda::Llaves llaves = pruebas::LlavesDePrueba();
    auto almacen = pruebas::BovedaEnCarpeta(t.ruta() + "/almacen/boveda");
    pruebas::Equipo e(almacen, llaves, "Este", reloj, t.ruta());
    const comun::Contexto ctx;
    ASSERT_TRUE(poner(ctx, *almacen, llaves, std::string("dispositivos/") + kViejo, dispositivo{"Viejo", reloj.ahora}));
    for (std::int64_t n = 1; n <= caso.cambios; ++n) ASSERT_TRUE(almacen->Poner(ctx, nombreDeCambio(kViejo, n), "x"));
    for (const Relevo& r : caso.relevos) {
      const dispositivo anuncio{std::string("Desde ") + r.nuevo, reloj.ahora, kViejo, r.hasta};
      ASSERT_TRUE(poner(ctx, *almacen, llaves, nombreDeRelevo(kViejo, r.nuevo), anuncio));
      ASSERT_TRUE(poner(ctx, *almacen, llaves, std::string("dispositivos/") + r.nuevo, anuncio));
      if (r.respondido) {
        ASSERT_TRUE(
            poner(ctx, *almacen, llaves, nombreDeRelevo(kViejo, r.nuevo, true), dispositivo{"Viejo", reloj.ahora}));
      }
    }
    auto lista = e.motor.Dispositivos(ctx);
    ASSERT_TRUE(lista) << lista.error().Texto();
    std::vector<std::string> nombres;
    for (const Dispositivo& d : *lista) nombres.push_back(d.Nombre);
    std::vector<std::string> esperados;
    if (caso.listado) esperados.push_back("Viejo");
    for (const Relevo& r : caso.relevos) esperados.push_back(std::string("Desde ") + r.nuevo);
    std::sort(nombres.begin(), nombres.end());
    std::sort(esperados.begin(), esperados.end());
    EXPECT_EQ(nombres, esperados);
  }
}

}  // namespace
}  // namespace sincronizar
