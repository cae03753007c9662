/*
 * Turns request bodies into reply bytes and keeps what was read of each file between requests.
 * `Servir` reads a framed body, `Atender` decodes it, runs it through `hacer` and encodes the
 * reply, until the input ends or a stream fails.
 */
#include "puente/sesion.h"

#include "carpeta/fundir.h"

namespace puente {

void recordar(Leidos& leidos, const std::string& ruta, std::int64_t desde, std::string datos,
              std::int64_t total, bool empiezaIgual, Sello sello) {
  if (desde == 0) {
    leidos[ruta] = leido{std::move(datos), total, sello};
    return;
  }
  auto it = leidos.find(ruta);
  if (it != leidos.end() && static_cast<std::int64_t>(it->second.datos.size()) == desde) {
    // With 3 bytes held of 6, a chunk from 3 with total 9 counts as growth only if the start
    // matches and the file is a growing kind.
    const bool crecido = total > it->second.total && empiezaIgual && carpeta::Crece(ruta);
    if (it->second.total == total || crecido) {
      it->second.datos.append(datos);
      it->second.total = total;
      it->second.sello = sello;
      return;
    }
  }
  if (it != leidos.end()) leidos.erase(it);
}

Objeto Sesion::atenderPeticion(const peticion& p) {
  auto r = hacer(o_, leidos_, p);
  if (!r) return conError(r.error());
  return std::move(*r);
}

std::string Sesion::Atender(std::string_view cuerpo) {
  Decodificada d = decodificar(cuerpo);
  Objeto respuesta = d.error ? conError(*d.error) : atenderPeticion(d.p);
  if (d.p.ID) respuesta["id"] = Crudo(*d.p.ID);
  std::string bytes = Codificar(respuesta);
  if (bytes.size() <= kMaximoRespuesta) return bytes;
  Objeto cabe = conError(comun::Error("la respuesta no cabe en un mensaje"));
  // The replacement reply carries an "id" even when the request had none, unlike an ordinary
  // reply.
  cabe["id"] = d.p.ID ? Crudo(*d.p.ID) : "null";
  bytes = Codificar(cabe);
  if (bytes.size() <= kMaximoRespuesta) return bytes;
  // Only an id of about a megabyte gets here; the reply still goes out whole.
  cabe["id"] = "null";
  return Codificar(cabe);
}

Sesion NuevaSesion(Opciones o) { return Sesion(std::move(o)); }

comun::Resultado<void> Servir(FlujoDeEntrada& entrada, FlujoDeSalida& salida, const Opciones& o) {
  Sesion sesion = NuevaSesion(o);
  while (true) {
    auto cuerpo = Leer(entrada);
    if (!cuerpo) {
      // The end between two requests is told by error type and becomes success.
      if (cuerpo.error().Tipo() == &ErrFin) return {};
      return std::unexpected(cuerpo.error());
    }
    if (auto w = Escribir(salida, sesion.Atender(*cuerpo)); !w) return w;
  }
}

}  // namespace puente
