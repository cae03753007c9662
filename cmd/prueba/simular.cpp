// kobrel-prueba simular: the seeded multi-device simulation on a store, in a
// child process that must never wait on a pass for ever nor pass its memory
// limit.
#include <filesystem>
#include <ostream>
#include <string>

#include "almacen/carpeta.h"
#include "almacen/direccion.h"
#include "almacen/s3.h"
#include "cmd/prueba/ordenes.h"
#include "pruebas/sincronizar/simulacion.h"
#include "pruebas/sincronizar/vigilada.h"

namespace prueba {

namespace {

constexpr char kUso[] =
    "--semilla N --dispositivos K --rondas R [--fallos] [--ajenos] [--estados] [--copias] [--uniones] [--entrega] "
    "[--huellas] <dirección>";

int MalUso(std::ostream& errores) {
  errores << "uso: kobrel-prueba simular " << kUso << "\n";
  return 2;
}

bool Numero(const std::string& s, long long& n) {
  try {
    std::size_t fin = 0;
    n = std::stoll(s, &fin);
    return fin == s.size() && !s.empty() && s[0] != ' ';
  } catch (...) {
    return false;
  }
}

}  // namespace

int simular(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  long long semilla = 1, dispositivos = 3, rondas = 10;
  bool fallos = false;
  bool ajenos = false;
  bool estados = false;
  bool copias = false;
  bool uniones = false;
  bool entrega = false;
  bool huellas = false;
  std::string direccion;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    long long* destino = a == "--semilla" ? &semilla : a == "--dispositivos" ? &dispositivos : a == "--rondas" ? &rondas : nullptr;
    if (destino != nullptr) {
      if (i + 1 >= args.size() || !Numero(args[i + 1], *destino)) return MalUso(errores);
      ++i;
    } else if (a == "--fallos") {
      fallos = true;
    } else if (a == "--ajenos") {
      ajenos = true;
    } else if (a == "--estados") {
      estados = true;
    } else if (a == "--copias") {
      copias = true;
    } else if (a == "--uniones") {
      uniones = true;
    } else if (a == "--entrega") {
      entrega = true;
    } else if (a == "--huellas") {
      huellas = true;
    } else if (direccion.empty() && !a.starts_with("--")) {
      direccion = a;
    } else {
      return MalUso(errores);
    }
  }
  if (direccion.empty() || dispositivos < 2 || dispositivos > 5 || rondas < 1 || semilla < 0) return MalUso(errores);

  boveda::Codigo c;
  for (std::size_t i = 0; i < c.bytes.size(); ++i) {
    c.bytes[i] = static_cast<std::uint8_t>((static_cast<unsigned long long>(semilla) >> (8 * (i % 8))) + i * 131 + 1);
  }
  const boveda::Llaves llaves = c.Llaves();
  auto tienda = almacen::Para(direccion, llaves.ID, llaves.Credencial);
  if (!tienda) {
    errores << tienda.error().Texto() << "\n";
    return 1;
  }
  if (auto r = almacen::CrearCarpetaDeBoveda(direccion, llaves.ID); !r) {
    errores << r.error().Texto() << "\n";
    return 1;
  }
  if (auto* s3 = dynamic_cast<almacen::S3*>(tienda->get())) {
    // A store of the storage service takes the vault; moto, the bucket.
    (void)almacen::CrearBoveda({}, direccion, llaves.ID, llaves.Credencial);
    (void)s3->Pedir({}, "PUT", "", {}, {}, std::string_view(), 65536);
  }
  // The devices' folders in memory when the system has it.
  std::string plantilla = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  plantilla += "/kobrel-simular-XXXXXX";
  if (::mkdtemp(plantilla.data()) == nullptr) {
    errores << "no he podido crear una carpeta temporal\n";
    return 1;
  }
  pruebas::Simulacion s;
  s.semilla = static_cast<std::uint64_t>(semilla);
  s.dispositivos = static_cast<int>(dispositivos);
  s.rondas = static_cast<int>(rondas);
  s.fallos = fallos;
  s.bifurcar = direccion.starts_with("carpeta:");
  if (const auto* c = dynamic_cast<const almacen::Carpeta*>(tienda->get())) s.boveda = c->Raiz;
  s.ajenos = ajenos;
  s.estados = estados;
  s.copias = copias;
  s.uniones = uniones;
  s.entrega = entrega;
  s.almacen = std::shared_ptr<const almacen::Almacen>(std::move(*tienda));
  s.llaves = llaves;
  s.raiz = plantilla;
  s.linea = [&](const std::string& l) { salida << l << "\n" << std::flush; };
  pruebas::Vigilancia v;
  const bool bien = pruebas::CorrerVigilada(s, v);
  if (huellas && bien) {
    // The folders as the run left them, before they go.
    for (const auto& l : pruebas::HuellasFinales(plantilla, s.dispositivos, s.boveda)) salida << l << "\n";
  }
  std::error_code ec;
  std::filesystem::remove_all(plantilla, ec);
  if (!bien) {
    errores << s.fallo << "\n";
    return 1;
  }
  salida << "simulación: semilla " << semilla << " × " << dispositivos << " dispositivos, " << rondas
         << " rondas, " << s.pasadas << " pasadas, " << s.inyectados << " fallos inyectados"
         << (ajenos ? ", con entradas ajenas" : "") << (estados ? ", " + std::to_string(s.rehechos) + " estados rehechos" : "")
         << (copias ? ", " + std::to_string(s.restaurados) + " vueltas a una copia" : "")
         << (uniones ? ", " + std::to_string(s.unidos) + " uniones de nuevo" : "")
         << (entrega ? ", " + std::to_string(s.retrasados) + " cambios entregados tarde, cortados o ilegibles" : "")
         << ": convergen, " << s.lineasPerdidas << " líneas perdidas, "
         << s.versionesPerdidas << " versiones perdidas, " << v.picoKiB / 1024 << " MB en memoria como mucho\n";
  return 0;
}

}  // namespace prueba
