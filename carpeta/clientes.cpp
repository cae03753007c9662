#include "carpeta/clientes.h"

#include <re2/re2.h>

#include <algorithm>

#include "carpeta/lista.h"
#include "comun/unicode.h"

namespace carpeta {

const re2::RE2& rePerfilDeCliente() {
  static const re2::RE2 re(R"(^perfil-([a-z0-9][a-z0-9-]*)\.md$)");
  return re;
}

std::string NombreDeCliente(std::string_view nombre) {
  const std::string descompuesto = comun::unicode::NFD(comun::unicode::Minusculas(nombre));
  std::string slug;
  bool separador = false;
  for (std::size_t i = 0; i < descompuesto.size();) {
    const char32_t c = comun::unicode::Decodificar(descompuesto, i);
    if (c >= 0x300 && c <= 0x36F) continue;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (separador && !slug.empty()) slug += '-';
      slug += static_cast<char>(c);
      separador = false;
    } else {
      separador = true;
    }
  }
  return slug;
}

std::vector<Cliente> clientesEntre(const std::vector<std::string>& lista) {
  std::vector<std::string> slugs;
  for (const std::string& ruta : lista) {
    std::string slug;
    if (re2::RE2::FullMatch(comun::unicode::Minusculas(nombreDe(ruta)), rePerfilDeCliente(), &slug)) {
      slugs.push_back(std::move(slug));
    }
  }
  std::sort(slugs.begin(), slugs.end());
  slugs.erase(std::unique(slugs.begin(), slugs.end()), slugs.end());
  std::vector<Cliente> clientes;
  for (std::string& slug : slugs) {
    auto ruta = entre(lista, "perfil-" + slug + ".md");
    if (ruta && !ruta->empty()) clientes.push_back(Cliente{std::move(slug), std::move(*ruta)});
  }
  return clientes;
}

comun::Resultado<std::vector<Cliente>> Clientes(const std::string& carpeta) {
  auto lista = archivosOrdenados(carpeta);
  if (!lista) return std::unexpected(lista.error());
  return clientesEntre(*lista);
}

}  // namespace carpeta
