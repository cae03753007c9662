/*
 * Switches a device's syncing on and off and keeps its vault code in the keychain matched with the
 * vault ID in the settings. Activar takes the device's own code and Unirse one rebuilt from words;
 * both clean the address first and end in empezar, which prepares the engine state, writes the
 * sync block into the settings and runs the first pass. Motor later builds an engine from that
 * same block, and Desactivar clears it. Codigo sits under all of these except Desactivar, since it
 * both yields the code and writes its vault ID to the settings. The order of writes matters
 * throughout: keychain before settings, and engine state before the sync block.
 */
#include "dispositivos/dispositivos.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "ajustes/ajustes.h"
#include "almacen/direccion.h"
#include "almacen/s3.h"
#include "almacen/url.h"
#include "boveda/cripto.h"
#include "comun/rutas.h"
#include "comun/unicode.h"
#include "plantillas/plantillas.h"
#include "red/explicado.h"
#include "red/tapar.h"
#include "sincronizar/estado.h"

namespace dispositivos {

const comun::Clase ErrNoSincroniza{"este dispositivo no sincroniza"};
const comun::Clase ErrSinCarpeta{"Antes hace falta la carpeta de tu memoria."};
const comun::Clase ErrCodigoPerdido{
    "Este ordenador ha perdido el código de tu memoria: lo guardaba él, y ya no está. Tu carpeta sigue entera. Para seguir con tu memoria"
    ", escribe tus 12 palabras en «Tus dispositivos», «Ya la uso en otro dispositivo» (si está sincronizando, antes «Dejar de sincronizar»). Si no las tienes, pulsa otra vez «Activar en este dispositivo» para empezar con un código nuevo: la copia del almacén de antes ya no se podrá abrir"
    ".",
    // The windows look for it by this marker alone.
    "CodigoPerdido"};

namespace {

constexpr char kNoEsDeKobrel[] = "el código guardado en el Administrador de credenciales no es de Kobrel";
constexpr char kEmpiezaPorHttps[] =
    "La dirección del almacén empieza por https:// (o http://) si es un almacén S3, o es carpeta:/ruta/absoluta si "
    "es una carpeta de este ordenador.";
constexpr char kNoAdmite[] = "Ese almacén no admite memorias nuevas.";
constexpr char kNoHayBoveda[] =
    "En ese almacén no hay ninguna bóveda con estas palabras. Revísalas, y mira que el almacén sea el mismo que en el "
    "otro dispositivo.";
constexpr char kSinDispositivos[] = "Esa bóveda no tiene todavía ningún dispositivo: actívala primero en el otro.";

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

// Passes the class's address along with its text, so that callers can recognise the error with Es
// instead of comparing sentences.
comun::Error De(const comun::Clase& clase) { return comun::Error(clase.nombre, &clase); }

template <typename T>
std::unexpected<comun::Error> Fallo(const comun::Resultado<T>& r) {
  // Carries an error over to a function whose result holds another type. Call it only once r is
  // known to have failed: there is no error to read otherwise.
  return std::unexpected(r.error());
}

Pasada ConError(comun::Error error) { return Pasada{{}, std::unexpected(std::move(error))}; }

// The probe of a vault: its devices' announcements.
comun::Resultado<std::vector<almacen::Objeto>> Sondear(const comun::Contexto& ctx, const almacen::Almacen& tienda) {
  std::vector<almacen::Objeto> objetos;
  // A failed listing and an empty one stay distinct: Unirse refuses an empty vault, while Activar
  // accepts it because a new vault has no devices yet.
  if (auto r = tienda.Listar(ctx, "dispositivos/", "", objetos); !r) return Fallo(r);
  return objetos;
}

}  // namespace

bool CodigoPerdido(const comun::Error& error) { return error.Es(ErrCodigoPerdido); }

std::string_view DireccionDeSiempre() { return KOBREL_ALMACEN_DE_SIEMPRE; }

comun::Resultado<std::string> Dir() {
  auto local = ajustes::DirLocal();
  if (!local) return local;
  return comun::rutas::Unir(*local, "sincronizacion");
}

comun::Resultado<std::string> rutaEn(std::string_view nombre) {
  auto dir = Dir();
  if (!dir) return dir;
  return comun::rutas::Unir(*dir, nombre);
}

std::string nombreDe(std::string_view usuario, std::string_view maquina) {
  // A user of "CASA\ana" on "torre" gives "ana en torre". A user that ends in a separator is cut
  // to nothing and so counts as missing, which leaves the host alone.
  if (const auto corte = usuario.find_last_of("/\\"); corte != std::string_view::npos) {
    usuario.remove_prefix(corte + 1);
  }
  if (maquina.empty()) return "Kobrel";
  if (usuario.empty()) return std::string(maquina);
  return std::string(usuario) + " en " + std::string(maquina);
}

std::string NombreDelDispositivo() {
  char maquina[256] = {};
  // The last byte is left out of the size so that a host name cut short still ends in a zero. A
  // failure gives an empty host, which nombreDe turns into "Kobrel".
  if (::gethostname(maquina, sizeof maquina - 1) != 0) maquina[0] = '\0';
  std::string usuario;
  // Backs the strings that pw points into, so it has to outlive the copy of pw_name below.
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* encontrado = nullptr;
  // An unknown user is not an error for getpwuid_r: it returns 0 and leaves the result pointer
  // null, hence both tests. In either case the user stays empty and the name falls back to the
  // host.
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &encontrado) == 0 && encontrado != nullptr) {
    usuario = encontrado->pw_name;
  }
  return nombreDe(usuario, maquina);
}

comun::Resultado<std::string> comprobarDireccion(std::string_view direccion) {
  std::string_view limpia = comun::unicode::Recortar(direccion);
  while (limpia.ends_with('/')) limpia.remove_suffix(1);
  std::string resultado = limpia.empty() ? std::string(DireccionDeSiempre()) : std::string(limpia);
  // The kind of address is read in any letter case, and kept in lower case.
  for (const std::string_view clase : {kHttp, kHttps, almacen::kCarpeta}) {
    if (comun::unicode::Minusculas(resultado.substr(0, clase.size())) == clase) {
      // Only the prefix is rewritten; the rest keeps its letter case, since folder names can
      // depend on it.
      resultado.replace(0, clase.size(), clase);
    }
  }
  // Taken after the last change to resultado, as a replacement could leave an earlier view
  // dangling.
  const std::string_view r = resultado;
  // A folder store needs an absolute folder: a relative one would be taken
  // from wherever the background process happens to run.
  if (r.starts_with(kHttp) || r.starts_with(kHttps)) {
    // A secret in the address that is short enough to turn up by chance in
    // other texts could not be kept out of them: it is refused here.
    if (auto clave = almacen::ComprobarClave(r, red::kSecretoCorto); !clave) return std::unexpected(clave.error());
    return resultado;
  }
  if (r.starts_with(almacen::kCarpeta) && comun::rutas::EsAbsoluta(r.substr(almacen::kCarpeta.size()))) {
    return resultado;
  }
  // An empty address in a build without a default one also ends here, since it begins with none of
  // the three prefixes.
  return comun::Falla(kEmpiezaPorHttps);
}

comun::Resultado<std::shared_ptr<almacen::Almacen>> almacenDe(std::string_view direccion,
                                                              const boveda::Llaves& llaves) {
  auto tienda = almacen::Para(direccion, llaves.ID, llaves.Credencial);
  if (!tienda) return Fallo(tienda);
  return std::shared_ptr<almacen::Almacen>(std::move(*tienda));
}

comun::tiempo::Instante App::ahora() const { return Ahora ? Ahora() : comun::tiempo::Ahora(); }

comun::Resultado<std::shared_ptr<almacen::Almacen>> App::almacenPara(std::string_view direccion,
                                                                  const boveda::Llaves& llaves) const {
  return Almacenes ? Almacenes(direccion, llaves) : almacenDe(direccion, llaves);
}

comun::Resultado<boveda::Codigo> App::Codigo() const {
  boveda::Codigo codigo;
  auto guardado = Llavero->Leer();
  // An entry left empty holds no code: as if there were none.
  const bool vacio = guardado && guardado->empty();
  if (!guardado || vacio) {
    // Only a keychain that reports no entry may lead to a new code. Any other read failure is
    // returned, because a code may still be there and saving a new one would replace it. The test
    // of vacio comes first because an empty entry is a successful read and has no error to ask
    // for.
    if (!vacio && !guardado.error().Es(llavero::ErrNoHay)) return Fallo(guardado);
    auto a = ajustes::Leer();
    if (!a) return Fallo(a);
    // The settings name a vault: its code was here and is gone. Never make
    // a new one silently.
    if (!a->Boveda.empty()) return std::unexpected(De(ErrCodigoPerdido));
    const std::string azar = boveda::cripto::Azar(codigo.bytes.size());
    std::copy(azar.begin(), azar.end(), codigo.bytes.begin());
    // Saved before the settings name the vault. If the settings then fail to save, the next call
    // finds the code and names its vault; the other order could leave a named vault without a
    // code, which reads as a lost one.
    if (auto r = Llavero->Guardar(azar); !r) return Fallo(r);
  } else if (guardado->size() == 16 || guardado->size() == 32) {
    // With 32 bytes a code change is prepared: bytes 0 to 15 are the current code and 16 to 31 the
    // new one, which is not used here.
    std::copy_n(guardado->begin(), 16, codigo.bytes.begin());
  } else {
    return comun::Falla(kNoEsDeKobrel);
  }
  const std::string id = codigo.Llaves().ID;
  auto a = ajustes::Cambiar([&](ajustes::Ajustes& n) -> comun::Resultado<void> {
    // Written on every successful call, also for a code that was already stored. Unirse relies on
    // this to point the settings at the joined vault.
    n.Boveda = id;
    return {};
  });
  if (!a) return Fallo(a);
  return codigo;
}

comun::Resultado<boveda::Codigo> App::EmpezarDeNuevo() const {
  auto guardado = Llavero->Leer();
  // The settings are cleared only when the keychain certainly holds nothing. With a code present,
  // or a read that failed for another reason, they stay as they are and Codigo gives the answer.
  if ((!guardado && guardado.error().Es(llavero::ErrNoHay)) || (guardado && guardado->empty())) {
    auto a = ajustes::Cambiar([](ajustes::Ajustes& n) -> comun::Resultado<void> {
      // Clearing the vault ID is what lets Codigo make a new code instead of reporting a lost one.
      // The sync block goes too, because it belongs to the old vault.
      n.Boveda.clear();
      n.Sincronizacion.reset();
      return {};
    });
    if (!a) return Fallo(a);
  }
  return Codigo();
}

comun::Resultado<sincronizar::Motor> App::Motor() const {
  auto a = ajustes::Leer();
  if (!a) return Fallo(a);
  // Checked before Codigo, which may create a code: asking for an engine on a device that does not
  // sync must not leave one behind.
  if (!a->Sincronizacion) return std::unexpected(De(ErrNoSincroniza));
  auto codigo = Codigo();
  if (!codigo) return Fallo(codigo);
  auto estado = rutaEn("estado.json");
  if (!estado) return Fallo(estado);
  const boveda::Llaves llaves = codigo->Llaves();
  auto tienda = almacenPara(a->Sincronizacion->Almacen, llaves);
  if (!tienda) return Fallo(tienda);
  sincronizar::Motor m;
  // The settings' folder, not the one recorded at activation: the engine
  // itself refuses a folder that is no longer the synced one.
  m.Carpeta = a->Carpeta;
  m.Almacen = std::move(*tienda);
  m.Llaves = llaves;
  m.Estado = std::move(*estado);
  m.Nombre = Nombre.empty() ? NombreDelDispositivo() : Nombre;
  m.IdAnterior = a->Sincronizacion->Dispositivo;
  m.Ahora = Ahora;
  m.Plantillas = plantillas::DeUnaCarpetaNueva();
  return m;
}

Pasada App::Activar(const comun::Contexto& ctx, std::string_view direccion) const {
  // A bad address is refused before Codigo runs, so that it does not cause a code to be made and
  // stored.
  auto limpia = comprobarDireccion(direccion);
  if (!limpia) return ConError(limpia.error());
  auto codigo = Codigo();
  if (!codigo) return ConError(codigo.error());
  const boveda::Llaves llaves = codigo->Llaves();
  // A folder store needs no registration, and is not probed.
  if (!std::string_view(*limpia).starts_with(almacen::kCarpeta)) {
    if (auto alta = almacen::CrearBoveda(ctx, *limpia, llaves.ID, llaves.Credencial); !alta) {
      if (alta.error().Es(almacen::ErrNoAdmite)) return ConError(comun::Error::Envolver(kNoAdmite, alta.error()));
      return ConError(alta.error());
    }
    auto tienda = almacenPara(*limpia, llaves);
    if (!tienda) return ConError(tienda.error());
    // Only a failure counts here; the list itself is not looked at.
    if (auto sonda = Sondear(ctx, **tienda); !sonda) return ConError(sonda.error());
  }
  return empezar(ctx, *limpia, llaves);
}

Pasada App::Unirse(const comun::Contexto& ctx, std::string_view palabras, std::string_view direccion) const {
  auto limpia = comprobarDireccion(direccion);
  if (!limpia) return ConError(limpia.error());
  // The code stays in memory until the store has answered and shown at least one device. Wrong
  // words or a wrong address therefore leave the keychain and the settings untouched.
  auto codigo = boveda::DesdePalabras(palabras);
  if (!codigo) return ConError(codigo.error());
  const boveda::Llaves llaves = codigo->Llaves();
  auto tienda = almacenPara(*limpia, llaves);
  if (!tienda) return ConError(tienda.error());
  auto sonda = Sondear(ctx, **tienda);
  if (!sonda) {
    const comun::Error& e = sonda.error();
    // Tested first so that a clock error keeps its own text even if it also matches one of the
    // classes below, which would blame the words or the store.
    if (e.Es(red::ErrHoraDesviada)) return ConError(e);
    if (e.Es(almacen::ErrNoReconoce) || e.Es(almacen::ErrSinBoveda)) {
      return ConError(comun::Error::Envolver(kNoHayBoveda, e));
    }
    return ConError(e);
  }
  if (sonda->empty()) return ConError(comun::Error(kSinDispositivos));
  // From here on the keychain holds the joined code, whatever follows.
  if (auto r = Llavero->Guardar(std::string(codigo->Vista())); !r) return ConError(r.error());
  // Called for its effect on the settings, which must name the joined vault. The keychain now has
  // a code, so the check for a lost one is not reached, and joining also works as a way out of
  // that state.
  if (auto r = Codigo(); !r) return ConError(r.error());
  return empezar(ctx, *limpia, llaves);
}

Pasada App::empezar(const comun::Contexto& ctx, const std::string& direccion, const boveda::Llaves& llaves) const {
  auto a = ajustes::Leer();
  if (!a) return ConError(a.error());
  struct stat st {};
  // stat follows links, so a link to a folder is accepted.
  if (a->Carpeta.empty() || ::stat(a->Carpeta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return ConError(De(ErrSinCarpeta));
  }
  auto estado = rutaEn("estado.json");
  if (!estado) return ConError(estado.error());
  // The one step that makes a folder store's vault folder (joining found it
  // there already): a pass never makes it.
  if (auto r = almacen::CrearCarpetaDeBoveda(direccion, llaves.ID); !r) return ConError(r.error());
  // Done before the settings are saved, so that whoever finds the sync block there also finds a
  // state prepared for this vault and folder.
  if (auto r = sincronizar::Preparar(*estado, llaves.ID, a->Carpeta); !r) return ConError(r.error());
  // The old record may describe another vault, and its device list could be reused by a later
  // record. The result is ignored because the file is often not there.
  if (auto visible = rutaEn("visible.json")) ::unlink(visible->c_str());
  const ajustes::Sincronizacion sincronizacion{
      .Carpeta = a->Carpeta,
      .Almacen = direccion,
      .Desde = comun::tiempo::RFC3339(comun::tiempo::EnLocal(ahora())),
  };
  auto guardados = ajustes::Cambiar([&](ajustes::Ajustes& n) -> comun::Resultado<void> {
    n.Sincronizacion = sincronizacion;
    // The default address is kept as an empty string, which comprobarDireccion turns back into the
    // default, while the sync block above keeps the address in full.
    n.Almacen = direccion == DireccionDeSiempre() ? std::string() : direccion;
    return {};
  });
  if (!guardados) return ConError(guardados.error());
  // The device syncs from here on, even when the first pass fails.
  return Pasar(ctx);
}

comun::Resultado<void> App::Desactivar() const {
  // The settings change first: once it is saved, Motor refuses to build an engine, even if a file
  // below cannot be removed.
  auto a = ajustes::Cambiar([](ajustes::Ajustes& n) -> comun::Resultado<void> {
    n.Sincronizacion.reset();
    return {};
  });
  if (!a) return Fallo(a);
  auto dir = Dir();
  if (!dir) return {};
  comun::Resultado<void> resultado;
  for (const char* nombre : {"estado.json", "estado.json.anterior", "visible.json"}) {
    const std::string ruta = comun::rutas::Unir(*dir, nombre);
    // A file that is already gone counts as removed. After a failure the loop still tries the
    // remaining names, and the first error is the one returned.
    if (::unlink(ruta.c_str()) != 0 && errno != ENOENT && resultado) {
      resultado = std::unexpected(comun::ErrorDeRuta("remove", ruta, errno));
    }
  }
  return resultado;
}

}  // namespace dispositivos
