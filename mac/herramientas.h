// The macOS system programs the program runs as children, by their fixed
// paths. This is the one place that names them: on a machine without them
// (or in tests) the table points at stand-ins of the same names in a folder.
//
// Thread safety: `Usar` is called once at start-up, before any thread
// starts; after that the table is only read.
#ifndef KOBREL_MAC_HERRAMIENTAS_H_
#define KOBREL_MAC_HERRAMIENTAS_H_

#include <string>

namespace mac {

struct Herramientas {
  std::string launchctl;
  std::string open;
  std::string plutil;
  std::string ps;
  std::string osascript;
  std::string security;

  // The system's own: "/bin/launchctl", "/usr/bin/open", ...
  static Herramientas DelSistema();
  // Every program looked up by its name in `carpeta`; the system's when
  // `carpeta` is empty.
  static Herramientas En(const std::string& carpeta);
};

// The table the program uses: the system's unless `Usar` replaced it.
const Herramientas& Actuales();
void Usar(Herramientas h);

}  // namespace mac

#endif  // KOBREL_MAC_HERRAMIENTAS_H_
