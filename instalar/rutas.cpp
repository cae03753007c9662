// The install folder, the installed copy, the state folder, the bundle root
// and the bundle's removal.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "ajustes/ajustes.h"
#include "comun/casa.h"
#include "comun/rutas.h"
#include "comun/unicode.h"
#include "instalar/instalar.h"
#include "instalar/interno.h"

namespace instalar {

namespace {

// Unset and empty both give "", so temporal falls back to /tmp in either case.
std::string Variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v ? v : "";
}

}  // namespace

comun::Resultado<std::string> casa() {
  return comun::Casa();
}

std::string temporal() {
  std::string t = Variable("TMPDIR");
  return t.empty() ? "/tmp" : t;
}

comun::Resultado<std::string> Dir() {
  auto h = casa();
  if (!h) return std::unexpected(h.error());
  return comun::rutas::Unir(*h, "Applications", "Kobrel.app", "Contents", "MacOS");
}

// Cleaning comes first, so "/a//b/" matches "/A/b".
bool mismaRuta(std::string_view a, std::string_view b) {
  return comun::unicode::IgualesSinCaso(comun::rutas::Limpiar(a), comun::rutas::Limpiar(b));
}

// Only the folder is compared, so kobrel.viejo in it counts as installed too. Without a home
// folder the answer is false.
bool Instalada(std::string_view programa) {
  auto dir = Dir();
  return dir && mismaRuta(comun::rutas::Dir(programa), *dir);
}

// The argument is not used; the settings' local folder decides, or the temporary one when that
// fails.
std::string DirDeEstado(std::string_view) {
  auto local = ajustes::DirLocal();
  return local ? *local : temporal();
}

// Climbs from the program folder: /x/Y.app/Contents/MacOS gives /x/Y.app. The names must match in
// exact letter case; otherwise the answer is "".
std::string raizDelPaquete(std::string_view carpeta) {
  if (comun::rutas::Base(carpeta) != "MacOS") return "";
  const std::string contents = comun::rutas::Dir(carpeta);
  if (comun::rutas::Base(contents) != "Contents") return "";
  std::string paquete = comun::rutas::Dir(contents);
  if (!paquete.ends_with(".app")) return "";
  return paquete;
}

comun::Resultado<void> BorrarAlSalir(std::string_view carpeta) {
  std::string objetivo = raizDelPaquete(carpeta);
  // Outside a bundle, only the given folder is removed.
  if (objetivo.empty()) objetivo = std::string(carpeta);
  std::error_code ec;
  std::filesystem::remove_all(objetivo, ec);
  // A target already gone counts as removed.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(comun::ErrorDeRuta("unlinkat", objetivo, ec.value()));
  }
  return {};
}

}  // namespace instalar
