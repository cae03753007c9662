// The local-folder store: a vault kept in a folder ("carpeta:" addresses).
//
// Layout under Raiz:
//   <name>                the object's bytes, its "/" segments as sub-folders
//                         (folders 0755, files 0600)
//   .subiendo-<random>    an object being written, in the object's folder
//   .congelada            the freeze note, JSON
//   .mudada               the move note, JSON
// Both notes are compact JSON {"a":"<new vault ID>","hora":"<RFC 3339 UTC
// with nanoseconds>"}, written to "<note>.nueva" (0644) and renamed over the
// note. No object name begins with ".", so objects never meet the notes or
// the temporary files.
//
// A vault is open, frozen for b (".congelada" with b younger than 24 hours,
// or with a time in the future: Poner refuses with ErrCongelada) or moved to
// b (".mudada" with b: every operation answers Mudada). Poner looks at both
// notes again once the object is placed, and answers as frozen or moved when
// one appeared meanwhile (the object then stays, and the writer tries again). An object becomes
// visible whole through a link of its finished temporary file, which never
// replaces an existing object, so of two writers of one name exactly one
// succeeds. The context is ignored: operations run to their end.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "almacen/almacen.h"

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

  // Writes the object whether or not it exists.
  comun::Resultado<void> Reemplazar(const comun::Contexto& ctx, std::string_view nombre,
                                    std::string_view datos) const;

 private:
  comun::Resultado<std::string> ruta(std::string_view nombre) const;
  comun::Resultado<std::optional<notaDeMudanza>> leerNota(std::string_view archivo) const;
  comun::Resultado<void> escribirNota(std::string_view archivo, std::string_view a) const;
  comun::Resultado<void> mudada() const;
  bool congelada() const;
  comun::Resultado<void> escribir(std::string_view nombre, std::string_view datos, bool reemplazar) const;
  comun::Resultado<void> raizValida() const;

  // Objects were placed since the last Asentar.
  mutable std::atomic<bool> porAsentar_{false};
};

// The note as stored, and read back (errors worded as comun/json_lector.h
// words a syntax error or a value of the wrong type).
std::string EscribirNotaDeMudanza(const notaDeMudanza& nota);
comun::Resultado<notaDeMudanza> LeerNotaDeMudanza(std::string_view texto);

}  // namespace almacen

#endif  // KOBREL_ALMACEN_CARPETA_H_
