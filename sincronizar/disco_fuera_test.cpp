// Two devices on a folder store kept on a drive that goes away and comes
// back: while it is away every pass fails with the store's sentence and
// writes nothing where the drive was; once it is back, what was written
// meanwhile crosses without being touched again.
#include <gtest/gtest.h>

#include <filesystem>

#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/sincronizar/averias.h"
#include "pruebas/sincronizar/equipo.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;

TEST(DiscoFuera, NadaSeEscribeDondeEstabaYLoDeEntretantoPasaAlVolver) {
  const struct {
    const char* caso;
    bool quedaElPunto;  // the empty folder the drive was mounted on stays
    bool aMedias;       // the drive goes as the pass stores the new note
  } casos[] = {
      {"queda el punto de montaje, vacío", true, false},
      {"ni el punto de montaje", false, false},
      {"se va a media pasada", true, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    pruebas::CarpetaTemporal t;
    pruebas::Reloj reloj;
    const boveda::Llaves llaves = pruebas::LlavesDePrueba();
    const std::string disco = t.ruta() + "/Copia";
    auto almacen = std::make_shared<pruebas::Averiado>(pruebas::BovedaEnCarpeta(disco + "/almacen/" + llaves.ID));
    pruebas::Equipo d1(almacen, llaves, "d1", reloj, t.ruta());
    pruebas::Equipo d2(almacen, llaves, "d2", reloj, t.ruta());
    d1.Escribir("perfil.md", "# Yo\n");
    ASSERT_TRUE(d1.Pasar().has_value());
    ASSERT_TRUE(d2.Pasar().has_value());
    ASSERT_EQ(d2.Leer("perfil.md"), "# Yo\n");

    const auto quitar = [&] {
      fs::rename(disco, t.ruta() + "/fuera");
      if (c.quedaElPunto) fs::create_directory(disco);
    };
    if (c.aMedias) {
      almacen->alLlamar = [&](pruebas::Op op, std::string_view) {
        if (op == pruebas::Op::kPoner && !fs::exists(t.ruta() + "/fuera")) quitar();
      };
    } else {
      quitar();
    }
    reloj.Avanzar(60);
    d1.Escribir("nota.md", "escrita con el disco fuera\n");
    for (pruebas::Equipo* e : {&d1, &d2}) {
      SCOPED_TRACE(e->motor.Nombre);
      auto r = e->Pasar();
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().Es(almacen::ErrSinBoveda)) << r.error().Texto();
      EXPECT_TRUE(r.error().Texto().starts_with("tu bóveda ya no está en " + disco + "/almacen: "))
          << r.error().Texto();
    }
    ASSERT_TRUE(fs::exists(t.ruta() + "/fuera"));
    almacen->alLlamar = nullptr;
    EXPECT_EQ(d1.ultimo.Subidos, 0);
    EXPECT_FALSE(d1.Estado().Archivos.contains("nota.md")) << "lo que no se guardó no cuenta como subido";
    if (c.quedaElPunto) {
      EXPECT_TRUE(fs::is_empty(disco)) << "nada se escribe en el punto de montaje";
      fs::remove(disco);
    } else {
      EXPECT_FALSE(fs::exists(disco));
    }

    fs::rename(t.ruta() + "/fuera", disco);
    reloj.Avanzar(60);
    auto vuelta = d1.Pasar();
    ASSERT_TRUE(vuelta.has_value()) << vuelta.error().Texto();
    EXPECT_EQ(vuelta->Subidos, 1);
    reloj.Avanzar(1);
    ASSERT_TRUE(d2.Pasar().has_value());
    EXPECT_EQ(d2.Leer("nota.md"), "escrita con el disco fuera\n");
  }
}

}  // namespace
}  // namespace sincronizar
