// The settings file "ajustes.json": the one small record every process of the
// program reads for its shared choices (memory folder, language, vault, sync,
// palette, web-chat preferences).
//
// Format: UTF-8 JSON, one object, two-space indentation and one final line
// feed; keys in the order of the record below, each left out when empty (a
// text "" or an absent block); inside "sincronizacion" the keys "carpeta",
// "almacen" and "desde" are always written and "mudanza" only when set;
// "chats" flags are written when chosen, false included; "modos" entries in
// key order. "<", ">" and "&" in texts are written \u003c, \u003e, \u0026. An
// empty record is "{}\n". Unknown keys are dropped at the next save. Mode 0600;
// the folder, when created, 0755.
//
// Writers go through Cambiar: under an exclusive flock(2) on the settings'
// folder each reads the file, changes its own keys and replaces it whole
// through "ajustes.json.nuevo-<digits>" and a rename. So two processes
// changing different keys at once both keep their change, and a reader,
// which takes no lock, sees the old or the new file, never a mix.
//
// Thread safety: nothing is kept in memory; every call goes to the file and
// may be made from any thread.
#ifndef KOBREL_AJUSTES_AJUSTES_H_
#define KOBREL_AJUSTES_AJUSTES_H_

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "comun/error.h"

namespace ajustes {

// The sync part, present exactly while the device syncs.
struct Sincronizacion {
  std::string Carpeta;  // "carpeta": the folder being synced
  std::string Almacen;  // "almacen": the storage address in use
  std::string Desde;    // "desde": RFC 3339 local time the sync started
  std::string Mudanza;  // "mudanza": the new vault id while a code change runs
  // "dispositivo": the id the device is announced under in the vault, left
  // out when not known; it outlives the sync state, so a state made again
  // can say which id it goes on from.
  std::string Dispositivo;
  friend bool operator==(const Sincronizacion&, const Sincronizacion&) = default;
};

// The web-chat preferences; an unset flag means the person never chose.
struct Chats {
  std::optional<bool> PerfilSolo;               // "perfilSolo"
  std::optional<bool> ConBuzon;                 // "conBuzon"
  std::optional<bool> AvisarSalud;              // "avisarSalud"
  std::map<std::string, std::string> Modos;     // "modos": chat key -> "adjunto" | "caja"
  friend bool operator==(const Chats&, const Chats&) = default;
};

struct Ajustes {
  std::string Carpeta;                                // "carpeta"
  std::string Idioma;                                 // "idioma"
  std::string Boveda;                                 // "boveda"
  std::string Almacen;                                // "almacen"
  std::optional<ajustes::Sincronizacion> Sincronizacion;  // "sincronizacion"
  std::string Aspecto;                                // "aspecto"
  std::optional<ajustes::Chats> Chats;                // "chats"
  friend bool operator==(const Ajustes&, const Ajustes&) = default;
};

// The kind of the damaged-settings error. `Leer`'s error is one clause that
// names the file, says what is wrong with it in brackets and how it is
// mended on any computer (by hand, or deleted and made again by «kobrel
// instalar»); it wraps an error of this kind whose text is kTextoDanados
// followed by what is wrong, in brackets.
extern const comun::Clase ErrDanados;
extern const char kTextoDanados[];
// What is wrong with damaged settings, as the error `danados` says it
// (without brackets); "" when it is not of that kind.
std::string PorQueDanados(const comun::Error& danados);

// The settings file: $KOBREL_AJUSTES when set and not empty, unchanged;
// otherwise "$HOME/Library/Application Support/Kobrel/ajustes.json".
comun::Resultado<std::string> Ruta();
// The settings file's folder, where the other state files live.
comun::Resultado<std::string> DirLocal();
// The backups folder "copias" beside the settings file.
comun::Resultado<std::string> Copias();

// Reads the settings. A missing file is an empty record. A text that is not
// a settings record gives an error that wraps ErrDanados; then, when
// `leidos` is given, it receives the keys that could still be read.
comun::Resultado<Ajustes> Leer(Ajustes* leidos = nullptr);
// As Leer, but damaged settings count as empty.
comun::Resultado<Ajustes> LeerOVacios();

// Replaces the file whole with `a`; on failure the old file stays as it was.
// Takes no lock: a change of some keys goes through Cambiar.
comun::Resultado<void> Guardar(const Ajustes& a);

// What Cambiar does with damaged settings: stop with Leer's error, or start
// from an empty record as LeerOVacios does.
enum class SiDanados { Fallar, Vaciar };
using Cambio = std::function<comun::Resultado<void>(Ajustes&)>;
// Reads the settings, lets `cambio` set its own keys and saves the record
// when it differs, all under the lock the file's header names; the lock is
// waited for (a writer holds it for a read and a rename, and a writer that
// dies lets it go). `cambio` failing saves nothing and gives its error; it
// runs under the lock, so it only changes the record. Gives the record as
// it now stands.
comun::Resultado<Ajustes> Cambiar(const Cambio& cambio, SiDanados danados = SiDanados::Fallar);
// Removes the file (a missing one is no failure) and then its folder when
// it is left empty.
comun::Resultado<void> Borrar();

// The file's bytes for `a` (what Guardar writes).
std::string Codificar(const Ajustes& a);
// The record that the file's bytes `texto` hold, as Leer decodes them (a
// leading byte-order mark skipped; the same error and `leidos`).
comun::Resultado<Ajustes> Decodificar(std::string_view texto, Ajustes* leidos = nullptr);

}  // namespace ajustes

#endif  // KOBREL_AJUSTES_AJUSTES_H_
