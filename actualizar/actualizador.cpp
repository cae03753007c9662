/*
 * Finds a newer published program and swaps it in for the installed one, recording the outcome in
 * a state kept in memory and on disk. A check takes the guard file, fetches the document and its
 * signature, verifies them before parsing, compares versions, downloads the program, checks its
 * size and hash, and finally renames it into place. mu_ covers the cached state and is released
 * during network work, while cambio_ covers just the swap. Nuevo leaves the clock unset, and an
 * unset clock means the system's time.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "actualizar/actualizar.h"
#include "actualizar/numeros.h"
#include "comun/archivos.h"
#include "comun/hex.h"
#include "comun/json_lector.h"
#include "comun/resumen.h"
#include "comun/rutas.h"
#include "instalar/instalar.h"

namespace actualizar {
namespace {

constexpr std::int64_t kUnDia = 24 * 60 * 60;
// A guard older than this was left by a process that ended mid-check.
constexpr std::time_t kGuardiaVieja = 600;
constexpr std::chrono::seconds kLimiteDelCliente{120};

// The detour through unsigned char is needed because std::tolower is undefined for negative char
// values.
std::string Bajas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Reads the file on first use and serves the cached copy afterwards. The returned reference may be
// used only while mu_ is held; Ver hands out a copy instead.
Estado& Actualizador::cargar() {
  if (estado_) return *estado_;
  estado_.emplace();
  if (auto texto = comun::archivos::Leer(Archivo, kMaximoUltima)) *estado_ = Decodificar(*texto);
  // A lista not above the running version has nothing left to announce: with Version 0.20.1, a
  // stored 0.20.1 is cleared. Only memory changes here; the file follows at the next guardar.
  if (!estado_->lista.empty() && !Mayor(estado_->lista, Version)) estado_->lista.clear();
  return *estado_;
}

void Actualizador::guardar() { (void)comun::archivos::Escribir(Archivo, Codificar(*estado_), 0644); }

Estado Actualizador::Ver() {
  std::lock_guard l(mu_);
  return cargar();
}

bool Actualizador::Toca() {
  const Estado e = Ver();
  if (e.buscada.empty()) return true;
  auto buscada = comun::tiempo::LeerRFC3339(e.buscada);
  if (!buscada) return true;
  const comun::tiempo::Instante ahora = Ahora ? Ahora() : comun::tiempo::Ahora();
  // Whole seconds elapsed, less one when the fraction has not come round yet: from 0.5 s to
  // 86400.2 s gives 86399, so no check is due.
  const std::int64_t pasados = ahora.segundos - buscada->segundos - (ahora.nanos < buscada->nanos ? 1 : 0);
  return pasados >= kUnDia;
}

void Actualizador::Registrar(std::string_view version) {
  std::lock_guard l(mu_);
  cargar().registrada = std::string(version);
  guardar();
}

// Taking and dropping the mutex waits out a swap in progress; it does not hold back one that
// starts afterwards.
void Actualizador::EsperarCambio() { std::lock_guard l(cambio_); }

Estado Actualizador::Buscar() {
  std::string lista;
  Estado copia;
  {
    std::lock_guard l(mu_);
    copia = cargar();
    lista = copia.lista;
  }
  const std::string guardia = Archivo + ".buscando";
  // O_EXCL makes creation itself the test: whoever creates the file does the check, and a caller
  // that cannot returns the state as it was. A stale guard is removed, but that call still returns
  // without checking; a later call does the work.
  const int fd = ::open(guardia.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    struct stat st {};
    // Staleness goes by the system clock and the guard's own time.
    if (errno == EEXIST && ::lstat(guardia.c_str(), &st) == 0 && std::time(nullptr) - st.st_mtime > kGuardiaVieja) {
      ::unlink(guardia.c_str());
    }
    return copia;
  }
  ::close(fd);
  // Declared before the second lock, so the guard is removed after the state is saved and mu_
  // released.
  struct Quitar {
    const std::string& ruta;
    ~Quitar() { ::unlink(ruta.c_str()); }
  } quitar{guardia};

  const comun::tiempo::Instante cuando = comun::tiempo::EnLocal(Ahora ? Ahora() : comun::tiempo::Ahora());
  Hallado h = hallarEn(lista);
  std::lock_guard l(mu_);
  // Fetched again because Registrar may have changed the state while mu_ was free. A failed check
  // leaves lista alone, and publicada changes only when a version was obtained.
  Estado& e = cargar();
  e.buscada = comun::tiempo::RFC3339Nano(cuando);
  e.error.clear();
  if (!h.version.empty()) e.publicada = h.version;
  if (h.error) {
    e.error = h.error->Texto();
  } else if (Mayor(h.version, Version)) {
    e.lista = h.version;
  }
  guardar();
  return e;
}

comun::Resultado<std::string> Actualizador::bajar(std::string_view archivo, std::size_t limite) {
  return bajarDe(*Cliente, Direccion, archivo, limite);
}

Actualizador::Hallado Actualizador::hallarEn(const std::string& lista) {
  auto ultima = bajar("ultima.json", kMaximoUltima);
  if (!ultima) return {.error = ultima.error()};
  auto firma = bajar("ultima.json.firma", kMaximoFirma);
  if (!firma) return {.error = firma.error()};
  if (!Firmado(Clave, *ultima, *firma)) {
    return {.error = comun::Error("lo publicado no lleva la firma de Torvanek: no lo instalo")};
  }
  auto u = LeerUltima(*ultima);
  if (!u) return {.error = u.error()};
  if (!numeros(u->version).publicada) return {.error = comun::Error("«" + u->version + "» no es una versión")};
  // Not newer: the version is still returned, so publicada is updated with no error and no
  // download.
  if (!Mayor(u->version, Version)) return {.version = u->version};

  Hallado h{.version = u->version};
  if (!u->mac || u->mac->archivo.empty() || u->mac->archivo.find_first_of("/\\:") != std::string::npos) {
    h.error = comun::Error("la versión nueva no trae programa para el Mac");
    return h;
  }
  // A matching lista is not enough: the program must still be there, non-empty and readable, or it
  // is downloaded again.
  if (u->version == lista) {
    struct stat st {};
    if (::stat(Programa.c_str(), &st) == 0 && st.st_size > 0 && ::access(Programa.c_str(), R_OK) == 0) return h;
  }
  auto programa = bajar(u->mac->archivo, kMaximoPrograma);
  if (!programa) {
    h.error = programa.error();
    return h;
  }
  if (static_cast<std::int64_t>(programa->size()) != u->mac->tamano ||
      comun::hex::Codificar(comun::resumen::Sha256(*programa)) != Bajas(u->mac->sha256)) {
    h.error = comun::Error("el programa bajado no es el publicado: no lo instalo");
    return h;
  }
  if (auto r = cambiar(*programa); !r) h.error = r.error();
  return h;
}

comun::Resultado<void> Actualizador::cambiar(std::string_view bytes) {
  const std::string nuevo = Programa + ".nuevo";
  {
    const int fd = ::open(nuevo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0755);
    if (fd < 0) return std::unexpected(comun::ErrorDeRuta("open", nuevo, errno));
    // An earlier ".nuevo" keeps its mode: the program must be executable.
    ::fchmod(fd, 0755);
    auto escrito = comun::archivos::EscribirTodo(fd, bytes, nuevo);
    // The fsync comes before the rename so that the final name does not point at contents still
    // unwritten. The first error is the one kept, and close runs regardless.
    if (escrito && ::fsync(fd) != 0) escrito = std::unexpected(comun::ErrorDeRuta("sync", nuevo, errno));
    if (::close(fd) != 0 && escrito) escrito = std::unexpected(comun::ErrorDeRuta("close", nuevo, errno));
    if (!escrito) return escrito;
  }
  // From setting the program aside to the final rename there is no program
  // at its path: the closing of the bridge waits for this.
  std::lock_guard cambio(cambio_);
  auto apartado = instalar::Apartar(Programa);
  if (!apartado) {
    ::unlink(nuevo.c_str());
    return comun::Falla("no he podido apartar la versión de ahora: " + apartado.error().Texto());
  }
  // Both paths share a directory, so this is a plain rename within it. If it fails, the old
  // program is moved back from where Apartar put it.
  if (::rename(nuevo.c_str(), Programa.c_str()) != 0) {
    const comun::Error e = comun::ErrorDeRuta("rename", nuevo, errno);
    (void)::rename(apartado->c_str(), Programa.c_str());
    ::unlink(nuevo.c_str());
    return comun::Falla("no he podido poner la versión nueva: " + e.Texto());
  }
  return {};
}

comun::Resultado<std::unique_ptr<Actualizador>> Nuevo(std::string version, std::string programa,
                                                     std::string archivo, const Sitio& sitio) {
  auto clave = LeerClave(sitio.clave);
  if (!clave) return std::unexpected(clave.error());
  auto a = std::make_unique<Actualizador>();
  a->Version = std::move(version);
  a->Programa = std::move(programa);
  a->Direccion = sitio.direccion;
  a->Clave = std::move(*clave);
  a->Cliente =
      std::make_shared<red::Cliente>(red::Opciones{.limite = kLimiteDelCliente, .autoridades = sitio.autoridades});
  a->Archivo = std::move(archivo);
  return a;
}

void Limpiar(const std::string& programa) { instalar::BorrarViejos(comun::rutas::Dir(programa)); }

}  // namespace actualizar
