// The keychain form: the code as a generic password of the login keychain,
// reached through the system's command-line tool.
//
// The item: service "Kobrel/boveda" (-s), account "Kobrel" (-a), label the
// service again (-l), a comment for the person (-j, when the tool takes it)
// and the hexadecimal text as the password (-w).
//
// Reading runs `security find-generic-password -s S -a A -w` with /dev/null
// as its input; exit status 44 means no item. Writing never puts the code in
// a program argument: it runs `security -i` and gives it one command line,
// "add-generic-password -U ...", on its standard input. A write counts only
// when the tool succeeds and the item reads back equal; a first try with the
// comment, a second without it. The hexadecimal code is cut out of whatever
// the tool printed before that becomes an error text.
//
// No time limit: a tool that never ends blocks its caller.
//
// Thread safety: holds only fixed texts; every call starts its own children.
#ifndef KOBREL_LLAVERO_LLAVERO_DARWIN_H_
#define KOBREL_LLAVERO_LLAVERO_DARWIN_H_

#include <string>
#include <string_view>

#include "llavero/llavero.h"

namespace llavero {

inline constexpr std::string_view kServicio = "Kobrel/boveda";
inline constexpr std::string_view kCuenta = "Kobrel";
// The item's comment, shown by the keychain's own app.
inline constexpr std::string_view kComentario =
    "El código de tu memoria en Kobrel: la llave con la que se cifra en el almacén. Si lo borras, este Mac "
    "deja de poder sincronizarla.";

// The tool's exit status for an item that does not exist.
inline constexpr int kNoEsta = 44;

class sistema : public Llavero {
 public:
  // `programa`: the tool's path (the system programs' table gives it).
  explicit sistema(std::string programa, std::string servicio = std::string(kServicio))
      : programa_(std::move(programa)), servicio_(std::move(servicio)) {}

  // Deletes the item; no item is no failure.
  comun::Resultado<void> Borrar() override;
  comun::Resultado<void> Guardar(const std::string& datos) override;
  comun::Resultado<std::string> Leer() override;

 private:
  // One try of a write; true when the tool succeeded and the item reads
  // back as `datos`. `salida` gets what the tool printed, code cut out.
  bool probar(const std::string& datos, bool conComentario, std::string& salida);

  std::string programa_;
  std::string servicio_;
};

// The command line of a write: "add-generic-password -U -s S -a A -l S
// [-j "comment"] -w HEX\n".
std::string lineaDeGuardar(std::string_view servicio, std::string_view hex, bool conComentario);

}  // namespace llavero

#endif  // KOBREL_LLAVERO_LLAVERO_DARWIN_H_
