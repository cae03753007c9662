/*
 * Turns files of the memory folder into clean text and structured profiles, and fills prompt
 * templates. A profile read resolves a path first, loads it through leerTexto, which checks the
 * encoding, and ends in PerfilDeTexto, where comments go before the words are counted and the
 * unfilled state is judged. Componer relies on the same cleaning before it replaces placeholders.
 * Failures travel back as error values, but a general profile that does not exist is an ordinary
 * result with Falta set.
 */
#include "carpeta/perfiles.h"

#include <re2/re2.h>

#include "carpeta/archivo.h"
#include "carpeta/lista.h"
#include "carpeta/texto.h"
#include "comun/rutas.h"
#include "comun/unicode.h"

namespace carpeta {

const comun::Clase NoEsCliente{"carpeta.NoEsCliente"};

comun::Error ErrorNoEsCliente(std::string_view pedido) {
  std::string texto = "No hay ningún cliente «";
  texto += pedido;
  texto += "» en tu carpeta: un cliente es un archivo perfil-<nombre>.md.";
  return comun::Error(std::move(texto), &NoEsCliente);
}

namespace {

constexpr std::string_view kAbre = "<!--";
constexpr std::string_view kCierra = "-->";

// Every CR LF pair and every other CR become LF.
std::string SoloLF(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] != '\r') {
      salida += texto[i];
      continue;
    }
    salida += '\n';
    // The line end is already written, so the LF of a pair is skipped; without this a CR LF would
    // become two line ends.
    if (i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
  }
  return salida;
}

// The number of runs of characters between Unicode white space.
int ContarPalabras(std::string_view texto) {
  int n = 0;
  bool dentro = false;
  for (std::size_t i = 0; i < texto.size();) {
    bool espacio = comun::unicode::EsEspacio(comun::unicode::Decodificar(texto, i));
    if (!espacio && !dentro) ++n;
    dentro = !espacio;
  }
  return n;
}

bool EsLetraDeNombre(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

// A profile's text after the byte-order mark and the comments are gone.
comun::Resultado<Perfil> PerfilDeTexto(std::string_view texto, std::string ruta,
                                       std::string cliente) {
  // leerTexto keeps the mark, and U+FEFF is not white space, so the trimming in QuitarComentarios
  // would leave it at the front of the text.
  if (texto.starts_with("\xEF\xBB\xBF")) texto.remove_prefix(3);
  auto limpio = QuitarComentarios(texto);
  if (!limpio) return std::unexpected(limpio.error());
  Perfil p;
  p.Cliente = std::move(cliente);
  p.Ruta = std::move(ruta);
  p.Texto = std::move(*limpio);
  // Counted on p.Texto because limpio has already been moved from.
  p.Palabras = ContarPalabras(p.Texto);
  p.SinRellenar = sinRellenar(p.Texto);
  return p;
}

}  // namespace

comun::Resultado<std::string> leerTexto(const std::string& carpeta, const std::string& relativa) {
  auto datos = LeerDentro(carpeta, relativa);
  if (!datos) return std::unexpected(datos.error());
  if (!enUTF8(*datos).ok) {
    return comun::Falla(relativa + " no está en UTF-8: ábrelo y guárdalo como UTF-8.");
  }
  return std::move(*datos);
}

comun::Resultado<std::string> QuitarComentarios(std::string_view texto) {
  std::string unido = SoloLF(texto);
  std::string limpio;
  limpio.reserve(unido.size());
  std::string_view resto = unido;
  while (true) {
    std::size_t abre = resto.find(kAbre);
    if (abre == std::string_view::npos) {
      limpio += resto;
      break;
    }
    limpio += resto.substr(0, abre);
    // The search starts after the four opening characters, so "<!-->" does not close itself while
    // "<!---->" does. An inner "<!--" is plain comment text.
    std::size_t cierra = resto.find(kCierra, abre + kAbre.size());
    if (cierra == std::string_view::npos) {
      return comun::Falla("un comentario <!-- que no se cierra con -->");
    }
    resto.remove_prefix(cierra + kCierra.size());
  }
  // Needs at least three LFs, so a single blank line keeps its spaces. It runs after the comments
  // are gone because a comment alone on its line leaves a blank line behind.
  static const RE2 kBlancas(R"(\n[ \t]*\n(?:[ \t]*\n)+)");
  RE2::GlobalReplace(&limpio, kBlancas, "\n\n");
  return std::string(comun::unicode::Recortar(limpio));
}

comun::Resultado<std::string> Componer(std::string_view plantilla,
                                       const std::map<std::string, std::string>& valores) {
  // Cleaning comes first, so a placeholder inside a comment needs no value, and a "<!--" that
  // arrives in a value stays.
  auto limpia = QuitarComentarios(plantilla);
  if (!limpia) return std::unexpected(limpia.error());
  std::string_view t = *limpia;
  std::string salida;
  salida.reserve(t.size());
  std::size_t hecho = 0;  // t[0, hecho) is already in salida
  std::size_t i = t.find("{{");
  while (i != std::string_view::npos) {
    std::size_t fin = i + 2;
    while (fin < t.size() && EsLetraDeNombre(t[fin])) ++fin;
    if (fin == i + 2 || t.substr(fin, 2) != "}}") {
      // Moves on by one character, not two, so "{{{nombre}}}" fails at 0, matches at 1 and keeps
      // its outer braces.
      i = t.find("{{", i + 1);
      continue;
    }
    std::string nombre(t.substr(i + 2, fin - i - 2));
    auto valor = valores.find(nombre);
    if (valor == valores.end()) return comun::Falla("falta el valor de {{" + nombre + "}}");
    salida += t.substr(hecho, i - hecho);
    salida += valor->second;
    hecho = fin + 2;
    // Searches the template, not salida, so braces inside a value are never expanded.
    i = t.find("{{", hecho);
  }
  salida += t.substr(hecho);
  return salida;
}

comun::Resultado<Perfil> LeerPerfil(const std::string& carpeta) {
  auto ruta = encontrar(carpeta, "perfil.md");
  if (!ruta) return std::unexpected(ruta.error());
  if (ruta->empty()) return Perfil{.Falta = true};
  auto texto = leerTexto(carpeta, *ruta);
  if (!texto) return std::unexpected(texto.error());
  return PerfilDeTexto(*texto, *ruta, "");
}

comun::Resultado<Cliente> ElCliente(const std::string& carpeta, std::string_view nombre) {
  std::string slug = NombreDeCliente(nombre);
  if (!slug.empty()) {
    // A profile at the root whose name is the client's in lower case makes
    // the client, and is the copy chosen, whatever lies below.
    const std::string perfil = "perfil-" + slug + ".md";
    std::string enRaiz = enLaRaiz(carpeta, perfil);
    if (!enRaiz.empty() && comun::unicode::Minusculas(enRaiz) == perfil) {
      return Cliente{std::move(slug), std::move(enRaiz)};
    }
  }
  // Runs even when the slug is empty, so a folder that cannot be listed reports its own error
  // rather than NoEsCliente.
  auto clientes = Clientes(carpeta);
  if (!clientes) return std::unexpected(clientes.error());
  if (!slug.empty()) {
    for (Cliente& c : *clientes) {
      if (c.Nombre == slug) return std::move(c);
    }
  }
  return std::unexpected(ErrorNoEsCliente(nombre));
}

comun::Resultado<Perfil> LeerPerfilDe(const std::string& carpeta, std::string_view nombre) {
  auto cliente = ElCliente(carpeta, nombre);
  if (!cliente) return std::unexpected(cliente.error());
  auto texto = leerTexto(carpeta, cliente->Ruta);
  if (!texto) return std::unexpected(texto.error());
  auto perfil = PerfilDeTexto(*texto, cliente->Ruta, cliente->Nombre);
  if (!perfil) {
    // Only this error needs the path added: the encoding error from leerTexto already begins with
    // it.
    return std::unexpected(comun::Error::Envolver(
        cliente->Ruta + ": " + perfil.error().Texto(), perfil.error()));
  }
  return perfil;
}

}  // namespace carpeta
