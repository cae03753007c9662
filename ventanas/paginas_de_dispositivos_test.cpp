#include "ventanas/paginas_de_dispositivos.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "ventanas/guion.h"
#include "ventanas/paginas.h"
#include "ventanas/textos_de_dispositivos.h"

namespace ventanas {
namespace {

using Palabras12 = Dispositivos::Palabras12;

const comun::Clase kPerdido{"Este ordenador ha perdido el código de tu memoria.", "CodigoPerdido"};
const comun::Clase kOtraClase{"otra"};
constexpr char kDeSiempre[] = "https://almacen.torvanek.eu";

// One element as a line: its kind and what it shows.
std::string linea(const Elemento& e) {
  std::string t = e.Tipo;
  if (e.Tipo == "botones") {
    for (const Boton& b : e.Botones) t += (t.size() == 7 ? " " : "|") + b.ID + "=" + b.Texto;
    return t;
  }
  if (e.Tipo == "caja") {
    t += " " + e.ID + " " + std::to_string(e.Lineas) + (e.Grande ? " grande" : "") + " =" + e.Texto;
    return t;
  }
  if (e.Tipo == "palabras") {
    for (const std::string& p : e.Palabras) t += " " + p;
    return t;
  }
  if (e.Tipo == "qr") return t + " " + e.PNG;
  return t + (e.Resumen ? " (resumen) " : " ") + e.Texto;
}

std::vector<std::string> lineas(const std::vector<Elemento>& els) {
  std::vector<std::string> v;
  for (const Elemento& e : els) v.push_back(linea(e));
  return v;
}

// The buttons of a page, by id.
std::string botones(const Mensaje& m) {
  if (m.Elementos.empty() || m.Elementos.back().Tipo != "botones") return "";
  std::string t;
  for (const Boton& b : m.Elementos.back().Botones) t += (t.empty() ? "" : ",") + b.ID;
  return t;
}

// The notice of a page: the text right after the title, when the page has one.
std::string avisoDe(const Mensaje& m, const std::string& primerTexto) {
  if (m.Elementos.size() < 2 || m.Elementos[1].Tipo != "texto" || m.Elementos[1].Resumen ||
      m.Elementos[1].Texto == primerTexto) {
    return "";
  }
  return m.Elementos[1].Texto;
}

Palabras12 doce(const std::string& raiz) {
  Palabras12 v;
  for (int i = 1; i <= 12; ++i) v.push_back(raiz + std::to_string(i));
  return v;
}

// A devices table whose answers a test sets, which records the calls and
// whose status follows what worked (activating, joining and following make
// the device sync, leaving and starting over with another code stop it).
struct Mesa {
  EstadoDeDispositivos estado{.DeSiempre = kDeSiempre, .Almacen = kDeSiempre, .Resumen = "R"};
  std::optional<comun::Error> errorDeEstado;
  comun::Resultado<Palabras12> palabras = doce("p");
  comun::Resultado<std::string> enlace = "kobrel://boveda?c=X";
  comun::Resultado<std::string> resultado = "hecho";  // of every background job
  comun::Resultado<Palabras12> nuevo = doce("n");
  comun::Resultado<Palabras12> preparado = doce("c");
  comun::Resultado<void> desactivar;
  comun::Resultado<void> cancelar;
  comun::Resultado<Palabras12> otroCodigo = doce("o");
  std::vector<std::string> progreso;  // what CambiarCodigo reports
  std::vector<std::string> llamadas;

  Dispositivos tabla(std::string pagina = "", bool cerrar = false) {
    Dispositivos d;
    d.Pagina = std::move(pagina);
    d.Cerrar = cerrar;
    d.Estado = [this] {
      llamadas.push_back("Estado");
      return LecturaDeEstado{estado, errorDeEstado};
    };
    d.Palabras = [this] {
      llamadas.push_back("Palabras");
      return palabras;
    };
    d.Enlace = [this] {
      llamadas.push_back("Enlace");
      return enlace;
    };
    d.Activar = [this](const std::string& a) {
      llamadas.push_back("Activar(" + a + ")");
      return sincronizaSi(resultado);
    };
    d.Unirse = [this](const std::string& p, const std::string& a) {
      llamadas.push_back("Unirse(" + p + "," + a + ")");
      return sincronizaSi(resultado);
    };
    d.Desactivar = [this] {
      llamadas.push_back("Desactivar");
      if (desactivar) estado.Activa = false;
      return desactivar;
    };
    d.Nuevo = [this] {
      llamadas.push_back("Nuevo");
      return nuevo;
    };
    d.PrepararCambio = [this] {
      llamadas.push_back("PrepararCambio");
      return preparado;
    };
    d.CancelarCambio = [this] {
      llamadas.push_back("CancelarCambio");
      return cancelar;
    };
    d.CambiarCodigo = [this](const std::function<void(const std::string&)>& p) {
      llamadas.push_back("CambiarCodigo");
      for (const std::string& t : progreso) p(t);
      if (resultado) estado.Cambiando = false;
      return resultado;
    };
    d.Seguir = [this](const std::string& p) {
      llamadas.push_back("Seguir(" + p + ")");
      return sincronizaSi(resultado);
    };
    d.EmpezarConOtro = [this] {
      llamadas.push_back("EmpezarConOtro");
      if (otroCodigo) estado = {.DeSiempre = estado.DeSiempre};
      return otroCodigo;
    };
    return d;
  }

  comun::Resultado<std::string> sincronizaSi(const comun::Resultado<std::string>& r) {
    if (r) {
      estado.Activa = true;
      estado.Mudada.clear();
    }
    return r;
  }

  // The calls other than Estado, and forgets them.
  std::vector<std::string> tomar() {
    std::vector<std::string> v;
    for (std::string& l : llamadas) {
      if (l != "Estado") v.push_back(std::move(l));
    }
    llamadas.clear();
    return v;
  }
};

// A surface run by hand: messages recorded, background jobs and offered
// functions held until the test runs them.
struct Superficie {
  std::vector<Mensaje> enviados;
  std::deque<std::pair<paginas::Trabajo, paginas::Final>> trabajos;
  std::deque<std::function<void()>> adelantos;
  std::size_t sitio = 4;  // room for offered functions
  int cierres = 0;

  std::shared_ptr<paginas> hacer(Dispositivos d, bool conAdelanto = true) {
    auto p = std::make_shared<paginas>();
    p->d = std::move(d);
    p->enviar = [this](const Mensaje& m) { enviados.push_back(m); };
    p->enFondo = [this](paginas::Trabajo t, paginas::Final f) { trabajos.emplace_back(std::move(t), std::move(f)); };
    p->cerrar = [this] { ++cierres; };
    if (conAdelanto) {
      p->adelanto = [this](std::function<void()> f) {
        if (adelantos.size() < sitio) adelantos.push_back(std::move(f));
      };
    }
    return p;
  }

  // Runs the oldest job on "its thread", then what it offered, then its end.
  void terminarTrabajo() {
    ASSERT_FALSE(trabajos.empty());
    auto [t, f] = std::move(trabajos.front());
    trabajos.pop_front();
    auto r = t();
    while (!adelantos.empty()) {
      auto a = std::move(adelantos.front());
      adelantos.pop_front();
      a();
    }
    f(r);
  }

  const Mensaje& ultimo() const { return enviados.back(); }
};

Suceso boton(std::string id, std::map<std::string, std::string> cajas = {}) {
  return {.Tipo = "boton", .ID = std::move(id), .Cajas = std::move(cajas)};
}

// Every page in one context: the default storage, no notice, words and a QR
// picture; each page compared element by element.
TEST(TextosDeDispositivos, LasOncePaginas) {
  contenidoDePagina c;
  c.estado = {.Activa = true, .DeSiempre = kDeSiempre, .Resumen = "R"};
  c.palabras = {"uno", "dos"};
  c.png = "PNG";
  c.escritas = "ab";
  const struct {
    std::string pagina;
    std::vector<std::string> lineas;
  } casos[] = {
      {"inicio",
       {"titulo " "Tu memoria en otros dispositivos", "texto " "Kobrel puede tener tu carpeta igual en todos tus dispositivos. Viaja cifrada: el almacén guarda bytes que no puede leer, y la llave no sale nunca de tus dispositivos.", "texto " "Va al almacén de Torvanek, en la Unión Europea.",
        "botones " "activar" "=" "Activar en este dispositivo" "|" "ya-la-uso" "=" "Ya la uso en otro dispositivo" "|" "otro-almacen" "=" "Usar otro almacén"}},
      {"activa",
       {"titulo " "Tu memoria en otros dispositivos", "texto (resumen) R\n\n\n",
        "botones " "anadir" "=" "Añadir otro dispositivo" "|" "dejar" "=" "Dejar de sincronizar" "|" "cambiar" "=" "Cambiar el código"}},
      {"codigo",
       {"titulo " "Tu código", "texto " "Estas 12 palabras son la llave de tu memoria. Guárdalas en papel o en tu gestor de contraseñas. Si pierdes todos tus dispositivos, son la única forma de recuperarla: sin ellas, nadie puede, tampoco Torvanek.", "palabras uno dos", "texto " "Las necesitarás también para añadir otro ordenador.",
        "botones " "confirmar" "=" "Ya las he guardado: activar" "|" "copiar" "=" "Copiar las palabras" "|" "volver" "=" "Volver"}},
      {"unirse",
       {"titulo " "Unir este dispositivo a tu memoria", "texto " "Escribe las 12 palabras de tu código, en su orden. Basta con las cuatro primeras letras de cada una, y dan igual las tildes.", "caja palabras 3 grande =ab", "texto " "Con el almacén de Torvanek. Si en el otro dispositivo usas otro, «Usar otro almacén».", "texto " "Lo que ya haya en la carpeta de este dispositivo se suma a tu memoria. Si algo choca, manda lo que ya había, y lo de aquí se guarda en la carpeta conflictos.",
        "botones " "unirme" "=" "Unirme" "|" "volver" "=" "Volver" "|" "otro-almacen" "=" "Usar otro almacén"}},
      {"dejar", {"titulo " "Dejar de sincronizar", "texto " "Este dispositivo dejará de sincronizar. Tu carpeta se queda como está, y en los otros dispositivos no cambia nada. Para volver, tendrás que unirlo otra vez con tus 12 palabras.", "botones " "confirmar-dejar" "=" "Dejar de sincronizar" "|" "volver" "=" "Volver"}},
      {"anadir",
       {"titulo " "Añadir otro dispositivo", "texto " "En el otro ordenador, instala Kobrel y, en su ventana, pulsa «Ya la uso en otro dispositivo»: está en el paso «Guarda tu código» o en «Tus dispositivos». Después escribe estas palabras, en su orden.", "palabras uno dos", "qr PNG", "texto " "En un Android, abre la app de Kobrel y lee este QR, que lleva lo mismo. Está en pruebas en Google Play, y el enlace para instalarla te lo manda Torvanek. En el iPhone todavía no hay app. Que nadie más vea esta pantalla: con estas palabras se abre tu memoria.",
        "botones " "copiar" "=" "Copiar las palabras" "|" "volver" "=" "Volver"}},
      {"cambiar",
       {"titulo " "Cambiar el código", "texto " "Si has perdido un dispositivo, te lo han robado o alguien ha visto tus 12 palabras, cambia el código de tu memoria. Pasa a una bóveda nueva, con 12 palabras nuevas" "; la de ahora se borra del almacén.", "texto " "Tus otros dispositivos dejan de sincronizar hasta que escribas en ellos las palabras nuevas (en el móvil, el QR nuevo): el que no las tenga se queda fuera. Lo que ya tenía sigue en él, y lo protegen su contraseña y el cifrado de su disco. Si tienes ese dispositivo a mano, basta con «Dejar de sincronizar» en él.",
        "botones " "ver-nuevas" "=" "Ver las palabras nuevas" "|" "volver" "=" "Volver"}},
      {"nuevas",
       {"titulo " "Tu código nuevo", "texto " "Estas son las 12 palabras nuevas de tu memoria. Guárdalas en papel o en tu gestor de contraseñas, en lugar de las de antes, que dejarán de abrir nada. Las necesitarás en cada uno de tus otros dispositivos.", "palabras uno dos",
        "botones " "confirmar-cambio" "=" "Ya las he guardado: cambiar el código" "|" "copiar-nuevas" "=" "Copiar las palabras" "|" "volver-del-cambio" "=" "Volver"}},
      {"cambiado",
       {"titulo " "Código cambiado", "texto " "En cada dispositivo que siga siendo tuyo, abre «Tus dispositivos» y pulsa «Escribir las palabras nuevas»:", "palabras uno dos", "qr PNG", "texto " "En tu Android, abre la app de Kobrel y lee este QR. Que nadie más vea esta pantalla: con estas palabras se abre tu memoria.",
        "botones " "copiar" "=" "Copiar las palabras" "|" "volver" "=" "Volver"}},
      {"seguir",
       {"titulo " "Escribir las palabras nuevas", "texto " "Escribe las 12 palabras que salieron al cambiar el código en tu otro dispositivo, en su orden. Basta con las cuatro primeras letras de cada una, y dan igual las tildes. Este dispositivo sigue donde estaba: lo que hayas escrito en él mientras tanto se sube.", "caja palabras 3 grande =ab",
        "botones " "confirmar-seguir" "=" "Seguir con ellas" "|" "volver" "=" "Volver"}},
      {"empezar",
       {"titulo " "Empezar con otro código", "texto " "Si no tienes las palabras nuevas, este dispositivo puede empezar con otro código, con otra bóveda y con la carpeta que tiene.", "botones " "confirmar-empezar" "=" "Empezar con otro código" "|" "volver" "=" "Volver"}},
      {"ajustes", {}},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(lineas(elementosDe(caso.pagina, c)), caso.lineas) << caso.pagina;
    EXPECT_EQ(focoDe(caso.pagina), caso.pagina == "unirse" || caso.pagina == "seguir" ? "palabras" : "")
        << caso.pagina;
  }
}

TEST(TextosDeDispositivos, AvisoEleccionDeAlmacenYBotonesDeActiva) {
  contenidoDePagina c;
  c.estado.DeSiempre = kDeSiempre;
  c.aviso = "Ojo.";
  // The notice goes right after the title, except on three pages.
  for (const char* p : {"inicio", "activa", "codigo", "unirse", "anadir", "nuevas", "cambiado", "seguir"}) {
    EXPECT_EQ(linea(elementosDe(p, c).at(1)), "texto Ojo.") << p;
  }
  for (const char* p : {"dejar", "cambiar", "empezar"}) {
    for (const Elemento& e : elementosDe(p, c)) EXPECT_NE(e.Texto, "Ojo.") << p;
  }
  c.aviso.clear();

  // An address of one's own: the box in place of the default storage's line,
  // and the way back to it; with no default storage there is no third button.
  c.otro = true;
  c.almacen = "carpeta:/x";
  EXPECT_EQ(lineas(elementosDe("inicio", c)),
            (std::vector<std::string>{
                "titulo " "Tu memoria en otros dispositivos", "texto " "Kobrel puede tener tu carpeta igual en todos tus dispositivos. Viaja cifrada: el almacén guarda bytes que no puede leer, y la llave no sale nunca de tus dispositivos.", "texto " "Dirección del almacén:", "caja almacen 1 =carpeta:/x",
                "botones " "activar" "=" "Activar en este dispositivo" "|" "ya-la-uso" "=" "Ya la uso en otro dispositivo" "|" "de-siempre" "=" "Usar el de Torvanek"}));
  auto unirse = lineas(elementosDe("unirse", c));
  EXPECT_EQ(std::vector<std::string>(unirse.begin() + 3, unirse.begin() + 5),
            (std::vector<std::string>{"texto " "Dirección del almacén, la misma que en el otro dispositivo:", "caja almacen 1 =carpeta:/x"}));
  c.estado.DeSiempre.clear();
  EXPECT_EQ(elementosDe("inicio", c).back().Botones.size(), 2u);
  EXPECT_EQ(elementosDe("unirse", c).back().Botones.size(), 2u);

  // The buttons of "activa": a moved vault wins over a change under way.
  c.estado.Cambiando = true;
  EXPECT_EQ(linea(elementosDe("activa", c).back()), "botones " "seguir-el-cambio" "=" "Seguir con el cambio");
  c.estado.Mudada = "el 07/03 a las 09:05";
  EXPECT_EQ(linea(elementosDe("activa", c).back()),
            "botones " "seguir" "=" "Escribir las palabras nuevas" "|" "empezar" "=" "Empezar con otro código" "|" "dejar" "=" "Dejar de sincronizar");

  // Without its picture a page has one element less, the phone's text and the
  // buttons still last; an empty summary still ends in three line feeds.
  c.png.clear();
  for (const char* p : {"anadir", "cambiado"}) {
    auto els = elementosDe(p, c);
    ASSERT_EQ(els.size(), 5u) << p;
    EXPECT_EQ(els[3].Tipo, "texto") << p;
  }
  EXPECT_EQ(elementosDe("activa", c).at(1).Texto, "\n\n\n");
}

// A build without the maker's storage has no phone app either: the pages
// that hand the memory on say what the QR is without promising one, and no
// page speaks of the app, its store or the maker's storage.
TEST(TextosDeDispositivos, SinLosServiciosDelFabricante) {
  contenidoDePagina c;
  c.estado = {.Activa = true, .Resumen = "R"};
  c.otro = true;  // as the pages decide with no default storage
  c.palabras = {"uno", "dos"};
  c.png = "PNG";
  const std::string qr =
      "texto " "Este QR lleva lo mismo que las palabras, para otro dispositivo que sepa leerlo. Esta compilación de Kobrel no tiene app para el móvil. Que nadie más vea esta pantalla: con estas palabras se abre tu memoria.";
  EXPECT_EQ(lineas(elementosDe("anadir", c)).at(4), qr);
  EXPECT_EQ(lineas(elementosDe("cambiado", c)).at(4), qr);
  EXPECT_EQ(lineas(elementosDe("cambiar", c)).at(2),
            "texto " "Tus otros dispositivos dejan de sincronizar hasta que escribas en ellos las palabras nuevas: el que no las tenga se queda fuera. Lo que ya tenía sigue en él, y lo protegen su contraseña y el cifrado de su disco. Si tienes ese dispositivo a mano, basta con «Dejar de sincronizar» en él.");

  // The address goes where its button needs it, with the forms it takes.
  const std::string direccion =
      "texto " "Esta compilación de Kobrel no tiene un almacén propio: escribe la dirección de uno compatible con S3 (https://…) o la de una carpeta de este ordenador (carpeta:/ruta/absoluta).";
  c.almacen = "carpeta:/x";
  const auto codigo = lineas(elementosDe("codigo", c));
  EXPECT_EQ(std::vector<std::string>(codigo.end() - 4, codigo.end() - 1),
            (std::vector<std::string>{direccion, "texto " "Dirección del almacén:", "caja almacen 1 =carpeta:/x"}));
  EXPECT_TRUE(codigo.back().starts_with("botones " "confirmar" "=")) << codigo.back();
  EXPECT_EQ(lineas(elementosDe("inicio", c)).at(2), direccion);
  EXPECT_EQ(lineas(elementosDe("unirse", c)).at(3), direccion);

  const char* promesas[] = {"Android", "Google Play", "iPhone", "te lo manda Torvanek", "la app de Kobrel", "en el móvil", "almacén de Torvanek", "el de Torvanek"};
  for (const char* p : {"inicio", "activa", "codigo", "unirse", "dejar", "anadir", "cambiar", "nuevas", "cambiado", "seguir", "empezar"}) {
    for (const std::string& l : lineas(elementosDe(p, c))) {
      for (const char* promesa : promesas) EXPECT_EQ(l.find(promesa), std::string::npos) << p << ": " << l;
    }
  }
}

// Every row of the ways between pages, each from a page reached by its
// buttons on a device in the state the row needs.
TEST(PaginasDeDispositivos, CaminosEntrePaginas) {
  enum Estado { noSincroniza, sincroniza, cambiando, mudada };
  const struct {
    Estado estado;
    std::vector<std::string> camino;  // buttons pressed from the first page to the row's page
    std::string boton;
    std::string ocupado;  // the busy text of a background job, or empty
    std::string hasta;    // the page shown at the end; empty: no page is sent
    std::string botones;  // its buttons
  } casos[] = {
      {noSincroniza, {}, "activar", "", "codigo", "confirmar,copiar,volver"},
      {noSincroniza, {}, "ya-la-uso", "", "unirse", "unirme,volver,otro-almacen"},
      {noSincroniza, {}, "otro-almacen", "", "inicio", "activar,ya-la-uso,de-siempre"},
      {noSincroniza, {"otro-almacen"}, "de-siempre", "", "inicio", "activar,ya-la-uso,otro-almacen"},
      {noSincroniza, {"ya-la-uso"}, "otro-almacen", "", "unirse", "unirme,volver,de-siempre"},
      {noSincroniza, {"ya-la-uso", "otro-almacen"}, "de-siempre", "", "unirse", "unirme,volver,otro-almacen"},
      {noSincroniza, {"activar"}, "confirmar", std::string(kActivando), "activa", "anadir,dejar,cambiar"},
      {noSincroniza, {"activar"}, "copiar", "", "", ""},
      {noSincroniza, {"ya-la-uso"}, "unirme", std::string(kUniendo), "activa", "anadir,dejar,cambiar"},
      {sincroniza, {}, "anadir", "", "anadir", "copiar,volver"},
      {sincroniza, {}, "dejar", "", "dejar", "confirmar-dejar,volver"},
      {sincroniza, {}, "cambiar", "", "cambiar", "ver-nuevas,volver"},
      {cambiando, {}, "seguir-el-cambio", std::string(kCambiando), "cambiado", "copiar,volver"},
      {mudada, {}, "seguir", "", "seguir", "confirmar-seguir,volver"},
      {mudada, {}, "empezar", "", "empezar", "confirmar-empezar,volver"},
      {sincroniza, {"anadir"}, "copiar", "", "", ""},
      {sincroniza, {"dejar"}, "confirmar-dejar", "", "inicio", "activar,ya-la-uso,otro-almacen"},
      {sincroniza, {"cambiar"}, "ver-nuevas", "", "nuevas", "confirmar-cambio,copiar-nuevas,volver-del-cambio"},
      {sincroniza, {"cambiar", "ver-nuevas"}, "confirmar-cambio", std::string(kCambiando), "cambiado",
       "copiar,volver"},
      {sincroniza, {"cambiar", "ver-nuevas", "confirmar-cambio"}, "copiar", "", "", ""},
      {sincroniza, {"cambiar", "ver-nuevas"}, "copiar-nuevas", "", "", ""},
      {sincroniza, {"cambiar", "ver-nuevas"}, "volver-del-cambio", "", "activa", "anadir,dejar,cambiar"},
      {mudada, {"seguir"}, "confirmar-seguir", std::string(kVolviendo), "activa", "anadir,dejar,cambiar"},
      {mudada, {"empezar"}, "confirmar-empezar", "", "codigo", "confirmar,copiar,volver"},
      {sincroniza, {"dejar"}, "volver", "", "activa", "anadir,dejar,cambiar"},
      {noSincroniza, {"ya-la-uso"}, "volver", "", "inicio", "activar,ya-la-uso,otro-almacen"},
      {sincroniza, {"anadir"}, "sin-nombre", "", "", ""},
  };
  for (const auto& caso : casos) {
    std::string que;
    for (const std::string& b : caso.camino) que += b + " > ";
    que += caso.boton;
    Mesa mesa;
    mesa.estado.Activa = caso.estado != noSincroniza;
    mesa.estado.Cambiando = caso.estado == cambiando;
    if (caso.estado == mudada) mesa.estado.Mudada = "el 07/03 a las 09:05";
    Superficie s;
    auto p = s.hacer(mesa.tabla());
    p->irA("");
    for (const std::string& b : caso.camino) {
      p->atender(boton(b));
      if (!s.trabajos.empty()) s.terminarTrabajo();
    }
    const std::size_t antes = s.enviados.size();
    p->atender(boton(caso.boton));
    if (!caso.ocupado.empty()) {
      ASSERT_EQ(s.enviados.size(), antes + 1) << que;
      EXPECT_EQ(s.ultimo().Tipo, "ocupado") << que;
      EXPECT_EQ(s.ultimo().Texto, caso.ocupado) << que;
      EXPECT_TRUE(p->ocupado) << que;
      s.terminarTrabajo();
      EXPECT_FALSE(p->ocupado) << que;
    }
    if (caso.hasta.empty()) {
      // Copies and unknown buttons show no new page.
      for (std::size_t i = antes; i < s.enviados.size(); ++i) EXPECT_NE(s.enviados[i].Tipo, "pagina") << que;
      continue;
    }
    EXPECT_EQ(p->pagina, caso.hasta) << que;
    EXPECT_EQ(s.ultimo().Tipo, "pagina") << que;
    EXPECT_EQ(botones(s.ultimo()), caso.botones) << que;
  }
}

TEST(PaginasDeDispositivos, PrimeraPaginaPorElEstado) {
  const struct {
    bool activa;
    std::string pedida;
    std::string hasta;
  } casos[] = {
      {false, "", "inicio"}, {true, "", "activa"},         {true, "codigo", "activa"},
      {true, "unirse", "activa"}, {false, "codigo", "codigo"}, {false, "unirse", "unirse"},
  };
  for (const auto& caso : casos) {
    Mesa mesa;
    mesa.estado.Activa = caso.activa;
    Superficie s;
    auto p = s.hacer(mesa.tabla(caso.pedida));
    p->irA(p->d.Pagina);
    EXPECT_EQ(p->pagina, caso.hasta) << caso.pedida;
  }

  // A status read with an error: its notice, and the page chosen from what
  // came with it.
  Mesa mesa;
  mesa.estado = {.DeSiempre = kDeSiempre};
  mesa.errorDeEstado = comun::Error("no puedo leer visible.json");
  Superficie s;
  auto p = s.hacer(mesa.tabla());
  p->irA("");
  EXPECT_EQ(p->pagina, "inicio");
  EXPECT_EQ(avisoDe(s.ultimo(), ""), std::string(kNoPuedoLeer) + "no puedo leer visible.json.");
}

TEST(PaginasDeDispositivos, AlmacenPropio) {
  // No default storage: the address box from the first page, two buttons.
  {
    Mesa mesa;
    mesa.estado = {.DeSiempre = ""};
    Superficie s;
    auto p = s.hacer(mesa.tabla());
    p->irA("");
    EXPECT_TRUE(p->otro);
    EXPECT_EQ(botones(s.ultimo()), "activar,ya-la-uso");
    EXPECT_EQ(linea(s.ultimo().Elementos.at(4)), "caja almacen 1 =");  // after what it takes, and its label
  }
  // Another store in use: the box starts with its address; "de-siempre" and
  // then "unirme" passes an empty address though the box still holds text.
  {
    Mesa mesa;
    mesa.estado = {.DeSiempre = kDeSiempre, .Almacen = "carpeta:/almacen"};
    Superficie s;
    auto p = s.hacer(mesa.tabla());
    p->irA("unirse");
    EXPECT_TRUE(p->otro);
    EXPECT_EQ(linea(s.ultimo().Elementos.at(4)), "caja almacen 1 =carpeta:/almacen");
    p->atender(boton("de-siempre", {{"almacen", "carpeta:/otro"}}));
    EXPECT_FALSE(p->otro);
    p->atender(boton("unirme", {{"palabras", "a b c"}, {"almacen", "carpeta:/otro"}}));
    s.terminarTrabajo();
    EXPECT_EQ(mesa.tomar(), (std::vector<std::string>{"Unirse(a b c,)"}));
  }
  // Chosen by the person: the typed address goes to the operation; after a
  // success the words box is empty and the address box keeps its text; `otro`
  // is not decided again on later pages.
  {
    Mesa mesa;
    mesa.estado.Almacen = "";
    mesa.resultado = comun::Falla("no llego al almacén");
    Superficie s;
    auto p = s.hacer(mesa.tabla());
    p->irA("unirse");
    EXPECT_FALSE(p->otro);
    p->atender(boton("otro-almacen"));
    p->atender(boton("unirme", {{"palabras", "a b"}, {"almacen", "https://mio"}}));
    s.terminarTrabajo();
    EXPECT_EQ(p->pagina, "unirse");
    EXPECT_EQ(avisoDe(s.ultimo(), ""), std::string(kNoSeHaPodido) + "no llego al almacén.");
    EXPECT_EQ(linea(s.ultimo().Elementos.at(3)), "caja palabras 3 grande =a b");  // kept after a failure
    // A failure that is a sentence of its own goes on in the notice's one
    // sentence, its first word in small letters; the program's names stay.
    for (const auto& [fallo, sigue] : std::initializer_list<std::pair<std::string, std::string>>{
             {"La dirección del almacén empieza por https://.", "la dirección del almacén empieza por https://."},
             {"Ése almacén no admite memorias nuevas", "ése almacén no admite memorias nuevas."},
             {"Kobrel no llega al almacén.", "Kobrel no llega al almacén."},
             {"S3 dice que no.", "S3 dice que no."}}) {
      mesa.resultado = comun::Falla(fallo);
      p->atender(boton("unirme"));
      s.terminarTrabajo();
      EXPECT_EQ(avisoDe(s.ultimo(), ""), std::string(kNoSeHaPodido) + sigue);
    }
    mesa.resultado = "Este dispositivo ya está en tu memoria: han llegado 0 archivos.";
    p->atender(boton("unirme"));
    s.terminarTrabajo();
    EXPECT_EQ(mesa.tomar(), std::vector<std::string>(6, "Unirse(a b,https://mio)"));
    EXPECT_EQ(p->pagina, "activa");
    EXPECT_EQ(avisoDe(s.ultimo(), ""), "Este dispositivo ya está en tu memoria: han llegado 0 archivos.");
    EXPECT_EQ(p->escrito.palabras, "");
    EXPECT_EQ(p->escrito.almacen, "https://mio");
    EXPECT_TRUE(p->otro);
  }
}

TEST(PaginasDeDispositivos, CodigoPerdido) {
  Mesa mesa;
  mesa.palabras = std::unexpected(comun::Error::Envolver("no he podido leer tu código: perdido",
                                                         comun::Error(kPerdido.nombre, &kPerdido)));
  Superficie s;
  auto p = s.hacer(mesa.tabla());
  p->irA("");
  // The first request goes back to "inicio" with the error's text.
  p->atender(boton("activar"));
  EXPECT_EQ(p->pagina, "inicio");
  EXPECT_EQ(avisoDe(s.ultimo(), ""), "no he podido leer tu código: perdido");
  EXPECT_TRUE(p->perdido);
  EXPECT_EQ(mesa.tomar(), (std::vector<std::string>{"Palabras"}));
  // The next one starts over with a fresh code.
  p->atender(boton("activar"));
  EXPECT_EQ(p->pagina, "codigo");
  EXPECT_EQ(linea(s.ultimo().Elementos.at(2)), linea({.Tipo = "palabras", .Palabras = doce("n")}));
  EXPECT_EQ(mesa.tomar(), (std::vector<std::string>{"Palabras", "Nuevo"}));
  // A failure of Nuevo shows its own text; `perdido` stays.
  mesa.nuevo = comun::Falla("no he podido guardar el código nuevo");
  p->atender(boton("volver"));
  p->atender(boton("activar"));
  EXPECT_EQ(p->pagina, "inicio");
  EXPECT_EQ(avisoDe(s.ultimo(), ""), "no he podido guardar el código nuevo");
  EXPECT_TRUE(p->perdido);

  // Any other failure of the words is shown and never starts over.
  Mesa otra;
  otra.palabras = comun::Falla("el llavero no responde", &kOtraClase);
  Superficie s2;
  auto q = s2.hacer(otra.tabla());
  q->irA("codigo");
  q->irA("codigo");
  EXPECT_EQ(q->pagina, "inicio");
  EXPECT_FALSE(q->perdido);
  EXPECT_EQ(otra.tomar(), (std::vector<std::string>{"Palabras", "Palabras"}));
}

TEST(PaginasDeDispositivos, CodigoPerdidoPorLaCadena) {
  const comun::Error perdido(kPerdido.nombre, &kPerdido);
  const struct {
    comun::Error error;
    bool perdido;
  } casos[] = {
      {comun::Error("Este ordenador ha perdido el código de tu memoria."), false},  // the text alone says nothing
      {comun::Error("otra", &kOtraClase), false},
      {perdido, true},
      {comun::Error::Envolver("uno: ", comun::Error::Envolver("dos: ", perdido)), true},
      {comun::Error::Envolver("uno: ", perdido, &kOtraClase), true},
  };
  for (const auto& caso : casos) EXPECT_EQ(codigoPerdido(caso.error), caso.perdido) << caso.error.Texto();
}

TEST(PaginasDeDispositivos, PalabrasEnlaceYQR) {
  // Both operations are called; their failures join, Palabras first.
  const struct {
    bool palabras, enlace;
    std::string aviso;
  } casos[] = {
      {false, false, "sin palabras\nsin enlace"},
      {false, true, "sin palabras"},
      {true, false, "sin enlace"},
  };
  for (const auto& caso : casos) {
    for (const char* pagina : {"anadir", "cambiado"}) {
      Mesa mesa;
      mesa.estado.Activa = true;
      if (!caso.palabras) mesa.palabras = comun::Falla("sin palabras");
      if (!caso.enlace) mesa.enlace = comun::Falla("sin enlace");
      Superficie s;
      auto p = s.hacer(mesa.tabla());
      p->irA(pagina);
      EXPECT_EQ(mesa.tomar(), (std::vector<std::string>{"Palabras", "Enlace"})) << pagina;
      EXPECT_EQ(p->pagina, "activa") << pagina;
      EXPECT_EQ(avisoDe(s.ultimo(), ""), caso.aviso) << pagina;
    }
  }

  // The QR picture of the link; a link too long for any QR code leaves the
  // page without its picture and without a notice.
  Mesa mesa;
  mesa.estado.Activa = true;
  Superficie s;
  auto p = s.hacer(mesa.tabla());
  p->irA("anadir");
  auto png = PNGDelQR("kobrel://boveda?c=X");
  ASSERT_TRUE(png);
  EXPECT_EQ(s.ultimo().Elementos.at(3).PNG, *png);
  mesa.enlace = "kobrel://boveda?c=" + std::string(3000, 'X');
  p->irA("cambiado");
  std::vector<std::string> tipos;
  for (const Elemento& e : s.ultimo().Elementos) tipos.push_back(e.Tipo);
  EXPECT_EQ(tipos, (std::vector<std::string>{"titulo", "texto", "palabras", "texto", "botones"}));
}

TEST(PaginasDeDispositivos, CopiasYAvisos) {
  Mesa mesa;
  mesa.estado.Activa = true;
  Superficie s;
  auto p = s.hacer(mesa.tabla());
  p->irA("anadir");
  const std::string primerTexto = s.ultimo().Elementos.at(1).Texto;

  // "copiar" sends the words joined by single spaces; the surface's answer
  // shows the page again with the copied notice, or with its error.
  p->atender(boton("copiar"));
  EXPECT_EQ(s.ultimo().Tipo, "copiar");
  EXPECT_EQ(s.ultimo().Texto, "p1 p2 p3 p4 p5 p6 p7 p8 p9 p10 p11 p12");
  p->atender({.Tipo = "copiado"});
  EXPECT_EQ(p->pagina, "anadir");
  EXPECT_EQ(avisoDe(s.ultimo(), primerTexto), kCopiadas);
  p->atender({.Tipo = "copiado", .Error = "sin portapapeles"});
  EXPECT_EQ(avisoDe(s.ultimo(), primerTexto), std::string(kNoSeHanPodidoCopiar) + "sin portapapeles.");
  // The notice is shown once.
  p->irA("anadir");
  EXPECT_EQ(avisoDe(s.ultimo(), primerTexto), "");
  mesa.palabras = comun::Falla("sin llavero");
  mesa.tomar();
  p->atender(boton("copiar"));
  EXPECT_EQ(mesa.tomar(), (std::vector<std::string>{"Palabras", "Palabras", "Enlace"}));
  EXPECT_EQ(p->pagina, "activa");  // "anadir" itself cannot be built without its words
  EXPECT_EQ(avisoDe(s.ultimo(), ""), "sin llavero");

  // No prepared words: nothing. Going back drops them, also when cancelling fails.
  const std::size_t n = s.enviados.size();
  p->atender(boton("copiar-nuevas"));
  EXPECT_EQ(s.enviados.size(), n);
  p->atender(boton("ver-nuevas"));
  p->atender(boton("copiar-nuevas"));
  EXPECT_EQ(s.ultimo().Tipo, "copiar");
  EXPECT_EQ(s.ultimo().Texto, "c1 c2 c3 c4 c5 c6 c7 c8 c9 c10 c11 c12");
  mesa.cancelar = comun::Falla("el llavero no responde");
  p->atender(boton("volver-del-cambio"));
  EXPECT_TRUE(p->nuevas.empty());
  EXPECT_EQ(p->pagina, "activa");
  EXPECT_EQ(avisoDe(s.ultimo(), ""), std::string(kNoSeHaPodido) + "el llavero no responde.");

  // A notice pending for "dejar", "cambiar" or "empezar" is dropped with it.
  for (const char* b : {"dejar", "cambiar"}) {
    p->aviso = "pendiente";
    p->atender(boton(b));
    for (const Elemento& e : s.ultimo().Elementos) EXPECT_NE(e.Texto, "pendiente") << b;
    p->atender(boton("volver"));
    EXPECT_EQ(avisoDe(s.ultimo(), ""), "") << b;
  }

  // Failures of the quick operations, and their pages.
  mesa.preparado = comun::Falla("sin sitio");
  p->atender(boton("cambiar"));
  p->atender(boton("ver-nuevas"));
  EXPECT_EQ(p->pagina, "activa");
  EXPECT_EQ(avisoDe(s.ultimo(), ""), std::string(kNoSeHaPodido) + "sin sitio.");
  mesa.desactivar = comun::Falla("launchctl falló");
  p->atender(boton("dejar"));
  p->atender(boton("confirmar-dejar"));
  EXPECT_EQ(p->pagina, "activa");
  EXPECT_EQ(avisoDe(s.ultimo(), ""), std::string(kNoSeHaPodido) + "launchctl falló.");
  mesa.desactivar = {};
  p->atender(boton("dejar"));
  mesa.estado.Activa = false;
  p->atender(boton("confirmar-dejar"));
  EXPECT_EQ(p->pagina, "inicio");
  EXPECT_EQ(avisoDe(s.ultimo(), ""), kYaNoSincroniza);
  mesa.estado.Activa = true;
  mesa.estado.Mudada = "el 07/03 a las 09:05";
  mesa.otroCodigo = comun::Falla("no");
  p->atender(boton("volver"));
  p->atender(boton("empezar"));
  p->atender(boton("confirmar-empezar"));
  EXPECT_EQ(p->pagina, "activa");
  EXPECT_EQ(avisoDe(s.ultimo(), ""), std::string(kNoSeHaPodido) + "no.");
}

TEST(PaginasDeDispositivos, OcupadaSeIgnoraTodo) {
  Mesa mesa;
  Superficie s;
  auto p = s.hacer(mesa.tabla());
  p->irA("unirse");
  p->atender(boton("unirme", {{"palabras", "a b"}}));
  ASSERT_TRUE(p->ocupado);
  const std::size_t n = s.enviados.size();
  // Buttons, copies and box contents are dropped; the refresh sends nothing.
  p->atender(boton("volver", {{"palabras", "otra cosa"}, {"almacen", "https://x"}}));
  p->atender({.Tipo = "copiado"});
  p->refrescar();
  EXPECT_EQ(s.enviados.size(), n);
  EXPECT_EQ(p->escrito.palabras, "a b");
  EXPECT_EQ(p->escrito.almacen, "");
  mesa.estado.Activa = true;
  s.terminarTrabajo();
  EXPECT_EQ(p->pagina, "activa");
  EXPECT_EQ(avisoDe(s.ultimo(), ""), "hecho");
}

TEST(PaginasDeDispositivos, Refresco) {
  Mesa mesa;
  mesa.estado.Activa = true;
  mesa.estado.Resumen = "";
  Superficie s;
  auto p = s.hacer(mesa.tabla());
  p->irA("");
  // The summary with three line feeds; the buttons stay those of the page
  // even when a code change started meanwhile.
  mesa.estado.Cambiando = true;
  mesa.estado.Resumen = "Este dispositivo está cambiando el código de tu memoria.";
  p->refrescar();
  EXPECT_EQ(s.ultimo().Tipo, "resumen");
  EXPECT_EQ(s.ultimo().Texto, "Este dispositivo está cambiando el código de tu memoria.\n\n\n");
  EXPECT_EQ(s.enviados.size(), 2u);
  // Nothing on a status error, nor on another page.
  mesa.errorDeEstado = comun::Error("no");
  p->refrescar();
  mesa.errorDeEstado.reset();
  p->atender(boton("seguir-el-cambio"));  // not offered on this page, yet it runs
  s.terminarTrabajo();
  p->atender(boton("dejar"));
  const std::size_t n = s.enviados.size();
  p->refrescar();
  EXPECT_EQ(s.enviados.size(), n);
}

TEST(PaginasDeDispositivos, CerrarTrasActivarUnirseOSeguir) {
  const struct {
    std::string pagina, boton;
    bool exito;
    int cierres;
    std::string hasta;
  } casos[] = {
      {"codigo", "confirmar", true, 1, ""},
      {"unirse", "unirme", true, 1, ""},
      {"seguir", "confirmar-seguir", true, 1, ""},
      {"nuevas", "confirmar-cambio", true, 0, "cambiado"},
      {"codigo", "confirmar", false, 0, "codigo"},
      {"unirse", "unirme", false, 0, "unirse"},
  };
  for (const auto& caso : casos) {
    Mesa mesa;
    mesa.estado.Activa = caso.pagina == "nuevas" || caso.pagina == "seguir";
    if (!caso.exito) mesa.resultado = comun::Falla("no");
    Superficie s;
    auto p = s.hacer(mesa.tabla(caso.pagina, /*cerrar=*/true));
    p->irA(caso.pagina);
    p->atender(boton(caso.boton));
    const std::size_t n = s.enviados.size();
    s.terminarTrabajo();
    EXPECT_EQ(s.cierres, caso.cierres) << caso.boton;
    if (caso.hasta.empty()) {
      EXPECT_EQ(s.enviados.size(), n) << caso.boton;  // no page follows
    } else {
      EXPECT_EQ(p->pagina, caso.hasta) << caso.boton;
    }
  }
}

TEST(PaginasDeDispositivos, ProgresoDelCambio) {
  Mesa mesa;
  mesa.estado.Activa = true;
  mesa.progreso = {"Subiendo 1 de 3…", "Subiendo 2 de 3…", "Subiendo 3 de 3…"};
  // Through the surface's queue; what does not fit is dropped.
  {
    Superficie s;
    s.sitio = 2;
    auto p = s.hacer(mesa.tabla());
    p->irA("activa");
    p->atender(boton("cambiar"));
    p->atender(boton("ver-nuevas"));
    p->atender(boton("confirmar-cambio"));
    const std::size_t n = s.enviados.size();
    s.terminarTrabajo();
    ASSERT_EQ(s.enviados.size(), n + 3);
    EXPECT_EQ(s.enviados[n].Texto, "Subiendo 1 de 3…");
    EXPECT_EQ(s.enviados[n + 1].Texto, "Subiendo 2 de 3…");
    EXPECT_EQ(s.enviados[n + 1].Tipo, "ocupado");
    EXPECT_EQ(p->pagina, "cambiado");
  }
  // Without a queue, at once from the change's thread.
  {
    Superficie s;
    auto p = s.hacer(mesa.tabla(), /*conAdelanto=*/false);
    p->irA("activa");
    p->atender(boton("cambiar"));
    p->atender(boton("ver-nuevas"));
    p->atender(boton("confirmar-cambio"));
    const std::size_t n = s.enviados.size();
    auto [t, f] = std::move(s.trabajos.front());
    (void)t();
    EXPECT_EQ(s.enviados.size(), n + 3);
  }
}

// A drawing surface whose queue the test runs: the controller's background
// jobs really run on threads of their own.
class LienzoDePrueba : public Lienzo {
 public:
  void Enviar(const Mensaje& m) override { enviados.push_back(m); }
  void EnHilo(std::function<void()> f) override {
    std::lock_guard<std::mutex> l(mu_);
    cola_.push_back(std::move(f));
    cv_.notify_all();
  }
  void Cerrar() override { ++cierres; }
  // Waits for the next queued function and runs it.
  void correrUna() {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return !cola_.empty(); });
    auto f = std::move(cola_.front());
    cola_.pop_front();
    l.unlock();
    f();
  }

  std::vector<Mensaje> enviados;
  int cierres = 0;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> cola_;
};

TEST(ControlDeDispositivos, EnUnLienzo) {
  Mesa mesa;
  mesa.progreso = {"Paso uno…"};
  ControlDeDispositivos c(mesa.tabla("codigo"));
  // Nothing happens before the surface is ready.
  c.Atender(boton("confirmar"));
  c.Refrescar();
  EXPECT_TRUE(mesa.llamadas.empty());

  auto l = std::make_shared<LienzoDePrueba>();
  c.Empezar(l);
  ASSERT_EQ(l->enviados.size(), 1u);
  EXPECT_EQ(botones(l->enviados[0]), "confirmar,copiar,volver");
  c.Atender(boton("confirmar"));
  EXPECT_EQ(l->enviados.back().Tipo, "ocupado");
  l->correrUna();  // the job's end
  mesa.estado.Activa = true;
  EXPECT_EQ(l->enviados.back().Tipo, "pagina");
  EXPECT_EQ(botones(l->enviados.back()), "anadir,dejar,cambiar");
  c.Refrescar();
  EXPECT_EQ(l->enviados.back().Tipo, "resumen");

  // The progress of a code change comes through the surface's queue.
  c.Atender(boton("cambiar"));
  c.Atender(boton("ver-nuevas"));
  c.Atender(boton("confirmar-cambio"));
  l->correrUna();
  EXPECT_EQ(l->enviados.back().Tipo, "ocupado");
  EXPECT_EQ(l->enviados.back().Texto, "Paso uno…");
  l->correrUna();
  EXPECT_EQ(l->enviados.back().Tipo, "pagina");
  EXPECT_EQ(botones(l->enviados.back()), "copiar,volver");

  // A second start begins again at the table's first page.
  mesa.estado.Activa = false;
  auto otro = std::make_shared<LienzoDePrueba>();
  c.Empezar(otro);
  EXPECT_EQ(botones(otro->enviados.at(0)), "confirmar,copiar,volver");
}

}  // namespace
}  // namespace ventanas
