// What the connection tests share: a temporary home folder and an
// environment pointed into it, with a fixed clock and no commands.
#ifndef KOBREL_CONECTAR_AYUDA_TEST_H_
#define KOBREL_CONECTAR_AYUDA_TEST_H_

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "comun/archivos.h"
#include "comun/rutas.h"
#include "conectar/entorno.h"
#include "pruebas/temporal.h"

namespace conectar::prueba {

class Casa {
 public:
  Casa() {
    raiz_ = pruebas::Carpeta("kobrel-conectar");
  }
  ~Casa() { std::filesystem::remove_all(raiz_); }
  Casa(const Casa&) = delete;
  Casa& operator=(const Casa&) = delete;

  std::string Ruta(std::string_view rel = "") const { return comun::rutas::Unir(raiz_, rel); }

  void Escribir(std::string_view rel, std::string_view datos) const {
    const std::string r = Ruta(rel);
    ASSERT_TRUE(comun::archivos::CrearCarpetas(comun::rutas::Dir(r), 0755));
    ASSERT_TRUE(comun::archivos::Escribir(r, datos, 0644));
  }
  std::string Leer(std::string_view rel) const {
    auto r = comun::archivos::Leer(Ruta(rel));
    return r ? *r : "<falta>";
  }
  bool Existe(std::string_view rel) const {
    struct stat st;
    return lstat(Ruta(rel).c_str(), &st) == 0;
  }

  // The sandbox environment of this home, with a fixed clock
  // (2025-03-04 09:30:15 UTC) and no commands.
  conectar::Entorno EntornoDePrueba(std::string programa = "/Applications/Kobrel.app/Contents/MacOS/kobrel") const {
    conectar::Entorno e;
    e.Casa = Ruta("casa");
    e.AppData = Ruta("casa/AppData/Roaming");
    e.LocalAppData = Ruta("casa/AppData/Local");
    e.ClaudeDir = Ruta("casa/.claude");
    e.ClaudeJSON = Ruta("casa/.claude.json");
    e.CodexDir = Ruta("casa/.codex");
    e.Programa = std::move(programa);
    e.Copias = Ruta("ajustes/copias");
    e.DirDelPlugin = Ruta("ajustes/plugin-de-claude");
    e.EnElPath = [](std::string_view) { return false; };
    e.Ahora = [] { return comun::tiempo::Instante{1741080615, 0, 0}; };
    return e;
  }

 private:
  std::string raiz_;
};

}  // namespace conectar::prueba

#endif  // KOBREL_CONECTAR_AYUDA_TEST_H_
