// A small reader of Apple's XML property lists, enough for the LaunchServices
// preferences: dicts, arrays, booleans, and every other value as its text.
// No DTD is loaded and no entity beyond XML's own is expanded.
//
// Thread safety: values are plain data.
#ifndef KOBREL_INSTALAR_PLIST_H_
#define KOBREL_INSTALAR_PLIST_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/error.h"

namespace instalar {

struct Plist {
  // Made out of line: the members hold Plist itself, complete only there
  // (clang rejects the implicit ones over the incomplete pair).
  Plist();
  ~Plist();
  Plist(const Plist&);
  Plist(Plist&&) noexcept;
  Plist& operator=(const Plist&);
  Plist& operator=(Plist&&) noexcept;

  enum class Tipo { Texto, Booleano, Lista, Tabla };
  Tipo tipo = Tipo::Texto;
  std::string texto;     // string, integer, real, date, data: the character data
  bool booleano = false;  // true, false
  std::vector<Plist> lista;
  // A dict's entries in the order of their first key; a later value under a
  // key replaced the earlier one; a value before any key sits under "".
  std::vector<std::pair<std::string, Plist>> tabla;

  // The entry `clave` of a dict, or null (also when this is not a dict).
  const Plist* En(std::string_view clave) const;
};

// The value of the first element that is not "plist".
comun::Resultado<Plist> leerPlist(std::string_view xml);

}  // namespace instalar

#endif  // KOBREL_INSTALAR_PLIST_H_
