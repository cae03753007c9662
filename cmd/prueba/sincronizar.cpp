// Subcommands over the sync engine: its state, its scan of the folder, and
// one pass.
#include <ostream>
#include <string>

#include "almacen/direccion.h"
#include "boveda/codigo.h"
#include "boveda/llaves.h"
#include "cmd/prueba/argumentos.h"
#include "cmd/prueba/ordenes.h"
#include "plantillas/plantillas.h"
#include "comun/formato.h"
#include "dispositivos/dispositivos.h"
#include "sincronizar/motor.h"
#include "sincronizar/mudanza.h"

namespace prueba {

// These subcommands take the sync engine step by step from the command line, and what links them
// is the state file whose path they are given. "estado preparar" writes it and "estado ver" prints
// it, escanear reads it and saves it after the scan, and pasada prepares it if there is none and
// then runs one whole pass against the store. copiar uses no state: it copies one vault into
// another at the same address. CodigoHex reports a bad code by itself, so its callers just return
// 1, while other errors go through Fallo.
int estado(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  constexpr char kUso[] = "preparar <estado.json> <32 cifras hex> <carpeta> | ver <estado.json>";
  if (args.size() == 4 && args[0] == "preparar") {
    auto c = CodigoHex(args[2], errores);
    if (!c) return 1;
    auto e = sincronizar::Preparar(args[1], c->Llaves().ID, args[3]);
    if (!e) return Fallo(errores, e.error());
    salida << e->Dispositivo << "\n";
    return 0;
  }
  if (args.size() == 2 && args[0] == "ver") {
    auto e = sincronizar::LeerEstado(args[1]);
    if (!e) return Fallo(errores, e.error());
    salida << sincronizar::CodificarEstado(*e) << "\n";
    return 0;
  }
  return MalUso(errores, "estado", kUso);
}

// Unlike pasada, this needs a state that already exists, and it prints one line per file in the
// folder.
int escanear(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.size() != 2) return MalUso(errores, "escanear", "<estado.json> <carpeta>");
  auto e = sincronizar::LeerEstado(args[0]);
  if (!e) return Fallo(errores, e.error());
  sincronizar::Motor m;
  // A scan stays on this computer, so the engine gets the folder and neither store nor keys.
  m.Carpeta = args[1];
  auto hecho = m.escanear(*e);
  if (!hecho) return Fallo(errores, hecho.error());
  for (const auto& [ruta, l] : hecho->archivos) {
    salida << ruta << " " << l.huella << (l.estable ? " estable" : " cambiando") << "\n";
  }
  salida << "grandes:";
  for (const std::string& g : hecho->grandes) salida << " " << g;
  salida << "\nleídos: " << hecho->leidos << "\n";
  // Without saving, the next scan would have to read the same files again; with it, unchanged
  // files are listed and "leídos" is 0.
  if (auto r = e->Guardar(args[0]); !r) return Fallo(errores, r.error());
  return 0;
}

int pasada(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.size() != 5) {
    return MalUso(errores, "pasada", "<32 cifras hex> <dirección> <estado.json> <carpeta> <nombre>");
  }
  auto c = CodigoHex(args[0], errores);
  if (!c) return 1;
  const boveda::Llaves llaves = c->Llaves();
  auto tienda = AlmacenDe(args[1], llaves);
  if (!tienda) return Fallo(errores, tienda.error());
  // A device without a state starts syncing the folder now.
  if (auto e = sincronizar::LeerEstado(args[2]); !e) {
    // Only the lack of a state leads to preparing one. Any other error, such as a state that can't
    // be read, stops here, so an existing file is not replaced by a new one.
    if (!e.error().Es(sincronizar::ErrNoSincroniza)) return Fallo(errores, e.error());
    if (auto p = sincronizar::Preparar(args[2], llaves.ID, args[3]); !p) return Fallo(errores, p.error());
    // As activation does: the vault's folder is made here, never by a pass.
    if (auto r = almacen::CrearCarpetaDeBoveda(args[1], llaves.ID); !r) return Fallo(errores, r.error());
  }
  sincronizar::Motor m;
  m.Carpeta = args[3];
  m.Almacen = std::move(*tienda);
  m.Llaves = llaves;
  m.Estado = args[2];
  m.Nombre = args[4];
  m.Plantillas = plantillas::DeUnaCarpetaNueva();
  sincronizar::Informe informe;
  auto r = m.Pasada(comun::Contexto(), informe);
  // Printed before r is checked, so a pass that fails halfway still tells what it had moved by
  // then.
  salida << dispositivos::LoQueMovio(informe) << "\n";
  for (const std::string& copia : informe.Conflictos) salida << copia << "\n";
  if (!r) return Fallo(errores, r.error());
  return 0;
}

// Both vaults share the address and differ in the id and credential drawn from each code, so the
// store is opened twice, once with each set of keys.
int copiar(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  if (args.size() != 3 && args.size() != 5) {
    return MalUso(errores, "copiar", "<dirección> <código viejo> <código nuevo> [<dispositivo> <nombre>]");
  }
  auto viejo = CodigoHex(args[1], errores);
  if (!viejo) return 1;
  auto nuevo = CodigoHex(args[2], errores);
  if (!nuevo) return 1;
  const boveda::Llaves llavesViejas = viejo->Llaves();
  const boveda::Llaves llavesNuevas = nuevo->Llaves();
  auto de = AlmacenDe(args[0], llavesViejas);
  if (!de) return Fallo(errores, de.error());
  auto a = AlmacenDe(args[0], llavesNuevas);
  if (!a) return Fallo(errores, a.error());
  // The new vault is made as a code change makes it.
  if (auto r = almacen::CrearCarpetaDeBoveda(args[0], llavesNuevas.ID); !r) return Fallo(errores, r.error());
  // With three arguments the device and the name go to Copiar as empty strings; one without the
  // other is wrong usage, as four arguments are refused above.
  const std::string dispositivo = args.size() == 5 ? args[3] : "";
  const std::string nombre = args.size() == 5 ? args[4] : "";
  auto r = sincronizar::Copiar(comun::Contexto(), **de, llavesViejas, **a, llavesNuevas, dispositivo, nombre,
                               comun::tiempo::Ahora(), [&](int hechos, int total) {
                                 salida << comun::Formato("Copiando tu memoria a la bóveda nueva: %d de %d…", hechos, total) << "\n";
                               });
  if (!r) return Fallo(errores, r.error());
  // What could not be opened is counted in the output and doesn't turn the copy into a failure:
  // the exit code is still 0.
  salida << "sin abrir: " << *r << "\n";
  return 0;
}

}  // namespace prueba
