#include "listo/copiar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>

#include "comun/archivos.h"
#include "comun/descriptor.h"
#include "comun/hex.h"
#include "comun/palabras.h"
#include "comun/resumen.h"
#include "comun/rutas.h"
#include "listo/listo.h"
#include "listo/obsidian.h"
#include "listo/recorrer.h"
#include "plantillas/plantillas.h"

namespace listo {

namespace {

// A folder below a root, opened without following links.
struct Abierta {
  comun::Descriptor fd;
  bool enlace = false;  // a link stands in the way
  bool falta = false;   // some part does not exist (only when not creating)
};

// Opens the folder `relativa` under `raiz`, never following a link below
// `raiz` (the root itself may be one). With `crear`, missing folders are
// made with mode 0755.
comun::Resultado<Abierta> CarpetaSinEnlaces(const std::string& raiz, std::string_view relativa, bool crear) {
  Abierta a;
  if (crear) {
    if (auto r = comun::archivos::CrearCarpetas(raiz, 0755); !r) return std::unexpected(r.error());
  }
  a.fd = comun::Descriptor(::open(raiz.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!a.fd.valido()) {
    if (!crear && errno == ENOENT) {
      a.falta = true;
      return a;
    }
    return std::unexpected(comun::ErrorDeRuta("open", raiz, errno));
  }
  std::string camino = raiz;
  std::size_t i = 0;
  while (i <= relativa.size()) {
    std::size_t fin = relativa.find('/', i);
    if (fin == std::string_view::npos) fin = relativa.size();
    const std::string parte(relativa.substr(i, fin - i));
    i = fin + 1;
    if (parte.empty() || parte == ".") continue;
    camino += "/" + parte;
    int fd = ::openat(a.fd.get(), parte.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (!crear) {
        a.falta = true;
        return a;
      }
      if (::mkdirat(a.fd.get(), parte.c_str(), 0755) != 0 && errno != EEXIST) {
        return std::unexpected(comun::ErrorDeRuta("mkdir", camino, errno));
      }
      fd = ::openat(a.fd.get(), parte.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      const int numero = errno;
      struct stat st;
      if (::fstatat(a.fd.get(), parte.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        a.enlace = true;
        return a;
      }
      return std::unexpected(comun::ErrorDeRuta(crear ? "mkdir" : "open", camino, numero));
    }
    a.fd = comun::Descriptor(fd);
  }
  return a;
}

// What stands at a place of the Kobrel folder.
struct EnDestino {
  // Nada: missing or unreadable; Otro: other content that is not read (a
  // link, a pipe or a device, a file larger than asked for).
  enum { Nada, Otro, Contenido } que = Nada;
  std::string datos;
};

EnDestino MirarDestino(const std::string& raiz, const std::string& relativa, std::size_t maximo) {
  EnDestino d;
  auto carpeta = CarpetaSinEnlaces(raiz, comun::rutas::Dir(relativa), false);
  if (!carpeta || carpeta->falta) return d;
  if (carpeta->enlace) {
    d.que = EnDestino::Otro;
    return d;
  }
  const std::string nombre = comun::rutas::Base(relativa);
  comun::Descriptor fd(
      ::openat(carpeta->fd.get(), nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valido()) {
    struct stat st;
    if (::fstatat(carpeta->fd.get(), nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      d.que = EnDestino::Otro;
    }
    return d;
  }
  const auto otro = [](const comun::Error& e) {
    return e.Es(comun::archivos::ErrNoEsArchivo) || e.Numero() == EFBIG;
  };
  if (auto r = comun::archivos::ComprobarArchivo(fd.get(), relativa, maximo); !r) {
    if (otro(r.error())) d.que = EnDestino::Otro;
    return d;
  }
  auto datos = comun::archivos::LeerResto(fd.get(), relativa, maximo);
  if (!datos) {
    if (otro(datos.error())) d.que = EnDestino::Otro;
    return d;
  }
  d.que = EnDestino::Contenido;
  d.datos = std::move(*datos);
  return d;
}

comun::Error Envolver(const std::string& texto, const comun::Error& causa) {
  return comun::Error::Envolver(texto + ": " + comun::Causa(causa), causa);
}

}  // namespace

std::string huellaDe(std::string_view datos) { return comun::hex::Codificar(comun::resumen::Sha256(datos)); }

comun::Resultado<void> copiarArchivo(const std::string& raiz, std::string_view relativa, std::string_view datos,
                                     const std::string& origen) {
  const std::string destino = comun::rutas::Unir(raiz, relativa);
  auto carpeta = CarpetaSinEnlaces(raiz, comun::rutas::Dir(relativa), true);
  if (!carpeta) return std::unexpected(carpeta.error());
  if (carpeta->enlace) return std::unexpected(comun::ErrorDeRuta("open", destino, ELOOP));
  const std::string nombre = comun::rutas::Base(relativa);
  comun::Descriptor fd(::openat(carpeta->fd.get(), nombre.c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valido()) return std::unexpected(comun::ErrorDeRuta("open", destino, errno));
  if (auto r = comun::archivos::EscribirTodo(fd.get(), datos, destino); !r) return r;
  if (::close(fd.Soltar()) != 0) return std::unexpected(comun::ErrorDeRuta("close", destino, errno));
  struct stat st;
  if (::lstat(origen.c_str(), &st) == 0) {
    const struct timespec tiempos[2] = {st.st_mtim, st.st_mtim};
    (void)::utimensat(carpeta->fd.get(), nombre.c_str(), tiempos, AT_SYMLINK_NOFOLLOW);
  }
  return {};
}

std::pair<Traida, std::optional<comun::Error>> Traer(const Entorno& entorno, const std::string& origen) {
  Traida t;
  t.Origen = comun::rutas::Limpiar(origen);
  t.Destino = entorno.Carpeta;
  t.Cuando = entorno.ahora();
  const auto falla = [&](comun::Error e) { return std::pair{t, std::optional<comun::Error>(std::move(e))}; };

  if (!sinMemoria(entorno.Carpeta)) {
    return falla(comun::Error("tu carpeta de Kobrel ya tiene memoria, y no le junto otra"));
  }
  const auto [memoria, esMemoria] = mirarMemoria(t.Origen);
  if (!esMemoria) return falla(comun::Error(t.Origen + " ya no parece una memoria"));
  if (memoria.Grande) return falla(comun::Error(t.Origen + " ocupa más de 1 GB, y no la copio"));
  t.Git = memoria.Git;
  const std::map<std::string, std::string> plantillas = plantillas::DeUnaCarpetaNueva();
  std::size_t mayorPlantilla = 0;
  for (const auto& [nombre, texto] : plantillas) mayorPlantilla = std::max(mayorPlantilla, texto.size());

  auto paseo = Recorrer(t.Origen, [&](const Entrada& e, const comun::Error* fallo) -> comun::Resultado<Paso> {
    if (e.tipo == Tipo::Carpeta && e.nombre == ".git" && !e.EsRaiz()) return Paso::NoEntrar;
    if (fallo != nullptr) {
      if (!fallo->Es(ErrDemasiadoHonda)) return std::unexpected(Envolver("no puedo leer " + e.ruta, *fallo));
      t.Hondas.push_back(e.relativa);
      return Paso::NoEntrar;
    }
    if (e.EsRaiz()) return Paso::Seguir;
    if (e.tipo == Tipo::Carpeta) {
      auto c = CarpetaSinEnlaces(entorno.Carpeta, e.relativa, true);
      if (!c) return std::unexpected(c.error());
      return Paso::Seguir;
    }
    if (e.tipo != Tipo::Archivo) return Paso::Seguir;
    auto datos = comun::archivos::Leer(e.ruta);
    if (!datos) return std::unexpected(Envolver("no puedo leer " + e.ruta, datos.error()));
    t.Archivos[e.relativa] = huellaDe(*datos);

    const EnDestino d = MirarDestino(entorno.Carpeta, e.relativa, std::max(datos->size(), 2 * mayorPlantilla));
    bool copiar = d.que == EnDestino::Nada;
    if (d.que == EnDestino::Contenido && d.datos != *datos) {
      const auto p = plantillas.find(e.relativa);
      copiar = e.relativa.find('/') == std::string::npos && p != plantillas.end() && esPlantilla(p->second, d.datos);
      if (!copiar) t.NoCopiados.push_back(e.relativa);
    } else if (d.que == EnDestino::Otro) {
      t.NoCopiados.push_back(e.relativa);
    }
    if (copiar) {
      if (auto r = copiarArchivo(entorno.Carpeta, e.relativa, *datos, e.ruta); !r) {
        return std::unexpected(Envolver("no he podido copiar " + e.relativa, r.error()));
      }
    }
    return Paso::Seguir;
  });
  if (!paseo) return falla(paseo.error());

  const std::set<std::string> noCopiados(t.NoCopiados.begin(), t.NoCopiados.end());
  for (const auto& [relativa, huella] : t.Archivos) {
    if (noCopiados.contains(relativa)) continue;
    const EnDestino d = MirarDestino(entorno.Carpeta, relativa, std::size_t{1} << 30);
    if (d.que != EnDestino::Contenido || huellaDe(d.datos) != huella) {
      return falla(comun::Error(relativa + " no ha llegado entero a tu carpeta de Kobrel"));
    }
  }
  std::sort(t.NoCopiados.begin(), t.NoCopiados.end());

  auto estado = LeerEstado(entorno.Estado);
  if (!estado) return falla(estado.error());
  estado->Memoria = t;
  if (auto r = guardarEstado(entorno.Estado, *estado); !r) return falla(r.error());
  return {t, std::nullopt};
}

namespace {

// A folder's identity on the disk, links followed; nothing when it cannot be
// looked at.
std::optional<std::pair<dev_t, ino_t>> Identidad(const std::string& ruta) {
  struct stat st;
  if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// Whether `ruta`, after every link is resolved, is the folder `objetivo` or
// lies below it: the resolved path and each folder above it are compared
// with it by their identity on the disk, so links, letter case on a system
// that ignores it, and extra or trailing slashes make no difference. The
// first of the pair: it is the folder itself.
std::pair<bool, bool> DebajoDe(const std::string& ruta, std::pair<dev_t, ino_t> objetivo) {
  char* real = ::realpath(ruta.c_str(), nullptr);
  if (real == nullptr) return {false, false};
  std::string camino(real);
  std::free(real);
  for (bool primero = true;; primero = false) {
    if (Identidad(camino) == objetivo) return {primero, true};
    if (camino == "/" || camino.empty()) return {false, false};
    camino = comun::rutas::Dir(camino);
  }
}

}  // namespace

Toca tocaLaCarpeta(const std::string& origen, const std::string& carpeta) {
  if (carpeta.empty()) return Toca::Nada;
  // Where the paths can be looked at, the disk says how they lie.
  if (const auto o = Identidad(origen)) {
    if (const auto [es, debajo] = DebajoDe(carpeta, *o); debajo) return es ? Toca::Es : Toca::Guarda;
  }
  if (const auto c = Identidad(carpeta)) {
    if (DebajoDe(origen, *c).second) return Toca::Dentro;
  }
  // Otherwise (a folder that is gone, say) the paths themselves, cleaned and
  // without regard to letter case.
  if (dentro(origen, carpeta)) return dentro(carpeta, origen) ? Toca::Es : Toca::Dentro;
  if (dentro(carpeta, origen)) return Toca::Guarda;
  return Toca::Nada;
}

namespace {

// The change check; the full paths of folders too deep to be looked into,
// which are in the list too, also go to `hondas` when given.
comun::Resultado<std::vector<std::string>> Revisar(const Traida& t, std::vector<std::string>* hondas) {
  std::vector<std::string> lista;
  auto paseo = Recorrer(t.Origen, [&](const Entrada& e, const comun::Error* fallo) -> comun::Resultado<Paso> {
    if (e.tipo == Tipo::Carpeta && e.nombre == ".git" && !e.EsRaiz()) return Paso::NoEntrar;
    if (fallo != nullptr) {
      if (e.EsRaiz()) return std::unexpected(*fallo);
      lista.push_back(e.ruta);
      if (hondas != nullptr && fallo->Es(ErrDemasiadoHonda)) hondas->push_back(e.ruta);
      return Paso::Seguir;
    }
    if (e.tipo != Tipo::Archivo || e.EsRaiz()) return Paso::Seguir;
    auto datos = comun::archivos::Leer(e.ruta);
    const auto h = t.Archivos.find(e.relativa);
    if (!datos || h == t.Archivos.end() || h->second != huellaDe(*datos)) lista.push_back(e.relativa);
    return Paso::Seguir;
  });
  std::sort(lista.begin(), lista.end());
  if (!paseo) return std::unexpected(paseo.error());
  return lista;
}

}  // namespace

comun::Resultado<std::vector<std::string>> Cambiados(const Traida& t) { return Revisar(t, nullptr); }

comun::Resultado<std::string> AlaPapelera(const Entorno& entorno) {
  auto estado = LeerEstado(entorno.Estado);
  if (!estado) return std::unexpected(estado.error());
  if (!estado->Memoria) return comun::Falla("no se trajo ninguna memoria anterior");
  Traida& t = *estado->Memoria;
  if (t.Papelera) return comun::Falla(t.Origen + " ya se mandó a la papelera");
  // The person may have chosen the earlier folder, or one around it or inside
  // it, as the Kobrel folder since: the Trash would take the live memory.
  switch (tocaLaCarpeta(t.Origen, entorno.Carpeta)) {
    case Toca::Nada:
      break;
    case Toca::Es:
      return comun::Falla(t.Origen + " es ahora tu carpeta de Kobrel: no la mando a la papelera");
    case Toca::Guarda:
      return comun::Falla(t.Origen + " guarda dentro tu carpeta de Kobrel, " + entorno.Carpeta +
                          ": no la mando a la papelera");
    case Toca::Dentro:
      return comun::Falla(t.Origen + " está dentro de tu carpeta de Kobrel, " + entorno.Carpeta +
                          ": no la mando a la papelera");
  }
  if (t.Git) {
    return comun::Falla(t.Origen +
                        " es un repositorio de git, y su historial no se ha copiado: si ya no la quieres, bórrala tú");
  }
  std::vector<std::string> hondas;
  auto cambiados = Revisar(t, &hondas);
  if (!cambiados) return std::unexpected(Envolver("no puedo mirar " + t.Origen, cambiados.error()));
  // Hidden is judged below the earlier folder only: a dot-folder above it
  // must not hide what changed inside it. A folder too deep to be looked
  // into was never copied, hidden or not.
  std::vector<std::string> quedan;
  const std::string prefijo = t.Origen == "/" ? "/" : t.Origen + "/";
  for (const std::string& c : *cambiados) {
    const std::string_view relativa =
        c.starts_with(prefijo) ? std::string_view(c).substr(prefijo.size()) : std::string_view(c);
    if (!oculto(relativa) || std::find(hondas.begin(), hondas.end(), c) != hondas.end()) quedan.push_back(c);
  }
  if (!quedan.empty()) {
    std::string lista;
    for (std::size_t i = 0; i < quedan.size() && i < 5; ++i) lista += (i == 0 ? "" : ", ") + quedan[i];
    if (quedan.size() > 5) lista += ", y " + std::to_string(quedan.size() - 5) + " más";
    return comun::Falla("en " + t.Origen + " hay cosas que no están en tu carpeta de Kobrel: " + lista +
                        ". No la mando a la papelera");
  }
  if (!entorno.Sistema) {
    return comun::Falla("no he podido mandar " + t.Origen + " a la papelera: no tengo cómo llegar a la papelera");
  }
  if (auto r = entorno.Sistema->Papelera(t.Origen); !r) {
    return std::unexpected(Envolver("no he podido mandar " + t.Origen + " a la papelera", r.error()));
  }
  t.Papelera = entorno.ahora();
  if (auto r = guardarEstado(entorno.Estado, *estado); !r) return std::unexpected(r.error());
  if (!entorno.Sistema->Abierto("obsidian")) quitarDeObsidian(entorno, t.Origen);
  return t.Origen + " está en la papelera, por si la necesitas.";
}

}  // namespace listo
