/*
 * Derives a vault's identifiers and master key from its code, and seals and opens objects with
 * that key. Each sealing draws a random salt, derives a key of its own from it and stores the salt
 * in the header, where Descifrar reads it back. Cifrar is built on the piecewise Sello, so both
 * ways of sealing share one format.
 */
#include "boveda/llaves.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "boveda/cripto.h"
#include "comun/base32.h"
#include "comun/hex.h"

namespace boveda {

const comun::Clase ErrNoSeAbre{"boveda.ErrNoSeAbre"};

namespace {

// Fixed forever: changing any of them makes every existing vault unreadable.
constexpr std::string_view kInfoID = "kobrel/boveda";
constexpr std::string_view kInfoCredencial = "kobrel/credencial";
constexpr std::string_view kInfoLlave = "kobrel/llave";
constexpr std::string_view kInfoObjeto = "kobrel/objeto";
constexpr std::string_view kPrefijoAtado = "kobrel/ad";
// Catches a label whose length changes; an edit that keeps the length still compiles.
static_assert(kInfoID.size() == 13 && kInfoCredencial.size() == 17 && kInfoLlave.size() == 12 &&
              kInfoObjeto.size() == 13 && kPrefijoAtado.size() == 9);

constexpr std::string_view kMagia = "KBR1";
constexpr std::size_t kLargoSal = 16;
constexpr std::size_t kCabecera = 4 + kLargoSal;
// 4 + 16 + 16 = 36 bytes, the size of a sealed empty plaintext.
constexpr std::size_t kMinimo = kCabecera + cripto::kLargoEtiqueta;
// Passed on with an explicit size, since a view built from the pointer alone would end at the
// first zero byte.
constexpr char kNonce[cripto::kLargoNonce] = {};

constexpr std::string_view kTextoNoSeAbre = "este objeto no se abre con la llave de esta bóveda: no es suyo, no está en su sitio o lo han cambiado";

std::unexpected<comun::Error> NoSeAbre() {
  return std::unexpected(comun::Error(std::string(kTextoNoSeAbre), &ErrNoSeAbre));
}

}  // namespace

// Compares only as many bytes as both have: "KB" passes, "KBX" does not.
bool PuedeSerSellado(std::string_view datos) {
  const std::size_t n = std::min(datos.size(), kMagia.size());
  return datos.substr(0, n) == kMagia.substr(0, n);
}

// Reads salt and tag by position, without verifying the tag. Bytes with another magic also give an
// empty string.
std::string HuellaDeSellado(std::string_view datos) {
  if (datos.size() < kMinimo || datos.substr(0, kMagia.size()) != kMagia) return {};
  std::string sello(datos.substr(kMagia.size(), kLargoSal));
  sello.append(datos.substr(datos.size() - cripto::kLargoEtiqueta));
  return comun::hex::Codificar(sello);
}

std::string derivar(std::string_view secreto, std::optional<std::string_view> sal, std::string_view info,
                    std::size_t largo) {
  return cripto::Derivar(secreto, sal, info, largo);
}

Llaves Codigo::Llaves() const {
  // Qualified because inside Codigo the name Llaves means this method. The three labels give
  // independent outputs, so knowing the ID or the credential does not reveal the master key.
  boveda::Llaves llaves;
  llaves.ID = comun::base32::Minusculas(derivar(Vista(), std::nullopt, kInfoID, 10));
  llaves.Credencial = comun::hex::Codificar(derivar(Vista(), std::nullopt, kInfoCredencial, 32));
  std::string llave = derivar(Vista(), std::nullopt, kInfoLlave, 32);
  llaves.llave_.emplace();
  std::copy(llave.begin(), llave.end(), llaves.llave_->begin());
  return llaves;
}

// Sealing and opening must build the same bytes, or the tag fails. A 16-character ID and the name
// "a.txt" make 9 + 16 + 1 + 5 = 31 bytes.
std::string Llaves::atado(std::string_view nombre) const {
  std::string a;
  a.reserve(kPrefijoAtado.size() + ID.size() + 1 + nombre.size());
  a.append(kPrefijoAtado).append(ID).append("\n").append(nombre);
  return a;
}

Llaves::Sello::Sello(std::string cabecera, std::string_view llave, std::string_view atado)
    : cabecera_(std::move(cabecera)), cifrado_(llave, std::string_view(kNonce, sizeof kNonce), atado) {}

Llaves::Sello Llaves::Sellar(std::string_view nombre) const {
  if (!llave_) {
    std::fprintf(stderr, "boveda: llaves sin llave\n");
    std::abort();
  }
  std::string sal = cripto::Azar(kLargoSal);
  std::string_view maestra(reinterpret_cast<const char*>(llave_->data()), llave_->size());
  std::string llave = cripto::Derivar(maestra, sal, kInfoObjeto, 32);
  std::string cabecera;
  cabecera.append(kMagia).append(sal);
  // Sello can be neither copied nor moved, as its cipher member forbids copying; returning it
  // works because it is built directly in the caller's object.
  return Sello(std::move(cabecera), llave, atado(nombre));
}

std::string Llaves::Cifrar(std::string_view nombre, std::string_view datos) const {
  Sello sello = Sellar(nombre);
  std::string objeto;
  objeto.reserve(kMinimo + datos.size());
  objeto.append(sello.cabecera());
  // The sealed bytes go straight into memory that is not filled first.
  const std::size_t largo = objeto.size() + datos.size();
  // For 100 bytes of data the object grows from 20 to 120 here and to 136 with the tag, within the
  // reserved size.
  objeto.resize_and_overwrite(largo, [largo](char*, std::size_t) { return largo; });
  sello.Pasar(datos, objeto.data() + kCabecera);
  objeto += sello.Cerrar();
  return objeto;
}

comun::Resultado<std::string> Llaves::Descifrar(std::string_view nombre, std::string_view datos) const {
  // The size check comes first so that the cuts below stay in range. A missing master key is an
  // ordinary error here, while Sellar aborts on it.
  if (!llave_ || datos.size() < kMinimo || datos.substr(0, kMagia.size()) != kMagia) return NoSeAbre();
  std::string_view maestra(reinterpret_cast<const char*>(llave_->data()), llave_->size());
  std::string llave = cripto::Derivar(maestra, datos.substr(kMagia.size(), kLargoSal), kInfoObjeto, 32);
  auto claro = cripto::Abrir(llave, std::string_view(kNonce, sizeof kNonce), atado(nombre), datos.substr(kCabecera));
  if (!claro) return NoSeAbre();
  return std::move(*claro);
}

comun::Resultado<std::string> Recifrar(const Llaves& de, const Llaves& a, std::string_view nombre,
                                       std::string_view datos) {
  // Opened completely before sealing starts, so unauthenticated data is never sealed again under
  // `a`.
  auto claro = de.Descifrar(nombre, datos);
  if (!claro) return std::unexpected(claro.error());
  return a.Cifrar(nombre, *claro);
}

}  // namespace boveda
