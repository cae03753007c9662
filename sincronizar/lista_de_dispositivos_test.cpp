// «Tus dispositivos» as the engine lists them from the vault: an id another
// device went on from stays listed only while a computer still uses it,
// sending past what every device that went on from it read there, or
// answering the mark they left beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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

// A vault of its own in a folder store, with the clock and keys its
// devices share.
struct Boveda {
  pruebas::CarpetaTemporal t;
  pruebas::Reloj reloj;
  const boveda::Llaves llaves = pruebas::LlavesDePrueba();
  std::shared_ptr<almacen::Carpeta> almacen = pruebas::BovedaEnCarpeta(t.ruta() + "/almacen/boveda");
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
    Boveda b;
    auto& [t, reloj, llaves, almacen] = b;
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

// A device whose state was lost whole (it and the one its last save
// replaced) goes on under a new id; knowing the id it had (the settings
// keep it), its first copy announces itself as going on from it, and that
// id leaves the list unless changes keep coming under it (a computer copied
// from this one still uses it). Not knowing it, the old id stays listed.
TEST(ListaDeDispositivos, UnEstadoRehechoDejaElIdQueTenia) {
  constexpr char kAntes[] = "aaaaaaaaaaaaa";
  const struct {
    const char* nombre;
    bool sabido;   // the engine is told the id it had
    bool sigue;    // a change comes under that id after the first copy
    bool listado;  // the old id is listed
  } casos[] = {
      {"sin saber el id que tenía", false, false, true},
      {"sabiendo el id que tenía", true, false, false},
      {"sabiéndolo, y otro ordenador sigue enviando bajo él", true, true, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Boveda b;
    auto& [t, reloj, llaves, almacen] = b;
    pruebas::Equipo e(almacen, llaves, "Este", reloj, t.ruta(), 0, kAntes);
    pruebas::Equipo otro(almacen, llaves, "Otro", reloj, t.ruta(), 0, "ccccccccccccc");
    const comun::Contexto ctx;
    e.Escribir("n.md", "n\n");
    ASSERT_TRUE(e.Pasar());
    ASSERT_TRUE(otro.Pasar());
    ASSERT_TRUE(e.Rehacer("bbbbbbbbbbbbb"));
    if (caso.sabido) e.motor.IdAnterior = kAntes;
    reloj.Avanzar(60);
    ASSERT_TRUE(e.Pasar());
    ASSERT_TRUE(e.Pasar());
    if (caso.sigue) ASSERT_TRUE(almacen->Poner(ctx, nombreDeCambio(kAntes, 2), "x"));
    auto lista = e.motor.Dispositivos(ctx);
    ASSERT_TRUE(lista) << lista.error().Texto();
    std::vector<std::string> nombres;
    for (const Dispositivo& d : *lista) nombres.push_back(d.Nombre + (d.Este ? " (este)" : ""));
    std::vector<std::string> esperados{"Otro", "Este (este)"};
    if (caso.listado) esperados.insert(esperados.begin(), "Este");
    EXPECT_EQ(nombres, esperados);
  }
}

}  // namespace
}  // namespace sincronizar
