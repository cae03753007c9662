// kobrel-prueba simular: the seeded multi-device simulation on a store, in a
// child process that must never wait on a pass for ever nor pass its memory
// limit.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "almacen/carpeta.h"
#include "almacen/direccion.h"
#include "almacen/s3.h"
#include "cmd/prueba/ordenes.h"
#include "pruebas/sincronizar/simulacion.h"
#include "pruebas/sincronizar/vigilada.h"

namespace prueba {

namespace {

// Runs one simulation whose vault, devices and rounds follow from the command's words, and prints
// a line that sums it up. LeerOpciones checks the words, CodigoDeLaSemilla turns the seed into the
// vault's code, and AlmacenDeLaSemilla opens the store with the keys of that code. simular then
// copies the options into a Simulacion, hands it to CorrerVigilada, and reads the counters and the
// memory peak back from the same objects. The devices' folders live in a temporary folder that
// goes at the end, so whatever needs them has to run before that.
constexpr char kUso[] =
    "--semilla N --dispositivos K --rondas R [--fallos] [--ajenos] [--estados] [--copias] [--uniones] [--entrega] "
    "[--persona] [--huellas] <dirección>";

int MalUso(std::ostream& errores) {
  errores << "Uso: kobrel-prueba simular " << kUso << "\n";
  return 2;
}

// Accepts a word only if all of it is a number. stoll skips leading spaces and stops at the first
// strange character, so " 12" and "12x" are refused by hand; no digits or a value out of range
// throw, and give false. A sign passes, so the caller checks ranges. n may have been written even
// when the result is false.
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

namespace {

// The address is the one value without a usable default: left empty, the command is refused.
struct Opciones {
  long long semilla = 1, dispositivos = 3, rondas = 10;
  bool fallos = false, ajenos = false, estados = false, copias = false, uniones = false, entrega = false;
  bool persona = false;
  bool huellas = false;
  std::string direccion;
};

// The command's words, or nothing when they are not its usage.
std::optional<Opciones> LeerOpciones(const Argumentos& args) {
  Opciones o;
  // Each flag points at its field in o, so a new flag needs a field and an entry here, and its
  // name in kUso.
  const std::pair<const char*, bool*> banderas[] = {
      {"--fallos", &o.fallos},   {"--ajenos", &o.ajenos},     {"--estados", &o.estados}, {"--copias", &o.copias},
      {"--uniones", &o.uniones}, {"--entrega", &o.entrega}, {"--persona", &o.persona}, {"--huellas", &o.huellas},
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Null means that the word is not an option with a number; otherwise this is where its number
    // goes.
    long long* destino = a == "--semilla"       ? &o.semilla
                         : a == "--dispositivos" ? &o.dispositivos
                         : a == "--rondas"       ? &o.rondas
                                                 : nullptr;
    const auto bandera = std::find_if(std::begin(banderas), std::end(banderas), [&](const auto& b) { return a == b.first; });
    if (destino != nullptr) {
      // The number is the next word, and the extra step keeps it from being read again as an
      // address: in "--semilla 7 carpeta:/x", 7 is consumed here and the address comes next.
      if (i + 1 >= args.size() || !Numero(args[i + 1], *destino)) return std::nullopt;
      ++i;
    } else if (bandera != std::end(banderas)) {
      *bandera->second = true;
    } else if (o.direccion.empty() && !a.starts_with("--")) {
      o.direccion = a;
    } else {
      // Unknown options end here, and so does a second address, since the first has already filled
      // the field.
      return std::nullopt;
    }
  }
  // Checked once all words are read, so the defaults pass through the same limits: 2 to 5 devices,
  // at least one round and no negative seed.
  if (o.direccion.empty() || o.dispositivos < 2 || o.dispositivos > 5 || o.rondas < 1 || o.semilla < 0) {
    return std::nullopt;
  }
  return o;
}

// The store of the seed's vault at the address, its vault made (and, on S3,
// its bucket).
comun::Resultado<std::unique_ptr<almacen::Almacen>> AlmacenDeLaSemilla(const Opciones& o,
                                                                       const boveda::Llaves& llaves) {
  auto tienda = almacen::Para(o.direccion, llaves.ID, llaves.Credencial);
  if (!tienda) return std::unexpected(tienda.error());
  if (auto r = almacen::CrearCarpetaDeBoveda(o.direccion, llaves.ID); !r) return std::unexpected(r.error());
  // Both results are dropped on purpose: each request suits one kind of server, and the refusal of
  // the other must not stop the run.
  if (auto* s3 = dynamic_cast<almacen::S3*>(tienda->get())) {
    // A store of the storage service takes the vault; moto, the bucket.
    (void)almacen::CrearBoveda({}, o.direccion, llaves.ID, llaves.Credencial);
    (void)s3->Pedir({}, "PUT", "", {}, {}, std::string_view(), 65536);
  }
  // A unique_ptr can't be copied, so the store is moved out and the caller becomes its owner.
  return std::move(*tienda);
}

// The seed's code: the same vault for the same seed.
boveda::Codigo CodigoDeLaSemilla(long long semilla) {
  boveda::Codigo c;
  for (std::size_t i = 0; i < c.bytes.size(); ++i) {
    // Mixes one byte of the seed with the position and keeps the low 8 bits. With seed 1, byte 0
    // is 1 + 0 + 1 = 2, byte 1 is 0 + 131 + 1 = 132, and byte 8 is 1 + 1048 + 1 = 1050, cut to 26.
    c.bytes[i] = static_cast<std::uint8_t>((static_cast<unsigned long long>(semilla) >> (8 * (i % 8))) + i * 131 + 1);
  }
  return c;
}

// Says "convergen" without testing anything, so it may be called only after a run that went well.
// Counters that belong to an option are printed only when that option was given.
void Resumir(const Opciones& o, const pruebas::Simulacion& s, const pruebas::Vigilancia& v, std::ostream& salida) {
  salida << "simulación: semilla " << o.semilla << " × " << o.dispositivos << " dispositivos, " << o.rondas
         << " rondas, " << s.pasadas << " pasadas, " << s.inyectados << " fallos inyectados"
         << (o.ajenos ? ", con entradas ajenas" : "")
         << (o.estados ? ", " + std::to_string(s.rehechos) + " estados rehechos" : "")
         << (o.copias ? ", " + std::to_string(s.restaurados) + " vueltas a una copia, " + std::to_string(s.gemelos) +
                            " segundos ordenadores con el mismo id (" + std::to_string(s.choques) +
                            " objetos apartados por la nube)"
                      : "")
         << (o.uniones ? ", " + std::to_string(s.unidos) + " uniones de nuevo" : "")
         << (o.entrega ? ", " + std::to_string(s.retrasados) + " cambios entregados tarde, cortados o ilegibles" : "")
         << ": convergen, " << s.lineasPerdidas << " líneas perdidas, " << s.versionesPerdidas
         << " versiones perdidas, la excepción: " << s.relajados << " comprobaciones excusadas (" << s.porGemelo
         << " con un segundo ordenador con su id) y " << s.sinExcusa
         << " borrados enviados antes de perder el estado sin excusa, " << s.encontrados
         << " comprobaciones decididas por un acto de un dispositivo devuelto ante una versión posterior a su copia, "
         << s.tardios << " actos tras una pasada con pendientes, " << s.acordadas << " vueltas a lo acordado sin versión, " << s.tomadas
         << " vueltas tomadas por una primera copia, "
         << v.picoKiB / 1024
         << " MB en memoria como mucho\n";
}

}  // namespace

int simular(Argumentos args, std::istream&, std::ostream& salida, std::ostream& errores) {
  const auto o = LeerOpciones(args);
  if (!o) return MalUso(errores);
  // Another program's entries are dropped as files into the vault's folder:
  // only a folder store has one.
  if (o->ajenos && !o->direccion.starts_with("carpeta:")) {
    errores << "La opción --ajenos deja entradas en la carpeta de la bóveda y solo vale con una dirección que "
               "empieza por «carpeta:».\n";
    return 2;
  }
  const boveda::Llaves llaves = CodigoDeLaSemilla(o->semilla).Llaves();
  // Opened before the temporary folder is made, so a store that fails leaves no folder behind.
  auto tienda = AlmacenDeLaSemilla(*o, llaves);
  if (!tienda) {
    errores << tienda.error().Texto() << "\n";
    return 1;
  }
  // The devices' folders in memory when the system has it.
  std::string plantilla = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  plantilla += "/kobrel-simular-XXXXXX";
  // mkdtemp replaces the six X's in place, so from here on plantilla holds the path of the real
  // folder.
  if (::mkdtemp(plantilla.data()) == nullptr) {
    errores << "no he podido crear una carpeta temporal\n";
    return 1;
  }
  pruebas::Simulacion s;
  s.semilla = static_cast<std::uint64_t>(o->semilla);
  s.dispositivos = static_cast<int>(o->dispositivos);
  s.rondas = static_cast<int>(o->rondas);
  s.fallos = o->fallos;
  s.bifurcar = o->direccion.starts_with("carpeta:");
  // The folder's path has to be taken now: further down the store is moved into s, and tienda is
  // left with a null pointer.
  if (const auto* c = dynamic_cast<const almacen::Carpeta*>(tienda->get())) s.boveda = c->Raiz;
  s.ajenos = o->ajenos;
  s.estados = o->estados;
  s.copias = o->copias;
  s.uniones = o->uniones;
  s.entrega = o->entrega;
  s.persona = o->persona;
  s.almacen = std::shared_ptr<const almacen::Almacen>(std::move(*tienda));
  s.llaves = llaves;
  s.raiz = plantilla;
  // Flushed line by line, so that progress shows during the run and is not lost if it is cut
  // short.
  s.linea = [&](const std::string& l) { salida << l << "\n" << std::flush; };
  pruebas::Vigilancia v;
  // Fills in s and v as it runs: the counters for the summary, or the text in s.fallo when it
  // returns false.
  const bool bien = pruebas::CorrerVigilada(s, v);
  if (o->huellas && bien) {
    // The folders as the run left them, before they go.
    for (const auto& l : pruebas::HuellasFinales(plantilla, s.dispositivos, s.boveda)) salida << l << "\n";
  }
  // Comes before the result is looked at, so a failed run cleans up too. With the error code, a
  // folder that can't be removed neither throws nor changes the exit code.
  std::error_code ec;
  std::filesystem::remove_all(plantilla, ec);
  if (!bien) {
    errores << s.fallo << "\n";
    return 1;
  }
  Resumir(*o, s, v, salida);
  return 0;
}

}  // namespace prueba
