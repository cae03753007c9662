// The look of everything the program draws: four dark palettes of 16 named
// colours, five fonts and the logo. Its single source is the program's own
// "aspecto.json" (marca/aspecto.json, held inside the executable):
//
//   {"que": free comment, ignored,
//    "de_serie": id of the default palette, "icono": id of the palette the logos use,
//    "paletas": [{"id", "nombre", "colores": {name: "#RRGGBB", ...}}, ...],
//    "letras": [{"archivo", "familia", "grosor", "nombre", "postscript", "licencia"}, ...]}
//
// Keys are matched exactly or without regard to letter case, and unknown ones
// skipped. The
// fonts and their licences are held too, as the folder "letras/", and so is
// the icon drawing herramientas/icono/kobrel.svg.
//
// The held files are part of the program: failing to read them is a fault of
// the build, and stops the program (Leer, Aspecto::Paleta).
//
// Thread safety: nothing is cached; every function may be called from any thread.
#ifndef KOBREL_MARCA_MARCA_H_
#define KOBREL_MARCA_MARCA_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "comun/error.h"

namespace marca {

struct Paleta {
  std::string ID;                             // "id": the value stored in the settings
  std::string Nombre;                         // "nombre": the name shown to the person
  std::map<std::string, std::string> Colores;  // "colores": name -> "#RRGGBB"
};

struct Letra {
  std::string Archivo;     // "archivo": the font file's name in letras/
  std::string Familia;     // "familia": the CSS font family
  int Grosor = 0;          // "grosor": the CSS font weight
  std::string Nombre;      // "nombre": the font's full name
  std::string PostScript;  // "postscript": the font's PostScript name
  std::string Licencia;    // "licencia": the licence text's name in letras/
};

struct Aspecto {
  std::string DeSerie;                // "de_serie"
  std::string Icono;                  // "icono"
  std::vector<marca::Paleta> Paletas;  // "paletas", in file order
  std::vector<marca::Letra> Letras;    // "letras", in file order

  // The palette `id`, or the default one when none has that id (the empty id
  // included). Stops the program when the default palette is missing too.
  const marca::Paleta& Paleta(std::string_view id) const;

  // What the app window's page folder gets (pagina.cpp): its "aspecto.css",
  // its "aspecto.json" and its "marca.svg" made from the icon drawing.
  std::string CSS() const;
  std::string PaletasJSON() const;
  comun::Resultado<std::string> SVGDeLaK(std::string_view icono) const;
};

// The held look, decoded afresh on every call. Stops the program with
// "marca: aspecto.json no se lee: ..." when it cannot be decoded.
Aspecto Leer();

// Decodes a look from `texto` (Leer's decoder).
comun::Resultado<Aspecto> Decodificar(std::string_view texto);

// The bytes of the held file letras/<nombre> (a font or a licence text).
comun::Resultado<std::string_view> ArchivoDeLetras(std::string_view nombre);

// The held icon drawing (herramientas/icono/kobrel.svg).
std::string_view Icono();

}  // namespace marca

#endif  // KOBREL_MARCA_MARCA_H_
