// kobrel-prueba almacen on a folder store, as the sync's process tests use it.
#include <gtest/gtest.h>

#include <filesystem>

#include "comun/proceso.h"
#include "pruebas/temporal.h"

namespace {

// Runs the kobrel-prueba binary as a child process for a table of store operations and compares
// exit code, output and error text with the expected ones. The steps share one folder and must run
// in table order: creating the vault lets objects be stored, freezing it stops further writes, and
// moving it ends normal reads. Each step is a new process, so what carries over between them is
// what is on disk.
comun::proceso::Hecho Almacen(std::vector<std::string> argumentos) {
  argumentos.insert(argumentos.begin(), "almacen");
  auto hecho = comun::proceso::Ejecutar(
      {.programa = KOBREL_BUILD "/kobrel-prueba", .argumentos = argumentos});
  // The message is built only when the expectation fails, so error() is not asked of a successful
  // result.
  EXPECT_TRUE(hecho) << hecho.error().Texto();
  return hecho ? *hecho : comun::proceso::Hecho{};
}

TEST(KobrelPruebaAlmacen, OperacionesSobreUnaCarpeta) {
  const std::string carpeta = pruebas::Carpeta("kobrel-prueba-almacen");
  const std::string dir = "carpeta:" + carpeta;
  const struct {
    std::vector<std::string> argumentos;
    int codigo;
    std::string salida, errores;
  } pasos[] = {
      // Nothing is stored before the vault is made.
      {{dir, "--clave", "v1", "poner", "cambios/d1/000000000002", "dos"}, 1, "",
       "tu bóveda ya no está en " + carpeta +
           ": si está en un disco que no está conectado, conéctalo; si no, se ha movido o se ha borrado de allí. Tu "
           "carpeta sigue entera aquí\n"},
      {{dir, "--clave", "v1", "crear"}, 0, "ok\n", ""},
      {{dir, "--clave", "v1", "poner", "cambios/d1/000000000002", "dos"}, 0, "ok\n", ""},
      {{dir, "--clave", "v1", "poner", "cambios/d1/000000000001", "uno"}, 0, "ok\n", ""},
      {{dir, "--clave", "v1", "poner", "cambios/d1/000000000001", "otro"}, 1, "",
       "ya hay un objeto con ese nombre en el almacén\n"},
      {{dir, "--clave", "v1", "traer", "cambios/d1/000000000001"}, 0, "uno", ""},
      {{dir, "--clave", "v1", "listar", "cambios/"}, 0, "cambios/d1/000000000001\ncambios/d1/000000000002\n", ""},
      {{dir, "--clave", "v1", "congelar", "v2"}, 0, "ok\n", ""},
      {{dir, "--clave", "v1", "poner", "cambios/d1/000000000003", "tres"}, 1, "",
       "se está cambiando el código de tu memoria desde otro dispositivo: lo de aquí espera en tu carpeta, y en cuanto "
       "acabe, este dispositivo te pedirá las palabras nuevas\n"},
      {{dir, "--clave", "v1", "mudar", "v2"}, 0, "ok\n", ""},
      {{dir, "--clave", "v1", "traer", "cambios/d1/000000000009"}, 1, "", ""},
      {{"carpeta:relativa", "traer", "x"}, 1, "", "la dirección del almacén no vale: \"carpeta:relativa\"\n"},
      {{dir, "traer"}, 2, "", ""},
  };
  for (const auto& p : pasos) {
    SCOPED_TRACE(p.argumentos.back());
    const auto h = Almacen(p.argumentos);
    EXPECT_EQ(h.codigo, p.codigo) << h.errores;
    EXPECT_EQ(h.salida, p.salida);
    // Empty expected errors mean the text is not checked, not that it must be empty: fetching the
    // absent object 000000000009 pins code 1 alone, and leaving out --clave pins code 2 alone.
    if (!p.errores.empty()) {
      EXPECT_EQ(h.errores, p.errores);
    }
  }
  // After the move, the vault answers with the move's sentence.
  const auto h = Almacen({dir, "--clave", "v1", "traer", "cambios/d1/000000000001"});
  // This same fetch gave "uno" inside the table, before the move. Only the start of the sentence
  // is compared; what follows is left open.
  EXPECT_TRUE(h.errores.starts_with("el código de tu memoria se cambió el ")) << h.errores;
  std::filesystem::remove_all(carpeta);
}

}  // namespace
