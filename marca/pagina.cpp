// What the app window's page folder gets from the look: the style sheet, the
// palette list and the logo.
#include <re2/re2.h>

#include <string>

#include "comun/formato.h"
#include "comun/json_escritor.h"
#include "marca/marca.h"

namespace marca {

namespace {

// The K of "grande": its opening text up to the end of its d attribute, with
// the transform and the outline; and, inside that text only, its stroke width.
// Compiled at their first use, not at every start of the program.
const RE2& LetraK() {
  static const RE2 re(R"re(<path id="letra-k" transform="([^"]+)"[^>]*? d="([^"]+)")re");
  return re;
}
const RE2& Trazo() {
  static const RE2 re(R"re(stroke-width="([\d.]+)")re");
  return re;
}

// One block of custom properties: the colours in the byte order of their
// names as they stand (underscores included), then "_" written as "-".
void Bloque(std::string& css, std::string_view selector, const std::map<std::string, std::string>& colores) {
  css.append(selector).append(" {\n");
  for (const auto& [nombre, color] : colores) {
    std::string propiedad = nombre;
    for (char& c : propiedad) {
      if (c == '_') c = '-';
    }
    css.append("  --").append(propiedad).append(": ").append(color).append(";\n");
  }
  css.append("}\n");
}

}  // namespace

std::string Aspecto::CSS() const {
  std::string css = "/* Escrito por la app desde marca/aspecto.json: no se cambia aquí. */\n";
  for (const Letra& l : Letras) {
    css += "@font-face { font-family: " + comun::Citar(l.Familia) + "; font-weight: " + std::to_string(l.Grosor) +
           "; font-style: normal; font-display: swap; src: url(\"letras/" + l.Archivo +
           "\") format(\"truetype\"); }\n";
  }
  Bloque(css, ":root", Paleta(DeSerie).Colores);
  for (const marca::Paleta& p : Paletas) Bloque(css, ":root[data-aspecto=" + comun::Citar(p.ID) + "]", p.Colores);
  const marca::Paleta& icono = Paleta(Icono);
  auto color = [&](const char* nombre) {
    auto i = icono.Colores.find(nombre);
    return i == icono.Colores.end() ? std::string() : i->second;
  };
  Bloque(css, ":root", {{"icono_noche", color("noche")}, {"icono_acento", color("acento")}});
  return css;
}

std::string Aspecto::PaletasJSON() const {
  comun::json::Escritor e(comun::json::Formato{.sangria = " "});
  e.Objeto().Clave("deSerie").Texto(DeSerie).Clave("paletas").Lista();
  for (const marca::Paleta& p : Paletas) {
    e.Objeto().Clave("id").Texto(p.ID).Clave("nombre").Texto(p.Nombre).Clave("colores").Objeto();
    for (const auto& [nombre, color] : p.Colores) e.Clave(nombre).Texto(color);
    e.FinObjeto().FinObjeto();
  }
  e.FinLista().FinObjeto();
  std::string salida = e.Tomar();
  salida.push_back('\n');
  return salida;
}

comun::Resultado<std::string> Aspecto::SVGDeLaK(std::string_view icono) const {
  re2::StringPiece entrada(icono.data(), icono.size());
  re2::StringPiece grupos[3];
  if (!LetraK().Match(entrada, 0, entrada.size(), RE2::UNANCHORED, grupos, 3)) {
    return comun::Falla("herramientas/icono/kobrel.svg no tiene la K (#letra-k)");
  }
  std::string ancho;
  if (!RE2::PartialMatch(grupos[0], Trazo(), &ancho)) {
    return comun::Falla("la K de herramientas/icono/kobrel.svg no tiene su trazo (stroke-width)");
  }
  auto acento = Paleta(Icono).Colores.find("acento");
  const std::string color = acento == Paleta(Icono).Colores.end() ? std::string() : acento->second;
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="172 252 680 520"><path transform=")";
  svg.append(grupos[1].data(), grupos[1].size());
  svg += "\" fill=\"" + color + "\" stroke=\"" + color + "\" stroke-width=\"" + ancho +
         "\" stroke-linejoin=\"round\" d=\"";
  svg.append(grupos[2].data(), grupos[2].size());
  svg += "\"/></svg>\n";
  return svg;
}

}  // namespace marca
