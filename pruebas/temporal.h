// Scratch folders of the tests. Every test program runs with a folder of its
// own as TMPDIR, and a home of its own inside it (pruebas/principal.cpp;
// pruebas/temporal.sh for the tests that are scripts), removed when it ends,
// so a folder made here goes away with it even when the test that made it
// fails.
//
// A test that runs again as the user nobody (pruebas/otra_vez.h) works in a
// folder under Alcanzable(): TMPDIR itself when every folder on its way lets
// others pass, as /tmp does; otherwise (TMPDIR under a folder only its owner
// may enter, as a per-user temporary folder is) a folder of the program's
// own under /tmp that others may pass through but not list.
//
// Thread safety: Carpeta, CarpetaEn and Alcanzable may be called from any
// thread; the prefix of the own folder and the sweep are for the single
// thread of a program's start and end.
#ifndef KOBREL_PRUEBAS_TEMPORAL_H_
#define KOBREL_PRUEBAS_TEMPORAL_H_

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>
#include <string_view>

namespace pruebas {

// Folders named "kobrel-pruebas.<pid>-XXXXXX" belong to the test program
// <pid>; once that process is gone, the next test program removes them.
inline constexpr std::string_view kPrefijoPropio = "kobrel-pruebas.";

// The folder every user can pass into, where a program makes its reachable
// folder when TMPDIR is not one.
inline constexpr const char* kTemporalDeTodos = "/tmp";

// The deepest a program's scratch folder may lie. A program that makes a
// Unix socket under TMPDIR needs the socket's whole path within the 107
// bytes its address holds (chromium makes
// "<TMPDIR>/org.chromium.Chromium.XXXXXX/SingletonSocket", 45 more), so a
// folder that would lie deeper, under a deep TMPDIR or inside the run's own
// folder (scripts/probar.sh), is made in /tmp instead.
inline constexpr std::size_t kHondoMaximo = 60;

// TMPDIR, or "/tmp" when it is unset or empty.
inline std::string BaseTemporal() {
  const char* t = ::getenv("TMPDIR");
  return t != nullptr && *t != '\0' ? t : "/tmp";
}

// A new folder "<base>/<prefijo>-XXXXXX" with mode 0700, or "" when it
// cannot be made.
inline std::string CarpetaEn(const std::string& base, std::string_view prefijo) {
  std::string plantilla = base + "/" + std::string(prefijo) + "-XXXXXX";
  return ::mkdtemp(plantilla.data()) != nullptr ? plantilla : std::string();
}

// A new folder "<TMPDIR>/<prefijo>-XXXXXX" with mode 0700, or "" when it
// cannot be made.
inline std::string Carpeta(std::string_view prefijo) { return CarpetaEn(BaseTemporal(), prefijo); }

// Where a program makes its scratch folder "<prefijo>-XXXXXX": `base`, or
// /tmp when the folder would lie deeper than kHondoMaximo there.
inline std::string BaseDeLaPropia(const std::string& base, std::string_view prefijo) {
  return base.size() + 1 + prefijo.size() + 7 > kHondoMaximo ? kTemporalDeTodos : base;
}

// Whether a user who is neither the owner nor in the group may pass through
// every folder from the root to `ruta`, and into `ruta`.
inline bool OtrosPasan(const std::string& ruta) {
  char real[PATH_MAX];
  if (::realpath(ruta.c_str(), real) == nullptr) return false;
  std::string camino = real;
  for (;;) {
    struct stat st {};
    if (::stat(camino.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0) return false;
    if (camino == "/") return true;
    const std::size_t barra = camino.rfind('/');
    camino = barra == 0 ? "/" : camino.substr(0, barra);
  }
}

// The reachable folder this program made under /tmp ("" when it made none),
// which pruebas/principal.cpp removes at the end.
inline std::string& AlcanzablePropia() {
  static std::string propia;
  return propia;
}

// A folder under which the user nobody reaches what a test makes (see
// above); "" when there is none.
inline std::string Alcanzable() {
  static std::mutex cerrojo;
  const std::lock_guard<std::mutex> con(cerrojo);
  const std::string base = BaseTemporal();
  if (OtrosPasan(base)) return base;
  std::string& propia = AlcanzablePropia();
  if (propia.empty() && OtrosPasan(kTemporalDeTodos)) {
    const std::string hecha =
        CarpetaEn(kTemporalDeTodos, std::string(kPrefijoPropio) + std::to_string(::getpid()));
    // Others may pass through it, not list it: only who knows a name inside reaches it.
    if (!hecha.empty() && ::chmod(hecha.c_str(), 0711) == 0) propia = hecha;
  }
  return propia;
}

}  // namespace pruebas

#endif  // KOBREL_PRUEBAS_TEMPORAL_H_
