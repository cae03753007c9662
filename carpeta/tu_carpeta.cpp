/*
 * Rewrites an error's text by copying it piece by piece from one mention of the folder to the
 * next, and wraps the error only if some mention was changed.
 */
#include "carpeta/tu_carpeta.h"

namespace carpeta {

comun::Error EnTuCarpeta(const comun::Error& error, const std::string& carpeta) {
  std::string raiz = carpeta;
  while (raiz.size() > 1 && raiz.back() == '/') raiz.pop_back();
  // With "/" as the root, every slash in the text would match.
  if (raiz.empty() || raiz == "/") return error;
  const std::string& texto = error.Texto();
  std::string t;
  std::size_t i = 0;
  bool cambiado = false;
  for (std::size_t k; (k = texto.find(raiz, i)) != std::string::npos;) {
    const std::size_t fin = k + raiz.size();
    // The next character decides: with root "/a/Kobrel", "/a/Kobrel/perfil.md" becomes
    // "perfil.md", while "/a/Kobrel2" stays whole.
    const char sigue = fin < texto.size() ? texto[fin] : '\0';
    t.append(texto, i, k - i);
    if (sigue == '/') {
      i = fin + 1;  // a path inside: relative
      cambiado = true;
    } else if (sigue == '\0' || sigue == ':' || sigue == ' ' || sigue == ',' || sigue == '.' || sigue == ')') {
      t += "tu carpeta";
      i = fin;
      cambiado = true;
    } else {
      t.append(texto, k, raiz.size());  // another folder that starts the same
      i = fin;
    }
  }
  if (!cambiado) return error;
  t.append(texto, i, std::string::npos);
  return comun::Error::Envolver(std::move(t), error);
}

}  // namespace carpeta
