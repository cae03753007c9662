// Test helpers of the devices front end: devices of one test, each with its
// own settings file, keychain file and memory folder.
#ifndef KOBREL_DISPOSITIVOS_AYUDA_TEST_H_
#define KOBREL_DISPOSITIVOS_AYUDA_TEST_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <string>

#include "ajustes/ajustes.h"
#include "dispositivos/dispositivos.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace pruebas {

// Dates a file an hour back, so the engine takes it as finished.
inline void Atrasar(const std::string& ruta) {
  struct timespec t[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ::utimensat(AT_FDCWD, ruta.c_str(), t, 0);
}

// One device: its settings file, keychain file and memory folder under a
// folder of its own. Make it current before calling its App.
class Dispositivo {
 public:
  Dispositivo(const CarpetaTemporal& t, std::string nombre) : t_(t), nombre_(std::move(nombre)) {
    Escribir("perfil.md", "perfil de " + nombre_ + "\n");
  }
  // Writes a file of the memory folder, dated back.
  void Escribir(const std::string& relativa, const std::string& contenido) const {
    t_.Escribir(nombre_ + "/memoria/" + relativa, contenido);
    Atrasar(Memoria() + "/" + relativa);
  }
  dispositivos::App& Usar() {
    ::setenv("KOBREL_AJUSTES", Ajustes().c_str(), 1);
    ::unsetenv("KOBREL_LLAVERO");
    return app_;
  }
  std::string Dir() const { return t_.ruta() + "/" + nombre_; }
  std::string Ajustes() const { return Dir() + "/ajustes.json"; }
  std::string Memoria() const { return Dir() + "/memoria"; }
  std::string Leer(const std::string& relativa) const { return t_.Leer(nombre_ + "/" + relativa); }
  void ConMemoria() {
    Usar();
    ASSERT_TRUE(ajustes::Guardar({.Carpeta = Memoria()}));
  }

 private:
  const CarpetaTemporal& t_;
  std::string nombre_;
  dispositivos::App app_{.Llavero = std::make_shared<llavero::Archivo>(t_.ruta() + "/" + nombre_ + "/llave.txt"),
                         .Nombre = nombre_};
};

inline std::string Palabras(const boveda::Codigo& c) {
  std::string s;
  for (const std::string& p : c.Palabras("es")) s += (s.empty() ? "" : " ") + p;
  return s;
}

}  // namespace pruebas

#endif  // KOBREL_DISPOSITIVOS_AYUDA_TEST_H_
