// Helpers shared by the package's tests: a sandbox home and environment
// variables put back as they were.
#ifndef KOBREL_INSTALAR_AYUDA_TEST_H_
#define KOBREL_INSTALAR_AYUDA_TEST_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "comun/proceso.h"
#include "mac/herramientas.h"
#include "pruebas/carpeta/carpeta_temporal.h"
#include "pruebas/pares.h"

namespace instalar::prueba {

// Sets variables for the life of the object and puts the old values back.
class Variables {
 public:
  ~Variables() {
    for (const auto& [nombre, valor] : antes_) {
      if (valor) ::setenv(nombre.c_str(), valor->c_str(), 1);
      else ::unsetenv(nombre.c_str());
    }
  }
  // An empty optional unsets the variable.
  void Poner(const std::string& nombre, std::optional<std::string> valor) {
    if (!antes_.contains(nombre)) {
      const char* v = std::getenv(nombre.c_str());
      antes_[nombre] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    if (valor) ::setenv(nombre.c_str(), valor->c_str(), 1);
    else ::unsetenv(nombre.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> antes_;
};

// A sandbox home, and the system programs taken from the stand-ins of
// pruebas/herramientas, which keep their state and call log in `falso_`.
class ConHerramientas : public ::testing::Test {
 protected:
  void SetUp() override {
    v_.Poner("HOME", casa_.ruta());
    v_.Poner("KOBREL_FALSO", falso_.ruta());
    mac::Usar(mac::Herramientas::En(KOBREL_RAIZ "/pruebas/herramientas"));
  }
  void TearDown() override { mac::Usar(mac::Herramientas::DelSistema()); }

  pruebas::CarpetaTemporal casa_, falso_;
  Variables v_;
};

}  // namespace instalar::prueba

#endif  // KOBREL_INSTALAR_AYUDA_TEST_H_
