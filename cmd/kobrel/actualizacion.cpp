/*
 * Gives the bridge's options their update callbacks at start. Both functions first decide whether
 * this copy may fetch at all, returning null and leaving the options alone if not; then they build
 * the fetcher over its state file and start a background fetch when one is due. The callbacks hold
 * the fetcher by shared pointer, so it lives as long as the options need it, whatever the caller
 * does with the pointer returned.
 */
#include "cmd/kobrel/actualizacion.h"

#include <cstdlib>
#include <thread>

#include "actualizar/numeros.h"
#include "cmd/kobrel/instalar.h"
#include "cmd/kobrel/kobrel.h"
#include "comun/proceso.h"
#include "comun/rutas.h"
#include "instalar/instalar.h"

namespace kobrel {
namespace {

// An unset variable and an empty one read the same.
std::string Variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v != nullptr ? v : "";
}

actualizar::Sitio SitioDeEstaApp() {
  actualizar::Sitio sitio;
  if (ganchosDeActualizar) {
    if (std::string d = Variable("KOBREL_DIRECCION"); !d.empty()) sitio.direccion = d;
    if (std::string c = Variable("KOBREL_CLAVE_PUBLICA"); !c.empty()) sitio.clave = c;
    sitio.autoridades = Variable("KOBREL_AUTORIDADES");
  }
  return sitio;
}

}  // namespace

std::shared_ptr<actualizar::Actualizador> actualizadorDelPuente(puente::Opciones& o) {
  auto programa = comun::proceso::EsteEjecutable();
  if (!programa || !instalar::Instalada(*programa)) return nullptr;
  if (!actualizar::numeros(version).publicada || !Variable("KOBREL_SIN_ACTUALIZAR").empty()) return nullptr;
  const std::string archivo =
      comun::rutas::Unir(instalar::DirDeEstado(comun::rutas::Dir(*programa)), "actualizacion.json");
  auto nuevo = actualizar::Nuevo(std::string(version), *programa, archivo, SitioDeEstaApp());
  if (!nuevo) return nullptr;
  std::shared_ptr<actualizar::Actualizador> a = std::move(*nuevo);

  actualizar::Limpiar(*programa);
  // The first start after an update registers the bundle and the manifests
  // for the new version.
  if (auto opc = opciones(); opc && a->Ver().registrada != version) {
    // The version is recorded only after registration succeeds; otherwise the next start still
    // finds the two different and tries again.
    if (instalar::Registrar(*programa, *opc)) a->Registrar(version);
  }
  o.Actualizar = [a] { return actualizar::Codificar(a->Buscar(), false); };
  o.Estado = [a] { return actualizar::Codificar(a->Ver(), false); };
  // The detached thread owns a share of the updater, so it can outlast this function; its result
  // is dropped here.
  if (a->Toca()) std::thread([a] { (void)a->Buscar(); }).detach();
  return a;
}

std::shared_ptr<actualizar::Webs> configuracionDeLasWebs(puente::Opciones& o) {
  auto programa = comun::proceso::EsteEjecutable();
  const bool publicada = actualizar::numeros(version).publicada;
  const bool instalado = programa && instalar::Instalada(*programa);
  actualizar::Sitio sitio = SitioDeEstaApp();
  std::string espera;
  if (publicada) {
    if (!instalado || !Variable("KOBREL_SIN_ACTUALIZAR").empty()) return nullptr;
    if (ganchosDeActualizar) espera = Variable("KOBREL_ESPERA_WEBS");
  } else {
    // A development build fetches only from a site it is given.
    const std::string direccion = Variable("KOBREL_DIRECCION");
    if (direccion.empty()) return nullptr;
    sitio.direccion = direccion;
    if (std::string c = Variable("KOBREL_CLAVE_PUBLICA"); !c.empty()) sitio.clave = c;
    sitio.autoridades = Variable("KOBREL_AUTORIDADES");
    espera = Variable("KOBREL_ESPERA_WEBS");
  }
  // `programa` can be missing here only in a development build: a release without it has already
  // returned.
  const std::string archivo =
      comun::rutas::Unir(instalar::DirDeEstado(programa ? comun::rutas::Dir(*programa) : ""), "webs.json");
  auto nuevas = actualizar::NuevasWebs(archivo, sitio, espera);
  if (!nuevas) return nullptr;
  std::shared_ptr<actualizar::Webs> w = std::move(*nuevas);
  o.Webs = [w](bool prisa, bool ya) {
    // `ya` wins over `prisa`. With neither, the answer is what the fetcher holds now, and a fetch
    // that is due runs apart for a later call.
    if (ya) return actualizar::Codificar(w->BuscarSiMasViejaQue(actualizar::Webs::kYa), false);
    if (prisa) return actualizar::Codificar(w->Buscar(true), false);
    if (w->Toca()) w->BuscarAparte();
    return actualizar::Codificar(w->leer(), false);
  };
  if (w->Toca()) w->BuscarAparte();
  return w;
}

}  // namespace kobrel
