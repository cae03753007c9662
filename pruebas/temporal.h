// Scratch folders of the tests. Every test program runs with a folder of its
// own as TMPDIR (pruebas/principal.cpp; pruebas/temporal.sh for the tests
// that are scripts), removed when it ends, so a folder made here goes away
// with it even when the test that made it fails.
//
// Thread safety: Carpeta may be called from any thread; the prefix of the
// own folder and the sweep are for the single thread of a program's start.
#ifndef KOBREL_PRUEBAS_TEMPORAL_H_
#define KOBREL_PRUEBAS_TEMPORAL_H_

#include <stdlib.h>

#include <string>
#include <string_view>

namespace pruebas {

// Folders named "kobrel-pruebas.<pid>-XXXXXX" belong to the test program
// <pid>; once that process is gone, the next test program removes them.
inline constexpr std::string_view kPrefijoPropio = "kobrel-pruebas.";

// TMPDIR, or "/tmp" when it is unset or empty.
inline std::string BaseTemporal() {
  const char* t = ::getenv("TMPDIR");
  return t != nullptr && *t != '\0' ? t : "/tmp";
}

// A new folder "<TMPDIR>/<prefijo>-XXXXXX" with mode 0700, or "" when it
// cannot be made.
inline std::string Carpeta(std::string_view prefijo) {
  std::string plantilla = BaseTemporal() + "/" + std::string(prefijo) + "-XXXXXX";
  return ::mkdtemp(plantilla.data()) != nullptr ? plantilla : std::string();
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_TEMPORAL_H_
