#include "carpeta/archivo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "comun/archivos.h"
#include "comun/hex.h"
#include "comun/palabras.h"
#include "comun/rutas.h"
#include "comun/temporal.h"

namespace carpeta {

namespace {
constexpr int kIntentosDeRenombrar = 21;
constexpr std::chrono::milliseconds kPausaDeRenombrar{50};
}  // namespace

comun::Resultado<comun::Descriptor> Abrir(const std::string& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(comun::ErrorDeRuta("open", ruta, errno));
  return comun::Descriptor(fd);
}

comun::Resultado<std::string> LeerArchivo(const std::string& ruta) { return comun::archivos::Leer(ruta); }

comun::Resultado<void> EscribirDeUnaVez(const std::string& ruta, std::string_view datos) {
  const std::string base = comun::rutas::Base(ruta);
  // Up to 10 digits follow: the name is cut so that the whole fits in 255 bytes.
  const std::string patron = "." + base.substr(0, 255 - 1 - 8 - 10) + ".kobrel-*";
  auto r = comun::temporal::Reemplazar(ruta, patron, datos, kIntentosDeRenombrar, kPausaDeRenombrar);
  if (!r && r.error().Es(comun::temporal::ErrAlRenombrar)) {
    return std::unexpected(comun::Error::Envolver("no he podido guardar " + base + ": " + comun::Causa(r.error()), r.error()));
  }
  return r;
}

const comun::Clase ErrPorEnlace{"carpeta.ErrPorEnlace"};

namespace {

constexpr std::string_view kMarcaTemporal = ".kobrel-";
constexpr std::size_t kNombreMaximo = 255;

bool EsEnlace(int carpeta, const char* nombre) {
  struct stat st;
  return ::fstatat(carpeta, nombre, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

comun::Error PorEnlace(std::string_view op, const std::string& ruta, int numero) {
  const comun::Error e = comun::ErrorDeRuta(op, ruta, numero);
  return comun::Error::Envolver(e.Texto(), e, &ErrPorEnlace);
}

std::string Sufijo() {
  unsigned char azar[4] = {0, 0, 0, 0};
  if (::getentropy(azar, sizeof azar) != 0) {
    // The random source is always there; should it fail, the clock still
    // gives a name, and O_EXCL below refuses to reuse one.
    auto t = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int i = 0; i < 4; ++i) azar[i] = static_cast<unsigned char>(t >> (8 * i));
  }
  return comun::hex::Codificar(std::string_view(reinterpret_cast<char*>(azar), 4));
}

// Removes the temporary files of `nombre` left in the folder by a replace
// that never ended (the caller holds the folder lock, so none is in use).
void QuitarRestos(int carpeta, std::string_view nombre) {
  const std::string prefijo = NombreTemporal(nombre, "");
  const int fd = ::openat(carpeta, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> restos;
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view n = d->d_name;
    if (n.starts_with(prefijo) && EsTemporal(n)) restos.emplace_back(n);
  }
  ::closedir(dir);
  for (const std::string& r : restos) ::unlinkat(carpeta, r.c_str(), 0);
}

}  // namespace

std::string NombreTemporal(std::string_view nombre, std::string_view sufijo) {
  const std::size_t cabe = kNombreMaximo - 1 - kMarcaTemporal.size() - 8;
  std::string t = ".";
  t += nombre.substr(0, cabe);
  t += kMarcaTemporal;
  t += sufijo;
  return t;
}

bool EsTemporal(std::string_view nombre) {
  if (!nombre.starts_with('.')) return false;
  const std::size_t k = nombre.rfind(kMarcaTemporal);
  if (k == std::string_view::npos || k < 2) return false;
  const std::string_view cola = nombre.substr(k + kMarcaTemporal.size());
  if (cola.empty()) return false;
  for (char c : cola) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

comun::Resultado<Sitio> Situar(const std::string& carpeta, std::string_view relativa) {
  Sitio s;
  s.absoluta = relativa.empty() ? carpeta : comun::rutas::Unir(carpeta, relativa);
  const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(comun::ErrorDeRuta("open", carpeta, errno));
  s.carpeta = comun::Descriptor(fd);
  if (relativa.empty()) {
    s.nombre = ".";
    return s;
  }
  std::size_t i = 0;
  for (std::size_t fin; (fin = relativa.find('/', i)) != std::string_view::npos; i = fin + 1) {
    const std::string parte(relativa.substr(i, fin - i));
    const int siguiente = ::openat(s.carpeta.get(), parte.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (siguiente < 0) {
      // The error names the whole path, as an open of it would.
      const int e = errno;
      if (EsEnlace(s.carpeta.get(), parte.c_str())) return std::unexpected(PorEnlace("open", s.absoluta, e));
      return std::unexpected(comun::ErrorDeRuta("open", s.absoluta, e));
    }
    s.carpeta = comun::Descriptor(siguiente);
  }
  s.nombre = std::string(relativa.substr(i));
  return s;
}

comun::Resultado<comun::Descriptor> AbrirDentro(const Sitio& sitio, int flags, mode_t modo) {
  const int fd = ::openat(sitio.carpeta.get(), sitio.nombre.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, modo);
  if (fd < 0) {
    const int e = errno;
    if (EsEnlace(sitio.carpeta.get(), sitio.nombre.c_str())) return std::unexpected(PorEnlace("open", sitio.absoluta, e));
    return std::unexpected(comun::ErrorDeRuta("open", sitio.absoluta, e));
  }
  return comun::Descriptor(fd);
}

namespace {

// Opens the plain file `relativa` of the folder for reading, with
// LeerDentro's checks.
comun::Resultado<std::pair<comun::Descriptor, std::string>> AbrirParaLeer(const std::string& carpeta,
                                                                          std::string_view relativa,
                                                                          std::size_t maximo) {
  auto sitio = Situar(carpeta, relativa);
  if (!sitio) return std::unexpected(sitio.error());
  auto fd = AbrirDentro(*sitio, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(fd.error());
  if (auto r = comun::archivos::ComprobarArchivo(fd->get(), sitio->absoluta, maximo); !r) {
    return std::unexpected(r.error());
  }
  return std::make_pair(std::move(*fd), std::move(sitio->absoluta));
}

constexpr std::string_view kMarcaDeOrden = "\xEF\xBB\xBF";
// A piece's buffer is fresh memory, and a page first touched costs more than
// the read that fills it: 64 KiB keeps the pages of the pieces few while a
// block still holds a few hundred lines.
constexpr std::size_t kBloqueDeLectura = 64 * 1024;

// Pieces of a file read at once: at most this many, each of at least this size.
// Four read a 50 MB inbox as fast as eight when cores are free (the system's
// copy from the page cache does not go faster with more readers here), and
// faster when they are not; each thread more costs its start, its stack and
// its buffer's pages first touched.
constexpr std::size_t kPartesMaximas = 4;
constexpr std::size_t kParteMinima = std::size_t{4} << 20;

// pread(2) that retries on EINTR.
ssize_t LeerEn(int fd, char* destino, std::size_t largo, std::size_t donde) {
  for (;;) {
    const ssize_t n = ::pread(fd, destino, largo, static_cast<off_t>(donde));
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The start of the first line that starts at or after `desde`: just past
// the next LF at or after desde - 1; `tamano` when there is none before it.
comun::Resultado<std::size_t> InicioDeLinea(int fd, const std::string& nombre, std::size_t desde, std::size_t tamano) {
  char trozo[4096];
  for (std::size_t donde = desde - 1; donde < tamano;) {
    const ssize_t n = LeerEn(fd, trozo, std::min(sizeof trozo, tamano - donde), donde);
    if (n < 0) return std::unexpected(comun::ErrorDeRuta("read", nombre, errno));
    if (n == 0) break;
    if (const void* lf = std::memchr(trozo, '\n', static_cast<std::size_t>(n))) {
      return donde + static_cast<std::size_t>(static_cast<const char*>(lf) - trozo) + 1;
    }
    donde += static_cast<std::size_t>(n);
  }
  return tamano;
}

// Reads [desde, hasta) of the file (to its end when `ultima`) in blocks of
// whole lines, as LeerPorLineas describes, a byte-order mark left out of the
// first block when `marca`.
comun::Resultado<void> LeerTramo(int fd, const std::string& nombre, std::size_t desde, std::size_t hasta, bool ultima,
                                 bool marca, const BloqueDeLineas& cada) {
  // Not filled first: each piece's buffer is new memory.
  std::size_t capacidad = kBloqueDeLectura;
  std::unique_ptr<char[]> buf(new char[capacidad]);
  std::size_t lleno = 0;
  bool primero = marca;
  const auto entregar = [&](std::size_t largo, bool fin) {
    std::string_view b(buf.get(), largo);
    if (primero && b.starts_with(kMarcaDeOrden)) b.remove_prefix(kMarcaDeOrden.size());
    primero = false;
    cada(b, fin);
  };
  for (std::size_t donde = desde; ultima || donde < hasta;) {
    if (lleno == capacidad) {  // a line longer than the buffer
      std::unique_ptr<char[]> mayor(new char[2 * capacidad]);
      std::memcpy(mayor.get(), buf.get(), lleno);
      buf = std::move(mayor);
      capacidad *= 2;
    }
    std::size_t pide = capacidad - lleno;
    if (!ultima) pide = std::min(pide, hasta - donde);
    const ssize_t n = LeerEn(fd, buf.get() + lleno, pide, donde);
    if (n < 0) return std::unexpected(comun::ErrorDeRuta("read", nombre, errno));
    if (n == 0) break;
    donde += static_cast<std::size_t>(n);
    const void* lf = ::memrchr(buf.get() + lleno, '\n', static_cast<std::size_t>(n));
    lleno += static_cast<std::size_t>(n);
    if (lf == nullptr) continue;
    const std::size_t corte = static_cast<std::size_t>(static_cast<const char*>(lf) - buf.get()) + 1;
    entregar(corte, false);
    std::memmove(buf.get(), buf.get() + corte, lleno - corte);
    lleno -= corte;
  }
  // A piece before the last ends at a line's start, unless the file shrank.
  if (ultima || lleno > 0) entregar(lleno, ultima);
  return {};
}

}  // namespace

comun::Resultado<std::string> LeerDentro(const std::string& carpeta, std::string_view relativa, std::size_t maximo) {
  auto abierto = AbrirParaLeer(carpeta, relativa, maximo);
  if (!abierto) return std::unexpected(abierto.error());
  return comun::archivos::LeerResto(abierto->first.get(), abierto->second, maximo);
}

comun::Resultado<void> LeerPorLineas(const std::string& carpeta, std::string_view relativa,
                                     const BloqueDeLineas& cada, std::size_t maximo) {
  auto abierto = AbrirParaLeer(carpeta, relativa, maximo);
  if (!abierto) return std::unexpected(abierto.error());
  return LeerPorLineasDe(abierto->first.get(), abierto->second, cada);
}

comun::Resultado<void> LeerPorLineasDe(int fd, const std::string& nombre, const BloqueDeLineas& cada) {
  const off_t donde = ::lseek(fd, 0, SEEK_CUR);
  if (donde < 0) return std::unexpected(comun::ErrorDeRuta("seek", nombre, errno));
  return LeerTramo(fd, nombre, static_cast<std::size_t>(donde), 0, true, true, cada);
}

comun::Resultado<std::size_t> LeerPorLineasEnPartes(const std::string& carpeta, std::string_view relativa,
                                                    const BloqueDeParte& cada, std::size_t maximo) {
  auto abierto = AbrirParaLeer(carpeta, relativa, maximo);
  if (!abierto) return std::unexpected(abierto.error());
  const int fd = abierto->first.get();
  const std::string& nombre = abierto->second;
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(comun::ErrorDeRuta("stat", nombre, errno));
  const auto tamano = static_cast<std::size_t>(st.st_size);
  const std::size_t partes = std::clamp<std::size_t>(
      std::min<std::size_t>(tamano / kParteMinima, std::max(1u, std::thread::hardware_concurrency())), 1,
      kPartesMaximas);
  std::vector<std::size_t> inicios{0};
  for (std::size_t k = 1; k < partes; ++k) {
    auto inicio = InicioDeLinea(fd, nombre, std::max(inicios.back() + 1, tamano / partes * k), tamano);
    if (!inicio) return std::unexpected(inicio.error());
    if (*inicio >= tamano) break;
    inicios.push_back(*inicio);
  }
  std::vector<comun::Resultado<void>> hechos(inicios.size());
  {
    std::vector<std::jthread> hilos;
    for (std::size_t k = 0; k < inicios.size(); ++k) {
      const auto leer = [&, k] {
        const bool ultima = k + 1 == inicios.size();
        hechos[k] = LeerTramo(fd, nombre, inicios[k], ultima ? tamano : inicios[k + 1], ultima, k == 0,
                              [&, k](std::string_view b, bool fin) { cada(k, b, fin); });
      };
      if (k + 1 < inicios.size()) {
        hilos.emplace_back(leer);
      } else {
        leer();
      }
    }
  }
  for (auto& h : hechos) {
    if (!h) return std::unexpected(h.error());
  }
  return inicios.size();
}

comun::Resultado<void> ReemplazarDentro(const Sitio& sitio, std::string_view datos, mode_t modo) {
  const int dir = sitio.carpeta.get();
  QuitarRestos(dir, sitio.nombre);
  const std::string temporal = NombreTemporal(sitio.nombre, Sufijo());
  const std::string temporalAbs = comun::rutas::Unir(comun::rutas::Dir(sitio.absoluta), temporal);
  const int fd = ::openat(dir, temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo);
  if (fd < 0) return std::unexpected(comun::ErrorDeRuta("open", temporalAbs, errno));
  auto fallar = [&](const comun::Error& e) {
    ::unlinkat(dir, temporal.c_str(), 0);
    return std::unexpected(e);
  };
  {
    comun::Descriptor t(fd);
    if (auto w = comun::archivos::EscribirTodo(fd, datos, temporalAbs); !w) return fallar(w.error());
    if (::fsync(fd) != 0) return fallar(comun::ErrorDeRuta("sync", temporalAbs, errno));
    if (::close(t.Soltar()) != 0) return fallar(comun::ErrorDeRuta("close", temporalAbs, errno));
  }
  int error = 0;
  for (int intento = 1; intento <= kIntentosDeRenombrar; ++intento) {
    if (::renameat(dir, temporal.c_str(), dir, sitio.nombre.c_str()) == 0) return {};
    error = errno;
    if (intento < kIntentosDeRenombrar) std::this_thread::sleep_for(kPausaDeRenombrar);
  }
  const comun::Error e = comun::ErrorDeRuta("rename", temporalAbs + " " + sitio.absoluta, error);
  return fallar(comun::Error::Envolver(e.Texto(), e, &comun::temporal::ErrAlRenombrar));
}

}  // namespace carpeta
