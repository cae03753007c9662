/*
 * Builds the contents of the devices pages from constant tables. Each page is a row of kPaginas
 * that points to its pieces and buttons; elementosDe finds the row by name, keeps the pieces that
 * suit the person and the build, fills them with the live values of contenidoDePagina and puts the
 * buttons at the end. Two conditions run through it: c.otro, for an address of one's own, and
 * whether c.estado.DeSiempre is empty, which tells the kind of build. Nothing is kept between
 * calls, so a page is rebuilt whole from its arguments.
 */
#include "ventanas/textos_de_dispositivos.h"

#include <span>

namespace ventanas {

// A const at namespace scope is private to its file by default; the extern declarations in the
// included header are what let other files link to these.
const std::string_view kActivando = "Activando…";
const std::string_view kUniendo = "Uniendo…";
const std::string_view kVolviendo = "Volviendo a tu memoria…";
const std::string_view kCambiando = "Cambiando el código…";

// The openings end in a colon and a space, so an error's text can be joined on directly.
const std::string_view kNoPuedoLeer = "No puedo leer cómo está la sincronización: ";
const std::string_view kNoSeHaPodido = "No se ha podido: ";
const std::string_view kNoSeHanPodidoCopiar = "No se han podido copiar: ";
const std::string_view kYaNoSincroniza = "Este dispositivo ya no sincroniza.";

namespace {

// Tells elementosDe where a piece's content comes from: titulo and texto use the piece's own text,
// the rest read contenidoDePagina. A new value needs a case in that switch, or its pieces yield
// nothing.
enum class Forma {
  titulo,
  aviso,         // the pending notice, when there is one
  texto,
  resumen,       // the status's summary and three line feeds
  palabras,      // the words the page's operation returned
  qr,            // the QR picture, when it could be made
  cajaAlmacen,   // the typed address, one line
  cajaPalabras,  // the typed words, three lines, large
};

// Which person a piece is for: everyone, or only with (or without) an
// address of their own.
enum class Cuando { siempre, sinOtro, conOtro };

// Which build a piece is for: any, or only one with (or without) the maker's
// services, told by its default storage. Only such a build has the phone app
// that reads the QR.
enum class Compilacion { cualquiera, delFabricante, propia };

// The defaults make a bare {Forma::aviso} apply to everyone on any build. texto is read for titulo
// and texto pieces alone, so the address boxes pass {} there just to reach cuando.
struct Pieza {
  Forma forma;
  std::string_view texto = {};
  Cuando cuando = Cuando::siempre;
  Compilacion compilacion = Compilacion::cualquiera;
};

struct BotonFijo {
  std::string_view id;
  std::string_view texto;
};

// Holds views, not copies: the spans must point at arrays with static storage, as the constexpr
// ones below do.
struct Pagina {
  std::string_view nombre;
  std::span<const Pieza> piezas;
  std::span<const BotonFijo> botones;  // none on "activa": it takes them from the status
  bool eleccion = false;               // the storage choice comes after the buttons
  bool foco = false;                   // the words box takes the focus
};

constexpr std::string_view kTuMemoria = "Tu memoria en otros dispositivos";

// What a build without the maker's phone app says of the QR.
constexpr std::string_view kQRSinApp =
    "Este QR lleva lo mismo que las palabras, para otro dispositivo que sepa leerlo. Esta compilación de Kobrel no "
    "tiene app para el móvil. Que nadie más vea esta pantalla: con estas palabras se abre tu memoria.";

// What a build without a store of its own asks for before its address box.
constexpr std::string_view kDireccionSinAlmacen =
    "Esta compilación de Kobrel no tiene un almacén propio: escribe la dirección de uno compatible con S3 "
    "(https://…) o la de una carpeta de este ordenador (carpeta:/ruta/absoluta).";

// With c.otro false and a default storage, this gives the title, any pending notice, the
// introduction and the line naming that storage. With c.otro true, that line gives way to the
// address label and box, preceded on a propia build by the text on what to type.
constexpr Pieza kInicio[] = {
    {Forma::titulo, kTuMemoria},
    {Forma::aviso},
    {Forma::texto, "Kobrel puede tener tu carpeta igual en todos tus dispositivos. Viaja cifrada: el almacén guarda bytes que no puede leer, y la llave no sale nunca de tus dispositivos."},
    {Forma::texto, "Va al almacén de Torvanek, en la Unión Europea.", Cuando::sinOtro},
    {Forma::texto, kDireccionSinAlmacen, Cuando::conOtro, Compilacion::propia},
    {Forma::texto, "Dirección del almacén:", Cuando::conOtro},
    {Forma::cajaAlmacen, {}, Cuando::conOtro},
};
// Because this page has eleccion set, elementosDe may append the storage choice after these two.
constexpr BotonFijo kBotonesInicio[] = {{"activar", "Activar en este dispositivo"}, {"ya-la-uso", "Ya la uso en otro dispositivo"}};

constexpr Pieza kActiva[] = {
    {Forma::titulo, "Tu memoria en otros dispositivos"},
    {Forma::aviso},
    {Forma::resumen},
};
// The buttons of "activa", by the status: the vault was moved by another
// device; a code change is under way here; otherwise.
constexpr BotonFijo kBotonesMudada[] = {{"seguir", "Escribir las palabras nuevas"}, {"empezar", "Empezar con otro código"}, {"dejar", "Dejar de sincronizar"}};
// While a change is under way, adding a device, stopping and starting another change are not
// offered.
constexpr BotonFijo kBotonesCambiando[] = {{"seguir-el-cambio", "Seguir con el cambio"}};
constexpr BotonFijo kBotonesActiva[] = {{"anadir", "Añadir otro dispositivo"}, {"dejar", "Dejar de sincronizar"}, {"cambiar", "Cambiar el código"}};

// The address box is the same piece as on kInicio, filled from c.almacen with the same ID, so an
// address typed there can show here again.
constexpr Pieza kCodigo[] = {
    {Forma::titulo, "Tu código"},
    {Forma::aviso},
    {Forma::texto, "Estas 12 palabras son la llave de tu memoria. Guárdalas en papel o en tu gestor de contraseñas. Si pierdes todos tus dispositivos, son la única forma de recuperarla: sin ellas, nadie puede, tampoco Torvanek."},
    {Forma::palabras},
    {Forma::texto, "Las necesitarás también para añadir otro ordenador."},
    // The address goes beside the button that activates with it.
    {Forma::texto, kDireccionSinAlmacen, Cuando::conOtro, Compilacion::propia},
    {Forma::texto, "Dirección del almacén:", Cuando::conOtro},
    {Forma::cajaAlmacen, {}, Cuando::conOtro},
};
constexpr BotonFijo kBotonesCodigo[] = {{"confirmar", "Ya las he guardado: activar"}, {"copiar", "Copiar las palabras"}, {"volver", "Volver"}};

constexpr Pieza kUnirse[] = {
    {Forma::titulo, "Unir este dispositivo a tu memoria"},
    {Forma::aviso},
    {Forma::texto, "Escribe las 12 palabras de tu código, en su orden. Basta con las cuatro primeras letras de cada una, y dan igual las tildes."},
    {Forma::cajaPalabras},
    {Forma::texto, "Con el almacén de Torvanek. Si en el otro dispositivo usas otro, «Usar otro almacén».", Cuando::sinOtro},
    {Forma::texto, kDireccionSinAlmacen, Cuando::conOtro, Compilacion::propia},
    {Forma::texto, "Dirección del almacén, la misma que en el otro dispositivo:", Cuando::conOtro},
    {Forma::cajaAlmacen, {}, Cuando::conOtro},
    {Forma::texto, "Lo que ya haya en la carpeta de este dispositivo se suma a tu memoria. Si algo choca, manda lo que ya había, y lo de aquí se guarda en la carpeta conflictos."},
};
constexpr BotonFijo kBotonesUnirse[] = {{"unirme", "Unirme"}, {"volver", "Volver"}};

// There is no aviso piece, so a notice passed in c.aviso does not show here; kCambiar and kEmpezar
// are alike in this.
constexpr Pieza kDejar[] = {
    {Forma::titulo, "Dejar de sincronizar"},
    {Forma::texto, "Este dispositivo dejará de sincronizar. Tu carpeta se queda como está, y en los otros dispositivos no cambia nada. Para volver, tendrás que unirlo otra vez con tus 12 palabras."},
};
constexpr BotonFijo kBotonesDejar[] = {{"confirmar-dejar", "Dejar de sincronizar"}, {"volver", "Volver"}};

// The last two pieces exclude one another: a build counts as either delFabricante or propia, so
// exactly one of the two texts shows.
constexpr Pieza kAnadir[] = {
    {Forma::titulo, "Añadir otro dispositivo"},
    {Forma::aviso},
    {Forma::texto, "En el otro ordenador, instala Kobrel y, en su ventana, pulsa «Ya la uso en otro dispositivo»: está en el paso «Guarda tu código» o en «Tus dispositivos». Después escribe estas palabras, en su orden."},
    {Forma::palabras},
    {Forma::qr},
    {Forma::texto, "En un Android, abre la app de Kobrel y lee este QR, que lleva lo mismo. Está en pruebas en Google Play, y el enlace para instalarla te lo manda Torvanek. En el iPhone todavía no hay app. Que nadie más vea esta pantalla: con estas palabras se abre tu memoria.", Cuando::siempre, Compilacion::delFabricante},
    {Forma::texto, kQRSinApp, Cuando::siempre, Compilacion::propia},
};
constexpr BotonFijo kBotonesAnadir[] = {{"copiar", "Copiar las palabras"}, {"volver", "Volver"}};

// The second paragraph exists twice, differing in the mention of the phone's QR. A change to the
// rest of its wording has to be made in both.
constexpr Pieza kCambiar[] = {
    {Forma::titulo, "Cambiar el código"},
    {Forma::texto, "Si has perdido un dispositivo, te lo han robado o alguien ha visto tus 12 palabras, cambia el código de tu memoria. Pasa a una bóveda nueva, con 12 palabras nuevas" "; la de ahora se borra del almacén."},
    {Forma::texto, "Tus otros dispositivos dejan de sincronizar hasta que escribas en ellos las palabras nuevas (en el móvil, el QR nuevo): el que no las tenga se queda fuera. Lo que ya tenía sigue en él, y lo protegen su contraseña y el cifrado de su disco. Si tienes ese dispositivo a mano, basta con «Dejar de sincronizar» en él.", Cuando::siempre, Compilacion::delFabricante},
    {Forma::texto, "Tus otros dispositivos dejan de sincronizar hasta que escribas en ellos las palabras nuevas: el que no las tenga se queda fuera. Lo que ya tenía sigue en él, y lo protegen su contraseña y el cifrado de su disco. Si tienes ese dispositivo a mano, basta con «Dejar de sincronizar» en él.", Cuando::siempre, Compilacion::propia},
};
constexpr BotonFijo kBotonesCambiar[] = {{"ver-nuevas", "Ver las palabras nuevas"}, {"volver", "Volver"}};

constexpr Pieza kNuevas[] = {
    {Forma::titulo, "Tu código nuevo"},
    {Forma::aviso},
    {Forma::texto, "Estas son las 12 palabras nuevas de tu memoria. Guárdalas en papel o en tu gestor de contraseñas, en lugar de las de antes, que dejarán de abrir nada. Las necesitarás en cada uno de tus otros dispositivos."},
    {Forma::palabras},
};
// Copying and going back have ids of their own here, although their labels are those of other
// pages, so the id alone tells which is meant.
constexpr BotonFijo kBotonesNuevas[] = {{"confirmar-cambio", "Ya las he guardado: cambiar el código"}, {"copiar-nuevas", "Copiar las palabras"}, {"volver-del-cambio", "Volver"}};

constexpr Pieza kCambiado[] = {
    {Forma::titulo, "Código cambiado"},
    {Forma::aviso},
    {Forma::texto, "En cada dispositivo que siga siendo tuyo, abre «Tus dispositivos» y pulsa «Escribir las palabras nuevas»:"},
    {Forma::palabras},
    {Forma::qr},
    {Forma::texto, "En tu Android, abre la app de Kobrel y lee este QR. Que nadie más vea esta pantalla: con estas palabras se abre tu memoria.", Cuando::siempre, Compilacion::delFabricante},
    {Forma::texto, kQRSinApp, Cuando::siempre, Compilacion::propia},
};
constexpr BotonFijo kBotonesCambiado[] = {{"copiar", "Copiar las palabras"}, {"volver", "Volver"}};

// Unlike kUnirse, this page has no address pieces and no storage choice, so c.otro changes nothing
// on it.
constexpr Pieza kSeguir[] = {
    {Forma::titulo, "Escribir las palabras nuevas"},
    {Forma::aviso},
    {Forma::texto, "Escribe las 12 palabras que salieron al cambiar el código en tu otro dispositivo, en su orden. Basta con las cuatro primeras letras de cada una, y dan igual las tildes. Este dispositivo sigue donde estaba: lo que hayas escrito en él mientras tanto se sube."},
    {Forma::cajaPalabras},
};
constexpr BotonFijo kBotonesSeguir[] = {{"confirmar-seguir", "Seguir con ellas"}, {"volver", "Volver"}};

constexpr Pieza kEmpezar[] = {
    {Forma::titulo, "Empezar con otro código"},
    {Forma::texto, "Si no tienes las palabras nuevas, este dispositivo puede empezar con otro código, con otra bóveda y con la carpeta que tiene."},
};
constexpr BotonFijo kBotonesEmpezar[] = {{"confirmar-empezar", "Empezar con otro código"}, {"volver", "Volver"}};

// The storage choice, the third button of "inicio" and "unirse".
constexpr BotonFijo kDeSiempre = {"de-siempre", "Usar el de Torvanek"};
// Offered while c.otro is false, and kDeSiempre while it is true: the button names the storage one
// would switch to.
constexpr BotonFijo kOtroAlmacen = {"otro-almacen", "Usar otro almacén"};

// The names are the keys callers pass. "activa" is also compared literally in elementosDe, so
// renaming it here alone would leave that page without buttons. A page with foco set must contain
// a cajaPalabras piece, since focoDe answers with that box's ID.
constexpr Pagina kPaginas[] = {
    {"inicio", kInicio, kBotonesInicio, /*eleccion=*/true},
    {"activa", kActiva, {}},
    {"codigo", kCodigo, kBotonesCodigo},
    {"unirse", kUnirse, kBotonesUnirse, /*eleccion=*/true, /*foco=*/true},
    {"dejar", kDejar, kBotonesDejar},
    {"anadir", kAnadir, kBotonesAnadir},
    {"cambiar", kCambiar, kBotonesCambiar},
    {"nuevas", kNuevas, kBotonesNuevas},
    {"cambiado", kCambiado, kBotonesCambiado},
    {"seguir", kSeguir, kBotonesSeguir, /*eleccion=*/false, /*foco=*/true},
    {"empezar", kEmpezar, kBotonesEmpezar},
};

// Names must match exactly, case included. The pointer leads into the constant table, so it stays
// valid and the caller has nothing to free.
const Pagina* buscar(std::string_view nombre) {
  for (const Pagina& p : kPaginas) {
    if (p.nombre == nombre) return &p;
  }
  return nullptr;
}

// The order matters: a non-empty Mudada wins even when Cambiando is set as well.
std::span<const BotonFijo> botonesDeActiva(const EstadoDeDispositivos& e) {
  if (!e.Mudada.empty()) return kBotonesMudada;
  if (e.Cambiando) return kBotonesCambiando;
  return kBotonesActiva;
}

void anadirBoton(std::vector<Boton>& botones, const BotonFijo& b) {
  if (!b.texto.empty()) botones.push_back({std::string(b.id), std::string(b.texto)});
}

// Whether piece `pz` shows for this person and this build.
bool sale(const Pieza& pz, const contenidoDePagina& c) {
  // Drops the piece when the person's case is the opposite of the one it asks for; siempre matches
  // neither half.
  if ((pz.cuando == Cuando::sinOtro && c.otro) || (pz.cuando == Cuando::conOtro && !c.otro)) return false;
  const bool delFabricante = !c.estado.DeSiempre.empty();
  // Compares two yes-or-no answers. For a propia piece the left side is false, so it shows when
  // delFabricante is false too; a delFabricante piece gives true and needs true.
  return pz.compilacion == Compilacion::cualquiera || (pz.compilacion == Compilacion::delFabricante) == delFabricante;
}

}  // namespace

// Pieces come out in table order. An empty notice or QR picture leaves no element behind, while
// the words and the boxes go out even when they are empty.
std::vector<Elemento> elementosDe(std::string_view nombre, const contenidoDePagina& c) {
  const Pagina* p = buscar(nombre);
  if (p == nullptr) return {};
  std::vector<Elemento> els;
  for (const Pieza& pz : p->piezas) {
    if (!sale(pz, c)) continue;
    // There is no default case, so a compiler that checks switches over enums can point out a
    // Forma without one.
    switch (pz.forma) {
      case Forma::titulo:
        els.push_back({.Tipo = "titulo", .Texto = std::string(pz.texto)});
        break;
      case Forma::aviso:
        if (!c.aviso.empty()) els.push_back({.Tipo = "texto", .Texto = c.aviso});
        break;
      case Forma::texto:
        els.push_back({.Tipo = "texto", .Texto = std::string(pz.texto)});
        break;
      case Forma::resumen:
        // An empty summary still gives an element, holding the three line feeds. The Resumen mark
        // tells it apart from the page's other texts.
        els.push_back({.Tipo = "texto", .Texto = c.estado.Resumen + "\n\n\n", .Resumen = true});
        break;
      case Forma::palabras:
        els.push_back({.Tipo = "palabras", .Palabras = c.palabras});
        break;
      case Forma::qr:
        if (!c.png.empty()) els.push_back({.Tipo = "qr", .PNG = c.png});
        break;
      case Forma::cajaAlmacen:
        // What was typed goes back into the box, so rebuilding the page does not lose it.
        els.push_back({.Tipo = "caja", .Texto = c.almacen, .ID = "almacen", .Lineas = 1});
        break;
      case Forma::cajaPalabras:
        // This ID must stay equal to the string focoDe returns.
        els.push_back({.Tipo = "caja", .Texto = c.escritas, .ID = "palabras", .Lineas = 3, .Grande = true});
        break;
    }
  }
  Elemento botones{.Tipo = "botones"};
  // The row of "activa" has an empty span, so its buttons come from the status. Both branches give
  // spans over static arrays, which outlive the loop.
  for (const BotonFijo& b : nombre == "activa" ? botonesDeActiva(c.estado) : p->botones) anadirBoton(botones.Botones, b);
  // On "unirse" with a default storage and c.otro true, the ids are unirme, volver, de-siempre.
  // Without a default storage the third is missing, as there is nothing to switch back to.
  if (p->eleccion && !c.estado.DeSiempre.empty()) anadirBoton(botones.Botones, c.otro ? kDeSiempre : kOtroAlmacen);
  els.push_back(std::move(botones));
  return els;
}

std::string focoDe(std::string_view nombre) {
  const Pagina* p = buscar(nombre);
  // An unknown page gives an empty string, the same as a page without foco.
  return p != nullptr && p->foco ? "palabras" : "";
}

}  // namespace ventanas
