/*
 * Handles slash-separated paths as text, with Limpiar as the common last step: Unir, Dir and Abs
 * build a raw path and let it settle the dots and slashes. Base and Ext only cut the view they are
 * given. The file system is asked for nothing but the working folder, in Abs.
 */
#include "comun/rutas.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace comun::rutas {

std::string Limpiar(std::string_view ruta) {
  if (ruta.empty()) return ".";
  const bool absoluta = ruta[0] == '/';
  std::vector<std::string_view> partes;
  std::size_t i = 0;
  while (i < ruta.size()) {
    std::size_t fin = ruta.find('/', i);
    if (fin == std::string_view::npos) fin = ruta.size();
    std::string_view parte = ruta.substr(i, fin - i);
    i = fin + 1;
    if (parte.empty() || parte == ".") continue;
    if (parte == "..") {
      // A kept ".." can't be cancelled by another: "a/../.." drops "a", then keeps the second
      // "..".
      if (!partes.empty() && partes.back() != "..") {
        partes.pop_back();
      } else if (!absoluta) {
        partes.push_back(parte);
      }
      continue;
    }
    partes.push_back(parte);
  }
  std::string salida = absoluta ? "/" : "";
  for (std::size_t k = 0; k < partes.size(); ++k) {
    if (k > 0) salida += '/';
    salida.append(partes[k]);
  }
  if (salida.empty()) return ".";
  return salida;
}

std::string Unir(std::initializer_list<std::string_view> partes) {
  std::string junto;
  bool alguna = false;
  for (std::string_view p : partes) {
    if (p.empty()) continue;
    if (alguna) junto += '/';
    junto.append(p);
    alguna = true;
  }
  // Limpiar would turn "" into ".", so joining nothing returns early.
  if (!alguna) return "";
  return Limpiar(junto);
}

std::string Base(std::string_view ruta) {
  if (ruta.empty()) return ".";
  while (ruta.size() > 0 && ruta.back() == '/') ruta.remove_suffix(1);
  if (ruta.empty()) return "/";
  const std::size_t corte = ruta.rfind('/');
  if (corte != std::string_view::npos) ruta.remove_prefix(corte + 1);
  return std::string(ruta);
}

std::string Dir(std::string_view ruta) {
  const std::size_t corte = ruta.rfind('/');
  // The slash stays on, so that "/b" gives "/" and not an empty text, which would clean to ".".
  const std::string_view dir = corte == std::string_view::npos ? std::string_view() : ruta.substr(0, corte + 1);
  return Limpiar(dir);
}

std::string Ext(std::string_view ruta) {
  for (std::size_t i = ruta.size(); i > 0; --i) {
    if (ruta[i - 1] == '/') break;
    if (ruta[i - 1] == '.') return std::string(ruta.substr(i - 1));
  }
  return "";
}

bool EsAbsoluta(std::string_view ruta) { return !ruta.empty() && ruta[0] == '/'; }

Resultado<std::string> Abs(std::string_view ruta) {
  if (EsAbsoluta(ruta)) return Limpiar(ruta);
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    // ERANGE means the buffer was too small; it doubles from 4096 bytes, and the last size tried
    // is 2 MiB.
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::unexpected(ErrorDeLlamada("getwd", errno));
    buf.resize(buf.size() * 2);
  }
  return Unir(std::string_view(buf.data()), ruta);
}

}  // namespace comun::rutas
