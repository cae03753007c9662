/*
 * Keeps two small JSON files next to the settings and opens web addresses in a browser. One file
 * holds the extension's latest contact and latest report; changes to it go through
 * cambiarDeLaExtension, which reads it, edits it in memory and writes it whole with guardarJSON.
 * The other holds an errand: encargar writes it stamped with the current time, and tomarEncargo
 * claims it by a rename before looking inside, then delivers it, drops it or puts it back. The
 * browser that apuntarContacto records is the one abrirEnElNavegador tries first, unless a test
 * file takes the address instead.
 */
#include "cmd/kobrel/lado.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "actualizar/numeros.h"
#include "ajustes/ajustes.h"
#include "cmd/kobrel/kobrel.h"
#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "comun/json_crudo.h"
#include "comun/json_escritor.h"
#include "comun/json_lector.h"
#include "comun/palabras.h"
#include "comun/rutas.h"
#include "comun/unicode.h"
#include "instalar/navegadores.h"

namespace kobrel {

namespace {

constexpr std::string_view kExtension = "extension.json";
constexpr std::string_view kEncargo = "encargo.json";
// Largest report accepted, in bytes; apuntarInforme takes one of exactly this size and refuses one
// byte more.
constexpr std::size_t kInformeMaximo = 262144;
// Far more than a record with the largest report takes.
constexpr std::size_t kArchivoMaximo = std::size_t{4} << 20;
constexpr std::int64_t kHora = 3600;
constexpr std::int64_t kMediaHora = 1800;

comun::tiempo::Instante AhoraEnUTC() { return comun::tiempo::EnUTC(comun::tiempo::Ahora()); }

// Seconds from `antes` to now (negative when `antes` lies ahead).
double Desde(const comun::tiempo::Instante& antes) {
  const comun::tiempo::Instante ahora = comun::tiempo::Ahora();
  // The fraction counts too: from 8.2 s to 10.7 s gives 2 + 0.5 = 2.5, so limits are compared with
  // more than whole seconds.
  return static_cast<double>(ahora.segundos - antes.segundos) + (ahora.nanos - antes.nanos) / 1e9;
}

// Decoding with the program's reading rules: keys matched without regard to
// case, null as absent; a wrong type makes the whole text unreadable.
std::optional<std::string> Cadena(const comun::json::Valor& o, std::string_view clave, bool& bien) {
  const comun::json::Valor* v = comun::json::Campo(o, clave);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    // The flag is only ever lowered, so a decoder can read several fields with the same one and
    // check it once at the end.
    bien = false;
    return std::nullopt;
  }
  return v->get<std::string>();
}

// An absent or null field gives the default instant and leaves `bien` alone; text that is not an
// RFC 3339 instant lowers it, just as a wrong type does.
comun::tiempo::Instante Momento(const comun::json::Valor& o, std::string_view clave, bool& bien) {
  auto t = Cadena(o, clave, bien);
  if (!t) return {};
  auto i = comun::tiempo::LeerRFC3339(*t);
  if (!i) {
    bien = false;
    return {};
  }
  return *i;
}

// Gives nothing when the text is unreadable, which differs from the empty record that a bare
// `null` gives. One bad field discards the whole record, so a caller never gets half of it.
std::optional<deLaExtension> DecodificarExtension(std::string_view texto) {
  auto v = comun::json::Leer(texto);
  if (!v) return std::nullopt;
  deLaExtension d;
  if (v->is_null()) return d;
  if (!v->is_object()) return std::nullopt;
  bool bien = true;
  if (const comun::json::Valor* c = comun::json::Campo(*v, "contacto"); c && !c->is_null()) {
    if (!c->is_object()) return std::nullopt;
    contacto k;
    k.Version = Cadena(*c, "version", bien).value_or("");
    k.Navegador = Cadena(*c, "navegador", bien).value_or("");
    k.Cuando = Momento(*c, "cuando", bien);
    d.Contacto = std::move(k);
  }
  // The report stays the bytes it was sent as.
  const auto miembros = comun::json::Miembros(comun::json::SinEspacios(texto));
  if (auto i = comun::json::CampoCrudo(miembros, "informe")) d.Informe = std::string(*i);
  d.InformeCuando = Momento(*v, "informeCuando", bien);
  if (!bien) return std::nullopt;
  return d;
}

comun::json::Escritor Sangrado() { return comun::json::Escritor({.sangria = "  "}); }

// Optional parts are left out instead of written as null, and the decoder reads their absence as
// empty.
std::string CodificarExtension(const deLaExtension& d) {
  auto w = Sangrado();
  w.Objeto();
  if (d.Contacto) {
    w.Clave("contacto").Objeto().Clave("version").Texto(d.Contacto->Version);
    if (!d.Contacto->Navegador.empty()) w.Clave("navegador").Texto(d.Contacto->Navegador);
    w.Clave("cuando").Texto(comun::tiempo::RFC3339Nano(d.Contacto->Cuando)).FinObjeto();
  }
  if (d.Informe) {
    // Inserted as it stands, so it must already be valid JSON or the whole file would become
    // unreadable; apuntarInforme validates it before storing it.
    w.Clave("informe").Crudo(*d.Informe);
    w.Clave("informeCuando").Texto(comun::tiempo::RFC3339Nano(d.InformeCuando));
  }
  w.FinObjeto();
  return w.Tomar();
}

std::optional<encargo> DecodificarEncargo(std::string_view texto) {
  auto v = comun::json::Leer(texto);
  if (!v || !(v->is_object() || v->is_null())) return std::nullopt;
  encargo e;
  if (v->is_null()) return e;
  bool bien = true;
  e.Web = Cadena(*v, "web", bien).value_or("");
  e.Tipo = Cadena(*v, "tipo", bien).value_or("");
  if (const comun::json::Valor* m = comun::json::Campo(*v, "conMemoria"); m && !m->is_null()) {
    if (!m->is_boolean()) return std::nullopt;
    e.ConMemoria = m->get<bool>();
  }
  e.Cuando = Momento(*v, "cuando", bien);
  if (!bien) return std::nullopt;
  return e;
}

std::string CodificarEncargo(const encargo& e) {
  auto w = Sangrado();
  w.Objeto().Clave("web").Texto(e.Web).Clave("tipo").Texto(e.Tipo);
  if (e.ConMemoria) w.Clave("conMemoria").Bool(true);
  w.Clave("cuando").Texto(comun::tiempo::RFC3339Nano(e.Cuando)).FinObjeto();
  return w.Tomar();
}

// The scheme of an address: a letter, then
// letters, digits, "+", "-" or ".", then ":". No scheme gives "", and so
// does an address that would not parse (a control character, or ":" first).
std::string Esquema(std::string_view direccion) {
  // The whole address is scanned, not just the scheme. The cast matters where char is signed: the
  // bytes of non-ASCII letters would otherwise be negative and pass for control characters.
  for (char c : direccion) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "";
  }
  for (std::size_t i = 0; i < direccion.size(); ++i) {
    const char c = direccion[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) continue;
    if (c == ':' && i > 0) return std::string(direccion.substr(0, i));
    return "";
  }
  return "";
}

// A new file "<ruta>.nuevo-<number>", created exclusively with mode 0600.
comun::Resultado<std::pair<comun::Descriptor, std::string>> Temporal(const std::string& ruta) {
  static thread_local std::mt19937_64 azar{std::random_device{}()};
  for (int intento = 0; intento < 100; ++intento) {
    std::string nombre = ruta + ".nuevo-" + std::to_string(azar() % 10000000000ull);
    comun::Descriptor fd(::open(nombre.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valido()) return std::pair{std::move(fd), std::move(nombre)};
    // Only a taken name is worth another number; any other failure, such as a missing folder,
    // would repeat on each of the 100 tries.
    if (errno != EEXIST) return std::unexpected(comun::ErrorDeRuta("open", nombre, errno));
  }
  return std::unexpected(comun::ErrorDeRuta("open", ruta + ".nuevo-*", EEXIST));
}

// Moves `desde` back to `hacia` unless a file has appeared there since; then
// `desde` is dropped.
void DevolverSinPisar(const std::string& desde, const std::string& hacia) {
  // While an errand is held under its claimed name, encargar may leave a newer one. The newer one
  // must win, so this rename refuses to replace it.
  if (::renameat2(AT_FDCWD, desde.c_str(), AT_FDCWD, hacia.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EEXIST) {
    ::unlink(desde.c_str());
    return;
  }
  // A file system without that rename: a new link fails just the same when
  // the name is taken.
  if (::link(desde.c_str(), hacia.c_str()) == 0 || errno == EEXIST) ::unlink(desde.c_str());
}

}  // namespace

comun::Resultado<std::string> rutaAlLadoDeLosAjustes(std::string_view nombre) {
  auto ajustes = ajustes::Ruta();
  if (!ajustes) return std::unexpected(ajustes.error());
  return comun::rutas::Unir(comun::rutas::Dir(*ajustes), nombre);
}

comun::Resultado<deLaExtension> leerDeLaExtension() {
  auto ruta = rutaAlLadoDeLosAjustes(kExtension);
  if (!ruta) return std::unexpected(ruta.error());
  auto texto = comun::archivos::Leer(*ruta, kArchivoMaximo);
  if (!texto) {
    // Only a missing file counts as empty. Other read errors are passed on, so that
    // cambiarDeLaExtension stops instead of writing an almost empty record over a file it could
    // not read.
    if (texto.error().Numero() == ENOENT) return deLaExtension{};
    return std::unexpected(texto.error());
  }
  // Text that does not decode also gives the empty record, so the next change replaces a damaged
  // file with a good one.
  return DecodificarExtension(*texto).value_or(deLaExtension{});
}

comun::Resultado<void> guardarJSON(const std::string& ruta, std::string_view json) {
  if (auto r = comun::archivos::CrearCarpetas(comun::rutas::Dir(ruta), 0755); !r) return r;
  auto temporal = Temporal(ruta);
  if (!temporal) return std::unexpected(temporal.error());
  auto& [fd, nombre] = *temporal;
  std::string datos(json);
  datos += '\n';
  comun::Resultado<void> r = comun::archivos::EscribirTodo(fd.get(), datos, nombre);
  // Synced before the rename, so that the final name does not come to point at contents that never
  // reached the disk.
  if (r && ::fsync(fd.get()) != 0) r = std::unexpected(comun::ErrorDeRuta("sync", nombre, errno));
  // Soltar gives up ownership, so the descriptor is closed once, here, where a failing close can
  // still prevent the rename.
  const int cerrado = ::close(fd.Soltar());
  if (r && cerrado != 0) r = std::unexpected(comun::ErrorDeRuta("close", nombre, errno));
  if (r && std::rename(nombre.c_str(), ruta.c_str()) != 0) {
    r = std::unexpected(comun::ErrorAlMover(nombre, ruta, errno));
  }
  // Each step runs only if the earlier ones succeeded; after any failure the previous file is
  // still in place and only the temporary one is removed.
  if (!r) ::unlink(nombre.c_str());
  return r;
}

// `cambio` receives the record as just read and should touch only its own fields: the others are
// written back as they were, so a new contact keeps the stored report.
comun::Resultado<void> cambiarDeLaExtension(const std::function<void(deLaExtension&)>& cambio) {
  auto ruta = rutaAlLadoDeLosAjustes(kExtension);
  if (!ruta) return std::unexpected(ruta.error());
  auto d = leerDeLaExtension();
  if (!d) return std::unexpected(d.error());
  cambio(*d);
  return guardarJSON(*ruta, CodificarExtension(*d));
}

void apuntarContacto(const std::string& version) {
  // The browser that started this host does not change while it runs: it is
  // looked for at the first contact only.
  static const std::string navegador = instalar::NavegadorQueLlama();
  // This first read only decides whether a write is needed; the change below reads the file again.
  // Failures are dropped, since the function has no way to report them.
  const deLaExtension d = leerDeLaExtension().value_or(deLaExtension{});
  // With nothing changed, a contact 3599 s old is left alone and one 3600 s old is written again.
  // An empty `navegador` means the browser was not found, which does not count as a change.
  if (d.Contacto && d.Contacto->Version == version &&
      (d.Contacto->Navegador == navegador || navegador.empty()) && Desde(d.Contacto->Cuando) < kHora) {
    return;
  }
  (void)cambiarDeLaExtension([&](deLaExtension& e) {
    std::string nav = navegador;
    // A browser that could not be found now does not erase the one recorded earlier, which
    // abrirEnElNavegador relies on.
    if (nav.empty() && e.Contacto) nav = e.Contacto->Navegador;
    e.Contacto = contacto{.Version = version, .Navegador = nav, .Cuando = AhoraEnUTC()};
  });
}

comun::Resultado<void> apuntarInforme(const std::optional<std::string>& informe) {
  // The order matters: presence is checked before the value is used, and size before Validar, so
  // an oversized report is never parsed.
  if (!informe || informe->empty() || informe->size() > kInformeMaximo || !comun::json::Validar(*informe)) {
    return comun::Falla("ese informe no vale");
  }
  return cambiarDeLaExtension([&](deLaExtension& d) {
    d.Informe = *informe;
    d.InformeCuando = AhoraEnUTC();
  });
}

comun::Resultado<void> encargar(encargo e) {
  auto ruta = rutaAlLadoDeLosAjustes(kEncargo);
  if (!ruta) return std::unexpected(ruta.error());
  // Overwrites whatever instant the caller set, because tomarEncargo measures the errand's age
  // from it.
  e.Cuando = AhoraEnUTC();
  return guardarJSON(*ruta, CodificarEncargo(e));
}

comun::Resultado<puente::Objeto> tomarEncargo(const std::string& web) {
  auto ruta = rutaAlLadoDeLosAjustes(kEncargo);
  if (!ruta) return std::unexpected(ruta.error());
  const std::string tomado = *ruta + ".tomado-" + std::to_string(::getpid());
  // Of several processes racing for the same errand only one rename succeeds. For the others the
  // name is already gone, and they answer as if there were no errand.
  if (std::rename(ruta->c_str(), tomado.c_str()) != 0) return puente::Objeto{};
  std::optional<encargo> e;
  if (auto texto = comun::archivos::Leer(tomado, kArchivoMaximo)) e = DecodificarEncargo(*texto);
  // Age is checked before the site, so an expired or unreadable errand is deleted whichever site
  // asks. One exactly 1800 s old is still delivered.
  if (!e || Desde(e->Cuando) > kMediaHora) {
    ::unlink(tomado.c_str());
    return puente::Objeto{};
  }
  if (e->Web != web) {
    DevolverSinPisar(tomado, *ruta);
    return puente::Objeto{};
  }
  ::unlink(tomado.c_str());
  return puente::Objeto{{"tipo", puente::Texto(e->Tipo)}, {"conMemoria", puente::Bool(e->ConMemoria)}};
}

std::string navegadorDePrueba() {
  // A published build ignores the environment variable altogether.
  if (actualizar::numeros(version).publicada) return "";
  const char* v = std::getenv("KOBREL_NAVEGADOR_PRUEBA");
  return v ? v : "";
}

Abierta abrirEnElNavegador(const std::string& direccion) {
  // The address travels to open as one argument, never through a shell.
  const std::string esquema = Esquema(direccion);
  if (!comun::unicode::IgualesSinCaso(esquema, "http") && !comun::unicode::IgualesSinCaso(esquema, "https")) {
    return {"", comun::Error("Kobrel no abre «" + direccion + "»")};
  }
  if (const std::string prueba = navegadorDePrueba(); !prueba.empty()) {
    comun::Descriptor fd(::open(prueba.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valido()) return {"", comun::ErrorDeRuta("open", prueba, errno)};
    auto r = comun::archivos::EscribirTodo(fd.get(), direccion + "\n", prueba);
    return {"el de la prueba", r ? std::nullopt : std::optional(r.error())};
  }
  // The browser where the extension lives, when it still exists. Only a
  // browser recognised by its app folder is handed to open.
  const deLaExtension d = leerDeLaExtension().value_or(deLaExtension{});
  if (d.Contacto && !d.Contacto->Navegador.empty()) {
    const std::string& nav = d.Contacto->Navegador;
    struct stat st;
    // A recorded browser that is not recognised or no longer exists falls through to the choice
    // below. Once one is handed the address, its failure is returned and no other browser is
    // tried.
    if (const std::string nombre = instalar::NombreDelNavegador(nav); !nombre.empty() && ::stat(nav.c_str(), &st) == 0) {
      auto r = instalar::Abrir(nav, direccion);
      return {nombre, r ? std::nullopt : std::optional(r.error())};
    }
  }
  const auto [nombre, programa] = instalar::ElegirNavegador(
      instalar::Predeterminado(), instalar::aplicacion("Google Chrome.app"), instalar::aplicacion("Microsoft Edge.app"));
  // The name stays empty here because no browser was asked, unlike a failure of Abrir, which is
  // returned with the browser's name.
  if (programa.empty()) return {"", comun::Error("no encuentro Chrome ni Edge en este ordenador")};
  auto r = instalar::Abrir(programa, direccion);
  return {nombre, r ? std::nullopt : std::optional(r.error())};
}

}  // namespace kobrel
