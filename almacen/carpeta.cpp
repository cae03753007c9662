#include "almacen/carpeta.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "almacen/dentro.h"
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
constexpr mode_t kModoObjeto = 0644;
constexpr std::size_t kMaximoNota = 1 << 20;
// The most parts an object name has ("cambios/<device>/<number>"): a
// listing never goes deeper.
constexpr int kNiveles = 3;
// Entries a listing reads between two looks at its context.
constexpr int kEntreMiradas = 64;

// The random part of a temporary name: it need only not clash (the name is
// taken exclusively, another one tried when it does), so it is drawn from a
// generator seeded once per thread, never from a random device opened for
// each object.
std::string Aleatorio() {
  static constexpr char kLetras[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 azar{std::random_device{}()};
  std::string s;
  for (int i = 0; i < 10; ++i) s += kLetras[azar() % 36];
  return s;
}

// Failures that say nothing of the entry at hand but of the whole process
// or of the disk being reached: they are the store's, never one object's.
bool DeTodoElAlmacen(int e) {
  return e == EMFILE || e == ENFILE || e == ENOMEM || e == ENOBUFS || e == ESTALE || e == ENOTCONN || e == EINTR;
}

std::string Causa(int e) {
  if (e == dentro::kNoNormal) return "no es un archivo normal";
  if (e == ELOOP) return "es un enlace, o hay uno en el camino";
  return comun::TextoDeErrno(e);
}

comun::Error Sistema(std::string texto, int e) {
  return comun::Error::DelSistema(std::move(texto), e > 0 ? e : 0);
}

// Failures worded by the object's name, never by the files the store uses
// to place it.
comun::Error AlLeer(std::string_view nombre, int e) {
  return Sistema("no he podido leer " + std::string(nombre) + " del almacén: " + Causa(e), e);
}

comun::Error AlGuardar(std::string_view nombre, int e) {
  return Sistema("no he podido guardar " + std::string(nombre) + " en el almacén: " + Causa(e), e);
}

comun::Error AlListar(std::string_view prefijo, int e) {
  return Sistema("no he podido ver lo que hay en " + std::string(prefijo.empty() ? "el almacén" : prefijo) +
                     ": " + Causa(e),
                 e);
}

// A fault of this object alone: the store goes on working.
comun::Error DelObjeto(const comun::Error& causa) {
  return comun::Error::Envolver(causa.Texto(), causa, &ErrDelObjeto);
}

// A fetch that failed for `e`: a missing object, the store's failure, or
// this object's own.
comun::Error AlTraer(std::string_view nombre, int e) {
  if (e == ENOENT || e == ENOTDIR) return Error(ErrNoEsta);
  if (DeTodoElAlmacen(e)) return AlLeer(nombre, e);
  return DelObjeto(AlLeer(nombre, e));
}

// A folder a listing starts from that lists as empty: not there, not a
// folder of its own (a link, a file), or closed to this user.
bool ListaVacia(int e) { return e == ENOENT || e == ENOTDIR || e == ELOOP || e == EACCES || e == EPERM; }

// The name of an object split into its folder ("" at the top) and its own
// last part.
std::pair<std::string_view, std::string> Partir(std::string_view nombre) {
  const std::size_t barra = nombre.rfind('/');
  if (barra == std::string_view::npos) return {std::string_view(), std::string(nombre)};
  return {nombre.substr(0, barra), std::string(nombre.substr(barra + 1))};
}

int Partes(std::string_view nombre) {
  if (nombre.empty()) return 0;
  return static_cast<int>(std::count(nombre.begin(), nombre.end(), '/')) + 1;
}

// How the temporary file of an object being written begins.
constexpr std::string_view kSubiendo = ".subiendo-";

struct Entrada {
  std::string nombre;
  bool carpeta;  // a folder itself, never a link to one
};

// The entries of the open folder `dir` sorted by name, leaving out "." and
// ".." and every name that begins with "." (notes, temporary files and
// what other programs hide there); the context is looked at as they are read.
comun::Resultado<std::vector<Entrada>> Entradas(const comun::Contexto& ctx, int dir, std::string_view prefijo) {
  const int propio = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (propio < 0) return std::unexpected(AlListar(prefijo, errno));
  DIR* d = ::fdopendir(propio);
  if (d == nullptr) {
    const int e = errno;
    ::close(propio);
    return std::unexpected(AlListar(prefijo, e));
  }
  std::vector<Entrada> entradas;
  int leidas = 0;
  comun::Resultado<void> vigente;
  int fallo = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      fallo = errno;
      break;
    }
    if (++leidas % kEntreMiradas == 0) {
      vigente = ctx.Vigente();
      if (!vigente) break;
    }
    if (e->d_name[0] == '.') continue;
    bool carpeta = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      carpeta = ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entradas.push_back({e->d_name, carpeta});
  }
  ::closedir(d);
  if (!vigente) return std::unexpected(vigente.error());
  if (fallo != 0) return std::unexpected(AlListar(prefijo, fallo));
  std::sort(entradas.begin(), entradas.end(), [](const auto& a, const auto& b) { return a.nombre < b.nombre; });
  return entradas;
}

// Gathers from the open folder `dir` (the relative name `relativa`) the
// entries named under `prefijo` and after `despues`. A real folder is
// entered while an object can still lie below it; anything else (a file, a
// link, a pipe, a folder at the objects' own level, or one that does not
// open) is listed as an entry of its own.
comun::Resultado<void> Recorrer(const comun::Contexto& ctx, int dir, const std::string& relativa,
                                std::string_view prefijo, std::string_view despues, std::vector<Objeto>& objetos) {
  auto entradas = Entradas(ctx, dir, prefijo);
  if (!entradas) return std::unexpected(entradas.error());
  const int nivel = Partes(relativa) + 1;
  int vistas = 0;
  for (const Entrada& e : *entradas) {
    if (++vistas % kEntreMiradas == 0) {
      if (auto v = ctx.Vigente(); !v) return v;
    }
    const std::string nombre = relativa.empty() ? e.nombre : relativa + "/" + e.nombre;
    if (e.carpeta && nivel < kNiveles) {
      const std::string debajo = nombre + "/";
      if (!debajo.starts_with(prefijo) && !prefijo.starts_with(debajo)) continue;
      auto sub = dentro::Camino(dir, e.nombre);
      if (sub) {
        if (auto r = Recorrer(ctx, sub->get(), nombre, prefijo, despues, objetos); !r) return r;
        continue;
      }
      if (sub.error() == ENOENT) continue;
      if (DeTodoElAlmacen(sub.error())) return std::unexpected(AlListar(prefijo, sub.error()));
    }
    if (!nombre.starts_with(prefijo) || !(nombre > despues)) continue;
    struct stat st {};
    if (::fstatat(dir, e.nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      st = {};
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

comun::Resultado<comun::Descriptor> Carpeta::abrir() const {
  if (auto r = raizValida(); !r) return std::unexpected(r.error());
  auto raiz = dentro::Raiz(Raiz);
  if (raiz) return std::move(*raiz);
  const comun::Error causa = comun::ErrorDeRuta("open", Raiz, raiz.error());
  if (raiz.error() == ENOENT || raiz.error() == ENOTDIR) {
    return std::unexpected(comun::Error::Envolver(
        "tu bóveda ya no está en " + comun::rutas::Dir(Raiz) +
            ": si está en un disco que no está conectado, conéctalo; si no, se ha movido o se ha borrado de allí. Tu "
            "carpeta sigue entera aquí",
        causa, &ErrSinBoveda));
  }
  // A link that leads back to itself (or through too many others) never
  // opens: every device would stop on it, waiting for nothing.
  if (raiz.error() == ELOOP) {
    return std::unexpected(comun::Error::Envolver(
        "tu bóveda en " + comun::rutas::Dir(Raiz) +
            " no se puede abrir: en su camino hay un enlace que vuelve sobre sí mismo. Quita ese enlace y pon allí la "
            "carpeta de la bóveda, o el enlace a ella. Tu carpeta sigue entera aquí",
        causa, &ErrSinBoveda));
  }
  return std::unexpected(causa);
}

namespace {

bool EsCarpeta(const std::string& ruta) {
  struct stat st {};
  return ::stat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes one folder; one already there is fine.
comun::Resultado<void> HacerCarpeta(const std::string& ruta) {
  if (::mkdir(ruta.c_str(), kModoCarpeta) == 0) return {};
  const int e = errno;
  if (e == EEXIST && EsCarpeta(ruta)) return {};
  return std::unexpected(comun::ErrorDeRuta("mkdir", ruta, e));
}

}  // namespace

comun::Resultado<void> Carpeta::Crear() const {
  if (auto r = raizValida(); !r) return r;
  // The store's folder is there, or it is new in a folder that is: a path
  // that leads nowhere (a drive that is not connected) is never made.
  const std::string almacen = comun::rutas::Dir(Raiz);
  if (!EsCarpeta(almacen)) {
    // A link that leads nowhere is a drive not connected, as a missing path is.
    struct stat enlace {};
    const bool colgando = ::lstat(almacen.c_str(), &enlace) == 0 && S_ISLNK(enlace.st_mode);
    if (colgando || !EsCarpeta(comun::rutas::Dir(almacen))) {
      return comun::Falla("La carpeta " + almacen +
                          " no está en este ordenador: si es de un disco, conéctalo y vuelve a intentarlo.");
    }
    if (auto r = HacerCarpeta(almacen); !r) return r;
  }
  return HacerCarpeta(Raiz);
}

comun::Resultado<std::optional<notaDeMudanza>> Carpeta::leerNota(int raiz, std::string_view archivo,
                                                                 bool* danada) const {
  auto texto = dentro::Leer(raiz, std::string(archivo), kMaximoNota);
  std::optional<comun::Error> fallo;
  if (!texto) {
    const int e = texto.error();
    if (e == ENOENT) return std::optional<notaDeMudanza>{};
    if (e != dentro::kNoNormal && e != EISDIR && e != ELOOP && e != EFBIG) {
      return std::unexpected(comun::ErrorDeRuta("read", comun::rutas::Unir(Raiz, archivo), e));
    }
    fallo = comun::Error(Causa(e));
  } else if (auto nota = LeerNotaDeMudanza(*texto)) {
    return std::optional<notaDeMudanza>(std::move(*nota));
  } else {
    fallo = nota.error();
  }
  if (danada != nullptr) *danada = true;
  return std::unexpected(comun::Error::Envolver(
      "la nota " + std::string(archivo) + " de la bóveda está dañada: " + fallo->Texto(), *fallo));
}

comun::Resultado<std::optional<notaDeMudanza>> Carpeta::mudanzaLeida(int raiz) const {
  // A move always leaves a whole note: a damaged one was never a move's,
  // and stopping every device on it (and every join) would hold the vault
  // until someone removed it by hand. It is read as no move under way.
  bool danada = false;
  auto nota = leerNota(raiz, ".mudada", &danada);
  if (nota || !danada) return nota;
  std::lock_guard<std::mutex> l(avisosMutex_);
  if (avisos_.empty()) avisos_ = nota.error().Texto() + "; la leo como que no hay ningún cambio de código en marcha";
  return std::optional<almacen::notaDeMudanza>{};
}

std::string Carpeta::Avisos() const {
  std::lock_guard<std::mutex> l(avisosMutex_);
  return std::exchange(avisos_, std::string());
}

comun::Resultado<void> Carpeta::escribirNota(int raiz, std::string_view archivo, std::string_view a) const {
  const notaDeMudanza nota{std::string(a), comun::tiempo::EnUTC(comun::tiempo::Ahora())};
  const std::string nueva = std::string(archivo) + ".nueva";
  const auto fallar = [&](int e) -> comun::Resultado<void> {
    return std::unexpected(Sistema(
        "no he podido guardar la nota " + std::string(archivo) + " en " + Raiz + ": " + Causa(e), e));
  };
  comun::Descriptor fd(
      ::openat(raiz, nueva.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  if (!fd.valido()) return fallar(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fallar(errno);
  if (!S_ISREG(st.st_mode)) return fallar(dentro::NoNormal(st.st_mode));
  if (auto r = comun::archivos::EscribirTodo(fd.get(), EscribirNotaDeMudanza(nota), nueva); !r) {
    return fallar(r.error().Numero());
  }
  ::fsync(fd.get());
  if (::close(fd.Soltar()) != 0) return fallar(errno);
  if (::renameat(raiz, nueva.c_str(), raiz, std::string(archivo).c_str()) != 0) return fallar(errno);
  return {};
}

comun::Resultado<void> Carpeta::mudada(int raiz) const {
  auto nota = mudanzaLeida(raiz);
  if (!nota) return std::unexpected(nota.error());
  if (*nota) return std::unexpected(Mudada((*nota)->Hora));
  return {};
}

bool Carpeta::congelada(int raiz) const {
  auto nota = leerNota(raiz, ".congelada");
  if (!nota || !*nota) return false;
  if (!(*nota)->Hora) return false;
  const comun::tiempo::Instante ahora = comun::tiempo::Ahora();
  const comun::tiempo::Instante hora = *(*nota)->Hora;
  // Younger than 24 hours, or in the future.
  const comun::tiempo::Instante limite{hora.segundos + 24 * 3600, hora.nanos, 0};
  return ahora < limite;
}

comun::Resultado<void> Carpeta::escribir(int raiz, std::string_view nombre, std::string_view datos,
                                         bool reemplazar) const {
  const auto [camino, archivo] = Partir(nombre);
  auto dir = dentro::CaminoCreando(raiz, camino, kModoCarpeta);
  if (!dir) return std::unexpected(AlGuardar(nombre, dir.error()));
  std::string temporal;
  comun::Descriptor fd;
  int fallo = 0;
  for (int intento = 0; intento < 100 && !fd.valido(); ++intento) {
    temporal = std::string(kSubiendo) + Aleatorio();
    // Sealed: readable by whoever reads the store's folder, as its notes.
    fd = comun::Descriptor(::openat(dir->get(), temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kModoObjeto));
    fallo = errno;
    if (!fd.valido() && fallo != EEXIST) break;
  }
  if (!fd.valido()) return std::unexpected(AlGuardar(nombre, fallo));
  // Forced to the disk with the others of its batch (Asentar).
  porAsentar_ = true;
  comun::Resultado<void> escrito;
  if (auto r = comun::archivos::EscribirTodo(fd.get(), datos, nombre); !r) {
    escrito = std::unexpected(AlGuardar(nombre, r.error().Numero()));
  }
  const int cierre = ::close(fd.Soltar());
  if (escrito && cierre != 0) escrito = std::unexpected(AlGuardar(nombre, errno));
  if (escrito) {
    if (reemplazar) {
      if (::renameat(dir->get(), temporal.c_str(), dir->get(), archivo.c_str()) != 0) {
        escrito = std::unexpected(AlGuardar(nombre, errno));
      }
    } else if (::linkat(dir->get(), temporal.c_str(), dir->get(), archivo.c_str(), 0) != 0) {
      // Never replace: the name taken in the meantime is the other writer's.
      escrito = errno == EEXIST ? std::unexpected(Error(ErrYaHay)) : std::unexpected(AlGuardar(nombre, errno));
    }
  }
  if (!escrito || !reemplazar) ::unlinkat(dir->get(), temporal.c_str(), 0);
  return escrito;
}

comun::Resultado<void> Carpeta::Reemplazar(const comun::Contexto&, std::string_view nombre,
                                           std::string_view datos) const {
  if (!NombreValido(nombre)) return std::unexpected(NombreQueNoVale(nombre));
  auto raiz = abrir();
  if (!raiz) return std::unexpected(raiz.error());
  return escribir(raiz->get(), nombre, datos, true);
}

comun::Resultado<void> Carpeta::Poner(const comun::Contexto&, std::string_view nombre, std::string_view datos) const {
  if (!NombreValido(nombre)) return std::unexpected(NombreQueNoVale(nombre));
  auto raiz = abrir();
  if (!raiz) return std::unexpected(raiz.error());
  if (auto m = mudada(raiz->get()); !m) return m;
  if (congelada(raiz->get())) return std::unexpected(Error(ErrCongelada));
  const auto [camino, archivo] = Partir(nombre);
  if (auto dir = dentro::Camino(raiz->get(), camino)) {
    struct stat st {};
    if (::fstatat(dir->get(), archivo.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return std::unexpected(Error(ErrYaHay));
  }
  if (auto r = escribir(raiz->get(), nombre, datos, false); !r) return r;
  // A freeze or a move that came while the object was being placed: the
  // writer hears of it and writes again later, so an object that a code
  // change's copy may have missed is never emptied away unseen.
  if (auto m = mudada(raiz->get()); !m) return m;
  if (congelada(raiz->get())) return std::unexpected(Error(ErrCongelada));
  return {};
}

comun::Resultado<void> Carpeta::Asentar(const comun::Contexto&) const {
  if (!porAsentar_.exchange(false)) return {};
  auto raiz = abrir();
  comun::Resultado<void> r;
  if (!raiz) {
    r = std::unexpected(raiz.error());
  } else {
    r = comun::temporal::TodoAlDisco(raiz->get(), Raiz);
  }
  if (!r) porAsentar_ = true;
  return r;
}

comun::Resultado<std::string> Carpeta::Traer(const comun::Contexto&, std::string_view nombre) const {
  // A name no device writes: the entry is someone else's, not the store's fault.
  if (!NombreValido(nombre)) return std::unexpected(DelObjeto(NombreQueNoVale(nombre)));
  auto raiz = abrir();
  if (!raiz) return std::unexpected(raiz.error());
  if (auto m = mudada(raiz->get()); !m) return std::unexpected(m.error());
  const auto [camino, archivo] = Partir(nombre);
  auto dir = dentro::Camino(raiz->get(), camino);
  if (!dir) return std::unexpected(AlTraer(nombre, dir.error()));
  auto datos = dentro::Leer(dir->get(), archivo, static_cast<std::size_t>(kMaximoObjeto));
  if (!datos) return std::unexpected(AlTraer(nombre, datos.error()));
  return std::move(*datos);
}

comun::Resultado<void> Carpeta::Listar(const comun::Contexto& ctx, std::string_view prefijo, std::string_view despues,
                                       std::vector<Objeto>& objetos) const {
  auto raiz = abrir();
  if (!raiz) return std::unexpected(raiz.error());
  if (auto m = mudada(raiz->get()); !m) return m;
  if (!PrefijoValido(prefijo)) return std::unexpected(PrefijoQueNoVale(prefijo));
  // Walk from the prefix's folder: the part before its last "/".
  std::string nombreInicio;
  if (const std::size_t barra = prefijo.rfind('/'); barra != std::string_view::npos && barra > 0) {
    nombreInicio = comun::rutas::Limpiar(prefijo.substr(0, barra));
    while (nombreInicio.starts_with('/')) nombreInicio.erase(0, 1);
    if (nombreInicio == ".") nombreInicio.clear();
  }
  auto inicio = dentro::Camino(raiz->get(), nombreInicio);
  if (!inicio) {
    if (ListaVacia(inicio.error())) return {};
    return std::unexpected(AlListar(prefijo, inicio.error()));
  }
  std::vector<Objeto> hallados;
  auto r = Recorrer(ctx, inicio->get(), nombreInicio, prefijo, despues, hallados);
  std::sort(hallados.begin(), hallados.end(), [](const Objeto& a, const Objeto& b) { return a.Nombre < b.Nombre; });
  objetos.insert(objetos.end(), hallados.begin(), hallados.end());
  return r;
}

comun::Resultado<void> Carpeta::Carpetas(const comun::Contexto& ctx, std::string_view prefijo,
                                         std::vector<std::string>& carpetas) const {
  auto raiz = abrir();
  if (!raiz) return std::unexpected(raiz.error());
  if (auto m = mudada(raiz->get()); !m) return m;
  if (!PrefijoValido(prefijo)) return std::unexpected(PrefijoQueNoVale(prefijo));
  std::string_view sinBarra = prefijo;
  if (sinBarra.ends_with('/')) sinBarra.remove_suffix(1);
  auto dir = dentro::Camino(raiz->get(), sinBarra);
  if (!dir) {
    if (ListaVacia(dir.error())) return {};
    return std::unexpected(AlListar(prefijo, dir.error()));
  }
  auto entradas = Entradas(ctx, dir->get(), prefijo);
  if (!entradas) return std::unexpected(entradas.error());
  // In the byte order of the names as given, final "/" included ("d1 (1)/"
  // before "d1/"), as any store gives them.
  std::vector<std::string> halladas;
  for (const Entrada& e : *entradas) {
    if (e.carpeta) halladas.push_back(std::string(prefijo) + e.nombre + "/");
  }
  std::sort(halladas.begin(), halladas.end());
  carpetas.insert(carpetas.end(), halladas.begin(), halladas.end());
  return {};
}

void Carpeta::QuitarRestos(const comun::Contexto& ctx, std::string_view carpeta,
                           const comun::tiempo::Instante& antes) const {
  if (!PrefijoValido(carpeta)) return;
  auto raiz = abrir();
  if (!raiz) return;
  std::string_view sinBarra = carpeta;
  if (sinBarra.ends_with('/')) sinBarra.remove_suffix(1);
  auto dir = dentro::Camino(raiz->get(), sinBarra);
  if (!dir) return;
  const int propio = ::fcntl(dir->get(), F_DUPFD_CLOEXEC, 0);
  if (propio < 0) return;
  DIR* d = ::fdopendir(propio);
  if (d == nullptr) {
    ::close(propio);
    return;
  }
  std::vector<std::string> viejos;
  int leidas = 0;
  while (const dirent* e = ::readdir(d)) {
    if (++leidas % kEntreMiradas == 0 && !ctx.Vigente()) break;
    if (!std::string_view(e->d_name).starts_with(kSubiendo)) continue;
    struct stat st {};
    if (::fstatat(dir->get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const comun::tiempo::Instante hora{st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec), 0};
    if (hora < antes) viejos.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& nombre : viejos) ::unlinkat(dir->get(), nombre.c_str(), 0);
}

}  // namespace almacen
