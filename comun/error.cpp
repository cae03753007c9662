#include "comun/error.h"

#include <cstring>

namespace comun {

Error Error::DelSistema(std::string texto, int numero) {
  Error e(std::move(texto));
  e.numero_ = numero;
  return e;
}

Error Error::Envolver(std::string texto, const Error& causa, const Clase* clase) {
  Error e(std::move(texto), clase);
  e.causa_ = std::make_shared<const Error>(causa);
  return e;
}

bool Error::Es(const Clase& clase) const {
  for (const Error* e = this; e != nullptr; e = e->Causa()) {
    if (e->clase_ == &clase) return true;
  }
  return false;
}

bool Error::Marcado(std::string_view marca) const {
  for (const Error* e = this; e != nullptr; e = e->Causa()) {
    if (e->clase_ != nullptr && e->clase_->marca != nullptr && marca == e->clase_->marca) return true;
  }
  return false;
}

int Error::Numero() const {
  for (const Error* e = this; e != nullptr; e = e->Causa()) {
    if (e->numero_ != 0) return e->numero_;
  }
  return 0;
}

std::string TextoDeErrno(int numero) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  std::string texto = strerror_r(numero, buf, sizeof buf);
  if (!texto.empty() && texto[0] >= 'A' && texto[0] <= 'Z') {
    // Keep acronyms ("I/O error") as they are.
    if (texto.size() < 2 || !(texto[1] >= 'A' && texto[1] <= 'Z')) texto[0] = static_cast<char>(texto[0] - 'A' + 'a');
  }
  return texto;
}

Error ErrorDeRuta(std::string_view op, std::string_view ruta, int numero) {
  std::string texto;
  texto.append(op).append(" ").append(ruta).append(": ").append(TextoDeErrno(numero));
  return Error::DelSistema(std::move(texto), numero);
}

Error ErrorDeLlamada(std::string_view op, int numero) {
  std::string texto;
  texto.append(op).append(": ").append(TextoDeErrno(numero));
  return Error::DelSistema(std::move(texto), numero);
}

}  // namespace comun
