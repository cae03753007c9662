/*
 * Chooses a file by name from the walk of the folder. encontrar first looks at the root alone and,
 * when that yields nothing, sorts the whole walk and lets entre decide. Both routes keep the last
 * match at the root, so they agree only while both listings come in byte order.
 */
#include "carpeta/lista.h"

#include <algorithm>

#include "carpeta/carpeta.h"
#include "comun/formato.h"
#include "comun/unicode.h"

namespace carpeta {

std::string_view nombreDe(std::string_view ruta) {
  const auto barra = ruta.rfind('/');
  return barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
}

comun::Resultado<std::vector<std::string>> archivosOrdenados(const std::string& carpeta) {
  auto inv = inventariar(carpeta);
  if (!inv) return std::unexpected(inv.error());
  std::vector<std::string> lista = std::move(inv->archivos);
  std::sort(lista.begin(), lista.end());
  return lista;
}

comun::Resultado<std::string> entre(const std::vector<std::string>& lista, std::string_view nombre) {
  std::vector<const std::string*> candidatos;
  const std::string* enLaRaiz = nullptr;
  for (const std::string& ruta : lista) {
    if (!comun::unicode::IgualesSinCaso(nombreDe(ruta), nombre)) continue;
    candidatos.push_back(&ruta);
    // Each match at the root overwrites the one before: with Perfil.md and perfil.md the second is
    // kept, since P (0x50) sorts before p (0x70).
    if (ruta.find('/') == std::string::npos) enLaRaiz = &ruta;
  }
  if (enLaRaiz != nullptr) return *enLaRaiz;
  if (candidatos.size() == 1) return *candidatos.front();
  // No match is a success with an empty string, so a caller must test for it apart from the error.
  if (candidatos.empty()) return std::string();
  std::string rutas;
  for (const std::string* c : candidatos) {
    if (!rutas.empty()) rutas += ", ";
    rutas += *c;
  }
  return comun::Falla(comun::Formato("Hay %d %s (%s) y ninguno en la raíz: no sé cuál es el bueno.",
                                     static_cast<int>(candidatos.size()), std::string(nombre).c_str(),
                                     rutas.c_str()));
}

std::string enLaRaiz(const std::string& carpeta, std::string_view nombre) {
  auto raiz = archivosDeLaRaiz(carpeta);
  // The error is dropped here; encontrar meets it again in the full walk and returns it from
  // there.
  if (!raiz) return std::string();
  std::string elegido;
  for (std::string& n : *raiz) {
    if (comun::unicode::IgualesSinCaso(n, nombre)) elegido = std::move(n);
  }
  return elegido;
}

comun::Resultado<std::string> encontrar(const std::string& carpeta, std::string_view nombre) {
  // A copy at the root wins whatever lies below: the whole walk is needed
  // only when the root has none (or cannot be listed, to give its error).
  if (std::string r = enLaRaiz(carpeta, nombre); !r.empty()) return r;
  auto lista = archivosOrdenados(carpeta);
  if (!lista) return std::unexpected(lista.error());
  return entre(*lista, nombre);
}

}  // namespace carpeta
