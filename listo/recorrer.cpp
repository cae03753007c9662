// The assistant's walk, on the memory folder's own iterative walk.
#include "listo/recorrer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "carpeta/recorrido.h"
#include "comun/rutas.h"

namespace listo {

const comun::Clase ErrDemasiadoHonda{"listo.ErrDemasiadoHonda"};

namespace {

Tipo TipoDeModo(mode_t m) {
  if (S_ISDIR(m)) return Tipo::Carpeta;
  if (S_ISREG(m)) return Tipo::Archivo;
  return Tipo::Otro;
}

Tipo TipoDeClase(carpeta::Clase c) {
  switch (c) {
    case carpeta::Clase::kCarpeta: return Tipo::Carpeta;
    case carpeta::Clase::kArchivo: return Tipo::Archivo;
    case carpeta::Clase::kOtra: break;
  }
  return Tipo::Otro;
}

// One walk: the visitor's answers turned into what the folder walk asks,
// and how the walk ends.
class Paseo {
 public:
  Paseo(const std::string& raiz, const Visita& visita) : raiz_(raiz), visita_(visita) {}

  // Gives the visitor `e` with `fallo`; true when it asks to go on into it.
  bool Dar(const Entrada& e, const comun::Error* fallo) {
    auto r = visita_(e, fallo);
    if (!r) fin_ = std::unexpected(r.error());
    parado_ = !r || *r == Paso::Parar;
    return !parado_ && *r == Paso::Seguir;
  }

  bool Parado() const { return parado_; }
  const comun::Resultado<void>& Fin() const { return fin_; }

  carpeta::Visitante Visitante() {
    carpeta::Visitante v;
    v.ver = [this](const carpeta::Hallada& h) {
      if (parado_) return false;  // the rest of the folders already listed goes by unseen
      const Entrada e = De(h);
      if (e.tipo == Tipo::Carpeta && h.profundidad > carpeta::kProfundidadMaxima) {
        const comun::Error honda("no leo lo que hay dentro de " + e.ruta + ": " +
                                     std::string(carpeta::kDemasiadoHonda) + " y lo leo",
                                 &ErrDemasiadoHonda);
        Dar(e, &honda);
        return false;
      }
      return Dar(e, nullptr) && e.tipo == Tipo::Carpeta;
    };
    v.ilegible = [this](const carpeta::Hallada& h, const comun::Error& error) -> comun::Resultado<void> {
      Dar(De(h), &error);
      if (parado_) return std::unexpected(error);  // ends the folder walk here; Fin() says how
      return {};
    };
    return v;
  }

 private:
  Entrada De(const carpeta::Hallada& h) const {
    return Entrada{.ruta = comun::rutas::Unir(raiz_, h.relativa),
                   .relativa = std::string(h.relativa),
                   .nombre = std::string(h.nombre),
                   .tipo = TipoDeClase(h.clase),
                   .profundidad = static_cast<int>(h.profundidad)};
  }

  const std::string& raiz_;
  const Visita& visita_;
  comun::Resultado<void> fin_;
  bool parado_ = false;
};

}  // namespace

std::optional<std::int64_t> Entrada::Tamano() const {
  struct stat st;
  if (::lstat(ruta.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

comun::Resultado<void> Recorrer(const std::string& raiz, const Visita& visita) {
  Entrada e{.ruta = raiz, .relativa = std::string(1, '.'), .nombre = comun::rutas::Base(raiz)};
  Paseo paseo(raiz, visita);
  struct stat st;
  if (::lstat(raiz.c_str(), &st) != 0) {
    const comun::Error fallo = comun::ErrorDeRuta("lstat", raiz, errno);
    paseo.Dar(e, &fallo);
    return paseo.Fin();
  }
  e.tipo = TipoDeModo(st.st_mode);
  if (!paseo.Dar(e, nullptr) || e.tipo != Tipo::Carpeta) return paseo.Fin();
  const int fd = ::open(raiz.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const comun::Error fallo = comun::ErrorDeRuta("open", raiz, errno);
    paseo.Dar(e, &fallo);
    return paseo.Fin();
  }
  // Any error of the folder walk that the visitor did not end it with is
  // the root's own: it could not be listed.
  auto r = carpeta::Recorrer(fd, raiz == "/" ? std::string() : raiz, paseo.Visitante());
  if (!r && !paseo.Parado()) paseo.Dar(e, &r.error());
  return paseo.Fin();
}

}  // namespace listo
