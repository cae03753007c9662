/*
 * Downloads a signed site configuration, verifies it and keeps the newest one in a JSON state
 * file. Fetches go through BuscarSiMasViejaQue, which reads the stored record, returns it if the
 * last attempt is recent or the guard file is taken, and otherwise downloads, checks and saves. A
 * failed attempt still records its time and error but keeps the earlier document. `mu_` covers a
 * whole fetch, while `aparteMu_` covers just the count of background fetches.
 */
#include "actualizar/webs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <thread>

#include "comun/archivos.h"
#include "comun/base64.h"
#include "comun/json_escritor.h"
#include "comun/json_lector.h"
#include "comun/rutas.h"
#include "comun/unicode.h"

namespace actualizar {
namespace {

// Seconds after which a guard counts as left behind by a process that ended in mid-fetch. It must
// stay above the longest fetch, or another process would remove a live guard.
constexpr std::time_t kGuardiaVieja = 600;
constexpr std::chrono::seconds kLimiteDelCliente{15};

const char kSinFirma[] = "la configuración de las webs no lleva la firma de Torvanek: no la uso";

// Nanoseconds from `desde` to `hasta`.
std::chrono::nanoseconds Entre(const comun::tiempo::Instante& desde, const comun::tiempo::Instante& hasta) {
  // The nanosecond difference may be negative and the sum still holds: from 1.9 s to 2.1 s is 1 s
  // minus 800000000 ns, or 0.2 s.
  return std::chrono::seconds(hasta.segundos - desde.segundos) + std::chrono::nanoseconds(hasta.nanos - desde.nanos);
}

}  // namespace

std::string Codificar(const Configuracion& c, bool sangrado) {
  comun::json::Escritor w(comun::json::Formato{.sangria = sangrado ? "  " : ""});
  w.Objeto();
  if (c.version != 0) w.Clave("version").Entero(c.version);
  const auto poner = [&](std::string_view clave, const std::string& valor) {
    if (!valor.empty()) w.Clave(clave).Texto(valor);
  };
  poner("fecha", c.fecha);
  poner("contenido", c.contenido);
  poner("firma", c.firma);
  poner("buscada", c.buscada);
  poner("error", c.error);
  w.FinObjeto();
  std::string texto = w.Tomar();
  if (sangrado) texto += "\n";
  return texto;
}

Configuracion DecodificarConfiguracion(std::string_view texto) {
  Configuracion c;
  auto v = comun::json::Leer(texto);
  if (!v) return c;
  const auto tomar = [&](std::string_view clave, std::string& destino) {
    const comun::json::Valor* x = comun::json::Campo(*v, clave);
    if (x != nullptr && x->is_string()) destino = x->get<std::string>();
  };
  // A number that is not a 64-bit integer (one past its range among them)
  // is ignored, as a value of any other wrong type is.
  if (const comun::json::Valor* x = comun::json::Campo(*v, "version"); x != nullptr) {
    c.version = comun::json::Entero64(*x).value_or(0);
  }
  tomar("fecha", c.fecha);
  tomar("contenido", c.contenido);
  tomar("firma", c.firma);
  tomar("buscada", c.buscada);
  tomar("error", c.error);
  return c;
}

comun::Resultado<void> ComprobarWebs(std::string_view clave, std::string_view datos, std::string_view firma,
                                     CabeceraDeLasWebs& cabecera) {
  // The signature comes first, so unsigned bytes never reach the JSON parser.
  if (!Firmado(clave, datos, firma)) return comun::Falla(kSinFirma);
  const auto mal = [](const std::string& porque) {
    return comun::Falla("la configuración de las webs no se entiende: " + porque);
  };
  auto v = comun::json::Leer(datos);
  if (!v) return mal(v.error().Texto());
  // A signed null passes this test and is refused further down, where `tipo` is still empty.
  if (!v->is_object() && !v->is_null()) {
    return mal(comun::json::TipoEquivocado("", comun::json::TipoDe(*v), "CabeceraDeLasWebs"));
  }
  if (v->is_object()) {
    // `clave` here is a JSON key and hides the parameter of that name, the public key.
    for (const char* clave : {"tipo", "fecha"}) {
      const comun::json::Valor* x = comun::json::Campo(*v, clave);
      // A skipped key leaves the header's field as the caller passed it, so `cabecera` should come
      // in freshly made.
      if (x == nullptr || x->is_null()) continue;
      if (!x->is_string()) return mal(comun::json::TipoEquivocado(clave, comun::json::TipoDe(*x), "string"));
      (std::string_view(clave) == "tipo" ? cabecera.tipo : cabecera.fecha) = x->get<std::string>();
    }
    for (const char* clave : {"formato", "version"}) {
      const comun::json::Valor* x = comun::json::Campo(*v, clave);
      if (x == nullptr || x->is_null()) continue;
      const std::optional<std::int64_t> n = comun::json::Entero64(*x);
      if (!n) return mal(comun::json::TipoEquivocado(clave, comun::json::NoEsEntero64(*x), "int64"));
      (std::string_view(clave) == "formato" ? cabecera.formato : cabecera.version) = *n;
    }
  }
  // `formato` is read but not tested, so a document with an unfamiliar format number is still
  // accepted.
  if (cabecera.tipo != "kobrel-webs" || cabecera.version <= 0) {
    return comun::Falla("lo firmado no es una configuración de las webs");
  }
  return {};
}

// Adds up number and unit pairs in nanoseconds: "1m30s" is 60e9 + 30e9 = 90000000000. The sign is
// read once, at the front, and applies to the whole sum.
comun::Resultado<std::chrono::nanoseconds> LeerDuracion(std::string_view texto) {
  const auto malo = [&] { return comun::Falla("la duración \"" + std::string(texto) + "\" no se entiende"); };
  std::string_view s = texto;
  bool negativo = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negativo = s[0] == '-';
    s.remove_prefix(1);
  }
  // The sign is already gone, so "-0" and "+0" pass here too.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return malo();
  long double total = 0;
  while (!s.empty()) {
    std::size_t i = 0;
    long double n = 0;
    bool digitos = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      n = n * 10 + (s[i++] - '0');
      digitos = true;
    }
    if (i < s.size() && s[i] == '.') {
      ++i;
      // Each digit after the point weighs a tenth of the one before it: "1.5" is 1 + 5 * 0.1.
      long double escala = 0.1L;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        n += (s[i++] - '0') * escala;
        escala /= 10;
        digitos = true;
      }
    }
    // "1." and ".5" have a digit and pass; ".s" has none.
    if (!digitos) return malo();
    s.remove_prefix(i);
    // The two escaped names are "µs" spelled with the micro sign and with the Greek letter mu,
    // which look alike but differ in bytes.
    static const std::pair<std::string_view, long double> kUnidades[] = {
        {"ns", 1},       {"us", 1e3L},    {"\xC2\xB5s", 1e3L}, {"\xCE\xBCs", 1e3L},
        {"ms", 1e6L},    {"s", 1e9L},     {"m", 60e9L},        {"h", 3600e9L}};
    // The unit runs up to the next digit or point, so "1h-1m" yields the unknown unit "h-" and is
    // refused.
    std::size_t largo = 0;
    while (largo < s.size() && !(s[largo] >= '0' && s[largo] <= '9') && s[largo] != '.') ++largo;
    if (largo == 0) return comun::Falla("time: missing unit in duration \"" + std::string(texto) + "\"");
    const std::string_view unidad = s.substr(0, largo);
    long double factor = 0;
    for (const auto& [nombre, f] : kUnidades) {
      if (nombre == unidad) factor = f;
    }
    if (factor == 0) {
      return comun::Falla("time: unknown unit \"" + std::string(unidad) + "\" in duration \"" + std::string(texto) +
                          "\"");
    }
    s.remove_prefix(largo);
    total += n * factor;
    // Tested before the conversion to a 64-bit integer, which is undefined for a value out of
    // range. "99999999999h" is about 3.6e23 and stops here.
    if (total > 9223372036854775807.0L) return malo();
  }
  // Rounding down before the sign is applied drops a fraction of a nanosecond toward zero:
  // "-1.5ns" gives -1.
  const auto ns = static_cast<std::int64_t>(std::floor(total));
  return std::chrono::nanoseconds(negativo ? -ns : ns);
}

comun::tiempo::Instante Webs::ahora() const { return Ahora ? Ahora() : comun::tiempo::Ahora(); }

Configuracion Webs::leer() const {
  // The record holds the document as a JSON string, where each quote and line feed takes an extra
  // byte, so it needs a larger bound than the download.
  auto texto = comun::archivos::Leer(Archivo, 4 * kMaximoWebs);
  return texto ? DecodificarConfiguracion(*texto) : Configuracion{};
}

bool Webs::Toca() const {
  const Configuracion c = leer();
  auto buscada = comun::tiempo::LeerRFC3339(c.buscada);
  // A time that is missing or cannot be read counts as due.
  return c.buscada.empty() || !buscada || Entre(*buscada, ahora()) >= Cada;
}

Configuracion Webs::Buscar(bool prisa) { return BuscarSiMasViejaQue(prisa ? Espera : Cada); }

void Webs::BuscarAparte() {
  {
    std::lock_guard l(aparteMu_);
    // Counted before the thread starts, so an Esperar called right afterwards already waits for
    // it.
    ++aparte_;
  }
  // The detached thread uses `this`, so the object must outlive it: call Esperar before destroying
  // it.
  std::thread([this] {
    (void)Buscar(false);
    // Held through the notify, so a waiter cannot return and destroy the condition variable while
    // it is still in use.
    std::lock_guard l(aparteMu_);
    --aparte_;
    aparteFin_.notify_all();
  }).detach();
}

void Webs::Esperar() {
  {
    std::unique_lock l(aparteMu_);
    aparteFin_.wait(l, [this] { return aparte_ == 0; });
  }
  // Taking the lock once waits out a fetch that another thread called directly, which the count
  // does not include.
  std::lock_guard l(mu_);
}

comun::Resultado<void> Webs::guardar(const Configuracion& c) const {
  // Kept in the same folder because rename cannot cross file systems.
  const std::string tmp = Archivo + ".tmp";
  if (auto r = comun::archivos::Escribir(tmp, Codificar(c), 0644); !r) return r;
  if (::rename(tmp.c_str(), Archivo.c_str()) != 0) return std::unexpected(comun::ErrorDeRuta("rename", tmp, errno));
  return {};
}

Configuracion Webs::BuscarSiMasViejaQue(std::chrono::nanoseconds minimo) {
  std::lock_guard l(mu_);
  // Read under the lock, so a thread that waited for another's fetch sees its result and can
  // return it instead of downloading again.
  Configuracion c = leer();
  if (minimo.count() > 0 && !c.buscada.empty()) {
    if (auto buscada = comun::tiempo::LeerRFC3339(c.buscada); buscada && Entre(*buscada, ahora()) < minimo) return c;
  }
  const std::string guardia = Archivo + ".buscando";
  // A state folder not made yet would stop every fetch at the guard.
  (void)comun::archivos::CrearCarpetas(comun::rutas::Dir(Archivo), 0700);
  // O_EXCL makes the test and the claim one step: of two processes, one creates the guard and the
  // other gets EEXIST.
  const int fd = ::open(guardia.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    struct stat st {};
    // Removing an old guard only clears the way for a later call; this one still returns the
    // stored record.
    if (errno == EEXIST && ::lstat(guardia.c_str(), &st) == 0 && std::time(nullptr) - st.st_mtime > kGuardiaVieja) {
      ::unlink(guardia.c_str());
    }
    return c;
  }
  ::close(fd);
  // Removes the guard on every way out from here. It is declared after the guard is won, so a call
  // that lost does not delete another's.
  struct Quitar {
    const std::string& ruta;
    ~Quitar() { ::unlink(ruta.c_str()); }
  } quitar{guardia};

  // Set before the outcome is known, so a failed fetch also holds back the next one for the
  // minimum age.
  c.buscada = comun::tiempo::RFC3339Nano(comun::tiempo::EnLocal(ahora()));
  c.error.clear();
  comun::Resultado<void> bien;
  std::string datos, firma;
  CabeceraDeLasWebs cabecera;
  // The signature is requested only once the document has arrived. If the site changes between the
  // two requests, they do not match and the stored document stays.
  if (auto d = bajarDe(*Cliente, Direccion, "webs.json", kMaximoWebs); !d) {
    bien = std::unexpected(d.error());
  } else if (auto f = bajarDe(*Cliente, Direccion, "webs.json.firma", kMaximoFirma); !f) {
    bien = std::unexpected(f.error());
  } else {
    datos = std::move(*d);
    firma = std::string(comun::unicode::Recortar(*f));
    bien = ComprobarWebs(Clave, datos, firma, cabecera);
  }
  if (!bien) {
    c.error = bien.error().Texto();
  } else if (cabecera.version > c.version) {
    c.version = cabecera.version;
    c.fecha = cabecera.fecha;
    c.contenido = std::move(datos);
    c.firma = std::move(firma);
  }
  // A failed save shows only in the returned record, since the file was not replaced, and it does
  // not hide an earlier download or signature error.
  if (auto g = guardar(c); !g && c.error.empty()) c.error = g.error().Texto();
  return c;
}

comun::Resultado<std::unique_ptr<Webs>> NuevasWebs(std::string archivo, const Sitio& sitio, std::string_view espera) {
  auto clave = comun::base64::Decodificar(sitio.clave);
  if (!clave || clave->size() != 32) {
    return comun::Falla("la app no lleva la clave con la que comprobar la configuración de las webs");
  }
  auto w = std::make_unique<Webs>();
  w->Direccion = sitio.direccion;
  w->Clave = std::move(*clave);
  w->Cliente =
      std::make_shared<red::Cliente>(red::Opciones{.limite = kLimiteDelCliente, .autoridades = sitio.autoridades});
  w->Archivo = std::move(archivo);
  // An empty or unreadable `espera` keeps the default, while "0s" sets zero, with which
  // Buscar(true) skips the age test.
  if (auto d = LeerDuracion(espera)) w->Espera = *d;
  return w;
}

}  // namespace actualizar
