// The local-folder store: a vault kept in a folder ("carpeta:" addresses).
//
// Layout under Raiz:
//   <name>                the object's bytes, its "/" segments as sub-folders
//                         (folders 0755, files 0644: sealed, readable by
//                         whoever reads the store's folder; less as the
//                         umask says)
//   .subiendo-<random>    an object being written, in the object's folder
//                         (one a killed writer left goes with QuitarRestos)
//   .congelada            the freeze note, JSON
//   .mudada               the move note, JSON
// Both notes are compact JSON {"a":"<new vault ID>","hora":"<RFC 3339 UTC
// with nanoseconds>"}, written to "<note>.nueva" (0644) and renamed over the
// note. No object name begins with ".", so objects never meet the notes or
// the temporary files.
//
// Only making a vault makes its folder (Crear: activation, the new vault of
// a code change). Every other operation needs the folder there and answers
// ErrSinBoveda, with a sentence that names the store's folder, when it is
// not: a drive that is not connected leaves an empty mount point, which is
// never taken for an empty vault, nor written into.
//
// Everything below the vault's folder is reached one part at a time and
// never through a link. Traer reads only a regular file of at most
// kMaximoObjeto bytes, looked at before it is opened and opened without
// blocking; an entry that is not one (a pipe, a socket, a device, a link, a
// folder), is larger, cannot be read for a reason of its own, or has a name
// NombreValido refuses is a fault of that object alone (ErrDelObjeto). A
// listing goes no deeper than an object name goes (three parts), skips
// every name that begins with "." at any level, and lists every other entry
// it does not enter, whatever it is, so such entries reach the caller and
// are refused one by one: a link is never entered, nor a folder at the
// objects' own level, nor one that does not open. A folder to list from
// that is missing, is a link or cannot be opened lists nothing. Listings
// look at the context between entries; the other operations run to their
// end.
//
// Failures are worded by the object's name ("no he podido guardar
// cambios/<id>/<n> en el almacén: ..."), never by the temporary files the
// store places objects with.
//
// A vault is open, frozen for b (".congelada" with b younger than 24 hours,
// or with a time in the future: Poner refuses with ErrCongelada) or moved to
// b (".mudada" with b: every operation answers Mudada). Poner looks at both
// notes again once the object is placed, and answers as frozen or moved when
// one appeared meanwhile (the object then stays, and the writer tries again). An object becomes
// visible whole through a link of its finished temporary file, which never
// replaces an existing object, so of two writers of one name exactly one
// succeeds.
//
// Durability: a placed object is whole and visible at once, but reaches the
// disk with the next Asentar, which forces the files and folders written
// since the last one together; the notes are forced as they are written.
//
// Thread safety: no state in memory but the mark of objects not forced yet
// (atomic), and no lock; any number of threads and processes may use one
// folder.
#ifndef KOBREL_ALMACEN_CARPETA_H_
#define KOBREL_ALMACEN_CARPETA_H_

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "almacen/almacen.h"
#include "comun/descriptor.h"

namespace almacen {

// The content of the notes ".congelada" and ".mudada".
struct notaDeMudanza {
  std::string A;
  std::optional<comun::tiempo::Instante> Hora;  // absent: the zero time
};

class Carpeta : public Almacen, public Mudable {
 public:
  Carpeta() = default;
  explicit Carpeta(std::string raiz) : Raiz(std::move(raiz)) {}
  Carpeta(const Carpeta& otra) : Raiz(otra.Raiz) {}

  // The vault's folder: an absolute path.
  std::string Raiz;

  comun::Resultado<void> Carpetas(const comun::Contexto& ctx, std::string_view prefijo,
                                  std::vector<std::string>& carpetas) const override;
  comun::Resultado<void> Listar(const comun::Contexto& ctx, std::string_view prefijo, std::string_view despues,
                                std::vector<Objeto>& objetos) const override;
  comun::Resultado<void> Poner(const comun::Contexto& ctx, std::string_view nombre,
                               std::string_view datos) const override;
  comun::Resultado<std::string> Traer(const comun::Contexto& ctx, std::string_view nombre) const override;
  comun::Resultado<void> Congelar(const comun::Contexto& ctx, std::string_view a) const override;
  comun::Resultado<void> Mudar(const comun::Contexto& ctx, std::string_view a) const override;
  comun::Resultado<void> Asentar(const comun::Contexto& ctx) const override;
  // The temporary files ".subiendo-<random>" of the folder, regular files
  // last modified before `antes`; never through a link.
  void QuitarRestos(const comun::Contexto& ctx, std::string_view carpeta,
                    const comun::tiempo::Instante& antes) const override;

  // Makes the vault's folder inside the store's folder (Raiz's parent),
  // and the store's folder too when its own parent is there; a store folder
  // that is not there, nor its parent, is said so (a drive not connected),
  // and nothing is made. Only making a vault (activation, the new vault of a
  // code change) calls it: no other operation makes the folder.
  comun::Resultado<void> Crear() const;

  // Writes the object whether or not it exists.
  comun::Resultado<void> Reemplazar(const comun::Contexto& ctx, std::string_view nombre,
                                    std::string_view datos) const;

  std::string Avisos() const override;
  bool ListarSinCoste() const override { return true; }

 private:
  // The vault's folder, open; a missing one is ErrSinBoveda.
  comun::Resultado<comun::Descriptor> abrir() const;
  // `danada`, when given, is set when the note is there and damaged.
  comun::Resultado<std::optional<notaDeMudanza>> leerNota(int raiz, std::string_view archivo,
                                                          bool* danada = nullptr) const;
  // The move note, with a damaged one read as none and said in Avisos.
  comun::Resultado<std::optional<notaDeMudanza>> mudanzaLeida(int raiz) const;
  comun::Resultado<void> escribirNota(int raiz, std::string_view archivo, std::string_view a) const;
  comun::Resultado<void> mudada(int raiz) const;
  bool congelada(int raiz) const;
  comun::Resultado<void> escribir(int raiz, std::string_view nombre, std::string_view datos, bool reemplazar) const;
  comun::Resultado<void> raizValida() const;

  // Objects were placed since the last Asentar.
  mutable std::atomic<bool> porAsentar_{false};
  mutable std::mutex avisosMutex_;
  mutable std::string avisos_;  // guarded by avisosMutex_
};

// The note as stored, and read back (errors worded as comun/json_lector.h
// words a syntax error or a value of the wrong type).
std::string EscribirNotaDeMudanza(const notaDeMudanza& nota);
comun::Resultado<notaDeMudanza> LeerNotaDeMudanza(std::string_view texto);

}  // namespace almacen

#endif  // KOBREL_ALMACEN_CARPETA_H_
