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
    if (instalar::Registrar(*programa, *opc)) a->Registrar(version);
  }
  o.Actualizar = [a] { return actualizar::Codificar(a->Buscar(), false); };
  o.Estado = [a] { return actualizar::Codificar(a->Ver(), false); };
  if (a->Toca()) std::thread([a] { (void)a->Buscar(); }).detach();
  return a;
}

}  // namespace kobrel
