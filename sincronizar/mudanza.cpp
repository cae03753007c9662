#include "sincronizar/mudanza.h"

#include <unistd.h>

#include <set>

#include "sincronizar/estado.h"
#include "sincronizar/motor.h"

namespace sincronizar {

namespace {

constexpr int kProgresoCada = 25;
constexpr char kMudanza[] = "mudanza";

}  // namespace

comun::Resultado<Mudanza> LeerMudanza(const comun::Contexto& ctx, const almacen::Almacen& almacen,
                                      const boveda::Llaves& llaves) {
  Mudanza m;
  m.Hora = Nunca();
  if (auto r = traer(ctx, almacen, llaves, kMudanza, m); !r) {
    if (r.error().Es(almacen::ErrNoEsta)) {
      Mudanza vacia;
      vacia.Hora = Nunca();
      return vacia;
    }
    return std::unexpected(r.error());
  }
  return m;
}

comun::Resultado<int> Copiar(const comun::Contexto& ctx, const almacen::Almacen& viejo, const boveda::Llaves& llavesViejas,
                             const almacen::Almacen& nuevo, const boveda::Llaves& llavesNuevas,
                             const std::string& dispositivo, const std::string& nombre,
                             const comun::tiempo::Instante& hora, const Progreso& progreso, int* saltados) {
  int fuera = 0;
  const auto fallar = [&](const comun::Error& e) -> comun::Resultado<int> {
    if (saltados != nullptr) *saltados = fuera;
    return std::unexpected(e);
  };
  std::vector<std::string> objetos;
  std::set<std::string> yaEstan;
  const std::string propio = "dispositivos/" + dispositivo;
  for (const char* prefijo : {"dispositivos/", "cambios/", "fotos/"}) {
    std::vector<almacen::Objeto> lista;
    if (auto r = viejo.Listar(ctx, prefijo, "", lista); !r) return fallar(r.error());
    for (const almacen::Objeto& o : lista) {
      if (std::string_view(prefijo) == "dispositivos/" && o.Nombre != propio) continue;
      objetos.push_back(o.Nombre);
    }
    std::vector<almacen::Objeto> hay;
    if (auto r = nuevo.Listar(ctx, prefijo, "", hay); !r) return fallar(r.error());
    for (const almacen::Objeto& o : hay) yaEstan.insert(o.Nombre);
  }
  const int total = static_cast<int>(objetos.size());
  for (int i = 0; i < total; ++i) {
    if (progreso && (i % kProgresoCada == 0 || i == total - 1)) progreso(i, total);
    const std::string& n = objetos[static_cast<std::size_t>(i)];
    if (yaEstan.contains(n)) continue;
    // An entry no store would deliver (a name out of the alphabet, a
    // special file, one too large) is left out like one that does not open.
    if (!almacen::NombreValido(n)) {
      ++fuera;
      continue;
    }
    auto datos = viejo.Traer(ctx, n);
    if (!datos) {
      if (!datos.error().Es(almacen::ErrDelObjeto)) return fallar(datos.error());
      ++fuera;
      continue;
    }
    auto sellado = boveda::Recifrar(llavesViejas, llavesNuevas, n, *datos);
    if (!sellado) {
      if (!sellado.error().Es(boveda::ErrNoSeAbre)) return fallar(sellado.error());
      ++fuera;
      continue;
    }
    if (auto r = nuevo.Poner(ctx, n, *sellado); !r && !r.error().Es(almacen::ErrYaHay)) return fallar(r.error());
  }
  if (progreso) progreso(total, total);
  auto anterior = LeerMudanza(ctx, viejo, llavesViejas);
  if (!anterior) {
    if (!noSeAbre(anterior.error())) return fallar(anterior.error());
    anterior = Mudanza{};
  }
  Mudanza m;
  m.De.push_back(llavesViejas.ID);
  m.De.insert(m.De.end(), anterior->De.begin(), anterior->De.end());
  m.Hora = hora;
  m.Dispositivo = dispositivo;
  m.Nombre = nombre;
  if (auto r = poner(ctx, nuevo, llavesNuevas, kMudanza, m); !r && !r.error().Es(almacen::ErrYaHay)) {
    return fallar(r.error());
  }
  // The copy is on the disk before the old vault can be emptied.
  if (auto r = nuevo.Asentar(ctx); !r) return fallar(r.error());
  return fuera;
}

comun::Resultado<void> Motor::relevar(const comun::Contexto& ctx, sincronizar::Estado& estado, Informe& informe) {
  const std::string viejo = estado.Dispositivo;
  // Every change under the old id up to its number was read (this device's
  // own, or taken in as made elsewhere), but one not taken in yet.
  const std::int64_t leido = estado.SiguienteCambio - 1;
  const std::int64_t hasta = sinTomar_ > 0 ? std::min(leido, sinTomar_ - 1) : leido;
  if (hasta > 0) {
    estado.Vistos[viejo] = hasta;
  } else {
    estado.Vistos.erase(viejo);
  }
  estado.Dispositivo = IdNuevo ? IdNuevo(viejo) : NuevoDispositivo();
  estado.SiguienteCambio = 1;
  estado.SiguienteFoto = 1;
  estado.CambiosDesdeFoto = 0;
  estado.UltimaFoto = Nunca();
  estado.Propios.clear();
  estado.Anunciado = false;
  marcada_ = false;
  sellaEnMarca_ = false;
  libresDesde_ = 0;
  fotosVistas_ = false;
  otraCopia_ = false;
  sinTomar_ = 0;
  bloqueados_.erase(viejo);
  historia_.empezar(&estado);
  informe.NuevoId = true;
  // The mark beside the state names numbers of the id the saved state
  // names: the move is saved before the old id's mark goes and before
  // anything goes up under the new id. A pass that dies after storing its
  // first change under the new id leaves a mark that the next pass reads
  // against the new id; read against the old one, it would take the old
  // id's changes back from that number as this pass's own, and undo what
  // this device agreed and did since (a deletion of a path it took an edit
  // of since would be agreed again, and the person's later deletion there
  // never sent).
  if (auto r = guardar(ctx, estado); !r) return r;
  // What the mark beside the state said was of the old id's numbers.
  ::unlink((Estado + ".subiendo").c_str());
  // The old id is no device of its own any more, unless another computer
  // still uses it: it sends past what this device read under it, or
  // answers the mark. So the announcement names everything read under the
  // old id, an object another computer put in the place of one of this
  // device's changes included: once every computer that used the id has
  // gone on from it, and nothing more comes under it, it leaves the list.
  // The mark beside the old id's announcement goes first: a computer that
  // still uses the old id finds it there and answers it. Without the
  // announcement (a pass that fails between the two), the next pass
  // announces the new id plainly, and the old one stays listed.
  dispositivo anuncio{Nombre, ahora(), viejo, leido};
  auto r = poner(ctx, *Almacen, Llaves, nombreDeRelevo(viejo, estado.Dispositivo), anuncio);
  if (!r && !r.error().Es(almacen::ErrYaHay)) return r;
  r = poner(ctx, *Almacen, Llaves, "dispositivos/" + estado.Dispositivo, anuncio);
  if (!r && !r.error().Es(almacen::ErrYaHay)) return r;
  estado.Anunciado = true;
  informe.Dispositivo = estado.Dispositivo;
  return {};
}

}  // namespace sincronizar
