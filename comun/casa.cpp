/*
 * Takes the home folder from HOME and, in the stricter form, also checks on disk that it is a
 * folder.
 */
#include "comun/casa.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace comun {

Resultado<std::string> Casa() {
  const char* casa = std::getenv("HOME");
  if (casa == nullptr || *casa == '\0') {
    return Falla("no sé cuál es tu carpeta de inicio: falta la variable HOME");
  }
  return std::string(casa);
}

Resultado<std::string> CasaQueHay() {
  auto casa = Casa();
  if (!casa) return casa;
  struct stat st;
  // stat follows symbolic links, so a HOME that links to a folder is accepted.
  if (::stat(casa->c_str(), &st) != 0) return Falla("tu carpeta de inicio, " + *casa + ", " + TextoDeErrno(errno));
  if (!S_ISDIR(st.st_mode)) return Falla("tu carpeta de inicio, " + *casa + ", no es una carpeta");
  return casa;
}

}  // namespace comun
