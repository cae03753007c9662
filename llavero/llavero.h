// Where this computer keeps the vault code: the bytes from which every key of
// the person's encrypted memory is derived. The package stores and returns
// bytes only; what they mean (one 16-byte code, or 32 bytes while a code
// change is prepared) is the devices front end's business.
//
// Two forms. The keychain form (llavero_darwin.h) keeps a generic password
// in the login keychain through /usr/bin/security. The file form (Archivo)
// keeps the same text in a plain file, for tests and for instances of the
// program that run with their own settings file.
//
// Stored text, in both forms: the bytes as lower-case hexadecimal. The file
// holds that text and one "\n", mode 0600; it is replaced whole through a
// temporary file that is forced to the disk before the rename, so a crash
// leaves the old code or the new one, never an empty file.
//
// Thread safety: no lock and no state in memory; every call goes to the
// file or the keychain, from any thread or process.
#ifndef KOBREL_LLAVERO_LLAVERO_H_
#define KOBREL_LLAVERO_LLAVERO_H_

#include <memory>
#include <string>

#include "comun/error.h"

namespace llavero {

// Nothing is stored: "no hay ningún código guardado en este ordenador".
// Callers test it with Es.
extern const comun::Clase ErrNoHay;

class Llavero {
 public:
  virtual ~Llavero() = default;
  // Removes what is stored; nothing stored is no failure.
  virtual comun::Resultado<void> Borrar() = 0;
  // Stores `datos`, replacing what was there.
  virtual comun::Resultado<void> Guardar(const std::string& datos) = 0;
  // What is stored; ErrNoHay when nothing is.
  virtual comun::Resultado<std::string> Leer() = 0;
};

// The file form; `ruta` is the file's path.
class Archivo : public Llavero {
 public:
  explicit Archivo(std::string ruta) : ruta_(std::move(ruta)) {}

  comun::Resultado<void> Borrar() override;
  // Makes the folder (0755) when missing. File-system errors come unworded.
  comun::Resultado<void> Guardar(const std::string& datos) override;
  // Surrounding white space is ignored and either letter case is read; a
  // blank file is zero bytes. Text that is not hexadecimal is an error.
  comun::Resultado<std::string> Leer() override;

  const std::string& Ruta() const { return ruta_; }

 private:
  std::string ruta_;
};

// The form this process uses, chosen at each call:
//   1. KOBREL_LLAVERO set and not empty: the file form at that path;
//   2. else KOBREL_AJUSTES set and not empty: the file form at
//      "llavero-de-prueba.txt" in the folder of that settings file;
//   3. else the keychain form.
// The keychain form runs the "security" of the system programs' table
// (mac/herramientas.h).
std::unique_ptr<Llavero> DelSistema();

}  // namespace llavero

#endif  // KOBREL_LLAVERO_LLAVERO_H_
