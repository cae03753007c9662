// Helpers shared by the package's tests: temporary folders and small files.
#ifndef KOBREL_LISTO_AYUDA_TEST_H_
#define KOBREL_LISTO_AYUDA_TEST_H_

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "comun/archivos.h"
#include "comun/rutas.h"
#include "comun/tiempo.h"
#include "listo/entorno.h"
#include "pruebas/temporal.h"

namespace listo::prueba {

inline std::string CarpetaNueva() { return pruebas::Carpeta("kobrel-listo"); }

// Writes `datos` to `ruta`, making its folders first.
inline void Poner(const std::string& ruta, const std::string& datos) {
  (void)comun::archivos::CrearCarpetas(comun::rutas::Dir(ruta), 0755);
  std::ofstream(ruta, std::ios::binary) << datos;
}

inline std::string Leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline bool Existe(const std::string& ruta) {
  struct stat st;
  return ::lstat(ruta.c_str(), &st) == 0;
}

inline void Borrar(const std::string& carpeta) {
  std::error_code e;
  if (carpeta.rfind(pruebas::BaseTemporal() + "/kobrel-listo-", 0) == 0) std::filesystem::remove_all(carpeta, e);
}

// A desktop whose running programs are a set, logging every action.
class SistemaFalso : public Sistema {
 public:
  std::set<std::string> abiertos;
  std::vector<std::string> hechos;  // "mostrar", "papelera <ruta>", "reiniciar"
  std::optional<comun::Error> falloAlMostrar, falloAlReiniciar, falloEnPapelera;

  bool Abierto(std::string_view programa) override { return abiertos.contains(std::string(programa)); }
  comun::Resultado<void> MostrarEnClaude() override {
    hechos.push_back("mostrar");
    if (falloAlMostrar) return std::unexpected(*falloAlMostrar);
    return {};
  }
  comun::Resultado<void> Papelera(const std::string& ruta) override {
    hechos.push_back("papelera " + ruta);
    if (falloEnPapelera) return std::unexpected(*falloEnPapelera);
    return {};
  }
  comun::Resultado<void> ReiniciarClaude(const Entorno&) override {
    hechos.push_back("reiniciar");
    if (falloAlReiniciar) return std::unexpected(*falloAlReiniciar);
    return {};
  }
};

// A fixed instant for the assistant's clock: 2031-03-05 09:15:02.25 UTC.
inline comun::tiempo::Instante Fijo() { return {.segundos = 1930468502, .nanos = 250000000, .desfase = 0}; }

}  // namespace listo::prueba

#endif  // KOBREL_LISTO_AYUDA_TEST_H_
