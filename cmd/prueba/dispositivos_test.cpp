// kobrel-prueba dispositivos: two devices with their own settings and
// keychain files over one folder store, as a person would go through them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "comun/proceso.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/pares.h"

extern char** environ;

namespace {

using comun::proceso::Hecho;

class Dispositivos : public ::testing::Test {
 protected:
  // Runs kobrel-prueba dispositivos as device `d` (its settings and keychain
  // files in $T/<d>), through `antes` (a program and its arguments) when given.
  Hecho Correr(const std::string& d, std::vector<std::string> argumentos, std::vector<std::string> antes = {}) {
    std::vector<std::string> entorno;
    for (char** v = environ; *v != nullptr; ++v) {
      const std::string_view e = *v;
      if (!e.starts_with("KOBREL_AJUSTES=") && !e.starts_with("KOBREL_LLAVERO=")) entorno.emplace_back(e);
    }
    entorno.push_back("KOBREL_AJUSTES=" + t_.ruta() + "/" + d + "/ajustes.json");
    entorno.push_back("KOBREL_LLAVERO=" + t_.ruta() + "/" + d + "/llave.txt");
    std::vector<std::string> orden = antes;
    orden.insert(orden.end(), {KOBREL_BUILD "/kobrel-prueba", "dispositivos"});
    orden.insert(orden.end(), argumentos.begin(), argumentos.end());
    auto hecho = comun::proceso::Ejecutar({.programa = orden[0],
                                           .argumentos = std::vector<std::string>(orden.begin() + 1, orden.end()),
                                           .entorno = entorno});
    EXPECT_TRUE(hecho) << hecho.error().Texto();
    return hecho ? *hecho : Hecho{};
  }

  // A device with its memory folder, holding one file dated back when
  // `conArchivo`.
  void Preparar(const std::string& d, bool conArchivo) {
    t_.Escribir(d + "/ajustes.json", "{\"carpeta\": \"" + t_.ruta() + "/" + d + "/memoria\"}");
    std::filesystem::create_directories(t_.ruta() + "/" + d + "/memoria");
    if (!conArchivo) return;
    t_.Escribir(d + "/memoria/perfil.md", "perfil de " + d + "\n");
    const std::string ruta = t_.ruta() + "/" + d + "/memoria/perfil.md";
    struct timespec hace[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, ruta.c_str(), hace, 0);
  }

  pruebas::CarpetaTemporal t_;
};

TEST_F(Dispositivos, ActivarUnirsePerderElCodigoYEmpezarDeNuevo) {
  const std::string boveda = "carpeta:" + t_.ruta() + "/v";
  Preparar("d1", true);
  Hecho h = Correr("d1", {"activar", boveda});
  ASSERT_EQ(h.codigo, 0) << h.errores;
  EXPECT_EQ(h.salida, "subidos 1, bajados 0, conflictos 0, pendientes 0\n");
  struct stat st {};
  ASSERT_EQ(::stat((t_.ruta() + "/d1/llave.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const std::string ajustes = t_.Leer("d1/ajustes.json");
  EXPECT_NE(ajustes.find("\"boveda\": \""), std::string::npos) << ajustes;
  EXPECT_NE(ajustes.find("\"sincronizacion\": {"), std::string::npos) << ajustes;
  EXPECT_NE(t_.Leer("d1/sincronizacion/visible.json").find("\n  \"bien\": true,\n"), std::string::npos);

  h = Correr("d1", {"palabras"});
  ASSERT_EQ(h.codigo, 0) << h.errores;
  const std::string palabras = h.salida.substr(0, h.salida.size() - 1);

  // The second device: wrong words, an empty vault, then the right words.
  Preparar("d2", false);
  h = Correr("d2", {"unirse", "una dos tres", boveda});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.errores, "El código tiene 12 palabras, y aquí hay 3.\n");
  // A folder without the vault (not there, or a drive not connected):
  // joining makes nothing there.
  h = Correr("d2", {"unirse", palabras, "carpeta:" + t_.ruta() + "/vacia"});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_EQ(h.errores,
            "En ese almacén no hay ninguna bóveda con estas palabras. Revísalas, y mira que el almacén sea el mismo "
            "que en el otro dispositivo.\n");
  EXPECT_FALSE(std::filesystem::exists(t_.ruta() + "/vacia"));
  h = Correr("d2", {"unirse", palabras, boveda});
  ASSERT_EQ(h.codigo, 0) << h.errores;
  EXPECT_EQ(h.salida, "subidos 0, bajados 1, conflictos 0, pendientes 0\n");
  EXPECT_EQ(t_.Leer("d2/memoria/perfil.md"), "perfil de d1\n");
  h = Correr("d2", {"estado"});
  EXPECT_NE(h.salida.find("\"activa\": true"), std::string::npos) << h.salida;
  EXPECT_NE(h.salida.find(" (este)\"\n"), std::string::npos) << h.salida;

  // While another process holds the pass lock, a pass gives up.
  const std::string flock = pruebas::Programa("flock");
  if (pruebas::TienePar(!flock.empty(), "flock (apt util-linux)")) {
    h = Correr("d2", {"pasar", "--espera", "200"}, {flock, t_.ruta() + "/d2/sincronizacion/sincronizacion.candado"});
    EXPECT_EQ(h.codigo, 1);
    EXPECT_EQ(h.errores, "La sincronización está ocupada en este dispositivo: vuelve a intentarlo en un momento.\n");
  }

  // A new code prepared twice gives the same words; cancelled, the keychain
  // holds the current code alone again.
  h = Correr("d1", {"preparar-cambio"});
  ASSERT_EQ(h.codigo, 0) << h.errores;
  EXPECT_NE(h.salida, palabras + "\n");
  EXPECT_EQ(Correr("d1", {"preparar-cambio"}).salida, h.salida);
  EXPECT_EQ(t_.Leer("d1/llave.txt").size(), 65u);
  EXPECT_EQ(Correr("d1", {"cancelar-cambio"}).salida, "ok\n");
  EXPECT_EQ(t_.Leer("d1/llave.txt").size(), 33u);

  // The keychain file gone, the code is lost; a new one starts afresh.
  const std::string antes = t_.Leer("d1/ajustes.json");
  std::filesystem::remove(t_.ruta() + "/d1/llave.txt");
  h = Correr("d1", {"palabras"});
  EXPECT_EQ(h.codigo, 1);
  EXPECT_TRUE(h.errores.starts_with("Este ordenador ha perdido el código de tu memoria")) << h.errores;
  EXPECT_NE(h.salida.find("\"arreglar\": true"), std::string::npos) << h.salida;
  h = Correr("d1", {"nuevo"});
  ASSERT_EQ(h.codigo, 0) << h.errores;
  EXPECT_EQ(std::count(h.salida.begin(), h.salida.end(), ' '), 11);
  EXPECT_NE(h.salida, palabras + "\n");
  const std::string despues = t_.Leer("d1/ajustes.json");
  EXPECT_NE(despues.substr(despues.find("\"boveda\"")), antes.substr(antes.find("\"boveda\"")));
  EXPECT_EQ(despues.find("sincronizacion"), std::string::npos);
}

}  // namespace
