// A window of kobrel-prueba under the stand-in scripting host, for the tests
// that drive one as a person would: a scratch home folder, the environment
// that points the window's page script at its mirror ("espejo.json", what
// the window shows) and its order file ("ordenes", what the person does),
// and a wait for a condition (pruebas::Leer reads a file whole).
#ifndef KOBREL_PRUEBAS_VENTANAS_VENTANA_APARTE_H_
#define KOBREL_PRUEBAS_VENTANAS_VENTANA_APARTE_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comun/proceso.h"
#include "pruebas/carpeta/ayudas.h"
#include "pruebas/pares.h"
#include "pruebas/temporal.h"

extern char** environ;

namespace pruebas {

// Waits until `cumple` holds, with no time limit of its own: a busy machine
// may take long, and CTest's timeout ends a run that hangs.
template <typename F>
bool Esperar(F cumple) {
  while (!cumple()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return true;
}

// The fixture: `dir_` is the scratch home, removed at the end; "falso" in it
// is the stand-in host's folder (its log, its switches).
class VentanaAparte : public ::testing::Test {
 protected:
  // `prefijo` names the scratch folder ("$TMPDIR/<prefijo>-XXXXXX").
  explicit VentanaAparte(std::string prefijo) : prefijo_(std::move(prefijo)) {}

  void SetUp() override {
    KOBREL_REQUIERE_PAR(comun::proceso::Buscar("node", "/usr/local/bin:/usr/bin:/bin").has_value(), "node (apt nodejs)");
    dir_ = pruebas::Carpeta(prefijo_);
    std::filesystem::create_directories(dir_ + "/falso");
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // kobrel-prueba with `argumentos`, in this test's home, with the tools of
  // `herramientas_` and none of the caller's KOBREL_ variables.
  comun::proceso::Orden Orden(std::vector<std::string> argumentos) const {
    comun::proceso::Orden o;
    o.programa = KOBREL_BUILD "/kobrel-prueba";
    o.argumentos = std::move(argumentos);
    std::vector<std::string> e;
    for (char** v = environ; *v != nullptr; ++v) {
      const std::string par(*v);
      if (par.starts_with("HOME=") || par.starts_with("TMPDIR=") || par.starts_with("KOBREL_")) continue;
      e.push_back(par);
    }
    e.push_back("HOME=" + dir_);
    e.push_back("TMPDIR=" + dir_);
    e.push_back("KOBREL_HERRAMIENTAS=" + herramientas_);
    e.push_back("KOBREL_FALSO=" + dir_ + "/falso");
    e.push_back("KOBREL_VENTANA_ESPEJO=" + Espejo());
    e.push_back("KOBREL_VENTANA_ORDENES=" + dir_ + "/ordenes");
    o.entorno = e;
    o.limite = std::chrono::seconds(120);
    return o;
  }

  std::string Espejo() const { return dir_ + "/espejo.json"; }

  std::string dir_;
  std::string herramientas_ = KOBREL_RAIZ "/pruebas/herramientas";

 private:
  std::string prefijo_;
};

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_VENTANAS_VENTANA_APARTE_H_
