// What the 11 pages of "Tus dispositivos" show: every element and text of
// each page in order, in one table, and the page assembled from it with what
// the pages know when they show it (the pending notice, the storage choice,
// the status, the words, the QR picture and the typed boxes). The busy texts
// and the notices of the pages are here too. Texts go out exactly as written.
//
// Thread safety: pure functions over constant tables.
#ifndef KOBREL_VENTANAS_TEXTOS_DE_DISPOSITIVOS_H_
#define KOBREL_VENTANAS_TEXTOS_DE_DISPOSITIVOS_H_

#include <string>
#include <string_view>
#include <vector>

#include "ventanas/dispositivos.h"
#include "ventanas/registros.h"

namespace ventanas {

// Busy texts of the background operations.
extern const std::string_view kActivando;
extern const std::string_view kUniendo;
extern const std::string_view kVolviendo;
extern const std::string_view kCambiando;

// Openings of the notices, followed by an error's text.
extern const std::string_view kNoPuedoLeer;          // the status could not be read
extern const std::string_view kNoSeHaPodido;         // an operation failed
extern const std::string_view kNoSeHanPodidoCopiar;  // the words could not be copied
// Stopping worked.
extern const std::string_view kYaNoSincroniza;

// What a page shows besides its fixed texts.
struct contenidoDePagina {
  // Its summary, the buttons of "activa", the default storage: a build without
  // one has none of the maker's services, and its pages promise none.
  EstadoDeDispositivos estado;
  std::string aviso;            // the pending notice, or empty
  bool otro = false;            // the address box in place of the default storage's line
  std::vector<std::string> palabras;
  std::string png;              // the QR picture; empty when it could not be made
  std::string almacen;          // the typed address
  std::string escritas;         // the typed words
};

// The elements of page `pagina`, top to bottom: the title, the notice (not on
// "dejar", "cambiar" and "empezar"), the page's own elements, and one
// "botones" element last, buttons without a label left out. A name that is
// not a page gives no elements.
std::vector<Elemento> elementosDe(std::string_view pagina, const contenidoDePagina& c);

// The box that takes the focus on `pagina`: "palabras" on "unirse" and
// "seguir", none elsewhere.
std::string focoDe(std::string_view pagina);

}  // namespace ventanas

#endif  // KOBREL_VENTANAS_TEXTOS_DE_DISPOSITIVOS_H_
