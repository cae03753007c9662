// The self-update: the version comparison, the signed latest-version
// document at the download site, the update state file, and the updater that
// checks, downloads, verifies and puts a newer program in place of the
// installed one. The download step is shared with the site configurations.
//
// The state file "actualizacion.json" (beside the other state files) is a
// JSON object, keys in this order, each left out when empty: "buscada" (when
// the last check started, RFC 3339 in local time with the fraction of a
// second), "publicada" (the latest release named by a verified document),
// "lista" (a newer version already in place, running from the next start),
// "error" (the last check's failure), "registrada" (the version the bundle
// and the browser manifests were last registered for). Indented with two
// spaces, a final line feed, written in place. Its guard, the same path with
// ".buscando", exists while one check runs in any process.
//
// Nothing downloaded is written to disk before its size and SHA-256 match
// the signed document, and the new program is never run here.
//
// Thread safety: an Actualizador may be used from several threads: the
// state in memory is guarded, never while downloading; checks in one or
// several processes are kept apart by the guard file.
#ifndef KOBREL_ACTUALIZAR_ACTUALIZAR_H_
#define KOBREL_ACTUALIZAR_ACTUALIZAR_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "comun/error.h"
#include "comun/tiempo.h"
#include "red/cliente.h"

namespace actualizar {

// True when both are release versions and `a` is the greater.
bool Mayor(std::string_view a, std::string_view b);

// Largest files accepted from the download site.
inline constexpr std::size_t kMaximoUltima = 65536;
inline constexpr std::size_t kMaximoFirma = 1024;
inline constexpr std::size_t kMaximoPrograma = std::size_t{128} << 20;

// The maker's download site and public key of this build: both empty unless
// the build sets them.
std::string_view DireccionDeSiempre();
std::string_view ClaveDeSiempre();

// The 32 bytes of a public key given as standard base64; any other text
// fails with "la app no lleva la clave con la que comprobar las versiones".
comun::Resultado<std::string> LeerClave(std::string_view base64);

// Whether `firma` (the text of a ".firma" file: standard base64 of a pure
// Ed25519 signature, white space around it ignored) verifies `datos` under
// the 32-byte key `clave`.
bool Firmado(std::string_view clave, std::string_view datos, std::string_view firma);

// One file of the download site: GET `direccion` + `archivo` (percent-encoded)
// with `cliente`, following up to 10 redirects to http or https addresses;
// status 200 only; at most `limite` bytes. The failures are the site's
// sentences (red::SinConexion, the status, "%s es demasiado grande").
comun::Resultado<std::string> bajarDe(const red::Cliente& cliente, std::string_view direccion,
                                      std::string_view archivo, std::size_t limite);

// The latest-version document "ultima.json": the version and its Mac entry.
struct Binario {
  std::string archivo;
  std::string sha256;
  std::int64_t tamano = 0;
};
struct Ultima {
  std::string version;
  std::optional<Binario> mac;
};
// Reads the document (its signature already checked): unknown keys
// ignored, null as absent; anything else of the wrong shape fails with
// "ultima.json no se entiende: " and what is wrong.
comun::Resultado<Ultima> LeerUltima(std::string_view texto);

struct Estado {
  std::string buscada;
  std::string publicada;
  std::string lista;
  std::string error;
  std::string registrada;
};
// The state as the file holds it (indented, final line feed) and as the
// bridge sends it (compact).
std::string Codificar(const Estado& e, bool sangrado = true);
// The state in `texto`; what does not decode is left empty.
Estado Decodificar(std::string_view texto);

class Actualizador {
 public:
  std::string Version;    // the running program's
  std::string Programa;   // the installed program file, the one replaced
  std::string Direccion;  // the site's base address, ending in "/"
  std::string Clave;      // 32 bytes
  std::shared_ptr<const red::Cliente> Cliente;
  std::string Archivo;    // the state file
  std::function<comun::tiempo::Instante()> Ahora;

  Estado Ver();
  // A check is due: 24 hours or more since "buscada", or never checked.
  bool Toca();
  // One check; its failure is in the state's "error".
  Estado Buscar();
  // Records the version the bundle and manifests were registered for.
  void Registrar(std::string_view version);
  // Returns once no new program is being put in place.
  void EsperarCambio();

 private:
  Estado& cargar();  // under mu_
  void guardar();    // under mu_
  struct Hallado {
    std::string version;
    std::optional<comun::Error> error;
  };
  Hallado hallarEn(const std::string& lista);
  comun::Resultado<std::string> bajar(std::string_view archivo, std::size_t limite);
  comun::Resultado<void> cambiar(std::string_view bytes);

  std::mutex mu_;
  std::optional<Estado> estado_;
  // Held from setting the installed program aside to the final rename.
  std::mutex cambio_;
};

// Where the updater looks: the site's address, its public key (standard
// base64) and, for tests only, a file of authorities in place of the
// system's.
struct Sitio {
  std::string direccion = std::string(DireccionDeSiempre());
  std::string clave = std::string(ClaveDeSiempre());
  std::string autoridades;
};

// The updater for the running version, the installed program and the state
// file: by default the built-in site and key; a client with a limit of 120
// seconds. Fails without a key. Reads and writes nothing.
comun::Resultado<std::unique_ptr<Actualizador>> Nuevo(std::string version, std::string programa,
                                                     std::string archivo, const Sitio& sitio = {});

// Removes the old versions set aside beside `programa`.
void Limpiar(const std::string& programa);

}  // namespace actualizar

#endif  // KOBREL_ACTUALIZAR_ACTUALIZAR_H_
