// The background process: its lock name, its log and, as a person starts it,
// the process itself until the app is uninstalled.
#include "cmd/kobrel/sincronizar.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ajustes/ajustes.h"
#include "comun/proceso.h"
#include "dispositivos/ayuda_test.h"
#include "dispositivos/dispositivos.h"
#include "llavero/llavero.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace kobrel {
namespace {

// These tests steer the code through KOBREL_AJUSTES, which is process-wide: it picks the lock name
// and places the log in "sincronizacion" beside the settings file, so each test sets what it needs
// and unsets it at the end. The first ones call the naming, formatting and log functions directly.
// The last activates sync on a temporary folder, runs the built program and follows it through its
// log alone, so its steps must wait for one line before causing the next.
TEST(Sincronizar, NombreDelCerrojo) {
  ::unsetenv("KOBREL_AJUSTES");
  EXPECT_EQ(nombreDeLaSincronizacion(), "KobrelSincronizacion");
  ::setenv("KOBREL_AJUSTES", "", 1);
  EXPECT_EQ(nombreDeLaSincronizacion(), "KobrelSincronizacion");
  ::setenv("KOBREL_AJUSTES", "abc", 1);
  // Pins the suffix for "abc": a different one would give starter and running process different
  // lock names across versions.
  EXPECT_EQ(nombreDeLaSincronizacion(), "KobrelSincronizacion-xj4bnp4pahh6u");
  ::unsetenv("KOBREL_AJUSTES");
}

TEST(Sincronizar, LineaDelRegistroEnHoraLocal) {
  ::setenv("TZ", "Europe/Madrid", 1);
  ::tzset();
  // Madrid is one hour ahead of UTC in January, so 03:04:05 is expected as 04:04:05.
  const comun::tiempo::Instante i{1767225600 + 3 * 3600 + 4 * 60 + 5, 0, 0};  // 2026-01-01 03:04:05 UTC
  EXPECT_EQ(lineaDelRegistro(i, "se para"), "2026-01-01 04:04:05 se para\n");
  // However long the message, one line keeps at most kMensajeMaximo bytes of
  // it, never half a character.
  const std::string justo(kMensajeMaximo, 'a');
  EXPECT_EQ(lineaDelRegistro(i, justo), "2026-01-01 04:04:05 " + justo + "\n");
  // One byte short of the limit, so the first two-byte "ñ" straddles it and must be dropped whole.
  std::string largo = std::string(kMensajeMaximo - 1, 'a');
  for (int k = 0; k < (1 << 19); ++k) largo += "\xC3\xB1";
  EXPECT_EQ(lineaDelRegistro(i, largo), "2026-01-01 04:04:05 " + std::string(kMensajeMaximo - 1, 'a') + "…\n");
  EXPECT_EQ(fechaDe(""), comun::tiempo::Instante{});
  EXPECT_EQ(fechaDe("/no/existe"), comun::tiempo::Instante{});
}

TEST(Sincronizar, ElRegistroSeRecortaAlEmpezar) {
  pruebas::CarpetaTemporal t;
  ::setenv("KOBREL_AJUSTES", (t.ruta() + "/ajustes.json").c_str(), 1);
  const std::string ruta = t.ruta() + "/sincronizacion/registro.txt";
  // The limit itself must survive untouched; one byte more must trigger the cut.
  for (long long largo : {kRegistroMaximo, kRegistroMaximo + 1}) {
    std::filesystem::create_directories(t.ruta() + "/sincronizacion");
    std::string datos;
    // The running alphabet reveals where the kept part begins: for 524,289 bytes it starts at
    // offset 393,217, a "t", while the file starts with "a".
    for (long long i = 0; i < largo; ++i) datos.push_back(static_cast<char>('a' + i % 26));
    {
      // The unnamed stream closes at the end of the statement, so the bytes are in the file before
      // abrirRegistro measures it. Truncating also clears what the previous round left.
      std::ofstream(ruta, std::ios::binary | std::ios::trunc) << datos;
    }
    auto r = abrirRegistro();
    r->Escribir("x\n");
    r->Cerrar();
    const std::string leido = t.Leer("sincronizacion/registro.txt");
    if (largo == kRegistroMaximo) {
      EXPECT_EQ(leido, datos + "x\n");
    } else {
      EXPECT_EQ(leido, datos.substr(datos.size() - kRegistroQueQueda) + "x\n");
    }
  }
  // Without a place for it, the lines go nowhere.
  ::setenv("KOBREL_AJUSTES", "/dev/null/ajustes.json", 1);
  // /dev/null is not a directory, so no folder can be made under it and abrirRegistro falls back
  // to the discarding stream.
  auto r = abrirRegistro();
  r->Escribir("x\n");
  r->Cerrar();
  ::unsetenv("KOBREL_AJUSTES");
}

// The log is the person's alone: made with mode 0600, and an older log
// readable by others keeps its lines and is made private.
TEST(Sincronizar, ElRegistroSoloLoLeeSuDueno) {
  pruebas::CarpetaTemporal t;
  ::setenv("KOBREL_AJUSTES", (t.ruta() + "/ajustes.json").c_str(), 1);
  const std::string ruta = t.ruta() + "/sincronizacion/registro.txt";
  const auto modo = [&] {
    struct stat st;
    // A missing file gives 0, which cannot be mistaken for the expected 0600.
    return ::stat(ruta.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  auto nuevo = abrirRegistro();
  nuevo->Escribir("a\n");
  nuevo->Cerrar();
  EXPECT_EQ(modo(), 0600u);

  // Loosens the mode by hand so that reopening has something to tighten; the first line must still
  // be there afterwards.
  ASSERT_EQ(::chmod(ruta.c_str(), 0644), 0);
  auto viejo = abrirRegistro();
  viejo->Escribir("b\n");
  viejo->Cerrar();
  EXPECT_EQ(modo(), 0600u);
  EXPECT_EQ(t.Leer("sincronizacion/registro.txt"), "a\nb\n");
  ::unsetenv("KOBREL_AJUSTES");
}

// Waits (with a bound far beyond a busy machine's) until `ruta` holds `texto`.
bool Espera(const std::string& ruta, const std::string& texto) {
  // 1,200 tries 100 ms apart give about two minutes. The file is reopened each time because
  // another process is adding to it.
  for (int i = 0; i < 1200; ++i) {
    std::ifstream f(ruta);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (s.find(texto) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(Sincronizar, ElProcesoDeFondoHastaQueSeDesinstala) {
  pruebas::CarpetaTemporal t;
  const std::string ajustes = t.ruta() + "/d1/ajustes.json";
  ::setenv("KOBREL_AJUSTES", ajustes.c_str(), 1);
  ::setenv("KOBREL_LLAVERO", (t.ruta() + "/d1/llave.txt").c_str(), 1);
  t.Escribir("d1/memoria/perfil.md", "perfil\n");
  pruebas::Atrasar(t.ruta() + "/d1/memoria/perfil.md");
  // The settings must exist before activation, and later their presence is what keeps the
  // background process going.
  ASSERT_TRUE(ajustes::Guardar({.Carpeta = t.ruta() + "/d1/memoria"}));
  dispositivos::App app;
  app.Llavero = llavero::DelSistema();
  auto p = app.Activar(comun::Contexto(), "carpeta:" + t.ruta() + "/v");
  ASSERT_TRUE(p.resultado) << p.resultado.error().Texto();

  // The command returns with code 0 while the log goes on growing, so the syncing itself happens
  // in a process that outlives it.
  auto r = comun::proceso::Ejecutar({.programa = std::string(KOBREL_BUILD) + "/kobrel", .argumentos = {"sincronizar"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->codigo, 0);
  const std::string registro = t.ruta() + "/d1/sincronizacion/registro.txt";
  // Waiting for the start line ensures the new note appears while the process is already running.
  ASSERT_TRUE(Espera(registro, "empieza la sincronización, versión 0.20.0\n"));
  t.Escribir("d1/memoria/nueva.md", "nueva\n");
  pruebas::Atrasar(t.ruta() + "/d1/memoria/nueva.md");
  // Just the new note may count as uploaded; perfil.md was there before activation.
  EXPECT_TRUE(Espera(registro, "subidos 1, bajados 0, conflictos 0, pendientes 0\n"))
      << t.Leer("d1/sincronizacion/registro.txt");
  // Removing the settings file makes the next stat in seguir fail, which is how the process learns
  // it must end.
  std::filesystem::remove(ajustes);
  ASSERT_TRUE(Espera(registro, "la app ya no tiene ajustes: se ha desinstalado\n"));
  ASSERT_TRUE(Espera(registro, "se para\n"));
  const std::string s = t.Leer("d1/sincronizacion/registro.txt");
  // The date and time take 19 characters, as in "2026-01-01 04:04:05", so the comparison starts at
  // the space after them.
  EXPECT_EQ(s.substr(19, s.find('\n') - 19), " empieza la sincronización, versión 0.20.0");
  const std::string fin = " la app ya no tiene ajustes: se ha desinstalado\n";
  const auto donde = s.rfind(fin);
  ASSERT_NE(donde, std::string::npos);
  // Skips the farewell line and the next 19-character timestamp. Comparing through to the end of
  // the text also shows that nothing is logged after "se para".
  EXPECT_EQ(s.substr(donde + fin.size() + 19), " se para\n") << s;
  ::unsetenv("KOBREL_AJUSTES");
  ::unsetenv("KOBREL_LLAVERO");
}

}  // namespace
}  // namespace kobrel
