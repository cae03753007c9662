// The objects of a vault: their names, the records they hold, and how a
// record becomes a sealed object and back.
//
// Layout of a vault (names relative to the vault; numbers are decimal,
// zero-padded to exactly 12 digits so the store's order is numeric order):
//   dispositivos/<device>                       dispositivo: {"nombre", "desde",
//                                               "reemplaza"?, "hasta"?}
//   dispositivos/<old>.<new>                    dispositivo: the announcement of <new>,
//                                               which went on from the id <old>
//   dispositivos/<old>.<new>.sigue              dispositivo: {"nombre", "desde"} of a
//                                               computer that still uses <old> after that
//   cambios/<device>/<number>                   cambio: {"ruta", "bases"?, "huellas"?,
//                                               "hora", "dispositivo", "nombre", "borrado"?,
//                                               "anterior"?, "alUnirse"?, "reenvia"?,
//                                               "datos"?}
//   fotos/<device>/<number>_<coverage>          foto: {"hora", "dispositivo", "nombre",
//                                               "cubre", "archivos": [{"ruta", "version",
//                                               "bases"?, "hora", "datos"}], "leidos"?,
//                                               "enviados"?}
//   mudanza                                     Mudanza: {"de", "hora", "dispositivo", "nombre"}
// The coverage lists "<device>-<number>" (unpadded) for every device a
// snapshot covers, sorted as texts and joined by "."; empty, the name ends in
// "_". Instants are RFC 3339 with up to nine fractional digits; contents are
// standard base64 with padding. Keys marked "?" are left out when empty.
// "anterior" is there only when the device left numbers unused right before
// this change (a name it found taken, an upload that may not have been
// kept): it is the number of the device's change before this one (0: none),
// and no number between the two is one of that device's changes.
// A snapshot file's "bases" lists the versions the writer's record named at
// that path (what its next upload or deletion there is made on top of), the
// last being "version"; left out when that is the only one, and absent from
// snapshots of writers that did not write it, which read as naming "version"
// alone. At most kMaximoBasesDeFoto names, each at most kMaximoNombreDeBase
// bytes: a record beyond that does not decode.
// A snapshot's "leidos" holds, by change name, the other devices' changes
// its writer read lately as the store listed them and as they opened (the
// state's "leidos" entries: "tamaño", "etiqueta", "ruta", "huella",
// "bases", "ocupado"?); left out when there are none, and absent from
// snapshots of writers that did not write it, which read as saying
// nothing of what object the writer read at a number.
// A snapshot's "enviados" holds, by change name and in the same form, the
// writer's own changes it stored lately (the state's "propios": "tamaño"
// of the sealed object, "etiqueta" as the store listed it once the writer
// read it back, "" before, "ruta", "huella" of the content it sent, "" for
// a deletion, "bases"); a change whose content the writer does not know
// (a state saved before it kept it), and that is no deletion its record
// still agrees, is left out, and so is the key when none is left. Absent from
// snapshots of writers that did not write it, which read as saying
// nothing of what object the writer sent at its own numbers.
// A change's "huellas", beside its "bases" and as many, holds for each
// base the fingerprint (lower-case hex SHA-256) of the content its writer
// read there, "" where it does not say; left out when it says none, and
// absent from changes of writers that did not write it. One that is not
// such a list reads as left out.
// A change made on top of its device's own earlier change of the path
// alone names beside it, in "bases", the other devices' versions that one
// was made on: its line stays known where the store lost that change.
// "alUnirse" (true, or left out) marks a file a device held when it joined
// the vault, sent on top of nothing while it made its first copy: the
// person's own note, which a deletion it never knew of does not end.
// "reenvia" (a list of numbers, left out when empty) names the device's own
// earlier changes of the path that the store lost or spoiled (gone, or not
// the object the device sealed there) before every device had read them:
// this change sends their version again, and a reader that has not had
// them stops waiting on them, with nothing of a note missing for them.
//
// An object is the record as compact JSON, gzipped (default level, no file
// name), sealed with boveda::Llaves::Cifrar under the object's full name, so
// it opens only with the vault's keys and under that very name. Objects are
// written once and never changed.
//
// Thread safety: pure functions over their arguments; any thread.
#ifndef KOBREL_SINCRONIZAR_OBJETOS_H_
#define KOBREL_SINCRONIZAR_OBJETOS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "almacen/almacen.h"
#include "boveda/llaves.h"
#include "comun/contexto.h"
#include "comun/error.h"
#include "comun/tiempo.h"
#include "sincronizar/estado.h"

namespace sincronizar {

// The largest number of a change or snapshot: the most that 12 digits hold.
// No device makes a longer name, and no count of one passes it.
inline constexpr std::int64_t kMaximoNumero = 999999999999;

// The largest content of a change: the largest file that takes part.
inline constexpr std::size_t kMaximoContenido = std::size_t{32} << 20;
// The largest decompressed record read (anything beyond is cut off, and the
// record does not decode): a change holds at most 32 MiB of content, in
// base64, and its JSON; a snapshot every file the folder agreed (the writer
// makes none larger); the other records a few names.
inline constexpr std::size_t kMaximoDeCambio = (kMaximoContenido + 2) / 3 * 4 + (std::size_t{1} << 20);
inline constexpr std::size_t kMaximoDeFoto = std::size_t{128} << 20;
inline constexpr std::size_t kMaximoDeOtro = std::size_t{1} << 20;
inline constexpr std::size_t kMaximoDescomprimido = kMaximoDeFoto;
// The most names a snapshot file's "bases" holds (a writer whose record
// names more writes the last ones), and the longest name: a store's longest.
inline constexpr std::size_t kMaximoBasesDeFoto = 64;
inline constexpr std::size_t kMaximoNombreDeBase = 512;

struct dispositivo {
  std::string Nombre;
  comun::tiempo::Instante Desde;
  // The id this device went on from when it met another writer under it
  // ("reemplaza", left out when empty), and the last change of that id it
  // took in then ("hasta"): the id is no device of its own unless changes
  // past that number come under it (another computer still uses it).
  std::string Reemplaza;
  std::int64_t Hasta = 0;
};

struct cambio {
  std::string Ruta;
  std::vector<std::string> Bases;
  comun::tiempo::Instante Hora;
  std::string Dispositivo;
  std::string Nombre;
  bool Borrado = false;
  std::string Datos;
  // The number of this device's change before this one, when numbers in
  // between were left unused.
  std::optional<std::int64_t> Anterior;
  // A file the device held when it joined, sent while it made its first
  // copy (never one it sends again after its state was made anew).
  bool AlUnirse = false;
  // Beside each base, the fingerprint of the content the writer read
  // there ("" where not said); empty when it says none.
  std::vector<std::string> HuellasDeBases;
  // The numbers of this device's own earlier changes whose version this one
  // sends again: the store lost or spoiled them.
  std::vector<std::int64_t> Reenvia;
};

struct archivoDeFoto {
  std::string Ruta;
  std::string Version;
  comun::tiempo::Instante Hora;
  std::string Datos;
  // The versions the writer's record named at the path, `Version` last;
  // empty when it named `Version` alone (or the writer did not say).
  std::vector<std::string> Bases;
};

struct foto {
  comun::tiempo::Instante Hora;
  std::string Dispositivo;
  std::string Nombre;
  std::map<std::string, std::int64_t> Cubre;
  std::vector<archivoDeFoto> Archivos;
  // Other devices' changes the writer read lately, as it read them
  // (Estado::Leidos): what the snapshot's coverage took at those numbers,
  // told from another writer's object put there since.
  std::map<std::string, leido> Leidos;
  // The writer's own changes it stored lately, as it sent them
  // (Estado::Propios): a version the snapshot names at one of the writer's
  // numbers is the object the writer sent there, told from another
  // writer's object a file-sync program kept at that number instead.
  std::map<std::string, leido> Enviados;
};

struct Mudanza {
  std::vector<std::string> De;
  comun::tiempo::Instante Hora;
  std::string Dispositivo;
  std::string Nombre;
};

// A device id as a device makes its own: 13 characters of the lower-case
// base32 alphabet (a to z, 2 to 7).
bool dispositivoValido(std::string_view id);

// A change's or snapshot's number as its name writes it: zero-padded to 12
// digits (a number outside 0 to kMaximoNumero as printf's "%012lld" does).
std::string numeroDeNombre(std::int64_t numero);

// "cambios/<device>/<12 digits>".
std::string nombreDeCambio(std::string_view dispositivo, std::int64_t numero);

// A device that goes on from the id `viejo` under `nuevo` (another computer
// wrote under `viejo` too, or this one was put back from an older copy of
// itself) leaves beside `viejo`'s announcement the mark
// "dispositivos/<viejo>.<nuevo>"; a computer that still uses `viejo` after
// it finds the mark when it looks at its own announcement, and answers it
// with "dispositivos/<viejo>.<nuevo>.sigue", so that the devices list shows
// it again. With `sigue`, the answer's name.
std::string nombreDeRelevo(std::string_view viejo, std::string_view nuevo, bool sigue = false);
struct deUnRelevo {
  std::string viejo;
  std::string nuevo;
  bool sigue = false;  // the answer, not the mark
};
// The ids of a mark or an answer name as a device writes one (both ids
// valid); nothing for any other name.
std::optional<deUnRelevo> deRelevo(std::string_view nombre);

struct deUnCambio {
  std::string dispositivo;
  std::int64_t numero = 0;
};
// The device and number of a change name as a device writes one: three "/"
// parts, the first "cambios", the second a device id (dispositivoValido),
// the third exactly 12 ASCII digits, no sign. Anything else is no change
// name: no device wrote it, and no reader takes it.
std::optional<deUnCambio> deCambio(std::string_view nombre);

// "fotos/<device>/<12 digits>_<coverage>".
std::string nombreDeFoto(std::string_view dispositivo, std::int64_t numero,
                         const std::map<std::string, std::int64_t>& cubre);

// The coverage of a snapshot name; nothing when the name is no snapshot
// name as a device writes one: three parts under "fotos", the second a
// device id, the third 12 ASCII digits, "_" and the coverage, whose pieces
// are a device id, "-" and the number in ASCII digits.
std::optional<std::map<std::string, std::int64_t>> CubreDeFoto(std::string_view nombre);

// Records as compact JSON, and back.
std::string codificar(const dispositivo& r);
std::string codificar(const cambio& r);
std::string codificar(const foto& r);
std::string codificar(const Mudanza& r);
comun::Resultado<void> decodificar(std::string_view json, dispositivo& r);
comun::Resultado<void> decodificar(std::string_view json, cambio& r);
comun::Resultado<void> decodificar(std::string_view json, foto& r);
comun::Resultado<void> decodificar(std::string_view json, Mudanza& r);

// gzip of RFC 1952 at the default level without a file name, and back
// (reading at most `maximo` bytes; the rest is cut off).
comun::Resultado<std::string> comprimir(std::string_view datos);
comun::Resultado<std::string> descomprimir(std::string_view datos, std::size_t maximo = kMaximoDescomprimido);

// The sealed object of a record.
template <typename R>
comun::Resultado<std::string> cerrar(const boveda::Llaves& llaves, std::string_view nombre, const R& registro) {
  auto gz = comprimir(codificar(registro));
  if (!gz) return std::unexpected(gz.error());
  return llaves.Cifrar(nombre, *gz);
}

// The kind of an object whose bytes no vault ever sealed (they do not begin
// as a sealed object does): another program's, at a vault object's name.
// It wraps the decryption error, so it is also of that kind.
extern const comun::Clase errAjeno;

// The plain JSON of a sealed object: "<name>: <decryption error>" (still of
// its kind; also of errAjeno for bytes no vault sealed) or "<name>: lo de dentro está dañado\n<cause>" (ErrDanado and the
// cause) when the content does not unpack.
comun::Resultado<std::string> abrirJSON(const boveda::Llaves& llaves, std::string_view nombre,
                                        std::string_view datos, std::size_t maximo = kMaximoDeOtro);
// The error of a record that does not decode.
comun::Error danado(std::string_view nombre, const comun::Error& causa);

// How much each record may unpack to.
inline std::size_t maximoDe(const cambio&) { return kMaximoDeCambio; }
inline std::size_t maximoDe(const foto&) { return kMaximoDeFoto; }
inline std::size_t maximoDe(const dispositivo&) { return kMaximoDeOtro; }
inline std::size_t maximoDe(const Mudanza&) { return kMaximoDeOtro; }

template <typename R>
comun::Resultado<void> abrir(const boveda::Llaves& llaves, std::string_view nombre, std::string_view datos,
                             R& registro) {
  auto json = abrirJSON(llaves, nombre, datos, maximoDe(registro));
  if (!json) return std::unexpected(json.error());
  if (auto r = decodificar(*json, registro); !r) return std::unexpected(danado(nombre, r.error()));
  return {};
}

// Whether `datos`, listed as `nombre`, is the object this device sealed
// there, told by `huella` (propio::Huella): the same salt and tag
// (boveda::HuellaDeSellado), and bytes that open with these keys under that
// name. States and marks written before kept the object's SHA-256 there,
// which is compared as such.
bool esLoSellado(const boveda::Llaves& llaves, std::string_view nombre, std::string_view datos,
                 std::string_view huella);

// True when the error is, or wraps, an object that does not open with the
// vault's key or whose content is damaged, or one the store cannot deliver
// for a fault of its own (almacen::ErrDelObjeto): an unreadable object,
// skipped by every reader while the store as a whole still works.
bool noSeAbre(const comun::Error& error);

// Seals the record and stores it; the store's error unchanged (ErrYaHay
// for a name taken).
template <typename R>
comun::Resultado<void> poner(const comun::Contexto& ctx, const almacen::Almacen& almacen,
                             const boveda::Llaves& llaves, std::string_view nombre, const R& registro) {
  auto sellado = cerrar(llaves, nombre, registro);
  if (!sellado) return std::unexpected(sellado.error());
  return almacen.Poner(ctx, nombre, *sellado);
}

// Fetches and opens the object; the store's error unchanged (ErrNoEsta for
// a missing one).
template <typename R>
comun::Resultado<void> traer(const comun::Contexto& ctx, const almacen::Almacen& almacen,
                             const boveda::Llaves& llaves, std::string_view nombre, R& registro) {
  auto datos = almacen.Traer(ctx, nombre);
  if (!datos) return std::unexpected(datos.error());
  auto json = abrirJSON(llaves, nombre, *datos, maximoDe(registro));
  if (!json) return std::unexpected(json.error());
  // The sealed bytes are let go before the record is decoded beside its text.
  std::string().swap(*datos);
  if (auto r = decodificar(*json, registro); !r) return std::unexpected(danado(nombre, r.error()));
  return {};
}

// Fetches and opens a listed object; one listed larger than any store
// delivers is not asked for (almacen::ErrDelObjeto).
template <typename R>
comun::Resultado<void> traerListado(const comun::Contexto& ctx, const almacen::Almacen& almacen,
                                    const boveda::Llaves& llaves, const almacen::Objeto& objeto, R& registro) {
  if (objeto.Tamano > almacen::kMaximoObjeto) return std::unexpected(almacen::Error(almacen::ErrDelObjeto));
  return traer(ctx, almacen, llaves, objeto.Nombre, registro);
}

}  // namespace sincronizar

#endif  // KOBREL_SINCRONIZAR_OBJETOS_H_
