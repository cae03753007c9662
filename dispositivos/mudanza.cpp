// The pass lock, and the parts of a code change around the copy: the
// prepared code, the last step, losing to another device's change and
// leaving a moved vault behind.
//
// The pass lock: an exclusive advisory lock on "sincronizacion.candado" in
// the device folder, held by whoever passes or changes the code.
//
// Every save of the settings here reads them again first and changes only
// "boveda" and the sync block, so that a choice another process made
// meanwhile (folder, palette, language) survives a long change.
#include <unistd.h>

#include <cstdio>

#include "ajustes/ajustes.h"
#include "boveda/cripto.h"
#include "dispositivos/dispositivos.h"
#include "sincronizar/estado.h"

namespace dispositivos {

const comun::Clase ErrOcupada{
    "la sincronización está ocupada en este dispositivo: vuelve a intentarlo en un momento"};
const comun::Clase ErrCambioSinSincronizar{
    "Para cambiar el código, este dispositivo tiene que estar sincronizando tu memoria."};
const comun::Clase ErrOtraMudanza{
    "Estas palabras abren una memoria, pero no la que sale del cambio de código de la de este dispositivo. Revisa "
    "que sean las nuevas, las que salieron al cambiar el código."};
const comun::Clase ErrTodaviaNo{
    "Estas palabras todavía no son las nuevas de tu memoria. Si acabas de cambiar el código en otro dispositivo, "
    "espera a que acabe y vuelve a escribirlas; si no, revisa que sean las que salieron al cambiarlo."};
const comun::Clase ErrOtroCambio{"dispositivos.OtroCambio"};

namespace {

comun::Error De(const comun::Clase& clase) { return comun::Error(clase.nombre, &clase); }

boveda::Codigo DeBytes(std::string_view bytes) {
  boveda::Codigo c;
  std::copy_n(bytes.begin(), c.bytes.size(), c.bytes.begin());
  return c;
}

void Quitar(std::string_view nombre) {
  if (auto ruta = rutaEn(nombre)) ::unlink(ruta->c_str());
}

}  // namespace

comun::Error OtroCambio(const comun::tiempo::Instante& hora) {
  const comun::tiempo::Fecha f = comun::tiempo::Partes(comun::tiempo::EnLocal(hora));
  char cuando[32];
  std::snprintf(cuando, sizeof cuando, "%02d/%02d a las %02d:%02d", f.dia, f.mes, f.hora, f.minuto);
  return comun::Error(std::string("Otro dispositivo cambió el código de tu memoria el ") + cuando +
                          ", antes que este, y el tuyo no ha cambiado nada. Si fuiste tú, escribe aquí las palabras "
                          "nuevas de ese cambio. Si no, alguien con tu código viejo se ha quedado tu memoria: empieza "
                          "con otro código.",
                      &ErrOtroCambio);
}

std::pair<carpeta::Soltar, bool> turno(std::chrono::milliseconds espera) {
  auto ruta = rutaEn("sincronizacion.candado");
  // Without a device folder there is nothing to lock: go on unlocked.
  if (!ruta) return {carpeta::Soltar(), true};
  return carpeta::CandadoDe(*ruta, espera);
}

comun::Resultado<Codigos> App::codigos() const {
  auto actual = Codigo();
  if (!actual) return std::unexpected(actual.error());
  auto guardado = Llavero->Leer();
  if (!guardado) return std::unexpected(guardado.error());
  Codigos c{.actual = *actual};
  if (guardado->size() == 32) c.nuevo = DeBytes(std::string_view(*guardado).substr(16));
  return c;
}

comun::Resultado<boveda::Codigo> App::PrepararCambio() const {
  auto a = ajustes::Leer();
  if (!a) return std::unexpected(a.error());
  if (!a->Sincronizacion) return std::unexpected(De(ErrCambioSinSincronizar));
  auto c = codigos();
  if (!c) return std::unexpected(c.error());
  if (c->nuevo) return *c->nuevo;
  const std::string nuevo = boveda::cripto::Azar(16);
  if (auto r = Llavero->Guardar(std::string(c->actual.Vista()) + nuevo); !r) return std::unexpected(r.error());
  return DeBytes(nuevo);
}

comun::Resultado<void> App::CancelarCambio() const {
  auto a = ajustes::Leer();
  if (!a) return std::unexpected(a.error());
  if (a->Sincronizacion && !a->Sincronizacion->Mudanza.empty()) {
    return comun::Falla("el cambio de código ya está en marcha, y no se puede dejar a medias");
  }
  auto c = codigos();
  if (!c) return std::unexpected(c.error());
  if (!c->nuevo) return {};
  return Llavero->Guardar(std::string(c->actual.Vista()));
}

Pasada App::yaEnLaNueva(const comun::Contexto& ctx, const std::string& estado, const std::string& nueva) const {
  if (auto r = sincronizar::Seguir(estado, nueva); !r) {
    // A state that cannot be followed into the new vault is made there anew.
    if (!EstadoPorRehacer(r.error())) return Pasada{{}, std::unexpected(r.error())};
    if (auto rehecho = rehacerEstado(estado, nueva); !rehecho) return Pasada{{}, std::unexpected(rehecho.error())};
  }
  auto a = ajustes::Cambiar([&](ajustes::Ajustes& n) -> comun::Resultado<void> {
    n.Boveda = nueva;
    if (n.Sincronizacion) n.Sincronizacion->Mudanza.clear();
    return {};
  });
  if (!a) return Pasada{{}, std::unexpected(a.error())};
  Quitar("visible.json");
  return pasarEnTurno(ctx);
}

comun::Error App::otroCambio(const comun::Error& error) const {
  auto mudada = almacen::MudadaDe(error);
  if (!mudada) return error;
  // This change lost: back to the current code alone, and no change under way.
  if (auto c = codigos(); c && c->nuevo) (void)Llavero->Guardar(std::string(c->actual.Vista()));
  (void)ajustes::Cambiar([](ajustes::Ajustes& n) -> comun::Resultado<void> {
    if (n.Sincronizacion) n.Sincronizacion->Mudanza.clear();
    return {};
  });
  return OtroCambio(mudada->hora ? *mudada->hora : ahora());
}

bool App::CambiadoEnOtro(const comun::Contexto& ctx) const {
  auto a = ajustes::Leer();
  if (!a || !a->Sincronizacion) return false;
  auto c = Codigo();
  if (!c) return false;
  auto tienda = almacenPara(a->Sincronizacion->Almacen, c->Llaves());
  if (!tienda) return false;
  std::vector<almacen::Objeto> objetos;
  auto r = (*tienda)->Listar(ctx, "dispositivos/", "", objetos);
  return !r && r.error().Es(almacen::ErrMudada);
}

comun::Resultado<boveda::Codigo> App::EmpezarConOtroCodigo() const {
  if (auto a = ajustes::Leer(); !a) return std::unexpected(a.error());
  const std::string azar = boveda::cripto::Azar(16);
  if (auto r = Llavero->Guardar(azar); !r) return std::unexpected(r.error());
  const boveda::Codigo codigo = DeBytes(azar);
  auto a = ajustes::Cambiar([&](ajustes::Ajustes& n) -> comun::Resultado<void> {
    n.Boveda = codigo.Llaves().ID;
    n.Sincronizacion.reset();
    return {};
  });
  if (!a) return std::unexpected(a.error());
  Quitar("estado.json");
  Quitar(std::string("estado.json") + sincronizar::kEstadoAnterior);
  Quitar("visible.json");
  return codigo;
}

}  // namespace dispositivos
