// The code change itself and following one made on another device: the
// steps around the vault copy (see dispositivos.h), each one safe to make
// again after a stop anywhere.
#include <cstdio>

#include "ajustes/ajustes.h"
#include "almacen/direccion.h"
#include "almacen/s3.h"
#include "dispositivos/dispositivos.h"
#include "red/explicado.h"
#include "sincronizar/estado.h"
#include "sincronizar/mudanza.h"

namespace dispositivos {

namespace {

comun::Error De(const comun::Clase& clase) { return comun::Error(clase.nombre, &clase); }

// Progress is optional: an empty callback is skipped.
void Decir(const Progreso& progreso, const char* texto) {
  if (progreso) progreso(texto);
}

}  // namespace

comun::Resultado<void> App::CambiarCodigo(const comun::Contexto& ctx, const Progreso& progreso) const {
  return cambiarCodigoEsperando(ctx, kEsperaDelCambio, progreso);
}

// The change is resumable because its progress is kept outside the process: Mudanza in the
// settings names the vault being moved to, and the keychain holds the new code beside the current
// one. The order is freeze, copy, move, keychain, last sync, and a later attempt passes through
// the steps again.
comun::Resultado<void> App::cambiarCodigoEsperando(const comun::Contexto& ctx, std::chrono::milliseconds espera,
                                          const Progreso& progreso) const {
  auto [soltar, obtenido] = turno(espera);
  if (!obtenido) return std::unexpected(De(ErrOcupada));
  auto a = ajustes::Leer();
  if (!a) return std::unexpected(a.error());
  if (!a->Sincronizacion) return std::unexpected(De(ErrCambioSinSincronizar));
  auto c = codigos();
  if (!c) return std::unexpected(c.error());
  auto estado = rutaEn("estado.json");
  if (!estado) return std::unexpected(estado.error());
  // A copy of the value found on entry. It stays empty during a first attempt even after the new
  // ID is saved below, so it tells a fresh start from a resumed one.
  const std::string mudanza = a->Sincronizacion->Mudanza;
  const boveda::Llaves viejas = c->actual.Llaves();
  // A change already under way goes on from the step where it stopped.
  if (!mudanza.empty()) Decir(progreso, "Sigo con el cambio de código, que se quedó a medias…");

  auto ultimoPaso = [&](const std::string& nueva) -> comun::Resultado<void> {
    Decir(progreso, "Sincronizando con la bóveda nueva…");
    return yaEnLaNueva(ctx, *estado, nueva).resultado;
  };
  if (!c->nuevo) {
    // An earlier attempt stopped after the keychain took the new code.
    if (!mudanza.empty() && mudanza == viejas.ID) return ultimoPaso(mudanza);
    // Reached when no change was under way, or when the saved one names a vault other than the
    // current code's; neither can go on without the new code.
    return comun::Falla("no hay ningún código nuevo preparado: vuelve a pulsar «Cambiar el código»");
  }
  const boveda::Llaves nuevas = c->nuevo->Llaves();
  const std::string direccion = a->Sincronizacion->Almacen;

  // A resumed change skips this step, since the old vault may already be frozen or moved.
  if (mudanza.empty()) {
    Decir(progreso, "Subiendo lo último de este dispositivo…");
    // A moved vault is found out below, at the freeze or the move.
    if (auto p = pasarEnTurno(ctx); !p.resultado && !p.resultado.error().Es(almacen::ErrMudada)) {
      return std::unexpected(p.resultado.error());
    }
    // Saved before the freeze, so that a stop after it is recognised as a change under way.
    // Sincronizacion is checked again because the settings may have changed since they were read
    // above.
    auto fresco = ajustes::Cambiar([&](ajustes::Ajustes& n) -> comun::Resultado<void> {
      if (!n.Sincronizacion) return std::unexpected(De(ErrCambioSinSincronizar));
      n.Sincronizacion->Mudanza = nuevas.ID;
      return {};
    });
    if (!fresco) return std::unexpected(fresco.error());
  }

  auto vieja = almacenPara(direccion, viejas);
  if (!vieja) return std::unexpected(vieja.error());
  auto nueva = almacenPara(direccion, nuevas);
  if (!nueva) return std::unexpected(nueva.error());
  // Each vault's store keeps the other's credential out of its texts too.
  almacen::TaparTambien(**vieja, nuevas.Credencial);
  almacen::TaparTambien(**nueva, viejas.Credencial);
  // Borrowed from vieja, so it is valid only while vieja lives.
  const auto* mudable = dynamic_cast<const almacen::Mudable*>(vieja->get());
  if (mudable == nullptr) return comun::Falla("este almacén no sabe cambiar el código de una memoria");

  // The two kinds of store create the vault differently: a folder needs just the ID, while the
  // other kind is also given the new credential.
  if (!std::string_view(direccion).starts_with(almacen::kCarpeta)) {
    Decir(progreso, "Preparando la bóveda nueva…");
    if (auto r = almacen::CrearBoveda(ctx, direccion, nuevas.ID, nuevas.Credencial); !r) return r;
  } else if (auto r = almacen::CrearCarpetaDeBoveda(direccion, nuevas.ID); !r) {
    return r;
  }
  Decir(progreso, "Cerrando la bóveda de antes…");
  // Freezing comes before copying, because a change that reached the old vault after the copy
  // would be missing from the new one.
  if (auto r = mudable->Congelar(ctx, nuevas.ID); !r) return std::unexpected(otroCambio(r.error()));

  std::string dispositivo;
  // A state that cannot be read does not stop the change; the copy then gets an empty device
  // identifier.
  if (auto e = sincronizar::LeerEstado(*estado)) dispositivo = e->Dispositivo;
  const sincronizar::Progreso copiando = [&](int hechos, int total) {
    char texto[96];
    // The buffer is ample: 40 bytes of opening text, two numbers of at most 11, 4 for " de ", 3
    // for the ellipsis and the final zero make 70.
    std::snprintf(texto, sizeof texto, "Copiando tu memoria a la bóveda nueva: %d de %d…", hechos, total);
    Decir(progreso, texto);
  };
  auto copia = sincronizar::Copiar(ctx, **vieja, viejas, **nueva, nuevas, dispositivo,
                                   Nombre.empty() ? NombreDelDispositivo() : Nombre, ahora(), copiando);
  // Moved already: an earlier attempt finished the copy and the move.
  if (!copia && !copia.error().Es(almacen::ErrMudada)) return std::unexpected(copia.error());

  Decir(progreso, "Borrando la bóveda de antes…");
  // Comes after the copy because it gives up the old vault. It also runs when the copy reported
  // ErrMudada, so a resumed attempt takes the same path.
  if (auto r = mudable->Mudar(ctx, nuevas.ID); !r) return std::unexpected(otroCambio(r.error()));
  // The new code becomes the current one only after the move. A stop before this line leaves it
  // prepared for another attempt; a stop after it leads to the branch above where Mudanza equals
  // the current ID.
  if (auto r = Llavero->Guardar(std::string(c->nuevo->Vista())); !r) return r;
  return ultimoPaso(nuevas.ID);
}

// Checks the words against the store before changing anything here: the keychain is written only
// once the new vault's record names this device's vault as one it came from.
Pasada App::SeguirConPalabras(const comun::Contexto& ctx, std::string_view palabras) const {
  auto fallo = [](comun::Error e) { return Pasada{{}, std::unexpected(std::move(e))}; };
  auto a = ajustes::Leer();
  if (!a) return fallo(a.error());
  if (!a->Sincronizacion) return fallo(De(ErrNoSincroniza));
  auto codigo = boveda::DesdePalabras(palabras);
  if (!codigo) return fallo(codigo.error());
  const boveda::Llaves nuevas = codigo->Llaves();
  if (nuevas.ID == a->Boveda) {
    return fallo(comun::Error(
        "Estas son las palabras que este dispositivo ya tiene. Las nuevas son las que salieron al cambiar el código "
        "en el otro."));
  }
  auto tienda = almacenPara(a->Sincronizacion->Almacen, nuevas);
  if (!tienda) return fallo(tienda.error());
  auto registro = sincronizar::LeerMudanza(ctx, **tienda, nuevas);
  if (!registro) {
    const comun::Error& e = registro.error();
    // A wrong clock is reported as it is, so that the person is not told to check words that may
    // be right.
    if (e.Es(red::ErrHoraDesviada)) return fallo(e);
    // A folder store's new vault is made as the change gets under way:
    // words typed before that find none yet.
    if (e.Es(almacen::ErrSinBoveda) && !CambiadoEnOtro(ctx)) return fallo(De(ErrTodaviaNo));
    if (e.Es(almacen::ErrNoReconoce) || e.Es(almacen::ErrSinBoveda)) {
      return fallo(comun::Error::Envolver(
          "En el almacén de este dispositivo no hay ninguna bóveda con estas palabras. Revísalas.", e));
    }
    return fallo(e);
  }
  // The new vault exists but its record names no origin yet, and the old one does not show the
  // change either: the other device has not got that far.
  if (registro->De.empty() && !CambiadoEnOtro(ctx)) return fallo(De(ErrTodaviaNo));
  // The whole list is searched, so with origins A and B a device still on A is accepted. Without a
  // match the words belong to the change of some other memory.
  if (std::find(registro->De.begin(), registro->De.end(), a->Boveda) == registro->De.end()) {
    return fallo(De(ErrOtraMudanza));
  }
  // The turn is taken after the store has been read, so a slow network does not hold up other work
  // waiting for it.
  auto [soltar, obtenido] = turno(kEsperaDePasar);
  if (!obtenido) return fallo(De(ErrOcupada));
  auto estado = rutaEn("estado.json");
  if (!estado) return fallo(estado.error());
  // Replaces the current code, so the steps that can still refuse, the turn and the state path,
  // come first and leave the old code in place.
  if (auto r = Llavero->Guardar(std::string(codigo->Vista())); !r) return fallo(r.error());
  return yaEnLaNueva(ctx, *estado, nuevas.ID);
}

}  // namespace dispositivos
