#include "almacen/carpeta.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "almacen/url.h"
#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "comun/json_escritor.h"
#include "comun/json_lector.h"
#include "comun/rutas.h"
#include "comun/temporal.h"

namespace almacen {
namespace {

constexpr mode_t kModoCarpeta = 0755;
constexpr std::size_t kMaximoNota = 1 << 20;

std::string Aleatorio() {
  static constexpr char kLetras[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device azar;
  std::string s;
  for (int i = 0; i < 10; ++i) s += kLetras[azar() % 36];
  return s;
}

struct Entrada {
  std::string nombre;
  bool carpeta;
};

// The entries of a folder sorted by name, or the error of opening it
// ("no he podido abrir <ruta>: ...").
comun::Resultado<std::vector<Entrada>> LeerCarpeta(const std::string& ruta) {
  DIR* d = ::opendir(ruta.c_str());
  if (d == nullptr) return std::unexpected(comun::ErrorDeRuta("open", ruta, errno));
  std::vector<Entrada> entradas;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string nombre = e->d_name;
    if (nombre == "." || nombre == "..") continue;
    bool carpeta = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      carpeta = ::lstat((ruta + "/" + nombre).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entradas.push_back({nombre, carpeta});
  }
  const int fallo = errno;
  ::closedir(d);
  if (fallo != 0) return std::unexpected(comun::ErrorDeRuta("readdirent", ruta, fallo));
  std::sort(entradas.begin(), entradas.end(), [](const auto& a, const auto& b) { return a.nombre < b.nombre; });
  return entradas;
}

bool NoExiste(const comun::Error& e) { return e.Numero() == ENOENT; }

// Walks `carpeta` (relative name `relativa`) in lexical order, gathering the
// files named under `prefijo` and after `despues`.
comun::Resultado<void> Recorrer(const std::string& carpeta, const std::string& relativa, std::string_view prefijo,
                                std::string_view despues, std::vector<Objeto>& objetos) {
  auto entradas = LeerCarpeta(carpeta);
  if (!entradas) {
    if (NoExiste(entradas.error())) return {};
    return std::unexpected(entradas.error());
  }
  for (const Entrada& e : *entradas) {
    const std::string ruta = carpeta + "/" + e.nombre;
    const std::string nombre = relativa.empty() ? e.nombre : relativa + "/" + e.nombre;
    if (e.carpeta) {
      if (auto r = Recorrer(ruta, nombre, prefijo, despues, objetos); !r) return r;
      continue;
    }
    if (e.nombre.starts_with('.')) continue;
    if (!nombre.starts_with(prefijo) || !(nombre > despues)) continue;
    struct stat st {};
    if (::lstat(ruta.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return std::unexpected(comun::ErrorDeRuta("lstat", ruta, errno));
    }
    objetos.push_back({nombre, static_cast<std::int64_t>(st.st_size),
                       {st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec), 0}});
  }
  return {};
}

// A prefix must not reach outside the vault: no "." or ".." segments.
bool PrefijoValido(std::string_view prefijo) {
  std::size_t inicio = 0;
  while (inicio <= prefijo.size()) {
    const std::size_t fin = std::min(prefijo.find('/', inicio), prefijo.size());
    const std::string_view segmento = prefijo.substr(inicio, fin - inicio);
    if (segmento == "." || segmento == "..") return false;
    if (segmento.find('\0') != std::string_view::npos) return false;
    inicio = fin + 1;
  }
  return true;
}

comun::Error PrefijoQueNoVale(std::string_view prefijo) {
  return comun::Error("prefijo que no vale: " + std::string(prefijo));
}

}  // namespace

std::string EscribirNotaDeMudanza(const notaDeMudanza& nota) {
  comun::json::Escritor e;
  e.Objeto().Clave("a").Texto(nota.A).Clave("hora");
  e.Texto(nota.Hora ? comun::tiempo::RFC3339Nano(comun::tiempo::EnUTC(*nota.Hora)) : "0001-01-01T00:00:00Z");
  return e.FinObjeto().Tomar();
}

comun::Resultado<notaDeMudanza> LeerNotaDeMudanza(std::string_view texto) {
  auto valor = comun::json::Leer(texto);
  if (!valor) return std::unexpected(valor.error());
  notaDeMudanza nota;
  if (valor->is_null()) return nota;
  if (!valor->is_object()) {
    return comun::Falla(comun::json::TipoEquivocado("", comun::json::TipoDe(*valor), "object"));
  }
  if (const auto* a = comun::json::Campo(*valor, "a"); a != nullptr && !a->is_null()) {
    if (!a->is_string()) {
      return comun::Falla(comun::json::TipoEquivocado("a", comun::json::TipoDe(*a), "string"));
    }
    nota.A = a->get<std::string>();
  }
  if (const auto* hora = comun::json::Campo(*valor, "hora"); hora != nullptr && !hora->is_null()) {
    if (!hora->is_string()) return comun::Falla(comun::json::TipoEquivocado("hora", comun::json::TipoDe(*hora), "string"));
    auto leida = comun::tiempo::LeerRFC3339(hora->get<std::string>());
    if (!leida) return std::unexpected(leida.error());
    // 0001-01-01T00:00:00Z is the zero time: no time at all.
    if (leida->segundos != -62135596800 || leida->nanos != 0) nota.Hora = *leida;
  }
  return nota;
}

comun::Resultado<void> Carpeta::raizValida() const {
  if (!comun::rutas::EsAbsoluta(Raiz)) return comun::Falla("la dirección del almacén no vale: " + Citar("carpeta:" + Raiz));
  return {};
}

comun::Resultado<std::string> Carpeta::ruta(std::string_view nombre) const {
  if (!NombreValido(nombre)) return std::unexpected(NombreQueNoVale(nombre));
  if (auto r = raizValida(); !r) return std::unexpected(r.error());
  return comun::rutas::Unir(Raiz, nombre);
}

comun::Resultado<std::optional<notaDeMudanza>> Carpeta::leerNota(std::string_view archivo) const {
  if (auto r = raizValida(); !r) return std::unexpected(r.error());
  auto texto = comun::archivos::Leer(comun::rutas::Unir(Raiz, archivo), kMaximoNota);
  if (!texto) {
    if (NoExiste(texto.error())) return std::optional<notaDeMudanza>{};
    return std::unexpected(texto.error());
  }
  auto nota = LeerNotaDeMudanza(*texto);
  if (!nota) {
    return std::unexpected(comun::Error::Envolver(
        "la nota " + std::string(archivo) + " de la bóveda está dañada: " + nota.error().Texto(), nota.error()));
  }
  return std::optional<notaDeMudanza>(std::move(*nota));
}

comun::Resultado<void> Carpeta::escribirNota(std::string_view archivo, std::string_view a) const {
  const notaDeMudanza nota{std::string(a), comun::tiempo::EnUTC(comun::tiempo::Ahora())};
  if (auto r = comun::archivos::CrearCarpetas(Raiz, kModoCarpeta); !r) return r;
  const std::string destino = comun::rutas::Unir(Raiz, archivo);
  const std::string nueva = destino + ".nueva";
  comun::Descriptor fd(::open(nueva.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valido()) return std::unexpected(comun::ErrorDeRuta("open", nueva, errno));
  if (auto r = comun::archivos::EscribirTodo(fd.get(), EscribirNotaDeMudanza(nota), nueva); !r) return r;
  ::fsync(fd.get());
  if (::close(fd.Soltar()) != 0) return std::unexpected(comun::ErrorDeRuta("close", nueva, errno));
  if (::rename(nueva.c_str(), destino.c_str()) != 0) {
    return std::unexpected(comun::ErrorDeRuta("rename", nueva + " " + destino, errno));
  }
  return {};
}

comun::Resultado<void> Carpeta::mudada() const {
  auto nota = leerNota(".mudada");
  if (!nota) return std::unexpected(nota.error());
  if (*nota) return std::unexpected(Mudada((*nota)->Hora));
  return {};
}

bool Carpeta::congelada() const {
  auto nota = leerNota(".congelada");
  if (!nota || !*nota) return false;
  if (!(*nota)->Hora) return false;
  const comun::tiempo::Instante ahora = comun::tiempo::Ahora();
  const comun::tiempo::Instante hora = *(*nota)->Hora;
  // Younger than 24 hours, or in the future.
  const comun::tiempo::Instante limite{hora.segundos + 24 * 3600, hora.nanos, 0};
  return ahora < limite;
}

comun::Resultado<void> Carpeta::escribir(std::string_view nombre, std::string_view datos, bool reemplazar) const {
  auto destino = ruta(nombre);
  if (!destino) return std::unexpected(destino.error());
  const std::string carpeta = comun::rutas::Dir(*destino);
  if (auto r = comun::archivos::CrearCarpetas(carpeta, kModoCarpeta); !r) return r;
  std::string temporal;
  comun::Descriptor fd;
  for (int intento = 0; intento < 100 && !fd.valido(); ++intento) {
    temporal = carpeta + "/.subiendo-" + Aleatorio();
    fd = comun::Descriptor(::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valido() && errno != EEXIST) break;
  }
  if (!fd.valido()) return std::unexpected(comun::ErrorDeRuta("open", temporal, errno));
  // Forced to the disk with the others of its batch (Asentar).
  porAsentar_ = true;
  auto escrito = comun::archivos::EscribirTodo(fd.get(), datos, temporal);
  const int cierre = ::close(fd.Soltar());
  if (escrito && cierre != 0) escrito = std::unexpected(comun::ErrorDeRuta("close", temporal, errno));
  if (escrito) {
    if (reemplazar) {
      if (::rename(temporal.c_str(), destino->c_str()) != 0) {
        escrito = std::unexpected(comun::ErrorDeRuta("rename", temporal + " " + *destino, errno));
      }
    } else if (::link(temporal.c_str(), destino->c_str()) != 0) {
      // Never replace: the name taken in the meantime is the other writer's.
      escrito = errno == EEXIST ? std::unexpected(Error(ErrYaHay))
                                : std::unexpected(comun::ErrorDeRuta("link", temporal + " " + *destino, errno));
    }
  }
  if (!escrito || !reemplazar) ::unlink(temporal.c_str());
  return escrito;
}

comun::Resultado<void> Carpeta::Reemplazar(const comun::Contexto&, std::string_view nombre,
                                           std::string_view datos) const {
  return escribir(nombre, datos, true);
}

comun::Resultado<void> Carpeta::Poner(const comun::Contexto&, std::string_view nombre, std::string_view datos) const {
  auto destino = ruta(nombre);
  if (!destino) return std::unexpected(destino.error());
  if (auto m = mudada(); !m) return m;
  if (congelada()) return std::unexpected(Error(ErrCongelada));
  struct stat st {};
  if (::stat(destino->c_str(), &st) == 0) return std::unexpected(Error(ErrYaHay));
  if (auto r = escribir(nombre, datos, false); !r) return r;
  // A freeze or a move that came while the object was being placed: the
  // writer hears of it and writes again later, so an object that a code
  // change's copy may have missed is never emptied away unseen.
  if (auto m = mudada(); !m) return m;
  if (congelada()) return std::unexpected(Error(ErrCongelada));
  return {};
}

comun::Resultado<void> Carpeta::Asentar(const comun::Contexto&) const {
  if (!porAsentar_.exchange(false)) return {};
  comun::Descriptor raiz(::open(Raiz.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  comun::Resultado<void> r = std::unexpected(comun::ErrorDeRuta("open", Raiz, errno));
  if (raiz.valido()) r = comun::temporal::TodoAlDisco(raiz.get(), Raiz);
  if (!r) porAsentar_ = true;
  return r;
}

comun::Resultado<std::string> Carpeta::Traer(const comun::Contexto&, std::string_view nombre) const {
  auto destino = ruta(nombre);
  if (!destino) return std::unexpected(destino.error());
  if (auto m = mudada(); !m) return std::unexpected(m.error());
  auto datos = comun::archivos::Leer(*destino, kMaximoObjeto);
  if (!datos && NoExiste(datos.error())) return std::unexpected(Error(ErrNoEsta));
  return datos;
}

comun::Resultado<void> Carpeta::Listar(const comun::Contexto&, std::string_view prefijo, std::string_view despues,
                                       std::vector<Objeto>& objetos) const {
  if (auto m = mudada(); !m) return m;
  if (!PrefijoValido(prefijo)) return std::unexpected(PrefijoQueNoVale(prefijo));
  // Walk from the prefix's folder: the part before its last "/".
  std::string inicio = Raiz;
  std::string nombreInicio;
  if (const std::size_t barra = prefijo.rfind('/'); barra != std::string_view::npos && barra > 0) {
    nombreInicio = comun::rutas::Limpiar(prefijo.substr(0, barra));
    while (nombreInicio.starts_with('/')) nombreInicio.erase(0, 1);
    inicio = comun::rutas::Unir(Raiz, nombreInicio);
  }
  std::vector<Objeto> hallados;
  auto r = Recorrer(inicio, nombreInicio, prefijo, despues, hallados);
  std::sort(hallados.begin(), hallados.end(), [](const Objeto& a, const Objeto& b) { return a.Nombre < b.Nombre; });
  objetos.insert(objetos.end(), hallados.begin(), hallados.end());
  return r;
}

comun::Resultado<void> Carpeta::Carpetas(const comun::Contexto&, std::string_view prefijo,
                                         std::vector<std::string>& carpetas) const {
  if (auto m = mudada(); !m) return m;
  if (!PrefijoValido(prefijo)) return std::unexpected(PrefijoQueNoVale(prefijo));
  std::string_view sinBarra = prefijo;
  if (sinBarra.ends_with('/')) sinBarra.remove_suffix(1);
  auto entradas = LeerCarpeta(comun::rutas::Unir(Raiz, sinBarra));
  if (!entradas) {
    if (NoExiste(entradas.error())) return {};
    return std::unexpected(entradas.error());
  }
  for (const Entrada& e : *entradas) {
    if (e.carpeta && !e.nombre.starts_with('.')) carpetas.push_back(std::string(prefijo) + e.nombre + "/");
  }
  return {};
}

}  // namespace almacen
