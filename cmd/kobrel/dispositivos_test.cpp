// The devices operations' texts: counts, the sync summary in its cases, the
// date of a move, and the bridge's devices operations.
#include "cmd/kobrel/dispositivos.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "mac/herramientas.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace kobrel {
namespace {

class Madrid : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "Europe/Madrid", 1);
    ::tzset();
  }
};

TEST_F(Madrid, Cuentas) {
  EXPECT_EQ(archivos(0), "0 archivos");
  EXPECT_EQ(archivos(1), "1 archivo");
  EXPECT_EQ(archivos(2), "2 archivos");
  EXPECT_EQ(cambios(0), "0 cambios");
  EXPECT_EQ(cambios(1), "1 cambio");
  EXPECT_EQ(cambios(2), "2 cambios");
}

TEST_F(Madrid, CuandoCambio) {
  // 2026-03-07 08:05 UTC is 09:05 in Madrid.
  EXPECT_EQ(cuandoCambio(comun::tiempo::DesdePartes(2026, 3, 7, 8, 5, 0, 0)), "el 07/03 a las 09:05");
}

TEST_F(Madrid, Resumen) {
  const comun::tiempo::Instante hoy = comun::tiempo::Ahora();
  const comun::tiempo::Instante antes = comun::tiempo::DesdePartes(2026, 3, 7, 8, 5, 0, 0);
  const comun::tiempo::Fecha f = comun::tiempo::Partes(comun::tiempo::EnLocal(hoy));
  char hora[8];
  std::snprintf(hora, sizeof hora, "%02d:%02d", f.hora, f.minuto);
  const std::string primera = "Este dispositivo sincroniza tu carpeta «mem» con el almacén carpeta:/v.";
  const auto base = [&] {
    dispositivos::Estado e;
    e.Activa = true;
    e.Carpeta = "/home/yo/mem";
    e.Almacen = "carpeta:/v";
    e.Ultima = dispositivos::Visible{.Hora = hoy, .Bien = true, .Dispositivos = {"otro", "yo (este)"}};
    return e;
  };
  struct Caso {
    const char* nombre;
    std::function<void(dispositivos::Estado&)> cambiar;
    std::string esperado;
  };
  const std::string dispositivos = "\nTus dispositivos: otro, yo (este).";
  // On a computer without the window, going back is done in the settings
  // file; the window's case is below.
  const mac::Herramientas herramientas = mac::Actuales();
  mac::Usar(mac::Herramientas::En("/no/hay/herramientas"));
  ::setenv("KOBREL_AJUSTES", "/h/ajustes.json", 1);
  const std::string otraCarpeta =
      "Está parada: tu memoria está ahora en otra carpeta. Para volver a esta, pon /home/yo/mem en «carpeta», en "
      "/h/ajustes.json; o deja de sincronizar y actívala otra vez con la nueva.";
  const std::string mudada =
      "El código de tu memoria se cambió el 07/03 a las 09:05 desde otro dispositivo, y este todavía no tiene el "
      "nuevo: ya no sincroniza, ni Kobrel se pone en sus chats. Si este dispositivo es tuyo, «Escribir las palabras "
      "nuevas». Tu carpeta sigue entera aquí.";
  const Caso casos[] = {
      {"no sincroniza", [](auto& e) { e.Activa = false; }, ""},
      {"hoy", [](auto&) {}, primera + "\nLa última vez, hoy a las " + hora + ", fue bien." + dispositivos},
      {"otro día", [&](auto& e) { e.Ultima->Hora = antes; },
       primera + "\nLa última vez, el 07/03 a las 09:05, fue bien." + dispositivos},
      {"de siempre",
       [](auto& e) {
         e.DeSiempre = true;
         e.Ultima->Dispositivos.clear();
       },
       "Este dispositivo sincroniza tu carpeta «mem» con el almacén de Torvanek, en la Unión Europea.\nLa última vez, "
       "hoy a las " + std::string(hora) + ", fue bien."},
      {"error con punto",
       [](auto& e) {
         e.Ultima->Bien = false;
         e.Ultima->Error = "no llego a tu almacén.";
       },
       primera + "\nLa última vez, hoy a las " + hora + ", no fue bien: no llego a tu almacén. Se vuelve a intentar sola." +
           dispositivos},
      {"error que arreglar",
       [](auto& e) {
         e.Ultima->Bien = false;
         e.Ultima->Error = "la carpeta no está.";
         e.Ultima->Arreglar = true;
       },
       primera + "\nLa última vez, hoy a las " + hora + ", no fue bien: la carpeta no está." + dispositivos},
      {"otra carpeta",
       [](auto& e) {
         e.OtraCarpeta = true;
         e.Ultima->Bien = false;
         e.Ultima->Error = "otra";
       },
       primera + "\n" + otraCarpeta + dispositivos},
      {"cambiando", [](auto& e) { e.Cambiando = true; },
       primera +
           "\nEste dispositivo está cambiando el código de tu memoria. Si se corta, sigue solo en cuanto puede.\nLa "
           "última vez, hoy a las " + hora + ", fue bien." + dispositivos},
      {"mudada", [&](auto& e) { e.Mudada = antes; }, primera + "\n" + mudada},
      {"mudada y otra carpeta",
       [&](auto& e) {
         e.Mudada = antes;
         e.OtraCarpeta = true;
       },
       primera + "\n" + otraCarpeta + "\n" + mudada},
      {"sin pasada", [](auto& e) { e.Ultima.reset(); }, primera + "\nTodavía no ha hecho ninguna pasada."},
      {"dirección con clave",
       [](auto& e) {
         e.Almacen = "https://id:Contrase%C3%B1a@mio.es:9000/x";
         e.Ultima.reset();
       },
       "Este dispositivo sincroniza tu carpeta «mem» con el almacén https://id:xxxxx@mio.es:9000/x.\nTodavía no ha "
       "hecho ninguna pasada."},
      {"conflictos, grandes y saltados",
       [](auto& e) {
         e.Ultima->Conflictos = 2;
         e.Ultima->Grandes = {"a.md", "b/c.md"};
         e.Ultima->Saltados = 1;
         e.Ultima->Pendientes = 7;
       },
       primera + "\nLa última vez, hoy a las " + hora + ", fue bien." + dispositivos +
           "\nEn la carpeta conflictos hay 2 archivos: versiones que cambiaron a la vez en dos dispositivos. Míralas y "
           "bórralas cuando quieras.\nNo se sincronizan, por grandes: a.md, b/c.md.\nEsta semana, 1 cambio que "
           "llegaba de otro dispositivo no se ha podido abrir: estaba dañado en el almacén, y se ha saltado. Puede "
           "que falte una nota de ese dispositivo: si echas algo en falta, guárdalo otra vez allí."},
      {"saltados y rechazados, uno y varios",
       [](auto& e) {
         e.Ultima->Saltados = 3;
         e.Ultima->Rechazados = 1;
       },
       primera + "\nLa última vez, hoy a las " + hora + ", fue bien." + dispositivos +
           "\nEsta semana, 3 cambios que llegaban de otro dispositivo no se han podido abrir: estaban dañados en el "
           "almacén, y se han saltado. Puede que falten notas de esos dispositivos: si echas algo en falta, guárdalo "
           "otra vez allí.\nEsta semana, 1 cambio "
           "que llegaba de otro dispositivo no se ha podido escribir aquí: su ruta no vale en esta carpeta, y se ha "
           "saltado. Si es un archivo tuyo, cámbiale el nombre en el dispositivo donde está."},
      {"cambios que esperan",
       [](auto& e) { e.Ultima->Esperan = {"de «A»: el cambio 7", "de «B, el viejo»: los cambios 2 y 5"}; },
       primera + "\nLa última vez, hoy a las " + hora + ", fue bien." + dispositivos +
           "\nDesde hace más de un día, este dispositivo espera cambios de otro que todavía no se pueden leer en el "
           "almacén (de «A»: el cambio 7; de «B, el viejo»: los cambios 2 y 5): llegan solos en cuanto estén enteros "
           "y se puedan leer. Si no llegan, mira que ese dispositivo siga sincronizando y que el almacén se pueda "
           "leer desde aquí."},
      {"un cambio que espera desde esta pasada", [](auto& e) { e.Ultima->Esperando = 1; },
       primera + "\nLa última vez, hoy a las " + hora + ", fue bien." + dispositivos +
           "\nEspera 1 cambio de otro dispositivo que todavía no se puede leer entero en el almacén: llega solo en "
           "cuanto se pueda leer."},
      {"varios cambios que esperan",
       [](auto& e) { e.Ultima->Esperando = 3; },
       primera + "\nLa última vez, hoy a las " + hora + ", fue bien." + dispositivos +
           "\nEsperan 3 cambios de otro dispositivo que todavía no se pueden leer enteros en el almacén, o que se "
           "hicieron sobre uno de ellos: llegan solos en cuanto se puedan leer."},
      {"cambios quitados de uno",
       [](auto& e) { e.Ultima->Faltan = {"Ana en Mac"}; },
       primera + "\nLa última vez, hoy a las " + hora + ", fue bien." + dispositivos +
           "\nEn el almacén no hay ningún cambio de «Ana en Mac» (alguien los quitó de allí a mano, o nunca envió "
           "ninguno): lo que solo estaba en ellos no ha llegado a este dispositivo, y le llega solo en cuanto «Ana en "
           "Mac» vuelva a sincronizar."},
      {"cambios quitados de varios",
       [](auto& e) { e.Ultima->Faltan = {"A", "B", "C"}; },
       primera + "\nLa última vez, hoy a las " + hora + ", fue bien." + dispositivos +
           "\nEn el almacén no hay ningún cambio de «A», «B» y «C» (alguien los quitó de allí a mano, o nunca "
           "enviaron ninguno): lo que solo estaba en ellos no ha llegado a este dispositivo, y le llega solo en "
           "cuanto esos dispositivos vuelvan a sincronizar."},
      {"varios rechazados",
       [](auto& e) { e.Ultima->Rechazados = 2; },
       primera + "\nLa última vez, hoy a las " + hora + ", fue bien." + dispositivos +
           "\nEsta semana, 2 cambios que llegaban de otro dispositivo no se han podido escribir aquí: sus rutas no "
           "valen en esta carpeta, y se han saltado. Si son archivos tuyos, cámbiales el nombre en el dispositivo "
           "donde están."},
  };
  for (const Caso& c : casos) {
    dispositivos::Estado e = base();
    c.cambiar(e);
    EXPECT_EQ(resumen(e), c.esperado) << c.nombre;
  }
  mac::Usar(mac::Herramientas::En(KOBREL_RAIZ "/pruebas/herramientas"));
  dispositivos::Estado e = base();
  e.OtraCarpeta = true;
  EXPECT_EQ(resumen(e), primera +
                            "\nEstá parada: tu memoria está ahora en otra carpeta. Para volver a esta, elígela otra vez "
                            "en la ventana de Kobrel, en Aplicaciones; o deja de sincronizar y actívala otra vez con la "
                            "nueva.\nLa última vez, hoy a las " + hora + ", fue bien." + dispositivos);
  mac::Usar(herramientas);
  ::unsetenv("KOBREL_AJUSTES");
}

TEST(Puente, Dispositivos) {
  pruebas::CarpetaTemporal t;
  ::setenv("KOBREL_AJUSTES", (t.ruta() + "/ajustes.json").c_str(), 1);
  auto r = dispositivosDelPuente("dispositivos", "");
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(r->at("resumen"), "\"\"");
  EXPECT_NE(r->at("sincronizacion").find("\"activa\":false"), std::string::npos);
  auto otra = dispositivosDelPuente("otra", "");
  ASSERT_FALSE(otra);
  EXPECT_EQ(otra.error().Texto(), "el puente no sabe hacer «otra»");

  // Without the scripting host the window's copy would fail where no one
  // sees it: the panel gets the sentence instead, and no copy starts.
  const mac::Herramientas antes = mac::Actuales();
  mac::Usar(mac::Herramientas::En(t.ruta() + "/sin-herramientas"));
  auto abrir = dispositivosDelPuente("abrirDispositivos", "codigo");
  mac::Usar(antes);
  ASSERT_FALSE(abrir);
  EXPECT_EQ(abrir.error().Texto(),
            "No he podido abrir «Tus dispositivos»: este ordenador no tiene osascript, el anfitrión de guiones de macOS.");
  ::unsetenv("KOBREL_AJUSTES");
}

}  // namespace
}  // namespace kobrel
