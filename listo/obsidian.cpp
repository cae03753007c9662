/*
 * Reads, changes and writes back Obsidian's JSON list of vaults so that the Kobrel folder can be
 * added, marked as open or removed. The list is split into its vaults and the remaining members,
 * whose values are kept as raw JSON text, so settings this code does not know survive the rewrite.
 * Both operations that change the list read it first, then store a dated copy, and write only when
 * that copy succeeded. The status query only reads.
 */
#include "listo/obsidian.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "carpeta/archivo.h"
#include "comun/archivos.h"
#include "comun/hex.h"
#include "comun/json_crudo.h"
#include "comun/json_escritor.h"
#include "comun/json_lector.h"
#include "comun/rutas.h"
#include "comun/unicode.h"

namespace listo {

// Marks a list that was read but is not valid JSON or lacks the expected shape; a failure to read
// the file keeps its own error.
const comun::Clase ErrFormaDeObsidian{"listo.ErrFormaDeObsidian"};
const comun::Clase ErrObsidianAbierto{"listo.ErrObsidianAbierto"};

namespace {

// Obsidian's list is small; anything past this is not one.
constexpr std::size_t kMaximoDeLaLista = std::size_t{64} << 20;

std::unexpected<comun::Error> FormaMala() { return comun::Falla(kTextoFormaDeObsidian, &ErrFormaDeObsidian); }

// The values are raw JSON already and are only compacted; quoting them here would turn objects and
// numbers into strings.
void Objeto(std::string& d, const Miembros& m) {
  d += '{';
  bool primero = true;
  for (const auto& [clave, valor] : m) {
    if (!primero) d += ',';
    primero = false;
    comun::json::AnadirCitado(d, clave, true);
    d += ':';
    d += comun::json::Compactar(valor, true);
  }
  d += '}';
}

// The members of a raw object, the last of a repeated name winning.
Miembros ComoMapa(std::string_view objeto) {
  Miembros m;
  // Copies each value, because the views point into the parsed text and the map outlives it.
  for (const comun::json::MiembroCrudo& x : comun::json::Miembros(objeto)) m[x.clave] = std::string(x.valor);
  return m;
}

std::string DosCifras(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

}  // namespace

// Gives an empty string both for a missing path and for one that is not a usable string;
// `leerObsidian` rejects the list on either.
std::string obsidian::ruta(const Miembros& vault) {
  const auto p = vault.find("path");
  if (p == vault.end()) return {};
  return comun::json::CadenaCruda(p->second).value_or("");
}

bool obsidian::tiene(std::string_view carpeta) const {
  for (const auto& [id, v] : vaults) {
    if (mismaCarpeta(ruta(v), carpeta)) return true;
  }
  return false;
}

comun::Resultado<void> obsidian::escribir(const std::string& archivo) const {
  std::string lista;
  lista += '{';
  bool primero = true;
  for (const auto& [id, v] : vaults) {
    if (!primero) lista += ',';
    primero = false;
    comun::json::AnadirCitado(lista, id, true);
    lista += ':';
    Objeto(lista, v);
  }
  lista += '}';
  // Works on a copy, so `resto` still holds no "vaults" member afterwards and the object can be
  // written again.
  Miembros todo = resto;
  todo["vaults"] = lista;
  std::string d;
  Objeto(d, todo);
  return carpeta::EscribirDeUnaVez(archivo, d);
}

// Strict on purpose: one vault without a usable path rejects the whole list, so a file of another
// shape is never rewritten.
comun::Resultado<obsidian> leerObsidian(const std::string& archivo) {
  auto datos = comun::archivos::Leer(archivo, kMaximoDeLaLista);
  if (!datos) return std::unexpected(datos.error());
  if (!comun::json::Validar(*datos)) return FormaMala();
  const std::string_view todo = comun::json::SinEspacios(*datos);
  if (comun::json::TipoCrudo(todo) != "object") return FormaMala();
  obsidian o;
  o.resto = ComoMapa(todo);
  const auto v = o.resto.find("vaults");
  // A list with no "vaults" member is valid and simply has no vaults.
  if (v == o.resto.end()) return o;
  // The text has to be moved out before the erase, which destroys the member it belongs to.
  const std::string lista = std::move(v->second);
  o.resto.erase(v);
  if (comun::json::TipoCrudo(lista) != "object") return FormaMala();
  for (const auto& [id, crudo] : ComoMapa(lista)) {
    if (comun::json::TipoCrudo(crudo) != "object") return FormaMala();
    o.vaults[id] = ComoMapa(crudo);
  }
  for (const auto& [id, vault] : o.vaults) {
    if (obsidian::ruta(vault).empty()) return FormaMala();
  }
  return o;
}

// Used for every comparison of vault folders here, so a path differing only in letter case is not
// added a second time.
bool mismaCarpeta(std::string_view a, std::string_view b) {
  return comun::unicode::IgualesSinCaso(comun::rutas::Limpiar(a), comun::rutas::Limpiar(b));
}

// Eight random bytes give 16 hexadecimal digits; an id already in the list is drawn again, since
// reusing it would replace that vault.
std::string idDeBoveda(const obsidian& o) {
  for (;;) {
    unsigned char b[8];
    if (RAND_bytes(b, sizeof b) != 1) continue;
    std::string id = comun::hex::Codificar(std::string_view(reinterpret_cast<const char*>(b), sizeof b));
    if (!o.vaults.contains(id)) return id;
  }
}

// Each copy gets a folder of its own, named by local time: year 2031, month 3, day 7, at 9:05:02
// gives "obsidian-2031-03-07-090502", and a second copy within that second gets "-2" at the end.
comun::Resultado<void> copiaDe(const Entorno& entorno, const std::string& archivo) {
  auto datos = comun::archivos::Leer(archivo, kMaximoDeLaLista);
  if (!datos) return std::unexpected(datos.error());
  if (auto r = comun::archivos::CrearCarpetas(entorno.Copias, 0755); !r) return r;
  const comun::tiempo::Fecha f = comun::tiempo::Partes(comun::tiempo::EnLocal(entorno.ahora()));
  const std::string nombre = "obsidian-" + std::to_string(f.anio) + "-" + DosCifras(f.mes) + "-" +
                             DosCifras(f.dia) + "-" + DosCifras(f.hora) + DosCifras(f.minuto) +
                             DosCifras(f.segundo);
  std::string carpeta;
  for (int n = 1;; ++n) {
    carpeta = comun::rutas::Unir(entorno.Copias, n == 1 ? nombre : nombre + "-" + std::to_string(n));
    // Creating the folder is also the test for a free name, so two runs cannot take the same one.
    // Only EEXIST tries the next number.
    if (::mkdir(carpeta.c_str(), 0755) == 0) break;
    if (errno != EEXIST) return std::unexpected(comun::ErrorDeRuta("mkdir", carpeta, errno));
  }
  const std::string copia = comun::rutas::Unir(carpeta, comun::rutas::Base(archivo));
  // O_EXCL and O_NOFOLLOW make sure a new file is created, never one overwritten or reached
  // through a link.
  const int fd = ::open(copia.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(comun::ErrorDeRuta("open", copia, errno));
  comun::Descriptor d(fd);
  if (auto r = comun::archivos::EscribirTodo(fd, *datos, copia); !r) return r;
  // Ownership is released first so that the descriptor is closed once, and the result is checked
  // because a write error may only show up on closing.
  if (::close(d.Soltar()) != 0) return std::unexpected(comun::ErrorDeRuta("close", copia, errno));
  return {};
}

comun::Resultado<void> Obsidian(const Entorno& entorno) {
  // Comes before any reading or copying, so a refusal leaves nothing behind. Without a `Sistema`
  // the check is skipped.
  if (entorno.Sistema && entorno.Sistema->Abierto("obsidian")) {
    return comun::Falla(kTextoObsidianAbierto, &ErrObsidianAbierto);
  }
  auto o = leerObsidian(entorno.Obsidian);
  if (!o) return std::unexpected(o.error());
  if (auto r = copiaDe(entorno, entorno.Obsidian); !r) {
    return std::unexpected(comun::Error::Envolver(
        "no he podido guardar una copia del archivo de Obsidian, y no lo toco: " + r.error().Texto(), r.error()));
  }
  Miembros* elegida = nullptr;
  for (auto& [id, vault] : o->vaults) {
    if (mismaCarpeta(obsidian::ruta(vault), entorno.Carpeta)) {
      if (elegida == nullptr) elegida = &vault;
    } else {
      // Other vaults lose their "open" mark, as the Kobrel folder is to be the one that opens.
      vault.erase("open");
    }
  }
  if (elegida == nullptr) {
    const comun::tiempo::Instante t = entorno.ahora();
    // Milliseconds, with the rest cut off: 1000 s and 250,900,000 ns give 1,000,250.
    const std::int64_t ms = t.segundos * 1000 + t.nanos / 1000000;
    // Values must be raw JSON, hence the quoted path beside the bare digits.
    Miembros nueva{{"path", comun::json::Citar(entorno.Carpeta)}, {"ts", std::to_string(ms)}};
    elegida = &(o->vaults[idDeBoveda(*o)] = std::move(nueva));
  }
  (*elegida)["open"] = "true";
  return o->escribir(entorno.Obsidian);
}

// Has no way to report failure: a list that cannot be read or copied stays as it is. The copy is
// made only when there is an entry to remove, and every entry for the folder goes.
void quitarDeObsidian(const Entorno& entorno, const std::string& carpeta) {
  auto o = leerObsidian(entorno.Obsidian);
  if (!o || !o->tiene(carpeta)) return;
  if (!copiaDe(entorno, entorno.Obsidian)) return;
  std::erase_if(o->vaults, [&](const auto& par) { return mismaCarpeta(obsidian::ruta(par.second), carpeta); });
  (void)o->escribir(entorno.Obsidian);
}

std::string EstadoObsidian::Json() const {
  comun::json::Escritor e;
  e.Objeto().Clave("apuntada").Bool(apuntada).Clave("instalado").Bool(instalado);
  if (!problema.empty()) e.Clave("problema").Texto(problema);
  e.FinObjeto();
  return e.Tomar();
}

EstadoObsidian EstadoDeObsidian(const Entorno& entorno) {
  EstadoObsidian r;
  struct stat st;
  if (::stat(entorno.Obsidian.c_str(), &st) != 0) return r;
  // Set before the list is read, so an unusable list still shows as installed, together with its
  // problem.
  r.instalado = true;
  auto o = leerObsidian(entorno.Obsidian);
  if (!o) {
    r.problema = o.error().Texto();
    return r;
  }
  r.apuntada = o->tiene(entorno.Carpeta);
  return r;
}

}  // namespace listo
