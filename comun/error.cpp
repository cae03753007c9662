/*
 * Builds errors, searches them through their chain of causes, and words system failures in
 * Spanish. Es, Marcado and Numero walk the same chain from the outermost error inwards and stop at
 * the first match, so wrapping an error does not hide its kind, marker or number. ErrorDeRuta and
 * ErrorDeLlamada join an action and a cause into one sentence and keep errno beside it, so callers
 * can react to the number without reading the text.
 */
#include "comun/error.h"

#include <cerrno>
#include <cstring>

namespace comun {

Error Error::DelSistema(std::string texto, int numero) {
  Error e(std::move(texto));
  e.numero_ = numero;
  return e;
}

Error Error::Envolver(std::string texto, const Error& causa, const Clase* clase) {
  Error e(std::move(texto), clase);
  // The cause is copied once into shared storage, so the caller's object may go away and later
  // copies of the wrapper share it. The wrapper's own numero_ stays 0, which lets Numero go on to
  // the cause.
  e.causa_ = std::make_shared<const Error>(causa);
  return e;
}

bool Error::Es(const Clase& clase) const {
  for (const Error* e = this; e != nullptr; e = e->Causa()) {
    // Compares addresses: two Clase objects with the same nombre are still different kinds.
    if (e->clase_ == &clase) return true;
  }
  return false;
}

bool Error::Marcado(std::string_view marca) const {
  for (const Error* e = this; e != nullptr; e = e->Causa()) {
    // Compares the marker's text, not its address. The null tests must come first, since a
    // string_view cannot be built from a null pointer.
    if (e->clase_ != nullptr && e->clase_->marca != nullptr && marca == e->clase_->marca) return true;
  }
  return false;
}

int Error::Numero() const {
  for (const Error* e = this; e != nullptr; e = e->Causa()) {
    // 0 stands for "no number", so the search goes on inwards past it.
    if (e->numero_ != 0) return e->numero_;
  }
  return 0;
}

std::string TextoDeErrno(int numero) {
  // On Linux EWOULDBLOCK equals EAGAIN and ENOTSUP equals EOPNOTSUPP; adding either as its own
  // case would repeat a value and not compile.
  switch (numero) {
    case EACCES:
    case EPERM: return "no tienes permiso";
    case ENOENT: return "no existe";
    case ENOSPC:
    case EDQUOT: return "el disco está lleno";
    case EROFS: return "solo se puede leer";
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return "está ocupado";
    case EEXIST: return "ya existe";
    case ENOTDIR: return "una parte del camino no es una carpeta";
    case EISDIR: return "es una carpeta";
    case ENAMETOOLONG: return "el nombre es demasiado largo";
    case ELOOP: return "hay un enlace en el camino";
    case ENOTEMPTY: return "la carpeta no está vacía";
    case EMFILE:
    case ENFILE: return "hay demasiados archivos abiertos";
    case EIO: return "el disco ha fallado al leer o escribir";
    case EFBIG:
    case EOVERFLOW: return "es demasiado grande";
    case EXDEV: return "está en otro disco";
    case ENOMEM: return "no queda memoria";
    case EINTR: return "se ha interrumpido";
    case ENXIO:
    case ENODEV: return "el dispositivo no está";
    case ENOEXEC: return "no es un programa que se pueda ejecutar";
    case E2BIG: return "la orden es demasiado larga";
    case EPIPE: return "el otro lado ha cerrado";
    case ETIMEDOUT: return "tarda demasiado";
    case ECONNREFUSED: return "no contesta";
    case ENOSYS:
    case EOPNOTSUPP: return "el sistema no lo permite";
    case ESTALE: return "ya no está disponible";
    case EBADF: return "no está abierto";
    case ECHILD: return "el proceso ya ha terminado";
    case ESPIPE: return "no se puede leer a saltos";
    case EINVAL: return "el sistema no lo acepta";
    default: return "el sistema ha dado el error número " + std::to_string(numero);
  }
}

namespace {

// The action of a system call, as it reads after "no he podido ".
std::string_view Accion(std::string_view op) {
  struct Par {
    std::string_view op, accion;
  };
  // Each action must read well with a space and the path right after it, so some end in a
  // preposition: "chmod" gives "cambiar los permisos de /x".
  static constexpr Par kAcciones[] = {
      {"open", "abrir"},
      {"create", "crear"},
      {"close", "cerrar"},
      {"read", "leer"},
      {"seek", "recorrer"},
      {"write", "escribir en"},
      {"stat", "mirar"},
      {"lstat", "mirar"},
      {"fstat", "mirar"},
      {"readdirent", "leer la carpeta"},
      {"fdopendir", "leer la carpeta"},
      {"remove", "borrar"},
      {"unlinkat", "borrar"},
      {"mkdir", "crear la carpeta"},
      {"rename", "mover"},
      {"sync", "pasar al disco"},
      {"save", "guardar"},
      {"chmod", "cambiar los permisos de"},
      {"chtimes", "cambiar la fecha de"},
      {"link", "enlazar"},
      {"readlink", "leer el enlace"},
      {"fork/exec", "ejecutar"},
      {"pipe", "comunicarme con otro programa"},
      {"flock", "bloquear el archivo"},
      {"getwd", "saber en qué carpeta estoy"},
  };
  for (const Par& p : kAcciones) {
    if (p.op == op) return p.accion;
  }
  // An op without an entry still makes a whole sentence, "no he podido usar /x: no existe".
  return "usar";
}

}  // namespace

Error ErrorDeRuta(std::string_view op, std::string_view ruta, int numero) {
  std::string texto = "no he podido ";
  texto.append(Accion(op)).append(" ").append(ruta).append(": ").append(TextoDeErrno(numero));
  return Error::DelSistema(std::move(texto), numero);
}

// Suits ops whose action is complete without an object, such as "flock", "bloquear el archivo";
// with "open" the sentence would stop at "abrir".
Error ErrorDeLlamada(std::string_view op, int numero) {
  std::string texto = "no he podido ";
  texto.append(Accion(op)).append(": ").append(TextoDeErrno(numero));
  return Error::DelSistema(std::move(texto), numero);
}

}  // namespace comun
