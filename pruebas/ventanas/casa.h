// The windows' tests in this process over a scratch home: HOME points at it,
// so the program's cache folder (window locks, written scripts) is inside
// it; the stand-in scripting host of pruebas/herramientas with its state
// folder in the home; and a scripting host of a few lines of shell.
//
// Thread safety: for the test's own thread (it sets the environment).
#ifndef KOBREL_PRUEBAS_VENTANAS_CASA_H_
#define KOBREL_PRUEBAS_VENTANAS_CASA_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mac/herramientas.h"
#include "pruebas/carpeta/carpeta_temporal.h"

namespace pruebas {

class CasaDeVentanas : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", casa_.ruta().c_str(), 1);
    cache_ = casa_.ruta() + "/Library/Caches/Kobrel";
  }

  // The stand-in scripting host, its state folder "falso" in the home
  // (KOBREL_FALSO); returns that folder.
  std::string UsarElFalso() {
    const std::string falso = casa_.ruta() + "/falso";
    std::filesystem::create_directories(falso);
    ::setenv("KOBREL_FALSO", falso.c_str(), 1);
    mac::Usar(mac::Herramientas::En(KOBREL_RAIZ "/pruebas/herramientas"));
    return falso;
  }

  CarpetaTemporal casa_;
  std::string cache_;
};

// A folder holding a scripting host ("osascript") that runs `cuerpo` as a
// shell script; returns the folder.
inline std::string AnfitrionDeShell(const std::string& carpeta, const std::string& cuerpo) {
  std::filesystem::create_directories(carpeta);
  const std::string ruta = carpeta + "/osascript";
  std::ofstream(ruta) << "#!/bin/sh\n" << cuerpo;
  std::filesystem::permissions(ruta, std::filesystem::perms::owner_all);
  return carpeta;
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_VENTANAS_CASA_H_
