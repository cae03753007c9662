// The signed site configurations: the fetcher that downloads the maker's
// published "webs.json" and its signature at most about once an hour and on
// request, checks the signature over the exact bytes and the header, and
// keeps the newest one with its signature in the state file "webs.json"
// (JSON, keys in this order, each left out when empty or zero: "version",
// "fecha", "contenido" (the document as downloaded), "firma" (its signature,
// trimmed), "buscada" (RFC 3339, local, with the fraction of a second),
// "error"; indented with two spaces, a final line feed, replaced through
// "webs.json.tmp" and a rename). Its guard, the path with ".buscando",
// exists while one fetch runs in any process.
//
// Thread safety: one fetch of a fetcher runs at a time (its lock is held
// for the whole fetch); leer and Toca take no lock, and the file is replaced
// whole. Fetches of several processes are kept apart by the guard file.
#ifndef KOBREL_ACTUALIZAR_WEBS_H_
#define KOBREL_ACTUALIZAR_WEBS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "actualizar/actualizar.h"

namespace actualizar {

inline constexpr std::size_t kMaximoWebs = 262144;

// The header of a published configuration; the rest is the extension's.
struct CabeceraDeLasWebs {
  std::string tipo;
  std::int64_t formato = 0;
  std::int64_t version = 0;
  std::string fecha;
};

struct Configuracion {
  std::int64_t version = 0;
  std::string fecha;
  std::string contenido;
  std::string firma;
  std::string buscada;
  std::string error;
};
std::string Codificar(const Configuracion& c, bool sangrado = true);
Configuracion DecodificarConfiguracion(std::string_view texto);

// The signature over the exact bytes, then the header: its "tipo" exactly
// "kobrel-webs" and its "version" above 0.
comun::Resultado<void> ComprobarWebs(std::string_view clave, std::string_view datos, std::string_view firma,
                                     CabeceraDeLasWebs& cabecera);

// A duration written as an optional sign and one or more decimal numbers,
// each with a unit: "90s", "1m30s", "-1.5h"; a lone "0" needs none. Units
// ns, us, µs, μs, ms, s, m, h (Go's duration notation).
comun::Resultado<std::chrono::nanoseconds> LeerDuracion(std::string_view texto);

class Webs {
 public:
  std::string Direccion;
  std::string Clave;  // 32 bytes
  std::shared_ptr<const red::Cliente> Cliente;
  std::string Archivo;
  std::function<comun::tiempo::Instante()> Ahora;
  std::chrono::nanoseconds Cada = std::chrono::hours(1);
  std::chrono::nanoseconds Espera = std::chrono::minutes(5);

  // The stored record; empty when the file is missing or unreadable.
  Configuracion leer() const;
  // The last fetch is at least Cada old.
  bool Toca() const;
  // A fetch unless the last one is younger than Espera (prisa) or Cada.
  Configuracion Buscar(bool prisa);
  // The fetch proper, unless the last one is younger than `minimo`; with
  // kYa (zero or less) whatever the last one's age.
  static constexpr std::chrono::nanoseconds kYa{0};
  Configuracion BuscarSiMasViejaQue(std::chrono::nanoseconds minimo);
  // Starts Buscar without hurry on a thread of its own.
  void BuscarAparte();
  // Returns once no fetch of this fetcher runs, also one started aside that
  // has not begun yet.
  void Esperar();
  comun::Resultado<void> guardar(const Configuracion& c) const;

 private:
  comun::tiempo::Instante ahora() const;
  std::mutex mu_;
  // Fetches started aside and not finished.
  std::mutex aparteMu_;
  std::condition_variable aparteFin_;
  int aparte_ = 0;
};

// The fetcher for the running version and the state file, with the site
// given (the built-in one for a release) and the urgent fetches' least age
// read from `espera` (a duration as LeerDuracion reads it; unreadable: 5
// minutes). Fails without
// a key ("la app no lleva la clave con la que comprobar la configuración de
// las webs"). Reads and writes nothing.
comun::Resultado<std::unique_ptr<Webs>> NuevasWebs(std::string archivo, const Sitio& sitio,
                                                   std::string_view espera = "");

}  // namespace actualizar

#endif  // KOBREL_ACTUALIZAR_WEBS_H_
