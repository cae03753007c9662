// What a pass costs when nothing changed, and what it does with what stands
// under the device's own name in the vault: looked at once a day or when
// something says it is not what the device left there, and the temporary
// files its killed uploads left in a folder store removed once old.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "almacen/s3.h"
#include "pruebas/almacen/procesos.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/pares.h"
#include "pruebas/sincronizar/equipo.h"
#include "red/cliente.h"
#include "sincronizar/motor.h"

namespace sincronizar {
namespace {

namespace fs = std::filesystem;
using pruebas::Equipo;

pruebas::Par& Moto() {
  static pruebas::Par par({"moto_server", "-H", "127.0.0.1", "-p", "0"}, "Running on http://127.0.0.1:");
  return par;
}

// The requests a store sent, by kind.
struct Peticiones {
  int listados = 0;
  int traidos = 0;
  int puestos = 0;
  void Contar(const red::Peticion& p) {
    if (p.metodo == "PUT") {
      ++puestos;
    } else if (p.url.find("list-type=2") != std::string::npos) {
      ++listados;
    } else {
      ++traidos;
    }
  }
};

// Devices on moto that have sent their notes and read each other's; then
// each passes once with nothing new, and once more a day later, when it
// looks at its own announcement and changes. The listings a device makes
// in a quiet pass: the device folders, and each other device's changes.
TEST(Propio, UnaPasadaSinNadaNuevoListaLasCarpetasYUnaVezPorCadaOtroDispositivo) {
  if (!Moto().Listo()) KOBREL_FALTA_PAR("moto_server: " + Moto().Razon());
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const struct {
    int dispositivos;
    int enCalma;  // listings of a quiet pass
  } casos[] = {{1, 1}, {3, 3}};
  std::uint8_t semilla = 40;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.dispositivos);
    const boveda::Llaves llaves = pruebas::LlavesDePrueba(++semilla);
    auto s3 = pruebas::BovedaEnS3(Moto().Base(), llaves);
    ASSERT_TRUE(s3);
    Peticiones peticiones;
    const auto cliente = std::make_shared<red::Cliente>();
    s3->Enviar = [&](const comun::Contexto& ctx, const red::Peticion& p) {
      peticiones.Contar(p);
      return cliente->Enviar(ctx, p);
    };
    pruebas::CarpetaTemporal t;
    pruebas::Reloj reloj;
    std::vector<std::unique_ptr<Equipo>> e;
    for (int i = 0; i < caso.dispositivos; ++i) {
      e.push_back(std::make_unique<Equipo>(s3, llaves, "D" + std::to_string(i), reloj, t.ruta()));
      e.back()->Escribir("notas/de-" + std::to_string(i) + ".md", "nota\n");
    }
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
      for (auto& d : e) ASSERT_TRUE(d->Pasar()) << d->motor.Nombre;
      reloj.Avanzar(5);
    }
    for (auto& d : e) ASSERT_EQ(d->Leer("notas/de-0.md"), "nota\n") << d->motor.Nombre;

    for (const bool unDiaDespues : {false, true}) {
      SCOPED_TRACE(unDiaDespues ? "un día después" : "en calma");
      if (unDiaDespues) reloj.Avanzar(86400);
      for (auto& d : e) {
        peticiones = {};
        auto r = d->Pasar();
        ASSERT_TRUE(r) << d->motor.Nombre << ": " << r.error().Texto();
        EXPECT_EQ(r->Subidos + r->Aplicados, 0) << d->motor.Nombre;
        // A day later: the announcement and the changes past its number too.
        EXPECT_EQ(peticiones.listados, caso.enCalma + (unDiaDespues ? 2 : 0)) << d->motor.Nombre;
        EXPECT_EQ(peticiones.traidos, 0) << d->motor.Nombre;
        EXPECT_EQ(peticiones.puestos, 0) << d->motor.Nombre;
      }
    }
  }
}

class Restos : public ::testing::Test {
 protected:
  void SetUp() override { almacen_ = pruebas::BovedaEnCarpeta(t_.ruta() + "/v/" + llaves_.ID); }

  std::string Boveda() const { return t_.ruta() + "/v/" + llaves_.ID; }

  // A file at `rel` in the vault's folder, dated `atras` seconds before the
  // clock.
  void Dejar(const std::string& rel, std::int64_t atras) {
    const fs::path p = fs::path(Boveda()) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "medio objeto";
    const timespec ts{static_cast<time_t>(reloj_.ahora.segundos - atras), 0};
    const timespec dos[2] = {ts, ts};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), dos, AT_SYMLINK_NOFOLLOW), 0);
  }

  pruebas::CarpetaTemporal t_;
  pruebas::Reloj reloj_;
  boveda::Llaves llaves_ = pruebas::LlavesDePrueba(9);
  std::shared_ptr<almacen::Carpeta> almacen_;
};

// What uploads killed midway left in a folder store: a pass removes this
// device's own once they are an hour old, and nothing else.
TEST_F(Restos, UnaPasadaQuitaSoloLosRestosViejosDeSusPropiasSubidas) {
  Equipo a(almacen_, llaves_, "A", reloj_, t_.ruta(), 0, "aaaaaaaaaaaaa");
  Equipo b(almacen_, llaves_, "B", reloj_, t_.ruta(), 0, "bbbbbbbbbbbbb");
  a.Escribir("n.md", "uno\n");
  ASSERT_TRUE(a.Pasar());
  ASSERT_TRUE(b.Pasar());
  const struct {
    const char* nombre;
    std::string rel;
    std::int64_t atras;
    bool queda;
  } casos[] = {
      {"un cambio suyo de hace dos horas", "cambios/aaaaaaaaaaaaa/.subiendo-viejo", 7200, false},
      {"una foto suya de hace dos horas", "fotos/aaaaaaaaaaaaa/.subiendo-viejo", 7200, false},
      {"uno suyo de hace una hora justa", "cambios/aaaaaaaaaaaaa/.subiendo-justo", 3600, true},
      {"uno suyo de hace un minuto", "cambios/aaaaaaaaaaaaa/.subiendo-nuevo", 60, true},
      {"uno suyo fechado mañana", "cambios/aaaaaaaaaaaaa/.subiendo-futuro", -86400, true},
      {"uno de otro dispositivo", "cambios/bbbbbbbbbbbbb/.subiendo-viejo", 7200, true},
      {"uno en los anuncios, de cualquiera", "dispositivos/.subiendo-viejo", 7200, true},
      {"un archivo oculto que no es un resto", "cambios/aaaaaaaaaaaaa/.otro-viejo", 7200, true},
      {"una carpeta con ese nombre", "cambios/aaaaaaaaaaaaa/.subiendo-carpeta/dentro", 7200, true},
  };
  for (const auto& c : casos) ASSERT_NO_FATAL_FAILURE(Dejar(c.rel, c.atras));
  // A link with a resto's name, to a file outside the vault.
  Dejar("fuera", 7200);
  fs::create_symlink(Boveda() + "/fuera", Boveda() + "/cambios/aaaaaaaaaaaaa/.subiendo-enlace");

  ASSERT_TRUE(a.Pasar());
  for (const auto& c : casos) EXPECT_EQ(fs::exists(Boveda() + "/" + c.rel), c.queda) << c.nombre;
  EXPECT_TRUE(fs::is_symlink(Boveda() + "/cambios/aaaaaaaaaaaaa/.subiendo-enlace"));
  EXPECT_TRUE(fs::exists(Boveda() + "/fuera"));
  EXPECT_EQ(a.Leer("n.md"), "uno\n");
}

}  // namespace
}  // namespace sincronizar
